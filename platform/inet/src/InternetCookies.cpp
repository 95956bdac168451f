// InternetGetCookie and InternetSetCookie on the process's cookie store.
#include "CookieJar.h"
#include "HttpMessage.h"

#include "plat/Errors.h"
#include "plat/LastError.h"
#include "plat/Text.h"
#include "plat/WinInet.h"

#include <cstring>

using namespace plat::inet;

namespace {

// Lets programs read and write the process-wide cookie store by URL. Both calls parse the URL into
// an address first, then hand UTF-8 to the jar or turn its answer back into UTF-16.
BOOL fail(DWORD error) {
    SetLastError(error);
    return FALSE;
}

}  // namespace

BOOL InternetSetCookieW(LPCWSTR url, LPCWSTR cookieName, LPCWSTR cookieData) {
    if (!url || !cookieData) return fail(ERROR_INVALID_PARAMETER);
    auto address = parseHttpUrl(plat::toUtf8(plat::view(url)));
    if (!address) return fail(ERROR_INTERNET_INVALID_URL);
    // Without a name, cookieData is taken as the whole cookie text. Name "a" with data "1; path=/"
    // becomes "a=1; path=/", so attributes travel inside the data.
    std::u16string text = cookieName && *cookieName ? std::u16string(plat::view(cookieName)) + u"=" : u"";
    text += plat::view(cookieData);
    std::string bytes = plat::toUtf8(text);
    // Checked after joining, so the name is covered as well as the data.
    if (!isSafeHeaderValue(bytes)) return fail(ERROR_INVALID_PARAMETER);
    if (!processCookies().setFromHeader(*address, bytes)) return fail(ERROR_HTTP_COOKIE_DECLINED);
    return TRUE;
}

// Sizes count UTF-16 units, not bytes. For "a=1" the needed size is 4 with the terminator; a null
// buffer reports 4 and succeeds, a short one reports 4 and fails, and a successful copy reports 3.
BOOL InternetGetCookieW(LPCWSTR url, LPCWSTR, LPWSTR cookieData, LPDWORD size) {
    if (!url || !size) return fail(ERROR_INVALID_PARAMETER);
    auto address = parseHttpUrl(plat::toUtf8(plat::view(url)));
    if (!address) return fail(ERROR_INTERNET_INVALID_URL);
    std::u16string cookies = plat::fromUtf8(processCookies().cookieHeaderFor(*address));
    if (cookies.empty()) return fail(ERROR_NO_MORE_ITEMS);
    const DWORD needed = static_cast<DWORD>(cookies.size() + 1);
    if (!cookieData) {
        *size = needed;
        return TRUE;
    }
    if (*size < needed) {
        *size = needed;
        return fail(ERROR_INSUFFICIENT_BUFFER);
    }
    std::memcpy(cookieData, cookies.c_str(), needed * sizeof(char16_t));
    *size = needed - 1;
    return TRUE;
}
