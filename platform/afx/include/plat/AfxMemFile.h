// CMemFile: a file in memory, growable or over a caller's buffer, so archives can be built and read in memory.
#pragma once

#include "plat/AfxFile.h"

#include <vector>

// Follows CFile's failure rule (sticky GetError, [[nodiscard]] Close). Seeking past the end is allowed; a write
// there fills the gap with zeros. Open is not supported (ERROR_NOT_SUPPORTED): a memory file has no name.
class CMemFile : public CFile {
    DECLARE_DYNAMIC(CMemFile)

public:
    // An empty file that grows as it is written. growBytes is accepted for compatibility.
    explicit CMemFile(UINT growBytes = 1024);
    // A file over the caller's buffer, which must outlive it. Its length is the whole buffer when growBytes is
    // 0 and 0 otherwise; it never grows past the buffer (a write beyond fails with ERROR_DISK_FULL).
    CMemFile(BYTE* buffer, UINT bufferSize, UINT growBytes = 0);
    ~CMemFile() override = default;

    BOOL Open(LPCTSTR fileName, UINT openFlags, CFileException* error = nullptr) override;
    [[nodiscard]] UINT Read(void* buffer, UINT count) override;
    void Write(const void* buffer, UINT count) override;
    ULONGLONG Seek(LONGLONG offset, UINT from) override;
    ULONGLONG GetLength() const override { return m_length; }
    void SetLength(ULONGLONG newLength) override;
    ULONGLONG GetPosition() const override { return m_position; }
    void Flush() override {}
    // Releases the memory (the length becomes 0) and reports whether anything failed.
    [[nodiscard]] BOOL Close() override;
    void Abort() override;

private:
    BYTE* data() { return m_external ? m_external : m_owned.data(); }
    // Makes room for size bytes; false (with the sticky error set) when the memory cannot hold them.
    bool reserve(ULONGLONG size);

    std::vector<BYTE> m_owned;  // the storage when no caller buffer is used
    BYTE* m_external = nullptr;
    ULONGLONG m_externalSize = 0;
    ULONGLONG m_length = 0;
    ULONGLONG m_position = 0;
};
