// Writing to the local file: every section collects what it receives in a buffer of its own and writes it to
// the shared file in one locked seek-and-write when the buffer is full, so storage sees few large writes.
#include "DownloadEngine.h"

#include "DataFile.h"
#include "Settings.h"

#include "plat/Files.h"

#include <cstring>
#include <new>

namespace {

// Writes everything or fails (a short write fails too, as the disk being full does).
bool writeAll(HANDLE file, const BYTE* data, DWORD length) {
    if (length == 0) return true;
    DWORD written = 0;
    if (!WriteFile(file, data, length, &written, nullptr)) return false;
    if (written != length) {
        SetLastError(ERROR_DISK_FULL);
        return false;
    }
    return true;
}

}  // namespace

DWORD CDownloadEngine::DesiredSectionBufferSize() const {
    const LONG fixed = m_nSectionBufferSize;
    if (fixed != -1) return static_cast<DWORD>(fixed);
    const DWORD cache = g_Settings.General.Cache;
    const LONG running = m_nRunningThreads;
    return running > 0 ? cache / static_cast<DWORD>(running) : cache;
}

BOOL CDownloadEngine::WriteSectionData(SectionInfo* section, const BYTE* data, DWORD length,
                                       SectionWriteBuffer& buffer) {
    // A buffer larger than the section's part of the cache is emptied before it is replaced by a smaller one.
    if (buffer.data && data && DesiredSectionBufferSize() < buffer.capacity &&
        !WriteSectionData(section, nullptr, 0, buffer))
        return FALSE;
    if (!data && !buffer.data) return TRUE;

    DWORD buffered;
    ULONGLONG offset;
    {
        CCritSecGuard hold(m_sectionLock);
        buffered = section->unflushed;
        offset = section->savedCurrent;
    }
    if (data && buffer.data && buffer.capacity - buffered >= length) {
        std::memcpy(buffer.data.get() + buffered, data, length);
        CCritSecGuard hold(m_sectionLock);
        section->unflushed += length;
        m_qwUnflushed += length;
        return TRUE;
    }

    {
        CCritSecGuard hold(m_fileLock);
        const HANDLE file = m_hFile;
        if (!SeekFile64(file, offset, FILE_BEGIN)) return FALSE;
        if (!writeAll(file, buffer.data.get(), buffered)) return FALSE;
        if (data && !writeAll(file, data, length)) return FALSE;
    }
    const ULONGLONG written = static_cast<ULONGLONG>(buffered) + (data ? length : 0);

    const DWORD desired = DesiredSectionBufferSize();
    if (desired != buffer.capacity) {
        buffer.data.reset();
        buffer.capacity = 0;
    }
    if (!buffer.data && desired != 0) {
        // Without memory for a buffer the section writes every read straight to the file.
        buffer.data.reset(new (std::nothrow) BYTE[desired]);
        if (buffer.data) buffer.capacity = desired;
    }

    CCritSecGuard hold(m_sectionLock);
    m_qwUnflushed -= buffered;
    section->unflushed = 0;
    section->current += written;
    section->savedCurrent += written;
    return TRUE;
}
