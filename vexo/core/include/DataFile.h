// The building blocks of Vexo's own data files: little-endian numbers, length-prefixed UTF-16 texts, the
// common header, 64-bit positioning, and saving through a temporary file. Every reader checks what it reads:
// a short read, a count above its limit or a damaged header fails with a log line; nothing is allocated on the
// word of a count that was not checked.
#pragma once

#include "plat/AfxString.h"
#include "plat/Files.h"
#include "plat/Types.h"

#include <vector>

// The count of a null text (no text at all, as against an empty one).
constexpr DWORD kNullTextCount = 0xFFFFFFFFu;
// Readers refuse a text longer than this many characters.
constexpr DWORD kMaxTextCount = 100000;
// Readers refuse a header wider than this many bytes.
constexpr DWORD kMaxHeaderBytes = 4096;

// Exactly count bytes, or FALSE. ReadExact also fails on a short read (the end of the file came first).
BOOL ReadExact(HANDLE file, void* buffer, DWORD count);
// Reads until count bytes arrived, the file ended or a read failed; returns the bytes that arrived.
DWORD ReadUpTo(HANDLE file, void* buffer, DWORD count);
BOOL WriteExact(HANDLE file, const void* buffer, DWORD count);
// TRUE when no byte follows the file pointer. A reader that has read all its file claims checks this: bytes
// after the end mean damage or a file of another form.
BOOL IsAtEndOfFile(HANDLE file);

BOOL ReadU16(HANDLE file, WORD& value);
BOOL ReadU32(HANDLE file, DWORD& value);
BOOL ReadU64(HANDLE file, ULONGLONG& value);
BOOL WriteU16(HANDLE file, WORD value);
BOOL WriteU32(HANDLE file, DWORD value);
BOOL WriteU64(HANDLE file, ULONGLONG value);

// Length-prefixed text: a u32 count of UTF-16 characters, then the characters without a terminator.
// Every operation returns 1 on success and 0 on failure.
BOOL WriteLenString(LPCWSTR text, HANDLE file);        // null writes the null count
BOOL WriteLenCString(const CString& text, HANDLE file);  // an empty text writes the count 0
// The same encodings appended to a buffer, for a file built in memory and written with one WriteExact (a call
// per field costs a system call per field).
void AppendBytes(std::vector<BYTE>& out, const void* bytes, size_t count);
void AppendU16(std::vector<BYTE>& out, WORD value);
void AppendU32(std::vector<BYTE>& out, DWORD value);
void AppendU64(std::vector<BYTE>& out, ULONGLONG value);
BOOL AppendLenString(std::vector<BYTE>& out, LPCWSTR text);
BOOL AppendLenCString(std::vector<BYTE>& out, const CString& text);
// *text receives a new NUL-terminated buffer (free() it), or null for a null text. On failure *text is null.
BOOL ReadLenStringAlloc(LPWSTR* text, HANDLE file);
// A null text reads as an empty one.
BOOL ReadLenCString(CString& text, HANDLE file);

// The common header: a UTF-16 name field with a terminating NUL, then a u16 version in the last two bytes of
// headerBytes. The writer fills the rest of the field with zeros; a name too long for the field fails.
BOOL WriteDataFileHeader(HANDLE file, LPCWSTR name, DWORD headerBytes, WORD version);
BOOL AppendDataFileHeader(std::vector<BYTE>& out, LPCWSTR name, DWORD headerBytes, WORD version);
// name receives the field's text up to its first NUL (the whole field when it has none).
BOOL ReadDataFileHeader(HANDLE file, DWORD headerBytes, CString& name, WORD& version);
// TRUE when headerBytes bytes at header hold the writer's header for name and version with the name field off by
// a bit or two: this kind of file with its header damaged, whose items after the header can still be read. Another
// name, letter case or version is another kind or form of file, not damage.
BOOL IsDamagedDataFileHeader(const BYTE* header, LPCWSTR name, DWORD headerBytes, WORD version);

// Moves the file pointer forward by distance from moveMethod (FILE_BEGIN, FILE_CURRENT, FILE_END).
// 0 when the move fails (the pointer may then stand anywhere: callers treat it as a read or write error).
BOOL SeekFile64(HANDLE file, ULONGLONG distance, DWORD moveMethod);

// Saves a data file through a temporary file beside it ("<path>.tmp"): the old file is replaced only by
// Commit, so a crash or a failed write leaves it as it was.
class CSafeFileWriter {
public:
    CSafeFileWriter() = default;
    // Without a successful Commit the temporary file is removed and the old file stays.
    ~CSafeFileWriter();
    CSafeFileWriter(const CSafeFileWriter&) = delete;
    CSafeFileWriter& operator=(const CSafeFileWriter&) = delete;

    // Creates the temporary file (attributes as CreateFile takes them). FALSE with the last error set.
    BOOL Open(LPCWSTR path, DWORD attributes = FILE_ATTRIBUTE_NORMAL);
    // The temporary file, open for writing; INVALID_HANDLE_VALUE when not open.
    HANDLE GetHandle() const { return m_hFile; }
    // Flushes and closes the temporary file, renames it over the path and syncs the folder. FALSE (the old file
    // kept, the temporary file removed; or, when only the folder's sync failed, the new file in place but not known
    // to outlive a power cut) when any step fails. A small file that already holds exactly what was written,
    // with the same attributes, is left as it is (TRUE): a save that changes nothing writes nothing.
    BOOL Commit();
    // Drops the temporary file; the old file stays.
    void Abandon();

private:
    // Files up to this size are compared before they are replaced; larger ones are always replaced.
    static constexpr ULONGLONG kLargestComparedBytes = 1048576;

    bool holdsSameAsTarget();

    HANDLE m_hFile = INVALID_HANDLE_VALUE;
    CString m_strPath;
    CString m_strTempPath;
};
