// Digests of whole files for the integrity checks: CRC-32, MD5, SHA-1 and SHA-2 (256, 384 or 512 bits), as
// lower-case hexadecimal text.
#pragma once

#include "BaseObject.h"
#include "plat/Types.h"

#include <cstdint>
#include <stdexcept>
#include <string>

// Digest kinds as HashFile takes them.
enum HashKind : int {
    HASH_CRC32 = 0,
    HASH_MD5 = 1,
    HASH_SHA1 = 2,
    HASH_SHA2 = 3,  // at the hasher's SHA-2 size
};

// The names the dialogs offer and "Downloads.strHash" stores: the kinds 0 to 2, then SHA-2 variants 0 to 2.
inline constexpr LPCTSTR kHashNames[] = {_T("CRC 32"),    _T("MD5"),       _T("SHA-1"),
                                         _T("SHA-2 256"), _T("SHA-2 384"), _T("SHA-2 512")};

// Progress of one hashing; runs on the hashing thread.
class IHashProgress {
public:
    virtual ~IHashProgress() = default;
    // percent: 0 to 100. Non-zero goes on, 0 cancels.
    virtual int OnProgress(double percent) = 0;
};

// What CFileReader raises; HashFile catches it, so its texts never reach the user.
class CFileReaderError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A plain file reader. Subclasses stand in for other sources (tests read in odd pieces).
class CFileReader {
public:
    CFileReader() = default;
    CFileReader(const CFileReader&) = delete;
    CFileReader& operator=(const CFileReader&) = delete;
    virtual ~CFileReader();

    // An existing file: for reading, sharing reads; otherwise for writing, unshared. Closes an open file first.
    virtual void Open(LPCTSTR path, bool forReading);
    virtual uint64_t GetSize();
    // Up to maxBytes into buffer; 0 at the end of the file.
    virtual DWORD Read(void* buffer, DWORD maxBytes);
    void Close();

protected:
    HANDLE m_hFile = INVALID_HANDLE_VALUE;  // INVALID_HANDLE_VALUE when closed
};

class CFileHasher : public CBaseObject {
public:
    CFileHasher() = default;

    // 0, 1 or 2: SHA-2 size 256, 384 or 512 bits; any other value keeps the size.
    void SetSha2Variant(int variant);
    int GetSha2Bits() const { return m_nSha2Bits; }

    // The file's digest text, or an empty text when there is none: a kind outside 0 to 3, a file that cannot
    // be opened or read, a cancel through the progress interface.
    std::string HashFile(LPCTSTR path, int kind);
    // The same over a reader that is already open.
    std::string HashReader(CFileReader& reader, int kind);

    IHashProgress* m_pProgress = nullptr;  // none by default; the caller sets it directly

private:
    int m_nSha2Bits = 256;
};
