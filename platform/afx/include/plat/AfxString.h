// CString: the framework's UTF-16 text with value semantics, as the programs use it.
#pragma once

#include "plat/Text.h"
#include "plat/Types.h"

#include <compare>
#include <cstdarg>
#include <type_traits>

class CString;

namespace plat::afx {

// Arguments of Format travel through a C variable argument list. A CString cannot (it is not a bare pointer
// here, unlike on the original platform), so Format hands its text pointer instead; anything else that is not
// trivially copyable is refused at compile time.
template <class T>
const T& formatArg(const T& value) {
    static_assert(std::is_trivially_copyable_v<std::decay_t<T>>,
                  "pass text to Format as LPCTSTR or CString, not as another class");
    return value;
}
LPCTSTR formatArg(const CString& value);

// The module whose string table CString::LoadString(id) reads; null (the program) until the application sets it.
void setResourceInstance(HINSTANCE instance);
HINSTANCE resourceInstance();

}  // namespace plat::afx

// Indexes and counts are int, as on the original platform. Out-of-range indexes are clamped the way the
// framework clamps them (Mid, Left, Right, Insert, Delete, Find); GetAt/operator[] outside the text give 0
// and SetAt outside it does nothing.
class CString {
public:
    CString() = default;
    CString(LPCTSTR text);  // null gives an empty text
    CString(LPCTSTR text, int length);
    CString(LPCSTR ansiText);  // through the ANSI code page
    CString(LPCSTR ansiText, int length);
    CString(TCHAR ch, int repeat = 1);
    explicit CString(plat::wstring text) : m_text(std::move(text)) {}
    explicit CString(plat::wstring_view text) : m_text(text) {}

    CString& operator=(LPCTSTR text);
    CString& operator=(LPCSTR ansiText);
    CString& operator=(TCHAR ch);

    int GetLength() const { return static_cast<int>(m_text.size()); }
    BOOL IsEmpty() const { return m_text.empty(); }
    void Empty() { m_text.clear(); }

    TCHAR GetAt(int index) const;
    TCHAR operator[](int index) const { return GetAt(index); }
    void SetAt(int index, TCHAR ch);

    operator LPCTSTR() const { return m_text.c_str(); }
    LPCTSTR GetString() const { return m_text.c_str(); }
    const plat::wstring& str() const { return m_text; }

    CString& operator+=(const CString& text);
    CString& operator+=(LPCTSTR text);
    CString& operator+=(TCHAR ch);
    void Append(LPCTSTR text, int length);
    void AppendChar(TCHAR ch) { m_text.push_back(ch); }

    // -1, 0 or 1. Compare orders by code unit; CompareNoCase as if both were lower case; Collate and
    // CollateNoCase by the en-US word sort (lstrcmp, lstrcmpi).
    int Compare(LPCTSTR text) const;
    int CompareNoCase(LPCTSTR text) const;
    int Collate(LPCTSTR text) const;
    int CollateNoCase(LPCTSTR text) const;

    // -1 when not found, or when start is outside the text.
    int Find(TCHAR ch, int start = 0) const;
    int Find(LPCTSTR sub, int start = 0) const;
    int ReverseFind(TCHAR ch) const;
    int FindOneOf(LPCTSTR charSet) const;

    CString Mid(int first) const;
    CString Mid(int first, int count) const;
    CString Left(int count) const;
    CString Right(int count) const;
    CString SpanIncluding(LPCTSTR charSet) const;
    CString SpanExcluding(LPCTSTR charSet) const;
    // The next token after start, skipping leading delimiters; start moves past the token's delimiter,
    // or becomes -1 (with an empty result) when no token is left.
    CString Tokenize(LPCTSTR delimiters, int& start) const;

    // The layer's fixed en-US case mapping (towupper, towlower).
    CString& MakeUpper();
    CString& MakeLower();
    CString& MakeReverse();

    int Replace(TCHAR oldCh, TCHAR newCh);
    int Replace(LPCTSTR oldText, LPCTSTR newText);  // an empty old text replaces nothing
    int Remove(TCHAR ch);
    int Insert(int index, TCHAR ch);
    int Insert(int index, LPCTSTR text);
    int Delete(int index, int count = 1);

    // Whitespace is what iswspace says it is.
    CString& Trim();
    CString& Trim(TCHAR target);
    CString& Trim(LPCTSTR targets);
    CString& TrimLeft();
    CString& TrimLeft(TCHAR target);
    CString& TrimLeft(LPCTSTR targets);
    CString& TrimRight();
    CString& TrimRight(TCHAR target);
    CString& TrimRight(LPCTSTR targets);

    // Windows-style wide formatting (%s wide, %S narrow, %I64u ...). CString arguments may be passed as they are.
    template <class... Args>
    void Format(LPCTSTR format, const Args&... args) {
        formatVarArgs(format, plat::afx::formatArg(args)...);
    }
    template <class... Args>
    void AppendFormat(LPCTSTR format, const Args&... args) {
        appendFormatVarArgs(format, plat::afx::formatArg(args)...);
    }
    void FormatV(LPCTSTR format, va_list args);
    void AppendFormatV(LPCTSTR format, va_list args);

    // The text of a string-table entry of the module (null: the program), or of the framework's resource module
    // (plat::afx::setResourceInstance). FALSE, text emptied and last error from LoadString, when there is none.
    BOOL LoadString(HINSTANCE instance, UINT id);
    BOOL LoadString(UINT id);

    // A writable buffer of at least minLength characters plus a terminator, holding the current text.
    // ReleaseBuffer(-1) takes the text up to the first NUL; ReleaseBuffer(n) keeps n characters.
    LPTSTR GetBuffer(int minLength = 0);
    LPTSTR GetBufferSetLength(int length);
    void ReleaseBuffer(int newLength = -1);

    friend CString operator+(const CString& a, const CString& b);
    friend CString operator+(const CString& a, LPCTSTR b);
    friend CString operator+(LPCTSTR a, const CString& b);
    friend CString operator+(const CString& a, TCHAR b);
    friend CString operator+(TCHAR a, const CString& b);

    friend bool operator==(const CString& a, const CString& b) { return a.m_text == b.m_text; }
    friend bool operator==(const CString& a, LPCTSTR b) { return a.Compare(b) == 0; }
    friend std::strong_ordering operator<=>(const CString& a, const CString& b) { return a.m_text <=> b.m_text; }
    friend std::strong_ordering operator<=>(const CString& a, LPCTSTR b) { return a.Compare(b) <=> 0; }

private:
    void formatVarArgs(LPCTSTR format, ...);
    void appendFormatVarArgs(LPCTSTR format, ...);

    plat::wstring m_text;
};

inline LPCTSTR plat::afx::formatArg(const CString& value) { return value.GetString(); }
