// Addresses: cracking, canonical form and building, in the cases the download engine meets.
#include "plat/Url.h"

#include "plat/Errors.h"
#include "plat/LastError.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using std::u16string;

// Cracks into buffers the way the engine's address object does.
struct Cracked {
    BOOL ok = FALSE;
    DWORD error = 0;
    u16string scheme, host, user, password, path, extra;
    INTERNET_SCHEME nScheme = INTERNET_SCHEME_DEFAULT;
    INTERNET_PORT port = 0;
};

Cracked crack(const u16string& url, DWORD flags, bool wantExtra = false) {
    WCHAR scheme[100], host[1000], user[100], password[100], path[10000], extra[1000];
    URL_COMPONENTS parts{};
    parts.dwStructSize = sizeof parts;
    parts.lpszScheme = scheme;
    parts.dwSchemeLength = 100;
    parts.lpszHostName = host;
    parts.dwHostNameLength = 1000;
    parts.lpszUserName = user;
    parts.dwUserNameLength = 100;
    parts.lpszPassword = password;
    parts.dwPasswordLength = 100;
    parts.lpszUrlPath = path;
    parts.dwUrlPathLength = 10000;
    if (wantExtra) {
        parts.lpszExtraInfo = extra;
        parts.dwExtraInfoLength = 1000;
    }
    Cracked out;
    SetLastError(0);
    out.ok = InternetCrackUrl(url.c_str(), 0, flags, &parts);
    out.error = GetLastError();
    if (!out.ok) return out;
    out.scheme = scheme;
    out.host = host;
    out.user = user;
    out.password = password;
    out.path = path;
    if (wantExtra) out.extra = extra;
    out.nScheme = parts.nScheme;
    out.port = parts.nPort;
    return out;
}

std::string narrow(const u16string& text) { return plat::toUtf8(text); }

}  // namespace

TEST(UrlCrack, SplitsAddressesIntoTheirParts) {
    struct Case {
        const char16_t* url;
        DWORD flags;
        const char16_t* scheme;
        INTERNET_SCHEME nScheme;
        const char16_t* host;
        INTERNET_PORT port;
        const char16_t* user;
        const char16_t* password;
        const char16_t* path;
    };
    const Case cases[] = {
        {u"http://www.example.com/dir/file.zip", 0, u"http", INTERNET_SCHEME_HTTP, u"www.example.com", 80, u"", u"",
         u"/dir/file.zip"},
        {u"HTTPS://Example.com:8443/a?b=c#d", 0, u"HTTPS", INTERNET_SCHEME_HTTPS, u"Example.com", 8443, u"", u"",
         u"/a?b=c#d"},
        {u"http://host", 0, u"http", INTERNET_SCHEME_HTTP, u"host", 80, u"", u"", u""},
        {u"http://host?q=1", 0, u"http", INTERNET_SCHEME_HTTP, u"host", 80, u"", u"", u"?q=1"},
        {u"ftp://user:pw@ftp.example.com/pub/a%20b.txt", ICU_DECODE, u"ftp", INTERNET_SCHEME_FTP,
         u"ftp.example.com", 21, u"user", u"pw", u"/pub/a b.txt"},
        {u"ftp://user:pw@ftp.example.com/pub/a%20b.txt", 0, u"ftp", INTERNET_SCHEME_FTP, u"ftp.example.com", 21,
         u"user", u"pw", u"/pub/a%20b.txt"},
        {u"ftp://u%3Ax:p%40w@host/", ICU_ESCAPE, u"ftp", INTERNET_SCHEME_FTP, u"host", 21, u"u:x", u"p@w", u"/"},
        // The user information ends at the first "@"; callers repair a password that holds one.
        {u"ftp://user:p@ss@host/x", 0, u"ftp", INTERNET_SCHEME_FTP, u"ss@host", 21, u"user", u"p", u"/x"},
        {u"ftp://user:p@ss:w@host:2121/x", 0, u"ftp", INTERNET_SCHEME_FTP, u"ss:w@host", 2121, u"user", u"p",
         u"/x"},
        {u"http://user@host/", 0, u"http", INTERNET_SCHEME_HTTP, u"host", 80, u"user", u"", u"/"},
        {u"http://[::1]:8080/x", 0, u"http", INTERNET_SCHEME_HTTP, u"[::1]", 8080, u"", u"", u"/x"},
        {u"http://host:/x", 0, u"http", INTERNET_SCHEME_HTTP, u"host", 80, u"", u"", u"/x"},
        {u"gopher://host/1x", 0, u"gopher", INTERNET_SCHEME_GOPHER, u"host", 70, u"", u"", u"/1x"},
        {u"news://server/comp.lang", 0, u"news", INTERNET_SCHEME_NEWS, u"server", 0, u"", u"", u"/comp.lang"},
        {u"wais://host/db", 0, u"wais", INTERNET_SCHEME_UNKNOWN, u"host", 0, u"", u"", u"/db"},
        {u"mailto:someone@example.com", 0, u"mailto", INTERNET_SCHEME_MAILTO, u"", 0, u"", u"",
         u"someone@example.com"},
        {u"file://\\\\server\\share\\f.txt", 0, u"file", INTERNET_SCHEME_FILE, u"", 0, u"", u"",
         u"\\\\server\\share\\f.txt"},
        {u"file:///C:/x.txt", 0, u"file", INTERNET_SCHEME_FILE, u"", 0, u"", u"", u"/C:/x.txt"},
        {u"http://host/a%C3%A9%E9", ICU_DECODE, u"http", INTERNET_SCHEME_HTTP, u"host", 80, u"", u"",
         u"/a\u00e9\u00e9"},
        {u"http://host/%E9t%E9", ICU_DECODE, u"http", INTERNET_SCHEME_HTTP, u"host", 80, u"", u"", u"/\u00e9t\u00e9"},
        {u"http://host/100%", ICU_DECODE, u"http", INTERNET_SCHEME_HTTP, u"host", 80, u"", u"", u"/100%"},
    };
    for (const Case& c : cases) {
        Cracked got = crack(c.url, c.flags);
        SCOPED_TRACE(narrow(c.url));
        ASSERT_TRUE(got.ok) << got.error;
        EXPECT_EQ(got.scheme, c.scheme);
        EXPECT_EQ(got.nScheme, c.nScheme);
        EXPECT_EQ(got.host, c.host);
        EXPECT_EQ(got.port, c.port);
        EXPECT_EQ(got.user, c.user);
        EXPECT_EQ(got.password, c.password);
        EXPECT_EQ(got.path, c.path);
    }
}

TEST(UrlCrack, RefusesWhatIsNoAddress) {
    struct Case {
        const char16_t* url;
        DWORD error;
    };
    const Case cases[] = {
        {u"www.example.com/file.zip", ERROR_INTERNET_UNRECOGNIZED_SCHEME},
        {u"", ERROR_INTERNET_UNRECOGNIZED_SCHEME},
        {u"://host/", ERROR_INTERNET_UNRECOGNIZED_SCHEME},
        {u"http:host/x", ERROR_INTERNET_INVALID_URL},
        {u"http:///path", ERROR_INTERNET_INVALID_URL},
        {u"ftp://user:pw@/x", ERROR_INTERNET_INVALID_URL},
        {u"http://host:99999/", ERROR_INTERNET_INVALID_URL},
        {u"http://host:8a/", ERROR_INTERNET_INVALID_URL},
        {u"http://host:0/", ERROR_INTERNET_INVALID_URL},
        {u"http://[::1/", ERROR_INTERNET_INVALID_URL},
        {u"http://[::1]x/", ERROR_INTERNET_INVALID_URL},
    };
    for (const Case& c : cases) {
        Cracked got = crack(c.url, 0);
        EXPECT_FALSE(got.ok) << narrow(c.url);
        EXPECT_EQ(got.error, c.error) << narrow(c.url);
    }
}

TEST(UrlCrack, ReturnsPointersIntoTheAddressWhenNoBufferIsGiven) {
    const u16string url = u"https://me:pw@host.example:444/p/q.zip?x=1#top";
    URL_COMPONENTS parts{};
    parts.dwStructSize = sizeof parts;
    parts.dwHostNameLength = 1;
    parts.dwUrlPathLength = 1;
    parts.dwExtraInfoLength = 1;
    ASSERT_TRUE(InternetCrackUrl(url.c_str(), 0, 0, &parts));
    EXPECT_EQ(u16string(parts.lpszHostName, parts.dwHostNameLength), u"host.example");
    EXPECT_EQ(parts.lpszHostName, url.c_str() + 14) << "a pointer into the caller's text";
    EXPECT_EQ(u16string(parts.lpszUrlPath, parts.dwUrlPathLength), u"/p/q.zip");
    EXPECT_EQ(u16string(parts.lpszExtraInfo, parts.dwExtraInfoLength), u"?x=1#top");
    EXPECT_EQ(parts.lpszUserName, nullptr) << "parts not asked for stay untouched";
    EXPECT_EQ(parts.dwUserNameLength, 0u);
    EXPECT_EQ(parts.nPort, 444);

    // A length limits the text that is cracked.
    URL_COMPONENTS shortParts{};
    shortParts.dwStructSize = sizeof shortParts;
    shortParts.dwUrlPathLength = 1;
    ASSERT_TRUE(InternetCrackUrl(url.c_str(), 34, 0, &shortParts));
    EXPECT_EQ(u16string(shortParts.lpszUrlPath, shortParts.dwUrlPathLength), u"/p/q");
}

TEST(UrlCrack, ABufferTooSmallReportsTheSizeItNeeds) {
    const u16string url = u"http://example.com/file";
    WCHAR host[4], path[100];
    URL_COMPONENTS parts{};
    parts.dwStructSize = sizeof parts;
    parts.lpszHostName = host;
    parts.dwHostNameLength = 4;
    parts.lpszUrlPath = path;
    parts.dwUrlPathLength = 100;
    EXPECT_FALSE(InternetCrackUrl(url.c_str(), 0, 0, &parts));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
    EXPECT_EQ(parts.dwHostNameLength, 12u) << "eleven characters and the NUL";

    WCHAR exact[12];
    parts.lpszHostName = exact;
    parts.dwHostNameLength = 12;
    parts.dwUrlPathLength = 100;
    ASSERT_TRUE(InternetCrackUrl(url.c_str(), 0, 0, &parts));
    EXPECT_EQ(u16string(exact), u"example.com");
    EXPECT_EQ(parts.dwHostNameLength, 11u);

    parts.dwStructSize = 12;
    EXPECT_FALSE(InternetCrackUrl(url.c_str(), 0, 0, &parts));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
}

TEST(UrlCanonicalize, EscapesUnsafeCharactersAndRemovesDotSegments) {
    struct Case {
        DWORD flags;
        const char16_t* url;
        const char16_t* expected;
    };
    const Case cases[] = {
        {ICU_BROWSER_MODE, u"HTTP://url", u"http://url/"},
        {ICU_BROWSER_MODE, u"http://host/a b/../c.zip?x=1 2#f g", u"http://host/c.zip?x=1 2#f g"},
        {ICU_BROWSER_MODE, u"http://host\\dir\\file.zip", u"http://host/dir/file.zip"},
        {ICU_BROWSER_MODE, u"  http://host/x \t", u"http://host/x"},
        {ICU_BROWSER_MODE, u"http://host/x? a ", u"http://host/x? a "},
        {ICU_BROWSER_MODE, u"http://host/d/../../x?a=../b", u"http://host/x?a=../b"},
        {ICU_BROWSER_MODE, u"ftp://user:p@ss@host/pub/file%20name", u"ftp://user:p@ss@host/pub/file%20name"},
        {0, u"http://host/a b?c d", u"http://host/a%20b?c%20d"},
        {0, u"http://host/./a/./b/../c", u"http://host/a/c"},
        {0, u"http://host/dir/.", u"http://host/dir/"},
        {0, u"http://host/dir/..", u"http://host/"},
        {0, u"http://host/../../x", u"http://host/x"},
        {0, u"http://host/\u00e9{}|^`\"<>", u"http://host/%C3%A9%7B%7D%7C%5E%60%22%3C%3E"},
        {0, u"http://host/\U0001F600", u"http://host/%F0%9F%98%80"},
        {0, u"http://host/100%", u"http://host/100%"},
        {ICU_ENCODE_PERCENT, u"http://host/100%", u"http://host/100%25"},
        {ICU_NO_META, u"http://host/a/../b", u"http://host/a/../b"},
        {ICU_NO_ENCODE, u"http://host/a b", u"http://host/a b"},
        {ICU_ENCODE_SPACES_ONLY, u"http://host/a b<c>", u"http://host/a%20b<c>"},
        {ICU_DECODE, u"http://host/a%20b%2Fc%41", u"http://host/a%20b/cA"},
        {ICU_DECODE | ICU_NO_ENCODE, u"http://host/a%20b", u"http://host/a b"},
        {0, u"https://Host.Example:8443", u"https://Host.Example:8443/"},
        {0, u"mailto:a b@example.com", u"mailto:a%20b@example.com"},
    };
    for (const Case& c : cases) {
        WCHAR buffer[512];
        DWORD length = 512;
        ASSERT_TRUE(InternetCanonicalizeUrl(c.url, buffer, &length, c.flags)) << narrow(c.url);
        EXPECT_EQ(u16string(buffer), c.expected) << narrow(c.url);
        EXPECT_EQ(length, plat::wlen(buffer)) << narrow(c.url);
    }
}

TEST(UrlCanonicalize, ReportsTheSizeNeededAndRefusesTextWithoutAScheme) {
    const char16_t* url = u"http://host/a b";  // becomes 17 characters
    WCHAR small[5];
    DWORD length = 5;
    EXPECT_FALSE(InternetCanonicalizeUrl(url, small, &length, 0));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
    EXPECT_EQ(length, 18u);
    WCHAR exact[18];
    ASSERT_TRUE(InternetCanonicalizeUrl(url, exact, &length, 0));
    EXPECT_EQ(length, 17u);
    EXPECT_EQ(u16string(exact), u"http://host/a%20b");

    length = 100;
    WCHAR buffer[100];
    EXPECT_FALSE(InternetCanonicalizeUrl(u"just words", buffer, &length, ICU_BROWSER_MODE));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INTERNET_INVALID_URL));
}

namespace {

u16string create(INTERNET_SCHEME scheme, const char16_t* host, INTERNET_PORT port, const char16_t* user,
                 const char16_t* password, const char16_t* path, DWORD flags = 0, const char16_t* extra = nullptr) {
    URL_COMPONENTS parts{};
    parts.dwStructSize = sizeof parts;
    parts.nScheme = scheme;
    parts.lpszHostName = const_cast<LPWSTR>(host);
    parts.nPort = port;
    parts.lpszUserName = const_cast<LPWSTR>(user);
    parts.lpszPassword = const_cast<LPWSTR>(password);
    parts.lpszUrlPath = const_cast<LPWSTR>(path);
    parts.lpszExtraInfo = const_cast<LPWSTR>(extra);
    WCHAR buffer[1000];
    DWORD length = 1000;
    if (!InternetCreateUrl(&parts, flags, buffer, &length)) {
        return u"error " + plat::fromUtf8(std::to_string(GetLastError()));
    }
    return u16string(buffer, length);
}

}  // namespace

TEST(UrlCreate, BuildsAddressesFromParts) {
    struct Case {
        u16string got;
        const char16_t* expected;
    };
    const Case cases[] = {
        {create(INTERNET_SCHEME_HTTP, u"host", 8080, u"a%3ab", u"pw", u"/x"), u"http://a%3ab:pw@host:8080/x"},
        {create(INTERNET_SCHEME_HTTP, u"host", 80, nullptr, nullptr, u"/x"), u"http://host/x"},
        {create(INTERNET_SCHEME_FTP, u"host", 21, u"anonymous", u"", u"/pub"), u"ftp://anonymous@host/pub"},
        {create(INTERNET_SCHEME_FTP, u"host", 2121, u"", u"pw", u"/pub"), u"ftp://host:2121/pub"},
        {create(INTERNET_SCHEME_HTTPS, u"host", 443, nullptr, nullptr, u"dir/f"), u"https://host/dir/f"},
        {create(INTERNET_SCHEME_HTTPS, u"host", 80, nullptr, nullptr, u"/"), u"https://host:80/"},
        {create(INTERNET_SCHEME_HTTP, u"host", 0, nullptr, nullptr, u"/a b", ICU_ESCAPE, u"?q=1 2"),
         u"http://host/a%20b?q=1%202"},
        {create(INTERNET_SCHEME_HTTP, u"host", 0, nullptr, nullptr, u"/a b"), u"http://host/a b"},
        {create(INTERNET_SCHEME_DEFAULT, u"host", 0, nullptr, nullptr, nullptr), u"http://host"},
        {create(static_cast<INTERNET_SCHEME>(42), u"host", 0, nullptr, nullptr, nullptr), u"error 87"},
    };
    for (const Case& c : cases) EXPECT_EQ(c.got, c.expected);
}

TEST(UrlCreate, ReportsTheBytesNeededWhenTheBufferIsTooSmall) {
    URL_COMPONENTS parts{};
    parts.dwStructSize = sizeof parts;
    parts.nScheme = INTERNET_SCHEME_HTTP;
    parts.lpszHostName = const_cast<LPWSTR>(u"example.com");
    parts.lpszUrlPath = const_cast<LPWSTR>(u"/f");
    DWORD length = 0;
    EXPECT_FALSE(InternetCreateUrl(&parts, 0, nullptr, &length));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
    EXPECT_EQ(length, (20u + 1) * sizeof(WCHAR));
    WCHAR buffer[21];
    length = 21;
    ASSERT_TRUE(InternetCreateUrl(&parts, 0, buffer, &length));
    EXPECT_EQ(length, 20u);
    EXPECT_EQ(u16string(buffer), u"http://example.com/f");
}

TEST(Url, CreatedAddressesCrackBackIntoTheirParts) {
    struct Case {
        INTERNET_SCHEME scheme;
        const char16_t* host;
        INTERNET_PORT port;
        const char16_t* user;
        const char16_t* password;
        const char16_t* path;
    };
    const Case cases[] = {
        {INTERNET_SCHEME_FTP, u"ftp.example.org", 21, u"me", u"secret", u"/pub/file.iso"},
        {INTERNET_SCHEME_HTTP, u"10.0.0.1", 8080, u"", u"", u"/cgi?x=1"},
        {INTERNET_SCHEME_HTTPS, u"[::1]", 8443, u"u", u"", u"/"},
    };
    for (const Case& c : cases) {
        u16string url = create(c.scheme, c.host, c.port, c.user, c.password, c.path);
        Cracked got = crack(url, 0);
        SCOPED_TRACE(narrow(url));
        ASSERT_TRUE(got.ok);
        EXPECT_EQ(got.nScheme, c.scheme);
        EXPECT_EQ(got.host, c.host);
        EXPECT_EQ(got.port, c.port);
        EXPECT_EQ(got.user, c.user);
        EXPECT_EQ(got.password, c.password);
        EXPECT_EQ(got.path, c.path);
    }
}
