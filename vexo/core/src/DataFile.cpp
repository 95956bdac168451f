// Data-file primitives: numbers, length-prefixed texts, headers, 64-bit seeks and saving through a temporary
// file.
#include "DataFile.h"

#include "AppLog.h"
#include "OutOfMemory.h"
#include "UnreadableFile.h"

#include "plat/Errors.h"
#include "plat/LastError.h"
#include "plat/Text.h"

#include <bit>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>
#include <utility>
#include <vector>

// The data files are little-endian and UTF-16 texts are stored as they lie in memory.
static_assert(std::endian::native == std::endian::little, "data files are read and written in host order");

BOOL ReadExact(HANDLE file, void* buffer, DWORD count) {
    return ReadUpTo(file, buffer, count) == count;
}

DWORD ReadUpTo(HANDLE file, void* buffer, DWORD count) {
    auto* bytes = static_cast<BYTE*>(buffer);
    DWORD done = 0;
    while (done < count) {
        DWORD read = 0;
        if (!ReadFile(file, bytes + done, count - done, &read, nullptr)) {
            NoteReadFault();
            break;
        }
        if (read == 0) break;
        done += read;
    }
    return done;
}

BOOL WriteExact(HANDLE file, const void* buffer, DWORD count) {
    const auto* bytes = static_cast<const BYTE*>(buffer);
    DWORD done = 0;
    while (done < count) {
        DWORD written = 0;
        if (!WriteFile(file, bytes + done, count - done, &written, nullptr) || written == 0) return FALSE;
        done += written;
    }
    return TRUE;
}

BOOL IsAtEndOfFile(HANDLE file) {
    BYTE next = 0;
    return ReadUpTo(file, &next, 1) == 0;
}

BOOL ReadU16(HANDLE file, WORD& value) { return ReadExact(file, &value, sizeof value); }
BOOL ReadU32(HANDLE file, DWORD& value) { return ReadExact(file, &value, sizeof value); }
BOOL ReadU64(HANDLE file, ULONGLONG& value) { return ReadExact(file, &value, sizeof value); }
BOOL WriteU16(HANDLE file, WORD value) { return WriteExact(file, &value, sizeof value); }
BOOL WriteU32(HANDLE file, DWORD value) { return WriteExact(file, &value, sizeof value); }
BOOL WriteU64(HANDLE file, ULONGLONG value) { return WriteExact(file, &value, sizeof value); }

namespace {

// A text the readers would refuse is not written: the whole file would become unreadable.
bool textFits(size_t length) {
    if (length <= kMaxTextCount) return true;
    AppLog().Log(LOG_ERROR, u"Data file: a text of %I64u characters is too long to store",
                 static_cast<ULONGLONG>(length));
    return false;
}

BOOL writeCountedText(const WCHAR* text, size_t length, HANDLE file) {
    if (!textFits(length)) return FALSE;
    DWORD count = static_cast<DWORD>(length);
    return WriteU32(file, count) && WriteExact(file, text, count * sizeof(WCHAR));
}

// The count of a text: TRUE with isNull for the null text, FALSE (logged) when missing or over the limit.
BOOL readTextCount(HANDLE file, DWORD& count, bool& isNull) {
    if (!ReadU32(file, count)) {
        AppLog().Log(LOG_ERROR, u"Data file: a text's length is missing");
        return FALSE;
    }
    isNull = count == kNullTextCount;
    if (!isNull && count > kMaxTextCount) {
        AppLog().Log(LOG_ERROR, u"Data file: a text's length %u is above the limit of %u", count, kMaxTextCount);
        return FALSE;
    }
    return TRUE;
}

void logShortText(DWORD count) {
    AppLog().Log(LOG_ERROR, u"Data file: the file ends inside a text of %u characters", count);
}

}  // namespace

BOOL WriteLenString(LPCWSTR text, HANDLE file) {
    if (!text) return WriteU32(file, kNullTextCount);
    return writeCountedText(text, plat::wlen(text), file);
}

BOOL WriteLenCString(const CString& text, HANDLE file) {
    return writeCountedText(text.GetString(), static_cast<size_t>(text.GetLength()), file);
}

void AppendBytes(std::vector<BYTE>& out, const void* bytes, size_t count) {
    const auto* first = static_cast<const BYTE*>(bytes);
    out.insert(out.end(), first, first + count);
}

void AppendU16(std::vector<BYTE>& out, WORD value) { AppendBytes(out, &value, sizeof value); }
void AppendU32(std::vector<BYTE>& out, DWORD value) { AppendBytes(out, &value, sizeof value); }
void AppendU64(std::vector<BYTE>& out, ULONGLONG value) { AppendBytes(out, &value, sizeof value); }

namespace {

BOOL appendCountedText(std::vector<BYTE>& out, const WCHAR* text, size_t length) {
    if (!textFits(length)) return FALSE;
    AppendU32(out, static_cast<DWORD>(length));
    AppendBytes(out, text, length * sizeof(WCHAR));
    return TRUE;
}

}  // namespace

BOOL AppendLenString(std::vector<BYTE>& out, LPCWSTR text) {
    if (!text) {
        AppendU32(out, kNullTextCount);
        return TRUE;
    }
    return appendCountedText(out, text, plat::wlen(text));
}

BOOL AppendLenCString(std::vector<BYTE>& out, const CString& text) {
    return appendCountedText(out, text.GetString(), static_cast<size_t>(text.GetLength()));
}

BOOL ReadLenStringAlloc(LPWSTR* text, HANDLE file) {
    *text = nullptr;
    DWORD count = 0;
    bool isNull = false;
    if (!readTextCount(file, count, isNull)) return FALSE;
    if (isNull) return TRUE;
    auto* buffer = static_cast<LPWSTR>(AllocWithRetry((static_cast<size_t>(count) + 1) * sizeof(WCHAR)));
    if (!ReadExact(file, buffer, count * sizeof(WCHAR))) {
        logShortText(count);
        free(buffer);
        return FALSE;
    }
    buffer[count] = 0;
    *text = buffer;
    return TRUE;
}

BOOL ReadLenCString(CString& text, HANDLE file) {
    text.Empty();
    DWORD count = 0;
    bool isNull = false;
    if (!readTextCount(file, count, isNull)) return FALSE;
    if (isNull || count == 0) return TRUE;
    plat::wstring chars(count, u'\0');
    if (!ReadExact(file, chars.data(), count * sizeof(WCHAR))) {
        logShortText(count);
        return FALSE;
    }
    text = CString(std::move(chars));
    return TRUE;
}

namespace {

bool validHeaderSize(DWORD headerBytes) {
    return headerBytes >= 4 && headerBytes <= kMaxHeaderBytes && headerBytes % 2 == 0;
}

}  // namespace

BOOL WriteDataFileHeader(HANDLE file, LPCWSTR name, DWORD headerBytes, WORD version) {
    std::vector<BYTE> header;
    return AppendDataFileHeader(header, name, headerBytes, version) &&
           WriteExact(file, header.data(), static_cast<DWORD>(header.size()));
}

BOOL AppendDataFileHeader(std::vector<BYTE>& out, LPCWSTR name, DWORD headerBytes, WORD version) {
    size_t fieldChars = validHeaderSize(headerBytes) ? (headerBytes - 2) / sizeof(WCHAR) : 0;
    size_t nameChars = plat::wlen(name);
    if (nameChars + 1 > fieldChars) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    std::vector<WCHAR> field(fieldChars, u'\0');
    std::copy(name, name + nameChars, field.begin());
    AppendBytes(out, field.data(), fieldChars * sizeof(WCHAR));
    AppendU16(out, version);
    return TRUE;
}

BOOL ReadDataFileHeader(HANDLE file, DWORD headerBytes, CString& name, WORD& version) {
    name.Empty();
    version = 0;
    if (!validHeaderSize(headerBytes)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    size_t fieldChars = (headerBytes - 2) / sizeof(WCHAR);
    std::vector<WCHAR> field(fieldChars);
    if (!ReadExact(file, field.data(), static_cast<DWORD>(fieldChars * sizeof(WCHAR))) || !ReadU16(file, version)) {
        AppLog().Log(LOG_ERROR, u"Data file: the header of %u bytes is incomplete", headerBytes);
        version = 0;
        return FALSE;
    }
    size_t length = 0;
    while (length < fieldChars && field[length] != 0) ++length;
    name = CString(field.data(), static_cast<int>(length));
    return TRUE;
}

BOOL IsDamagedDataFileHeader(const BYTE* header, LPCWSTR name, DWORD headerBytes, WORD version) {
    // A name a bit or two away is this name damaged; names that differ in a letter or its case are other forms.
    constexpr int kMostDamagedBits = 2;
    std::vector<BYTE> expected;
    if (!AppendDataFileHeader(expected, name, headerBytes, version)) return FALSE;
    // A changed version cannot be told from a file of another version, which is not read as this one.
    if (std::memcmp(header + headerBytes - 2, expected.data() + headerBytes - 2, 2) != 0) return FALSE;
    int differing = 0;
    for (size_t i = 0; i + 2 < expected.size(); ++i)
        differing += std::popcount(static_cast<unsigned char>(header[i] ^ expected[i]));
    return differing > 0 && differing <= kMostDamagedBits;
}

BOOL SeekFile64(HANDLE file, ULONGLONG distance, DWORD moveMethod) {
    // One 64-bit move reaches the same place as a run of 32-bit ones and is checked as a whole.
    if (distance > static_cast<ULONGLONG>(std::numeric_limits<LONGLONG>::max())) {
        SetLastError(ERROR_NEGATIVE_SEEK);
        return FALSE;
    }
    LARGE_INTEGER move;
    move.QuadPart = static_cast<LONGLONG>(distance);
    return SetFilePointerEx(file, move, nullptr, moveMethod) ? TRUE : FALSE;
}

CSafeFileWriter::~CSafeFileWriter() {
    Abandon();
}

BOOL CSafeFileWriter::Open(LPCWSTR path, DWORD attributes) {
    Abandon();
    m_strPath = path;
    m_strTempPath = m_strPath + u".tmp";
    // Readable too: Commit compares what was written with the file it would replace.
    m_hFile = CreateFile(m_strTempPath, GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, attributes, nullptr);
    return m_hFile != INVALID_HANDLE_VALUE;
}

BOOL CSafeFileWriter::Commit() {
    if (m_hFile == INVALID_HANDLE_VALUE) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    // What the file already holds, with the same attributes, needs neither a flush to the disk nor a rename.
    if (holdsSameAsTarget()) {
        Abandon();
        return TRUE;
    }
    BOOL flushed = FlushFileBuffers(m_hFile);
    DWORD error = flushed ? ERROR_SUCCESS : GetLastError();
    if (!CloseHandle(std::exchange(m_hFile, INVALID_HANDLE_VALUE)) && flushed) {
        flushed = FALSE;
        error = GetLastError();
    }
    // Written through: the folder is synced after the rename, or a power cut may bring the old file back.
    if (flushed && MoveFileEx(m_strTempPath, m_strPath, MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        m_strTempPath.Empty();
        return TRUE;
    }
    if (flushed) error = GetLastError();
    AppLog().Log(LOG_ERROR, u"Data file: %s could not be saved (error %u)", m_strPath, error);
    Abandon();
    SetLastError(error);
    return FALSE;
}

bool CSafeFileWriter::holdsSameAsTarget() {
    LARGE_INTEGER size{};
    WIN32_FILE_ATTRIBUTE_DATA target{};
    if (!GetFileSizeEx(m_hFile, &size) || size.QuadPart > static_cast<LONGLONG>(kLargestComparedBytes) ||
        !GetFileAttributesEx(m_strPath, GetFileExInfoStandard, &target) ||
        target.dwFileAttributes != GetFileAttributes(m_strTempPath) ||
        ((static_cast<ULONGLONG>(target.nFileSizeHigh) << 32) | target.nFileSizeLow) !=
            static_cast<ULONGLONG>(size.QuadPart))
        return false;
    const DWORD bytes = static_cast<DWORD>(size.QuadPart);
    std::vector<BYTE> written(bytes), held(bytes);
    HANDLE old = CreateFile(m_strPath, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
    if (old == INVALID_HANDLE_VALUE) return false;
    const bool read = ReadUpTo(old, held.data(), bytes) == bytes && IsAtEndOfFile(old) &&
                      SeekFile64(m_hFile, 0, FILE_BEGIN) && ReadUpTo(m_hFile, written.data(), bytes) == bytes;
    CloseHandle(old);
    return read && written == held;
}

void CSafeFileWriter::Abandon() {
    if (m_hFile != INVALID_HANDLE_VALUE) CloseHandle(std::exchange(m_hFile, INVALID_HANDLE_VALUE));
    if (!m_strTempPath.IsEmpty()) {
        DWORD error = GetLastError();
        // A temporary file made hidden or read-only must still go.
        SetFileAttributes(m_strTempPath, FILE_ATTRIBUTE_NORMAL);
        DeleteFile(m_strTempPath);
        SetLastError(error);
        m_strTempPath.Empty();
    }
}
