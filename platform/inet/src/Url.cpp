// Addresses: cracking into parts, canonical form and building from parts.
#include "plat/Url.h"

#include "plat/Errors.h"
#include "plat/LastError.h"
#include "plat/Text.h"

#include <algorithm>
#include <string>
#include <vector>

namespace plat {
namespace {

// Splits addresses into parts, puts them into canonical form and builds them from parts, for the
// three exported calls at the end. Cracking runs splitUrl, splitAuthority and parsePort over views
// into the caller's text, and deliverPart hands the results out. Canonicalizing cuts the text at
// the scheme, authority, path and tail, then decodes, folds dot segments and encodes, in that
// order. All three calls get their schemes from one table, and no state is kept between calls.
// Helpers mostly return error numbers, which become the last error before an exported call returns
// FALSE.
struct SchemeName {
    INTERNET_SCHEME scheme;
    const char16_t* name;
};
// Searched in both directions: schemeOf goes from name to number, InternetCreateUrlW from number
// to name. The names are written out as they stand here, so they stay in lower case.
constexpr SchemeName kSchemes[] = {
    {INTERNET_SCHEME_FTP, u"ftp"},         {INTERNET_SCHEME_GOPHER, u"gopher"},
    {INTERNET_SCHEME_HTTP, u"http"},       {INTERNET_SCHEME_HTTPS, u"https"},
    {INTERNET_SCHEME_FILE, u"file"},       {INTERNET_SCHEME_NEWS, u"news"},
    {INTERNET_SCHEME_MAILTO, u"mailto"},   {INTERNET_SCHEME_SOCKS, u"socks"},
    {INTERNET_SCHEME_JAVASCRIPT, u"javascript"}, {INTERNET_SCHEME_VBSCRIPT, u"vbscript"},
    {INTERNET_SCHEME_RES, u"res"},
};

// ASCII letters only, so the result does not depend on the locale: u'A' (65) becomes u'a' (97),
// and everything else passes through unchanged.
char16_t lowerAscii(char16_t c) { return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c + 32) : c; }

bool equalsIgnoringCase(wstring_view a, wstring_view b) {
    // Equal sizes are what make b[i] in the loop below stay in range.
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        if (lowerAscii(a[i]) != lowerAscii(b[i])) return false;
    }
    return true;
}

bool isAlpha(char16_t c) { return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z'); }
bool isDigit(char16_t c) { return c >= u'0' && c <= u'9'; }
// Counts every code unit up to the space, so tabs, line ends and other control characters are
// trimmed as well.
bool isSpace(char16_t c) { return c <= u' '; }

// Schemes whose addresses have an authority ("//host") and a path.
bool isHierarchical(INTERNET_SCHEME scheme) {
    // The answer decides three things: whether cracking insists on "//", whether canonicalizing
    // turns backslashes and folds dot segments, and whether building writes "//". mailto, news,
    // res, the script schemes and unknown ones answer false.
    return scheme == INTERNET_SCHEME_FTP || scheme == INTERNET_SCHEME_HTTP || scheme == INTERNET_SCHEME_HTTPS ||
           scheme == INTERNET_SCHEME_GOPHER || scheme == INTERNET_SCHEME_FILE || scheme == INTERNET_SCHEME_SOCKS;
}

// Narrower than isHierarchical: gopher, file and socks addresses may have an empty host.
// canonicalize also uses it to decide which empty paths become "/".
bool needsHost(INTERNET_SCHEME scheme) {
    return scheme == INTERNET_SCHEME_FTP || scheme == INTERNET_SCHEME_HTTP || scheme == INTERNET_SCHEME_HTTPS;
}

// Length of the "scheme" of "scheme:..."; 0 when the text does not start with one.
size_t schemeLength(wstring_view url) {
    // A scheme must begin with a letter, so "//host" and "1a:b" both give 0.
    if (url.empty() || !isAlpha(url[0])) return 0;
    size_t i = 1;
    while (i < url.size() && (isAlpha(url[i]) || isDigit(url[i]) || url[i] == u'+' || url[i] == u'-' ||
                              url[i] == u'.')) {
        ++i;
    }
    return i < url.size() && url[i] == u':' ? i : 0;
}

int hexValue(char16_t c) {
    if (c >= u'0' && c <= u'9') return c - u'0';
    if (c >= u'a' && c <= u'f') return c - u'a' + 10;
    if (c >= u'A' && c <= u'F') return c - u'A' + 10;
    return -1;
}

// Length of the valid UTF-8 sequence at the start of bytes; 0 when there is none.
size_t utf8SequenceLength(std::string_view bytes) {
    // Reads the first byte at once, so bytes must not be empty; percentDecoded calls this only
    // while some are left.
    unsigned char lead = static_cast<unsigned char>(bytes[0]);
    size_t length = 0;
    // The high bits of the lead byte give the expected length. Continuation bytes (0x80 to 0xBF)
    // match no case and leave it at 0.
    if (lead < 0x80) {
        length = 1;
    } else if ((lead & 0xE0) == 0xC0) {
        length = 2;
    } else if ((lead & 0xF0) == 0xE0) {
        length = 3;
    } else if ((lead & 0xF8) == 0xF0) {
        length = 4;
    }
    if (length == 0 || length > bytes.size()) return 0;
    std::string_view sequence = bytes.substr(0, length);
    // The lead byte only promises a length. The sequence is accepted only if converting it to
    // UTF-16 and back gives the same bytes.
    return toUtf8(fromUtf8(sequence)) == sequence ? length : 0;
}

// %XX runs become their bytes: valid UTF-8 sequences as what they encode, other bytes in the ANSI code page.
wstring percentDecoded(wstring_view text) {
    wstring out;
    size_t i = 0;
    while (i < text.size()) {
        // A whole run of escapes is collected before any is converted, because one character may
        // span several: "%C3%A9" is two bytes but the single character U+00E9.
        std::string bytes;
        // Both digits must be present, so a "%4" at the end of the text or a "%zz" is copied
        // through literally.
        while (i + 2 < text.size() && text[i] == u'%' && hexValue(text[i + 1]) >= 0 &&
               hexValue(text[i + 2]) >= 0) {
            bytes += static_cast<char>(hexValue(text[i + 1]) * 16 + hexValue(text[i + 2]));
            i += 3;
        }
        if (bytes.empty()) {
            out += text[i++];
            continue;
        }
        std::string_view rest = bytes;
        while (!rest.empty()) {
            size_t length = utf8SequenceLength(rest);
            out += length ? fromUtf8(rest.substr(0, length)) : fromAnsi(rest.substr(0, 1));
            // A byte that starts no valid sequence is taken alone, so the loop always advances and
            // valid sequences after it are still recognized. Decoded output is not scanned again:
            // "%2541" becomes "%41", not "A".
            rest.remove_prefix(length ? length : 1);
        }
    }
    return out;
}

bool isUnsafe(char16_t c, DWORD flags) {
    // Tested first, so with ICU_ENCODE_SPACES_ONLY the percent flag and the list of unsafe
    // characters have no effect.
    if (flags & ICU_ENCODE_SPACES_ONLY) return c == u' ';
    // By default "%" is left alone, so escapes already in the text are not encoded twice. With
    // ICU_ENCODE_PERCENT, "%20" becomes "%2520".
    if (c == u'%') return (flags & ICU_ENCODE_PERCENT) != 0;
    if (c <= u' ' || c >= 0x7F) return true;
    return wstring_view(u"\"<>\\^`{|}").find(c) != wstring_view::npos;
}

wstring percentEncoded(wstring_view text, DWORD flags) {
    static const char kHex[] = "0123456789ABCDEF";
    wstring out;
    for (size_t i = 0; i < text.size(); ++i) {
        char16_t c = text[i];
        if (!isUnsafe(c, flags)) {
            out += c;
            continue;
        }
        // A surrogate pair is one character: take both halves into the UTF-8 bytes.
        size_t count = (c >= 0xD800 && c < 0xDC00 && i + 1 < text.size()) ? 2 : 1;
        // Each UTF-8 byte gets its own escape: U+00E9 is the bytes C3 A9 and comes out as
        // "%C3%A9".
        for (unsigned char byte : toUtf8(text.substr(i, count))) {
            out += u'%';
            out += static_cast<char16_t>(kHex[byte >> 4]);
            out += static_cast<char16_t>(kHex[byte & 15]);
        }
        // The loop header steps over one unit; this adds the second half of a surrogate pair.
        i += count - 1;
    }
    return out;
}

// RFC 3986 dot-segment removal; ".." above the root is dropped.
wstring withoutDotSegments(wstring_view path) {
    // A stack of views into path: "." adds nothing and ".." pops the newest. The joined text is
    // built only afterwards, while path is still alive.
    std::vector<wstring_view> segments;
    bool absolute = !path.empty() && path[0] == u'/';
    size_t start = absolute ? 1 : 0;
    bool endsInDirectory = false;
    // Start may equal the size, so a trailing slash yields a last empty segment: "/a/" splits into
    // "a" and "", which join back to "/a/".
    while (start <= path.size()) {
        size_t slash = path.find(u'/', start);
        wstring_view segment = path.substr(start, slash == wstring_view::npos ? wstring_view::npos : slash - start);
        bool last = slash == wstring_view::npos;
        if (segment == u".") {
            // Matters only for the final segment, where "." or ".." names a directory: "/a/b/.."
            // leaves "a" and must come out as "/a/".
            endsInDirectory = last;
        } else if (segment == u"..") {
            if (!segments.empty()) segments.pop_back();
            endsInDirectory = last;
        } else {
            segments.push_back(segment);
            endsInDirectory = false;
        }
        if (last) break;
        start = slash + 1;
    }
    wstring out = absolute ? u"/" : u"";
    for (size_t i = 0; i < segments.size(); ++i) {
        if (i) out += u'/';
        out += segments[i];
    }
    // Nothing is added when no segment is left, as an absolute path already has its "/", or when
    // the last segment is empty, as the join has already written the slash: "/a//." gives "/a/".
    if (endsInDirectory && !segments.empty() && !segments.back().empty()) out += u'/';
    return out;
}

// The result of splitUrl. The views point into the text that was split, so that text must outlive
// them. A part the address lacks may stay a default view, with a null data pointer and size 0.
struct UrlParts {
    wstring_view scheme;
    INTERNET_SCHEME schemeNumber = INTERNET_SCHEME_UNKNOWN;
    wstring_view user, password, host, path, extra;
    bool hasUserInfo = false;
    INTERNET_PORT port = 0;
};

// Leaves port as it was when the text is empty, so the caller has to store the default first.
DWORD parsePort(wstring_view text, INTERNET_PORT& port) {
    if (text.empty()) return ERROR_SUCCESS;
    // Limiting the number of digits before the loop also keeps value from overflowing.
    if (text.size() > INTERNET_MAX_PORT_NUMBER_LENGTH) return ERROR_INTERNET_INVALID_URL;
    DWORD value = 0;
    for (char16_t c : text) {
        if (!isDigit(c)) return ERROR_INTERNET_INVALID_URL;
        value = value * 10 + (c - u'0');
    }
    // Port 0 is refused when written out, as is anything above the highest port number.
    if (value == 0 || value > INTERNET_MAX_PORT_NUMBER_VALUE) return ERROR_INTERNET_INVALID_URL;
    port = static_cast<INTERNET_PORT>(value);
    return ERROR_SUCCESS;
}

// Peels the user info off the front and the port off the end; what remains is the host. "u:p@h:81"
// gives user "u", password "p", host "h" and port 81.
DWORD splitAuthority(wstring_view authority, UrlParts& parts) {
    if (size_t at = authority.find(u'@'); at != wstring_view::npos) {
        wstring_view userInfo = authority.substr(0, at);
        size_t colon = userInfo.find(u':');
        // Without a colon the length is npos, which makes the whole user info the user name.
        parts.user = userInfo.substr(0, colon);
        if (colon != wstring_view::npos) parts.password = userInfo.substr(colon + 1);
        parts.hasUserInfo = true;
        authority.remove_prefix(at + 1);
    }
    wstring_view portText;
    // An address in brackets contains colons itself, so a port is looked for only after the "]".
    // The brackets stay in the host: "[::1]:8080" gives "[::1]" and 8080.
    if (!authority.empty() && authority[0] == u'[') {
        size_t close = authority.find(u']');
        if (close == wstring_view::npos) return ERROR_INTERNET_INVALID_URL;
        wstring_view after = authority.substr(close + 1);
        if (!after.empty() && after[0] != u':') return ERROR_INTERNET_INVALID_URL;
        if (!after.empty()) portText = after.substr(1);
        authority = authority.substr(0, close + 1);
    } else if (size_t colon = authority.rfind(u':'); colon != wstring_view::npos) {
        portText = authority.substr(colon + 1);
        authority = authority.substr(0, colon);
    }
    parts.host = authority;
    // Must come before parsePort and after the scheme is known: for "host" or "host:" this default
    // is what remains.
    parts.port = defaultPortOf(parts.schemeNumber);
    return parsePort(portText, parts.port);
}

// Fills parts from left to right: scheme, authority, then path and extra. On an error parts may be
// half filled, so callers use it only after ERROR_SUCCESS.
DWORD splitUrl(wstring_view url, bool wantExtra, UrlParts& parts) {
    size_t schemeEnd = schemeLength(url);
    if (!schemeEnd) return ERROR_INTERNET_UNRECOGNIZED_SCHEME;
    parts.scheme = url.substr(0, schemeEnd);
    parts.schemeNumber = schemeOf(parts.scheme);
    wstring_view rest = url.substr(schemeEnd + 1);
    bool hasAuthority = rest.substr(0, 2) == u"//";

    if (parts.schemeNumber == INTERNET_SCHEME_FILE) {
        parts.path = hasAuthority ? rest.substr(2) : rest;
        return ERROR_SUCCESS;
    }
    if (hasAuthority) {
        rest.remove_prefix(2);
        size_t end = rest.find_first_of(u"/?#");
        DWORD error = splitAuthority(rest.substr(0, end), parts);
        if (error != ERROR_SUCCESS) return error;
        rest = end == wstring_view::npos ? wstring_view() : rest.substr(end);
    } else if (isHierarchical(parts.schemeNumber)) {
        return ERROR_INTERNET_INVALID_URL;
    }
    if (needsHost(parts.schemeNumber) && parts.host.empty()) return ERROR_INTERNET_INVALID_URL;
    size_t extraStart = wantExtra ? rest.find_first_of(u"?#") : wstring_view::npos;
    parts.path = rest.substr(0, extraStart);
    if (extraStart != wstring_view::npos) parts.extra = rest.substr(extraStart);
    return ERROR_SUCCESS;
}

// Hands one part to the caller as WinINet does; false when the caller's buffer is too small.
bool deliverPart(wstring_view part, bool decode, LPWSTR& pointer, DWORD& length) {
    // A null pointer with a zero length means the caller does not want this part.
    if (!pointer && !length) return true;
    if (!pointer) {
        // With a null pointer and a nonzero length the caller gets a pointer into its own address
        // text. It is neither decoded nor null-terminated, so the length must be used with it.
        pointer = const_cast<LPWSTR>(part.data());
        length = static_cast<DWORD>(part.size());
        return true;
    }
    wstring text = decode ? percentDecoded(part) : wstring(part);
    // The length means two things: on failure the size needed with the terminating null, on
    // success the size without it. "http" asks for 5 and then reports 4.
    if (text.size() + 1 > length) {
        length = static_cast<DWORD>(text.size() + 1);
        return false;
    }
    std::copy(text.begin(), text.end(), pointer);
    pointer[text.size()] = u'\0';
    length = static_cast<DWORD>(text.size());
    return true;
}

// Copies a result to the caller's buffer; *length as InternetCanonicalizeUrl describes it.
BOOL deliverText(const wstring& text, LPWSTR buffer, LPDWORD length, DWORD neededUnit) {
    // The capacity is compared in characters, and a null buffer just asks for the size. neededUnit
    // scales only that answer: characters for InternetCanonicalizeUrlW, bytes for
    // InternetCreateUrlW.
    if (!buffer || *length < text.size() + 1) {
        *length = static_cast<DWORD>((text.size() + 1) * neededUnit);
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return FALSE;
    }
    std::copy(text.begin(), text.end(), buffer);
    buffer[text.size()] = u'\0';
    *length = static_cast<DWORD>(text.size());
    return TRUE;
}

DWORD canonicalize(wstring_view url, DWORD flags, wstring& out) {
    bool browser = (flags & ICU_BROWSER_MODE) != 0;
    while (!url.empty() && isSpace(url.front())) url.remove_prefix(1);
    // In browser mode the tail is passed through untouched, so blanks at the end of an address
    // with a query are kept as part of it.
    bool keepTrailing = browser && url.find(u'?') != wstring_view::npos;
    while (!keepTrailing && !url.empty() && isSpace(url.back())) url.remove_suffix(1);

    size_t schemeEnd = schemeLength(url);
    if (!schemeEnd) return ERROR_INTERNET_INVALID_URL;
    wstring head;
    // Takes in the colon too, which lowerAscii leaves as it is.
    for (char16_t c : url.substr(0, schemeEnd + 1)) head += lowerAscii(c);
    INTERNET_SCHEME scheme = schemeOf(url.substr(0, schemeEnd));
    wstring_view rest = url.substr(schemeEnd + 1);

    // The authority moves into head, out of reach of the decoding and encoding below. The search
    // starts at 2 to skip the leading "//", and a backslash ends the host as a slash does.
    if (rest.substr(0, 2) == u"//" && scheme != INTERNET_SCHEME_FILE) {
        size_t end = rest.find_first_of(u"/?#\\", 2);
        head += rest.substr(0, end);
        rest = end == wstring_view::npos ? wstring_view() : rest.substr(end);
    }
    // The cut is made before decoding, so a "%3F" that decodes to "?" stays in the path and does
    // not start a query.
    size_t tailStart = rest.find_first_of(u"?#");
    wstring path(rest.substr(0, tailStart));
    wstring tail(tailStart == wstring_view::npos ? wstring_view() : rest.substr(tailStart));

    if (scheme != INTERNET_SCHEME_FILE && isHierarchical(scheme)) std::replace(path.begin(), path.end(), u'\\', u'/');
    if (flags & ICU_DECODE) {
        path = percentDecoded(path);
        if (!browser) tail = percentDecoded(tail);
    }
    // Runs after decoding, so that dots written as "%2E" count as dot segments when ICU_DECODE is
    // given, and before encoding.
    if (!(flags & ICU_NO_META) && isHierarchical(scheme)) path = withoutDotSegments(path);
    if (path.empty() && needsHost(scheme)) path = u"/";
    if (!(flags & ICU_NO_ENCODE)) {
        path = percentEncoded(path, flags);
        if (!browser) tail = percentEncoded(tail, flags);
    }
    out = head + path + tail;
    return ERROR_SUCCESS;
}

// A zero length means the text is null-terminated; a null pointer gives an empty part whatever the
// length says.
wstring_view partText(LPCWSTR text, DWORD length) {
    if (!text) return wstring_view();
    return length ? wstring_view(text, length) : view(text);
}

}  // namespace

// Schemes outside these four get INTERNET_INVALID_PORT_NUMBER, in which case cracking reports that
// value unless the address names a port.
INTERNET_PORT defaultPortOf(INTERNET_SCHEME scheme) {
    switch (scheme) {
    case INTERNET_SCHEME_FTP: return INTERNET_DEFAULT_FTP_PORT;
    case INTERNET_SCHEME_GOPHER: return INTERNET_DEFAULT_GOPHER_PORT;
    case INTERNET_SCHEME_HTTP: return INTERNET_DEFAULT_HTTP_PORT;
    case INTERNET_SCHEME_HTTPS: return INTERNET_DEFAULT_HTTPS_PORT;
    default: return INTERNET_INVALID_PORT_NUMBER;
    }
}

INTERNET_SCHEME schemeOf(wstring_view name) {
    for (const SchemeName& s : kSchemes) {
        if (equalsIgnoringCase(name, s.name)) return s.scheme;
    }
    return INTERNET_SCHEME_UNKNOWN;
}

}  // namespace plat

BOOL InternetCrackUrlW(LPCWSTR url, DWORD urlLength, DWORD flags, LPURL_COMPONENTSW components) {
    // The structure size is checked before any other field is read.
    if (!url || !components || components->dwStructSize != sizeof(URL_COMPONENTSW)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    plat::wstring_view text = urlLength ? plat::wstring_view(url, urlLength) : plat::view(url);
    bool wantExtra = components->lpszExtraInfo || components->dwExtraInfoLength;
    plat::UrlParts parts;
    DWORD error = plat::splitUrl(text, wantExtra, parts);
    if (error != ERROR_SUCCESS) {
        SetLastError(error);
        return FALSE;
    }
    // Either flag asks for decoding. It reaches only parts copied into a caller's buffer, and the
    // scheme and host are excluded below.
    bool decode = (flags & (ICU_DECODE | ICU_ESCAPE)) != 0;
    bool fits = plat::deliverPart(parts.scheme, false, components->lpszScheme, components->dwSchemeLength);
    // &= does not short-circuit, so all parts are delivered and one call reports the needed size
    // of each buffer that is too small.
    fits &= plat::deliverPart(parts.host, false, components->lpszHostName, components->dwHostNameLength);
    fits &= plat::deliverPart(parts.user, decode, components->lpszUserName, components->dwUserNameLength);
    fits &= plat::deliverPart(parts.password, decode, components->lpszPassword, components->dwPasswordLength);
    fits &= plat::deliverPart(parts.path, decode, components->lpszUrlPath, components->dwUrlPathLength);
    fits &= plat::deliverPart(parts.extra, decode, components->lpszExtraInfo, components->dwExtraInfoLength);
    components->nScheme = parts.schemeNumber;
    components->nPort = parts.port;
    if (!fits) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return FALSE;
    }
    return TRUE;
}

BOOL InternetCanonicalizeUrlW(LPCWSTR url, LPWSTR buffer, LPDWORD bufferLength, DWORD flags) {
    if (!url || !bufferLength) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // The result is complete in its own string before buffer is written, so url and buffer may be
    // the same memory.
    plat::wstring result;
    DWORD error = plat::canonicalize(plat::view(url), flags, result);
    if (error != ERROR_SUCCESS) {
        SetLastError(error);
        return FALSE;
    }
    return plat::deliverText(result, buffer, bufferLength, 1);
}

BOOL InternetCreateUrlW(LPURL_COMPONENTSW components, DWORD flags, LPWSTR url, LPDWORD urlLength) {
    if (!components || !urlLength || components->dwStructSize != sizeof(URL_COMPONENTSW)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    plat::wstring_view schemeText = plat::partText(components->lpszScheme, components->dwSchemeLength);
    INTERNET_SCHEME scheme = components->nScheme == INTERNET_SCHEME_DEFAULT ? INTERNET_SCHEME_HTTP
                                                                            : components->nScheme;
    plat::wstring text;
    // A scheme given as text wins over nScheme and keeps its spelling, even when the table does
    // not know it. A number alone must have a name in the table.
    if (!schemeText.empty()) {
        scheme = plat::schemeOf(schemeText);
        text = schemeText;
    } else {
        for (const plat::SchemeName& s : plat::kSchemes) {
            if (s.scheme == scheme) text = s.name;
        }
        if (text.empty()) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return FALSE;
        }
    }
    text += u':';
    plat::wstring_view host = plat::partText(components->lpszHostName, components->dwHostNameLength);
    plat::wstring_view user = plat::partText(components->lpszUserName, components->dwUserNameLength);
    plat::wstring_view password = plat::partText(components->lpszPassword, components->dwPasswordLength);
    plat::wstring path(plat::partText(components->lpszUrlPath, components->dwUrlPathLength));
    plat::wstring extra(plat::partText(components->lpszExtraInfo, components->dwExtraInfoLength));
    // A host brings "//" with it even for a scheme that is not hierarchical.
    if (plat::isHierarchical(scheme) || !host.empty()) {
        text += u"//";
        if (!user.empty()) {
            text += user;
            if (!password.empty()) text += u':' + plat::wstring(password);
            text += u'@';
        }
        text += host;
        // The port is written only if it is nonzero and not the scheme's default: http with 80
        // gives no port, http with 8080 gives ":8080".
        if (components->nPort && components->nPort != plat::defaultPortOf(scheme)) {
            text += u':' + plat::fromUtf8(std::to_string(components->nPort));
        }
        // Keeps a path such as "a" from running into the host: "h" and "a" give "h/a".
        if (!host.empty() && !path.empty() && path[0] != u'/') text += u'/';
    }
    if (flags & ICU_ESCAPE) {
        // Flags of 0 leave "%" alone, so escapes the caller has already made survive.
        path = plat::percentEncoded(path, 0);
        extra = plat::percentEncoded(extra, 0);
    }
    text += path + extra;
    return plat::deliverText(text, url, urlLength, sizeof(WCHAR));
}
