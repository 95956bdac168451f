// Address helpers: host comparison, the parts of an address path, proxy entries and protocol flags.
#include "Helpers.h"

#include "plat/Strings.h"

#include <atomic>

namespace {

// Set once by the address parser at start-up, read by any thread.
std::atomic<UrlPathDecoder> g_urlPathDecoder{nullptr};

constexpr plat::wstring_view kSeparators = u"/\\";

plat::wstring_view withoutWww(plat::wstring_view host) {
    if (host.size() >= 4 && _wcsnicmp(host.data(), u"www.", 4) == 0) host.remove_prefix(4);
    return host;
}

plat::wstring_view beforeFirstOf(plat::wstring_view path, plat::wstring_view stops) {
    return path.substr(0, path.find_first_of(stops));
}

BOOL copyOut(const CString& text, LPTSTR out, size_t outChars) {
    const size_t length = static_cast<size_t>(text.GetLength());
    if (!out || length + 1 > outChars) return FALSE;
    text.str().copy(out, length);
    out[length] = 0;
    return TRUE;
}

// The part of the path the three path helpers work on, decoded when asked.
CString pathPart(plat::wstring_view part, BOOL wholePath, BOOL decode) {
    CString text(part);
    if (decode && !wholePath) DecodeUrlPath(text);
    return text;
}

int hexValue(WCHAR c) {
    if (c >= u'0' && c <= u'9') return c - u'0';
    if (c >= u'a' && c <= u'f') return c - u'a' + 10;
    if (c >= u'A' && c <= u'F') return c - u'A' + 10;
    return -1;
}

// The byte of the escape "%XX" at text[at], or -1.
int escapedByte(plat::wstring_view text, size_t at) {
    if (at + 2 >= text.size() || text[at] != u'%') return -1;
    const int high = hexValue(text[at + 1]), low = hexValue(text[at + 2]);
    return high < 0 || low < 0 ? -1 : high * 16 + low;
}

// The character of the well-formed UTF-8 sequence of escapes at text[at] beyond ASCII, with the count of
// escapes it takes; 0 when there is none (an overlong form, a surrogate or a cut sequence included).
char32_t escapedCharacter(plat::wstring_view text, size_t at, size_t& escapes) {
    const int lead = escapedByte(text, at);
    if (lead < 0xC2 || lead > 0xF4) return 0;
    escapes = lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
    char32_t c = char32_t(lead & (0x7F >> escapes));
    for (size_t i = 1; i < escapes; ++i) {
        const int next = escapedByte(text, at + 3 * i);
        if (next < 0x80 || next > 0xBF) return 0;
        c = (c << 6) | char32_t(next & 0x3F);
    }
    const char32_t smallest = escapes == 2 ? 0x80 : escapes == 3 ? 0x800 : 0x10000;
    if (c < smallest || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return 0;
    return c;
}

}  // namespace

CString ShownAddress(LPCTSTR address) {
    const plat::wstring_view text = plat::view(address);
    plat::wstring shown;
    shown.reserve(text.size());
    for (size_t at = 0; at < text.size();) {
        size_t escapes = 0;
        const char32_t c = escapedCharacter(text, at, escapes);
        if (!c) {
            shown += text[at++];
            continue;
        }
        if (c < 0x10000) {
            shown += char16_t(c);
        } else {
            shown += char16_t(0xD800 + ((c - 0x10000) >> 10));
            shown += char16_t(0xDC00 + ((c - 0x10000) & 0x3FF));
        }
        at += 3 * escapes;
    }
    return CString(shown);
}

BOOL IsSameHost(LPCTSTR a, LPCTSTR b, BOOL allowSubdomain) {
    if (!a || !b) return FALSE;
    const plat::wstring_view first = withoutWww(plat::view(a));
    const plat::wstring_view second = withoutWww(plat::view(b));
    if (EqualTextNoCase(first, second)) return TRUE;
    if (!allowSubdomain || second.size() <= first.size()) return FALSE;
    const size_t tail = second.size() - first.size();
    return second[tail - 1] == u'.' && EqualTextNoCase(second.substr(tail), first);
}

CString SameHostKey(LPCTSTR host) {
    if (!host) return CString();
    // Lower-cased letter by letter, as EqualTextNoCase compares.
    CString key(withoutWww(plat::view(host)));
    for (int i = 0; i < key.GetLength(); ++i) key.SetAt(i, static_cast<WCHAR>(towlower(key[i])));
    return key;
}

void SetUrlPathDecoder(UrlPathDecoder decoder) { g_urlPathDecoder.store(decoder); }

void DecodeUrlPath(CString& path) {
    if (UrlPathDecoder decoder = g_urlPathDecoder.load()) {
        CString decoded = path;
        if (decoder(decoded)) path = decoded;
    }
}

BOOL GetUrlPathNoQuery(LPCTSTR path, BOOL wholePath, BOOL decode, LPTSTR out, size_t outChars) {
    const plat::wstring_view text = plat::view(path);
    return copyOut(pathPart(wholePath ? text : beforeFirstOf(text, u"?=#"), wholePath, decode), out, outChars);
}

BOOL GetUrlDirectory(LPCTSTR path, BOOL wholePath, BOOL decode, LPTSTR out, size_t outChars) {
    plat::wstring_view text = plat::view(path);
    if (!wholePath) text = beforeFirstOf(text, u"?#");
    const size_t separator = text.find_last_of(kSeparators);
    text = separator == plat::wstring_view::npos ? plat::wstring_view() : text.substr(0, separator);
    return copyOut(pathPart(text, wholePath, decode), out, outChars);
}

BOOL GetUrlFileName(LPCTSTR path, BOOL wholePath, BOOL decode, LPTSTR out, size_t outChars) {
    plat::wstring_view text = plat::view(path);
    if (text.empty()) return copyOut(CString(), out, outChars);
    if (!wholePath) text = beforeFirstOf(text, u"?#");
    const size_t separator = text.find_last_of(kSeparators);
    if (text.empty() || separator == plat::wstring_view::npos) return FALSE;
    CString name = pathPart(text.substr(separator + 1), wholePath, decode);
    // An escaped separator inside the name must not make it a path.
    const size_t inner = name.str().find_last_of(kSeparators);
    if (inner != plat::wstring::npos) name = CString(name.str().substr(inner + 1));
    return copyOut(name, out, outChars);
}

void BuildProxyString(LPCTSTR proxyHost, int listProtocol, int proxyProtocol, CString& out) {
    switch (listProtocol) {
    case 0:
    case 3: out = u"http="; break;
    case 1: out = u"https="; break;
    case 2: out = u"ftp="; break;
    default: return;
    }
    switch (proxyProtocol) {
    case 0:
    case 3: out += u"http://"; break;
    case 1: out += u"https://"; break;
    case 2: out += u"ftp://"; break;
    default: return;
    }
    out += proxyHost;
}

DWORD ProtocolToFlag(int protocol) {
    switch (protocol) {
    case 0: return 1;
    case 1: return 2;
    case 2: return 4;
    default: return 0;
    }
}
