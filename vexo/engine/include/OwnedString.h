// COwnedString: the text field of a download's option and source records. It owns one NUL-terminated UTF-16
// buffer or none at all (a null text, which the records keep apart from an empty one). Copies are deep, so two
// records never share a buffer and each frees only its own. Empty texts, most of a record's, all point at one
// constant and own nothing.
#pragma once

#include "plat/AfxString.h"
#include "plat/Types.h"

#include <cstddef>

class COwnedString {
public:
    COwnedString() = default;
    COwnedString(const COwnedString& other);
    COwnedString(COwnedString&& other) noexcept;
    COwnedString& operator=(const COwnedString& other);
    COwnedString& operator=(COwnedString&& other) noexcept;
    ~COwnedString() { Free(); }

    // The text, or null when there is none.
    LPCWSTR Get() const { return m_pText; }
    // The text, or an empty one when there is none.
    LPCWSTR GetOrEmpty() const { return m_pText ? m_pText : u""; }
    CString ToCString() const { return CString(GetOrEmpty()); }
    bool IsNull() const { return m_pText == nullptr; }
    bool IsEmpty() const { return m_nLength == 0; }
    // Characters without the terminator; 0 for a null text.
    size_t GetLength() const { return m_nLength; }

    // Replaces the text with a copy of text (null makes the field null). Allocation failures go through the
    // out-of-memory prompt.
    void Assign(LPCWSTR text);
    void Assign(LPCWSTR text, size_t length);
    void Assign(const CString& text) { Assign(text.GetString(), static_cast<size_t>(text.GetLength())); }
    void Free();
    // Shows a text it does not own, for a record lent for one reading: only on a string that holds nothing, and
    // Unlend before the string goes, which forgets the text without freeing it.
    void Lend(LPCWSTR text, size_t length) {
        m_pText = text;
        m_nLength = length;
    }
    void Unlend() {
        m_pText = nullptr;
        m_nLength = 0;
    }

private:
    const WCHAR* m_pText = nullptr;  // malloc'ed and NUL-terminated, or the shared empty text
    size_t m_nLength = 0;
};

// Gives field a copy of source and returns 1; a null source leaves the field as it is and returns 0.
int CopyOwnedString(COwnedString& field, LPCWSTR source);
