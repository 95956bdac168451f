// CArchive: numbers and texts in the framework's archive byte format, buffered over a CFile.
//
// Format: numbers are little-endian and fixed-width (BYTE/CHAR 1, WORD/SHORT/WCHAR 2, LONG (=int)/DWORD (=UINT)/
// float 4, LONGLONG/ULONGLONG/double 8). bool has no archive form here: write it as the BYTE or LONG that the
// data format names. A text is stored as the byte 0xFF and the word 0xFFFE (UTF-16 mark), then its length in
// characters: a byte when below 0xFF; else 0xFF and a word when below 0xFFFE; else 0xFF, 0xFFFF and a dword when
// below 0xFFFFFFFF; else those and 0xFFFFFFFF and a 64-bit length. Then the UTF-16 characters. Reading also
// accepts the 8-bit form: the same length prefix without the mark, then bytes in the ANSI code page.
//
// Failures never raise exceptions. The first one puts the archive in a sticky error state (IsError,
// GetErrorCause with the framework's CArchiveException causes); from then on every extraction yields 0 or an
// empty text and every insertion is dropped. A loader checks IsError after reading a record; a writer checks
// Close ([[nodiscard]]), which flushes and fails when anything failed, including the file's own writes.
// A length read from the file is checked against the bytes the file still holds before anything is allocated.
// An archive is used by one thread at a time.
#pragma once

#include "plat/AfxFile.h"
#include "plat/AfxString.h"

#include <vector>

class CArchiveException {
public:
    enum Cause {
        none,
        genericException,  // the file failed (see the file's GetError), or the archive is closed
        readOnly,          // written to while loading
        endOfFile,         // a value or a text runs past the end of the data
        writeOnly,         // read from while storing
        badIndex,          // a text's length prefix is malformed
        badClass,
        badSchema,
    };
};

class CArchive {
public:
    enum Mode { store = 0, load = 1, bNoFlushOnDelete = 2 };

    // bufferSize and buffer are accepted for compatibility; the archive keeps its own buffer.
    CArchive(CFile* file, UINT mode, int bufferSize = 4096, void* buffer = nullptr);
    CArchive(const CArchive&) = delete;
    CArchive& operator=(const CArchive&) = delete;
    // A storing archive that was not closed is flushed here (unless bNoFlushOnDelete); failures go unreported.
    ~CArchive();

    BOOL IsLoading() const { return m_loading; }
    BOOL IsStoring() const { return !m_loading; }
    // Loading: nothing is left in the archive's buffer (the file may hold more).
    BOOL IsBufferEmpty() const { return m_readPos == m_buffer.size(); }
    CFile* GetFile() const { return m_file; }

    BOOL IsError() const { return m_cause != CArchiveException::none; }
    int GetErrorCause() const { return m_cause; }

    // Writes the buffered bytes to the file; FALSE when the archive or the file has failed.
    BOOL Flush();
    // Flushes, then detaches from the file (which stays open). FALSE when anything failed.
    [[nodiscard]] BOOL Close();
    // Detaches without flushing.
    void Abort();

    // Raw bytes. Read returns how many were there; fewer than asked at the end of the data is not an error.
    [[nodiscard]] UINT Read(void* buffer, UINT count);
    void Write(const void* buffer, UINT count);

    CArchive& operator<<(BYTE value);
    CArchive& operator<<(CHAR value);
    CArchive& operator<<(WORD value);
    CArchive& operator<<(SHORT value);
    CArchive& operator<<(WCHAR value);
    CArchive& operator<<(LONG value);
    CArchive& operator<<(DWORD value);
    CArchive& operator<<(LONGLONG value);
    CArchive& operator<<(ULONGLONG value);
    CArchive& operator<<(float value);
    CArchive& operator<<(double value);
    CArchive& operator<<(bool value) = delete;

    CArchive& operator>>(BYTE& value);
    CArchive& operator>>(CHAR& value);
    CArchive& operator>>(WORD& value);
    CArchive& operator>>(SHORT& value);
    CArchive& operator>>(WCHAR& value);
    CArchive& operator>>(LONG& value);
    CArchive& operator>>(DWORD& value);
    CArchive& operator>>(LONGLONG& value);
    CArchive& operator>>(ULONGLONG& value);
    CArchive& operator>>(float& value);
    CArchive& operator>>(double& value);
    CArchive& operator>>(bool& value) = delete;

    // A text as operator>> reads it, into text, whose room is used again: a reader of many texts in a row makes
    // no new buffer for each. FALSE, with text empty and the error state set, when the text is not whole.
    BOOL ReadStringInto(plat::wstring& text);

private:
    friend CArchive& operator<<(CArchive& ar, const CString& text);
    friend CArchive& operator>>(CArchive& ar, CString& text);

    void storeString(const CString& text);
    // The text, or an empty text with the error state set.
    CString loadString();
    template <class T>
    CArchive& storeNumber(T value);
    template <class T>
    CArchive& loadNumber(T& value);

    bool canStore();
    bool canLoad();
    void fail(int cause);
    // Makes count bytes available in the buffer; false when the data ends first.
    bool fill(size_t count);
    // Bytes still available to read: the unread part of the buffer plus the rest of the file.
    ULONGLONG remaining() const;
    bool readStringLength(ULONGLONG& length, bool& wide);
    void writeStringLength(ULONGLONG length);
    bool flushBuffer();
    // Reads exactly count bytes; false (error state set) when fewer are there.
    bool readExact(void* buffer, ULONGLONG count);

    CFile* m_file;
    bool m_loading;
    bool m_flushOnDelete;
    int m_cause = CArchiveException::none;
    std::vector<BYTE> m_buffer;  // storing: bytes not yet written; loading: bytes read ahead
    size_t m_readPos = 0;        // loading: the next unread byte of m_buffer
    size_t m_bufferSize;
};

CArchive& operator<<(CArchive& ar, const CString& text);
CArchive& operator>>(CArchive& ar, CString& text);
