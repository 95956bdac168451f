// CFile (a file of the device or desktop root through the layer's CreateFile) and CFileException.
//
// Failures never raise exceptions here. The rule that replaces them:
//   - Open, Remove and Rename return FALSE and fill the optional CFileException.
//   - Read, Write, Seek, SetLength and Flush record their first failure in a sticky error (GetError, a Win32
//     error number). From then on Read returns 0 and Write, Seek, SetLength and Flush do nothing, so no later
//     byte lands in the wrong place, until ClearError.
//   - Close returns FALSE when anything failed since Open (or the close itself failed). Close is
//     [[nodiscard]]: a writer checks it, or GetError, before trusting the file; the destructor closes
//     silently and cannot report.
// A short Read at the end of the file is not a failure; Read's count is [[nodiscard]] for that reason.
// A CFile is used by one thread at a time.
#pragma once

#include "plat/AfxObject.h"
#include "plat/AfxString.h"

class CFileException {
public:
    enum Cause {
        none,
        genericException,
        fileNotFound,
        badPath,
        tooManyOpenFiles,
        accessDenied,
        invalidFile,
        removeCurrentDir,
        directoryFull,
        badSeek,
        hardIO,
        sharingViolation,
        lockViolation,
        diskFull,
        endOfFile,
    };

    // The cause the framework gives a Win32 error number.
    static int OsErrorToException(LONG osError);

    int m_cause = none;
    LONG m_lOsError = 0;  // the Win32 error number; 0 when none
    CString m_strFileName;
};

class CFile : public CObject {
    DECLARE_DYNAMIC(CFile)

public:
    enum OpenFlags : UINT {
        modeRead = 0x0000,
        modeWrite = 0x0001,
        modeReadWrite = 0x0002,
        shareCompat = 0x0000,  // taken as shareExclusive
        shareExclusive = 0x0010,
        shareDenyWrite = 0x0020,
        shareDenyRead = 0x0030,
        shareDenyNone = 0x0040,
        modeNoInherit = 0x0080,
        modeCreate = 0x1000,
        modeNoTruncate = 0x2000,  // with modeCreate: open an existing file as it is
        typeText = 0x4000,        // accepted; files are always binary
        typeBinary = 0x8000,
    };
    enum SeekPosition { begin = 0, current = 1, end = 2 };

    static const HANDLE hFileNull;

    CFile() = default;
    // Takes over an open file handle; the CFile closes it.
    explicit CFile(HANDLE file) : m_hFile(file) {}
    CFile(const CFile&) = delete;
    CFile& operator=(const CFile&) = delete;
    ~CFile() override;

    // FALSE (and the last error, and *error when given) when the file cannot be opened or this CFile is open.
    virtual BOOL Open(LPCTSTR fileName, UINT openFlags, CFileException* error = nullptr);
    // The number of bytes read: fewer than asked only at the end of the file (or after a failure).
    [[nodiscard]] virtual UINT Read(void* buffer, UINT count);
    virtual void Write(const void* buffer, UINT count);
    // The new position from the start, or the unchanged position when the seek failed.
    virtual ULONGLONG Seek(LONGLONG offset, UINT from);
    void SeekToBegin() { Seek(0, begin); }
    ULONGLONG SeekToEnd() { return Seek(0, end); }
    virtual ULONGLONG GetLength() const;
    // Cuts or extends the file; the position is left at the new end, as the framework leaves it.
    virtual void SetLength(ULONGLONG newLength);
    virtual ULONGLONG GetPosition() const;
    virtual void Flush();
    [[nodiscard]] virtual BOOL Close();
    // Closes without reporting anything.
    virtual void Abort();

    DWORD GetError() const { return m_error; }
    void ClearError() { m_error = 0; }

    // The path as given to Open, and its last component.
    virtual CString GetFilePath() const { return m_strFileName; }
    virtual CString GetFileName() const;
    virtual void SetFilePath(LPCTSTR path) { m_strFileName = path; }

    static BOOL Remove(LPCTSTR fileName, CFileException* error = nullptr);
    static BOOL Rename(LPCTSTR oldName, LPCTSTR newName, CFileException* error = nullptr);

    HANDLE m_hFile = INVALID_HANDLE_VALUE;

protected:
    // Keeps the first failure and sets the thread's last error to it.
    void setError(DWORD error);
    bool failed() const { return m_error != 0; }

    CString m_strFileName;
    DWORD m_error = 0;
};
