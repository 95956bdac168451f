// CMemFile: a file in memory with CFile's failure rule.
#include "plat/AfxMemFile.h"

#include "plat/Errors.h"
#include "plat/LastError.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <stdexcept>

// Keeps file contents in memory, either in the caller's buffer of fixed size or in a vector that
// grows on demand. Write and SetLength call reserve before touching bytes beyond the present
// storage. m_length is the logical size and may be smaller than the storage, while m_position may
// lie beyond m_length after a Seek. As in CFile, a recorded error stops further operations.
IMPLEMENT_DYNAMIC(CMemFile, CFile)

namespace {

// The framework's memory file counts in 32 bits on the device; a larger request is an out-of-memory failure.
constexpr ULONGLONG kMaxMemFileSize = 0xFFFFFFFFull;

}  // namespace

CMemFile::CMemFile(UINT growBytes) { (void)growBytes; }

// With growBytes zero the buffer counts as existing content, so its whole size is readable at
// once. Otherwise the file starts empty and the buffer is only room for writing.
CMemFile::CMemFile(BYTE* buffer, UINT bufferSize, UINT growBytes)
    : m_external(buffer), m_externalSize(buffer ? bufferSize : 0), m_length(growBytes == 0 ? m_externalSize : 0) {}

BOOL CMemFile::Open(LPCTSTR fileName, UINT, CFileException* error) {
    SetLastError(ERROR_NOT_SUPPORTED);
    if (error) {
        error->m_lOsError = ERROR_NOT_SUPPORTED;
        error->m_cause = CFileException::genericException;
        error->m_strFileName = fileName;
    }
    return FALSE;
}

UINT CMemFile::Read(void* buffer, UINT count) {
    if (failed() || m_position >= m_length) return 0;
    UINT n = static_cast<UINT>(std::min<ULONGLONG>(count, m_length - m_position));
    if (n > 0) std::memcpy(buffer, data() + m_position, n);
    m_position += n;
    return n;
}

void CMemFile::Write(const void* buffer, UINT count) {
    if (failed() || count == 0) return;
    ULONGLONG end = m_position + count;
    if (!reserve(end)) return;
    // A seek past the end leaves a gap that may hold old bytes from before a shrink, so it is
    // zeroed. With length 4 and position 10, bytes 4 to 9 are cleared.
    if (m_position > m_length) std::fill(data() + m_length, data() + m_position, BYTE(0));
    std::memcpy(data() + m_position, buffer, count);
    m_position = end;
    m_length = std::max(m_length, end);
}

ULONGLONG CMemFile::Seek(LONGLONG offset, UINT from) {
    if (failed()) return m_position;
    LONGLONG base = from == begin ? 0 : from == current ? static_cast<LONGLONG>(m_position)
                                     : from == end       ? static_cast<LONGLONG>(m_length)
                                                         : -1;
    if (base < 0) {
        setError(ERROR_INVALID_PARAMETER);
        return m_position;
    }
    // Comparing with -base catches a target before the start without adding first: from position
    // 10, an offset of -11 fails and -10 reaches 0.
    if (offset < -base) {
        setError(ERROR_NEGATIVE_SEEK);
        return m_position;
    }
    m_position = static_cast<ULONGLONG>(base + offset);
    return m_position;
}

void CMemFile::SetLength(ULONGLONG newLength) {
    if (failed()) return;
    if (newLength > m_length) {
        if (!reserve(newLength)) return;
        std::fill(data() + m_length, data() + newLength, BYTE(0));
    }
    m_length = newLength;
    m_position = newLength;
}

BOOL CMemFile::Close() {
    Abort();
    if (failed()) SetLastError(m_error);
    return !failed();
}

void CMemFile::Abort() {
    // Swapping with an empty vector gives the memory back, which clear() need not do.
    std::vector<BYTE>().swap(m_owned);
    m_external = nullptr;
    m_externalSize = 0;
    m_length = 0;
    m_position = 0;
}

bool CMemFile::reserve(ULONGLONG size) {
    if (m_external) {
        if (size <= m_externalSize) return true;
        setError(ERROR_DISK_FULL);
        return false;
    }
    if (size > kMaxMemFileSize) {
        setError(ERROR_NOT_ENOUGH_MEMORY);
        return false;
    }
    if (size <= m_owned.size()) return true;
    try {
        // Doubling keeps many small writes cheap, with the request as lower bound: 100 stored
        // bytes grow to 200 for a request of 150, but to 500 for 500. The size check above keeps
        // the clamp bounds in order.
        m_owned.resize(static_cast<size_t>(std::clamp<ULONGLONG>(m_owned.size() * 2, size, kMaxMemFileSize)));
        return true;
    } catch (const std::bad_alloc&) {
    } catch (const std::length_error&) {
    }
    setError(ERROR_NOT_ENOUGH_MEMORY);
    return false;
}
