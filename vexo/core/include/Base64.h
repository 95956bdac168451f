// Base64 (RFC 4648 alphabet, "=" fill, no line breaks) for the string table's encoded texts and for the HTTP
// Basic authorization header.
#pragma once

#include "plat/AfxString.h"
#include "plat/Types.h"

#include <memory>

// Encoding and decoding through two owned buffers: the data buffer (bytes) and the text buffer (8-bit
// characters). Buffers grow in steps of 4,096 bytes and are zero-filled, so both are always followed by zeros.
// Decoding is lenient as the string table needs: blanks and control characters 7 to 13 are skipped, characters
// outside the alphabet are not rejected, and "=" leaves zero bytes that count in the data length.
// Inputs above kMaxInput bytes are not taken: the result is empty.
class CBase64 {
public:
    static constexpr DWORD kMaxInput = 1u << 30;

    CBase64() = default;
    CBase64(const CBase64&) = delete;
    CBase64& operator=(const CBase64&) = delete;
    virtual ~CBase64() = default;

    // UTF-16 text through its ANSI-code-page bytes (one byte per character).
    virtual void EncodeText(LPCTSTR text);
    virtual void Encode(const BYTE* bytes, DWORD count);
    virtual void DecodeText(LPCTSTR text);
    virtual void Decode(const char* chars, DWORD count);
    // The data or text buffer up to its first zero byte, from the ANSI code page.
    virtual CString GetDecodedText() const;
    virtual CString GetEncodedText() const;

    virtual void AllocTextBuffer(DWORD size);
    virtual void AllocDataBuffer(DWORD size);
    virtual void SetDecodeInput(const char* chars, DWORD count);
    virtual void SetEncodeInput(const BYTE* bytes, DWORD count);
    // count bytes of group (1 to 3), zero-filled, as four characters at out; "=" for the missing ones.
    virtual void EncodeBlock(const BYTE* group, int count, char* out) const;
    // Four table values to three bytes at out; "=" (255) in the third or fourth place counts as 0. Returns
    // how many of the four values are not "=".
    virtual int DecodeBlock(const BYTE* values, BYTE* out) const;
    virtual void SplitBlock(const BYTE* bytes, BYTE* values) const;
    virtual void JoinBlock(const BYTE* values, BYTE* bytes) const;
    virtual bool IsSkipChar(char c) const;

    const BYTE* GetData() const { return m_pData.get(); }
    DWORD GetDataLength() const { return m_nDataLength; }
    const char* GetText() const { return m_pText.get(); }
    DWORD GetTextLength() const { return m_nTextLength; }
    DWORD GetDataCapacity() const { return m_nDataCapacity; }
    DWORD GetTextCapacity() const { return m_nTextCapacity; }

    // Decode-table values besides an alphabet index.
    static constexpr BYTE kNotInAlphabet = 254;
    static constexpr BYTE kFill = 255;

private:
    std::unique_ptr<BYTE[]> m_pData;
    std::unique_ptr<char[]> m_pText;
    DWORD m_nDataCapacity = 0;
    DWORD m_nTextCapacity = 0;
    DWORD m_nDataLength = 0;
    DWORD m_nTextLength = 0;
};

// The transport's codec for the Basic authorization header: the same operations with the same results.
class CBase64Auth : public CBase64 {};
