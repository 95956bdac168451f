// Addresses: crack an address into its parts, canonicalise it, and build one from parts (WinINet's calls).
//
// Cracking splits "scheme://user:password@host:port/path?extra#extra". The user information ends at the
// first "@" of the authority, so a password that itself holds "@" leaves its tail in the host (callers repair
// that). A "file://" address keeps everything after "file://" as its path. Canonicalising escapes characters
// that are unsafe in an address as UTF-8 %XX sequences.
#pragma once

#include "plat/Text.h"
#include "plat/Types.h"
#include "plat/WinInet.h"

// A fixed underlying type: any int a caller stores is a valid value, as in C.
enum INTERNET_SCHEME : int {
    INTERNET_SCHEME_PARTIAL = -2,
    INTERNET_SCHEME_UNKNOWN = -1,
    INTERNET_SCHEME_DEFAULT = 0,
    INTERNET_SCHEME_FTP = 1,
    INTERNET_SCHEME_GOPHER = 2,
    INTERNET_SCHEME_HTTP = 3,
    INTERNET_SCHEME_HTTPS = 4,
    INTERNET_SCHEME_FILE = 5,
    INTERNET_SCHEME_NEWS = 6,
    INTERNET_SCHEME_MAILTO = 7,
    INTERNET_SCHEME_SOCKS = 8,
    INTERNET_SCHEME_JAVASCRIPT = 9,
    INTERNET_SCHEME_VBSCRIPT = 10,
    INTERNET_SCHEME_RES = 11,
    INTERNET_SCHEME_FIRST = INTERNET_SCHEME_FTP,
    INTERNET_SCHEME_LAST = INTERNET_SCHEME_RES,
};
typedef INTERNET_SCHEME* LPINTERNET_SCHEME;

#define INTERNET_DEFAULT_GOPHER_PORT 70
#define INTERNET_MAX_HOST_NAME_LENGTH 256
#define INTERNET_MAX_USER_NAME_LENGTH 128
#define INTERNET_MAX_PASSWORD_LENGTH 128
#define INTERNET_MAX_PORT_NUMBER_LENGTH 5
#define INTERNET_MAX_PORT_NUMBER_VALUE 65535
#define INTERNET_MAX_PATH_LENGTH 2048
#define INTERNET_MAX_SCHEME_LENGTH 32
#define INTERNET_MAX_URL_LENGTH (INTERNET_MAX_SCHEME_LENGTH + sizeof("://") + INTERNET_MAX_PATH_LENGTH)

// Flags of InternetCrackUrl, InternetCanonicalizeUrl and InternetCreateUrl.
#define ICU_ESCAPE 0x80000000u
#define ICU_USERNAME 0x40000000u
#define ICU_NO_ENCODE 0x20000000u
#define ICU_DECODE 0x10000000u
#define ICU_NO_META 0x08000000u
#define ICU_ENCODE_SPACES_ONLY 0x04000000u
#define ICU_BROWSER_MODE 0x02000000u
#define ICU_ENCODE_PERCENT 0x00001000u

// Each part: pointer and length. Cracking: both 0 = part not wanted; pointer null and length not 0 = return a
// pointer into the address and the part's length; pointer set = copy into that buffer of `length` characters.
// Building: a null pointer is an absent part; a length of 0 means the text is NUL-terminated.
struct URL_COMPONENTSW {
    DWORD dwStructSize;  // sizeof(URL_COMPONENTSW)
    LPWSTR lpszScheme;
    DWORD dwSchemeLength;
    INTERNET_SCHEME nScheme;
    LPWSTR lpszHostName;
    DWORD dwHostNameLength;
    INTERNET_PORT nPort;
    LPWSTR lpszUserName;
    DWORD dwUserNameLength;
    LPWSTR lpszPassword;
    DWORD dwPasswordLength;
    LPWSTR lpszUrlPath;
    DWORD dwUrlPathLength;
    LPWSTR lpszExtraInfo;
    DWORD dwExtraInfoLength;
};
typedef URL_COMPONENTSW URL_COMPONENTS;
typedef URL_COMPONENTSW* LPURL_COMPONENTSW;
typedef URL_COMPONENTSW* LPURL_COMPONENTS;

// urlLength 0: the address is NUL-terminated. Flags ICU_DECODE or ICU_ESCAPE decode %XX sequences of the parts
// copied into buffers. Errors: ERROR_INTERNET_UNRECOGNIZED_SCHEME (no "scheme:"), ERROR_INTERNET_INVALID_URL,
// ERROR_INSUFFICIENT_BUFFER (that part's length then holds the characters it needs, with the NUL),
// ERROR_INVALID_PARAMETER.
BOOL InternetCrackUrlW(LPCWSTR url, DWORD urlLength, DWORD flags, LPURL_COMPONENTSW components);

// *bufferLength: in, the buffer's size in characters; out, the characters written without the NUL, or after
// ERROR_INSUFFICIENT_BUFFER the size needed with the NUL. Without flags unsafe characters are escaped and "."
// and ".." segments removed; ICU_BROWSER_MODE leaves what follows "?" or "#" alone.
BOOL InternetCanonicalizeUrlW(LPCWSTR url, LPWSTR buffer, LPDWORD bufferLength, DWORD flags);

// *urlLength: in, the buffer's size in characters; out, the characters written without the NUL, or after
// ERROR_INSUFFICIENT_BUFFER the bytes needed with the NUL (as WinINet reports it). ICU_ESCAPE escapes unsafe
// characters of the path and extra parts. The port is written only when it is not the scheme's default.
BOOL InternetCreateUrlW(LPURL_COMPONENTSW components, DWORD flags, LPWSTR url, LPDWORD urlLength);

inline BOOL InternetCrackUrl(LPCWSTR url, DWORD length, DWORD flags, LPURL_COMPONENTSW components) {
    return InternetCrackUrlW(url, length, flags, components);
}
inline BOOL InternetCanonicalizeUrl(LPCWSTR url, LPWSTR buffer, LPDWORD length, DWORD flags) {
    return InternetCanonicalizeUrlW(url, buffer, length, flags);
}
inline BOOL InternetCreateUrl(LPURL_COMPONENTSW components, DWORD flags, LPWSTR url, LPDWORD length) {
    return InternetCreateUrlW(components, flags, url, length);
}

namespace plat {

// The default port of a scheme (21, 70, 80, 443), 0 for the others.
INTERNET_PORT defaultPortOf(INTERNET_SCHEME scheme);
// The scheme number of a scheme name, compared without regard to case; INTERNET_SCHEME_UNKNOWN when unknown.
INTERNET_SCHEME schemeOf(wstring_view name);

}  // namespace plat
