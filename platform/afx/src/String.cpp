// CString: the framework's text operations, with the framework's clamping of indexes and counts.
#include "plat/AfxString.h"

#include "plat/Format.h"
#include "plat/Strings.h"

#include <algorithm>

namespace {

using plat::wstring;
using plat::wstring_view;

bool isTrimSpace(TCHAR ch) { return iswspace(ch) != 0; }

bool contains(wstring_view set, TCHAR ch) { return set.find(ch) != wstring_view::npos; }

int clampIndex(int index, int length) { return std::clamp(index, 0, length); }

// The scan finishes before the erase, so a predicate may look at a set that lies inside the same
// text.
template <class Pred>
CString& trimLeftWhile(CString& text, wstring& storage, Pred pred) {
    auto first = std::find_if_not(storage.begin(), storage.end(), pred);
    storage.erase(storage.begin(), first);
    return text;
}

template <class Pred>
CString& trimRightWhile(CString& text, wstring& storage, Pred pred) {
    auto last = std::find_if_not(storage.rbegin(), storage.rend(), pred);
    // base() of the reverse iterator points just after the last unit to keep: for "ab" followed by
    // two spaces it is index 2. If every unit matches it is the beginning, and the text becomes
    // empty.
    storage.erase(last.base(), storage.end());
    return text;
}

}  // namespace

CString::CString(LPCTSTR text) : m_text(plat::view(text)) {}

CString::CString(LPCTSTR text, int length) {
    if (text && length > 0) m_text.assign(text, static_cast<size_t>(length));
}

CString::CString(LPCSTR ansiText) : m_text(plat::fromAnsi(ansiText ? std::string_view(ansiText) : "")) {}

// The length counts bytes of the ANSI text, not the UTF-16 units that result from the conversion.
CString::CString(LPCSTR ansiText, int length) {
    if (ansiText && length > 0) m_text = plat::fromAnsi(std::string_view(ansiText, static_cast<size_t>(length)));
}

CString::CString(TCHAR ch, int repeat) {
    if (repeat > 0) m_text.assign(static_cast<size_t>(repeat), ch);
}

CString& CString::operator=(LPCTSTR text) {
    m_text = plat::view(text);
    return *this;
}

CString& CString::operator=(LPCSTR ansiText) {
    m_text = plat::fromAnsi(ansiText ? std::string_view(ansiText) : "");
    return *this;
}

CString& CString::operator=(TCHAR ch) {
    m_text.assign(1, ch);
    return *this;
}

// An index outside the text, the length itself included, reads as a zero unit instead of failing;
// SetAt ignores such an index.
TCHAR CString::GetAt(int index) const {
    return index >= 0 && index < GetLength() ? m_text[static_cast<size_t>(index)] : TCHAR(0);
}

void CString::SetAt(int index, TCHAR ch) {
    if (index >= 0 && index < GetLength()) m_text[static_cast<size_t>(index)] = ch;
}

CString& CString::operator+=(const CString& text) {
    m_text += text.m_text;
    return *this;
}

CString& CString::operator+=(LPCTSTR text) {
    m_text += plat::view(text);
    return *this;
}

CString& CString::operator+=(TCHAR ch) {
    m_text.push_back(ch);
    return *this;
}

void CString::Append(LPCTSTR text, int length) {
    if (text && length > 0) m_text.append(text, static_cast<size_t>(length));
}

// Orders by code unit value, without locale or case rules, and reduces the result to -1, 0 or 1
// because std::basic_string promises only its sign.
int CString::Compare(LPCTSTR text) const {
    int order = m_text.compare(plat::view(text));
    return order < 0 ? -1 : order > 0 ? 1 : 0;
}

int CString::CompareNoCase(LPCTSTR text) const {
    // Works on null-terminated text, so units after an embedded null do not take part, unlike the
    // m_text side of Compare.
    int order = _wcsicmp(m_text.c_str(), text ? text : u"");
    return order < 0 ? -1 : order > 0 ? 1 : 0;
}

int CString::Collate(LPCTSTR text) const { return lstrcmp(m_text.c_str(), text ? text : u""); }

int CString::CollateNoCase(LPCTSTR text) const { return lstrcmpi(m_text.c_str(), text ? text : u""); }

int CString::Find(TCHAR ch, int start) const {
    if (start < 0 || start >= GetLength()) return -1;
    size_t at = m_text.find(ch, static_cast<size_t>(start));
    return at == wstring::npos ? -1 : static_cast<int>(at);
}

int CString::Find(LPCTSTR sub, int start) const {
    // A start equal to the length is allowed here, unlike in the single-unit search: an empty sub
    // is found there, and any other gives -1.
    if (!sub || start < 0 || start > GetLength()) return -1;
    size_t at = m_text.find(plat::view(sub), static_cast<size_t>(start));
    return at == wstring::npos ? -1 : static_cast<int>(at);
}

int CString::ReverseFind(TCHAR ch) const {
    size_t at = m_text.rfind(ch);
    return at == wstring::npos ? -1 : static_cast<int>(at);
}

int CString::FindOneOf(LPCTSTR charSet) const {
    wstring_view set = plat::view(charSet);
    if (set.empty()) return -1;
    size_t at = m_text.find_first_of(set);
    return at == wstring::npos ? -1 : static_cast<int>(at);
}

// The full length serves as a count that is large enough from any start; the other overload cuts
// it to what remains.
CString CString::Mid(int first) const { return Mid(first, GetLength()); }

CString CString::Mid(int first, int count) const {
    int length = GetLength();
    // A negative first moves to 0 without shortening count, so Mid(-2, 3) of "abcdef" is "abc".
    first = std::max(first, 0);
    count = std::max(count, 0);
    if (first >= length) return CString();
    // Limiting count by subtraction avoids the overflow that first + count could cause with a very
    // large count.
    count = std::min(count, length - first);
    return CString(m_text.substr(static_cast<size_t>(first), static_cast<size_t>(count)));
}

CString CString::Left(int count) const {
    return CString(m_text.substr(0, static_cast<size_t>(clampIndex(count, GetLength()))));
}

CString CString::Right(int count) const {
    count = clampIndex(count, GetLength());
    return CString(m_text.substr(m_text.size() - static_cast<size_t>(count)));
}

CString CString::SpanIncluding(LPCTSTR charSet) const {
    wstring_view set = plat::view(charSet);
    // With no unit outside the set, the search gives npos and substr returns the whole text. An
    // empty set yields an empty result, as the first unit is already outside it.
    size_t end = m_text.find_first_not_of(set);
    return CString(m_text.substr(0, end));
}

CString CString::SpanExcluding(LPCTSTR charSet) const {
    wstring_view set = plat::view(charSet);
    size_t end = set.empty() ? wstring::npos : m_text.find_first_of(set);
    return CString(m_text.substr(0, end));
}

// Returns the next token and moves start past the delimiter after it; a start of -1 tells the
// caller there are no more. Runs of delimiters count as one, so empty tokens do not occur. For
// "a,b" split at commas, start goes from 0 to 2 with "a", to 4 with "b", and then to -1 with an
// empty string.
CString CString::Tokenize(LPCTSTR delimiters, int& start) const {
    wstring_view delims = plat::view(delimiters);
    if (start < 0 || start > GetLength()) {
        start = -1;
        return CString();
    }
    size_t from = m_text.find_first_not_of(delims, static_cast<size_t>(start));
    if (from == wstring::npos) {
        start = -1;
        return CString();
    }
    // The last token has no delimiter after it, so npos is cut to the text length. Without
    // delimiters the token is everything from start on.
    size_t to = delims.empty() ? m_text.size() : std::min(m_text.find_first_of(delims, from), m_text.size());
    // After a token that runs to the end this is one past the length, which the range check of the
    // next call turns into -1.
    start = static_cast<int>(to) + 1;
    return CString(m_text.substr(from, to - from));
}

CString& CString::MakeUpper() {
    // Each unit maps to exactly one unit in place, so the length does not change.
    std::transform(m_text.begin(), m_text.end(), m_text.begin(), [](TCHAR ch) { return towupper(ch); });
    return *this;
}

CString& CString::MakeLower() {
    std::transform(m_text.begin(), m_text.end(), m_text.begin(), [](TCHAR ch) { return towlower(ch); });
    return *this;
}

CString& CString::MakeReverse() {
    std::reverse(m_text.begin(), m_text.end());
    return *this;
}

int CString::Replace(TCHAR oldCh, TCHAR newCh) {
    int count = 0;
    for (TCHAR& ch : m_text) {
        if (ch == oldCh) {
            ch = newCh;
            ++count;
        }
    }
    return count;
}

int CString::Replace(LPCTSTR oldText, LPCTSTR newText) {
    wstring_view from = plat::view(oldText);
    wstring_view to = plat::view(newText);
    // An empty search text would match at every position without moving pos forward, so the loop
    // would not end.
    if (from.empty()) return 0;
    wstring result;
    int count = 0;
    size_t pos = 0;
    // The search runs over the unchanged original and resumes after each match, so inserted text
    // is not searched again. Replacing "aa" by "b" in "aaa" makes one replacement and gives "ba".
    for (size_t at; (at = m_text.find(from, pos)) != wstring::npos; pos = at + from.size()) {
        result.append(m_text, pos, at - pos).append(to);
        ++count;
    }
    if (count == 0) return 0;
    result.append(m_text, pos);
    // The result is built apart and moved in last, so oldText and newText may point into this
    // string during the loop.
    m_text = std::move(result);
    return count;
}

int CString::Remove(TCHAR ch) {
    auto removed = std::erase(m_text, ch);
    return static_cast<int>(removed);
}

int CString::Insert(int index, TCHAR ch) {
    // An index below zero inserts at the front and one beyond the end appends, so an insertion is
    // not refused for its index.
    m_text.insert(static_cast<size_t>(clampIndex(index, GetLength())), 1, ch);
    return GetLength();
}

int CString::Insert(int index, LPCTSTR text) {
    m_text.insert(static_cast<size_t>(clampIndex(index, GetLength())), plat::view(text));
    return GetLength();
}

int CString::Delete(int index, int count) {
    int length = GetLength();
    // As in Mid, a negative index becomes 0 and count stays as given: Delete(-2, 3) on "abcdef"
    // leaves "def".
    index = std::max(index, 0);
    if (index < length && count > 0) {
        count = std::min(count, length - index);
        m_text.erase(static_cast<size_t>(index), static_cast<size_t>(count));
    }
    return GetLength();
}

// Trimming the right end first leaves fewer units for the left erase to shift.
CString& CString::Trim() { return TrimRight().TrimLeft(); }
CString& CString::Trim(TCHAR target) { return TrimRight(target).TrimLeft(target); }
CString& CString::Trim(LPCTSTR targets) { return TrimRight(targets).TrimLeft(targets); }

CString& CString::TrimLeft() { return trimLeftWhile(*this, m_text, isTrimSpace); }

CString& CString::TrimLeft(TCHAR target) {
    return trimLeftWhile(*this, m_text, [target](TCHAR ch) { return ch == target; });
}

CString& CString::TrimLeft(LPCTSTR targets) {
    wstring_view set = plat::view(targets);
    return trimLeftWhile(*this, m_text, [set](TCHAR ch) { return contains(set, ch); });
}

CString& CString::TrimRight() { return trimRightWhile(*this, m_text, isTrimSpace); }

CString& CString::TrimRight(TCHAR target) {
    return trimRightWhile(*this, m_text, [target](TCHAR ch) { return ch == target; });
}

CString& CString::TrimRight(LPCTSTR targets) {
    wstring_view set = plat::view(targets);
    return trimRightWhile(*this, m_text, [set](TCHAR ch) { return contains(set, ch); });
}

// The new text is complete before the assignment, so the arguments may point into this string's
// own buffer.
void CString::FormatV(LPCTSTR format, va_list args) { m_text = plat::formatV(format, args); }

void CString::AppendFormatV(LPCTSTR format, va_list args) { m_text += plat::formatV(format, args); }

void CString::formatVarArgs(LPCTSTR format, ...) {
    va_list args;
    va_start(args, format);
    FormatV(format, args);
    va_end(args);
}

void CString::appendFormatVarArgs(LPCTSTR format, ...) {
    va_list args;
    va_start(args, format);
    AppendFormatV(format, args);
    va_end(args);
}

// Gives direct write access to the text. Growing fills the new part with zero units and they count
// in GetLength until ReleaseBuffer cuts them off. The pointer holds only until the string is next
// changed in a way that can move its storage.
LPTSTR CString::GetBuffer(int minLength) {
    if (minLength > GetLength()) m_text.resize(static_cast<size_t>(minLength));
    return m_text.data();
}

LPTSTR CString::GetBufferSetLength(int length) {
    // Unlike GetBuffer, this also shortens the text when length is below the present one.
    m_text.resize(static_cast<size_t>(std::max(length, 0)));
    return m_text.data();
}

void CString::ReleaseBuffer(int newLength) {
    // A negative length means up to the first null unit: after GetBuffer(260) and writing "abc"
    // with its terminator, ReleaseBuffer(-1) leaves a length of 3.
    size_t length = newLength < 0 ? plat::wlen(m_text.c_str()) : static_cast<size_t>(newLength);
    // The limit lets this call only shorten the text, so a length beyond the buffer adds no units.
    m_text.resize(std::min(length, m_text.size()));
}

CString operator+(const CString& a, const CString& b) { return CString(a.m_text + b.m_text); }
// The view is copied into a string first so that the string operator+ can join the two.
CString operator+(const CString& a, LPCTSTR b) { return CString(a.m_text + plat::wstring(plat::view(b))); }

CString operator+(LPCTSTR a, const CString& b) {
    plat::wstring text(plat::view(a));
    return CString(text + b.m_text);
}

CString operator+(const CString& a, TCHAR b) { return CString(a.m_text + b); }
CString operator+(TCHAR a, const CString& b) { return CString(a + b.m_text); }
