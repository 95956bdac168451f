// The cookie store's domain, path, Secure and expiry rules.
#include "CookieJar.h"

#include <gtest/gtest.h>

using namespace plat::inet;

namespace {

// The result is dereferenced without a check, so a literal passed here must be one that
// parseHttpUrl accepts.
HttpUrl url(const char* text) {
    return *parseHttpUrl(text);
}

}  // namespace

// Each row stores one cookie at one URL and asks for the header at another. A refused cookie and
// one that is stored but withheld both count as not sent, which is why the result of setFromHeader
// is not looked at here.
TEST(CookieJar, SendsCookiesOnlyWhereTheirDomainAndPathAllow) {
    struct Case {
        const char* setAt;
        const char* setCookie;
        const char* requestAt;
        bool sent;
    };
    // Some rows differ by a single detail. Ports play no part: a cookie set at 8080 goes to 9090.
    // A domain matches at a dot, so example.com covers mail.example.com but not badexample.com.
    // Without a Path the folder of the setting URL counts: /docs/page gives /docs, which covers
    // /docs/other but not /. Max-Age wins over Expires, so 3600 seconds keep a cookie whose date
    // lies in 1970.
    const Case cases[] = {
        // host-only cookies
        {"http://shop.example.com/", "id=1", "http://shop.example.com/", true},
        {"http://shop.example.com/", "id=1", "http://www.shop.example.com/", false},
        {"http://shop.example.com/", "id=1", "http://example.com/", false},
        {"http://shop.example.com:8080/", "id=1", "http://shop.example.com:9090/", true},
        // Domain attribute
        {"http://shop.example.com/", "id=1; Domain=example.com", "http://mail.example.com/", true},
        {"http://shop.example.com/", "id=1; Domain=.example.com", "http://example.com/", true},
        {"http://shop.example.com/", "id=1; Domain=example.com", "http://badexample.com/", false},
        {"http://shop.example.com/", "id=1; Domain=other.com", "http://other.com/", false},
        {"http://shop.example.com/", "id=1; Domain=com", "http://other.com/", false},
        {"http://127.0.0.1/", "id=1; Domain=0.0.1", "http://127.0.0.1/", false},
        // paths
        {"http://h.example/docs/page", "id=1", "http://h.example/docs/other", true},
        {"http://h.example/docs/page", "id=1", "http://h.example/", false},
        {"http://h.example/", "id=1; Path=/docs", "http://h.example/docs", true},
        {"http://h.example/", "id=1; Path=/docs", "http://h.example/docs/a/b", true},
        {"http://h.example/", "id=1; Path=/docs", "http://h.example/docsother", false},
        {"http://h.example/", "id=1; Path=/docs/", "http://h.example/docs", false},
        {"http://h.example/", "id=1; Path=notabsolute", "http://h.example/anything", true},
        // Secure
        {"https://h.example/", "id=1; Secure", "https://h.example/", true},
        {"https://h.example/", "id=1; Secure", "http://h.example/", false},
        {"http://h.example/", "id=1; Secure", "https://h.example/", false},
        // expiry
        {"http://h.example/", "id=1; Max-Age=0", "http://h.example/", false},
        {"http://h.example/", "id=1; Max-Age=-5", "http://h.example/", false},
        {"http://h.example/", "id=1; Expires=Thu, 01 Jan 1970 00:00:00 GMT", "http://h.example/", false},
        {"http://h.example/", "id=1; Expires=Fri, 31 Dec 2100 23:59:59 GMT", "http://h.example/", true},
        {"http://h.example/", "id=1; Max-Age=3600; Expires=Thu, 01 Jan 1970 00:00:00 GMT", "http://h.example/",
         true},
        // syntax
        {"http://h.example/", "novalue", "http://h.example/", false},
        {"http://h.example/", "=value", "http://h.example/", false},
    };
    for (const auto& c : cases) {
        // The clock stands still between the 1970 and 2100 dates of the expiry rows, so their
        // outcome does not depend on the day the test runs.
        CookieJar jar([] { return int64_t(1700000000); });
        jar.setFromHeader(url(c.setAt), c.setCookie);
        EXPECT_EQ(jar.cookieHeaderFor(url(c.requestAt)) == "id=1", c.sent)
            << c.setCookie << " set at " << c.setAt << ", asked for " << c.requestAt;
    }
}

// All four cookies match the page's folder /a/b, so the header shows their order alone: the longer
// path first, then the older cookie.
TEST(CookieJar, OrdersByPathLengthThenAgeAndReplacesByNameDomainAndPath) {
    CookieJar jar([] { return int64_t(1700000000); });
    const auto at = url("http://h.example/a/b/page");
    jar.setFromHeader(at, "first=1; Path=/");
    jar.setFromHeader(at, "deep=2; Path=/a/b");
    jar.setFromHeader(at, "second=3; Path=/");
    // Same name, domain and path as the first cookie: the value becomes 4, yet the cookie keeps
    // its place ahead of second=3, so a replacement inherits the age of what it replaces.
    jar.setFromHeader(at, "first=4; Path=/");
    EXPECT_EQ(jar.cookieHeaderFor(at), "deep=2; first=4; second=3");
    // An expired cookie with the same name, domain and path removes the stored one; its own value
    // is not kept.
    jar.setFromHeader(at, "deep=gone; Path=/a/b; Max-Age=0");
    EXPECT_EQ(jar.cookieHeaderFor(at), "first=4; second=3");
}

TEST(CookieJar, ForgetsCookiesWhenTheirTimeComes) {
    int64_t now = 1700000000;
    // The clock reads now by reference, so adding to the variable moves the jar's time.
    CookieJar jar([&] { return now; });
    const auto at = url("http://h.example/");
    jar.setFromHeader(at, "short=1; Max-Age=60");
    jar.setFromHeader(at, "session=2");
    // 59 of the 60 seconds have passed here, and 61 after the next step. The session cookie has no
    // expiry and outlives both.
    now += 59;
    EXPECT_EQ(jar.cookieHeaderFor(at), "short=1; session=2");
    now += 2;
    EXPECT_EQ(jar.cookieHeaderFor(at), "session=2");
}

TEST(CookieJar, RefusesOversizedCookiesAndKeepsADomainBounded) {
    CookieJar jar([] { return int64_t(1700000000); });
    const auto at = url("http://h.example/");
    // The value alone has kMaxCookieBytes bytes, so the name takes the cookie over the limit.
    EXPECT_FALSE(jar.setFromHeader(at, "big=" + std::string(CookieJar::kMaxCookieBytes, 'x')));
    // Five cookies more than a domain may hold: each is still accepted, because room is made by
    // dropping old ones instead of refusing new ones.
    for (size_t i = 0; i < CookieJar::kMaxPerDomain + 5; ++i)
        EXPECT_TRUE(jar.setFromHeader(at, "c" + std::to_string(i) + "=v"));
    std::string header = jar.cookieHeaderFor(at);
    // Each cookie adds exactly one equals sign to the header, so counting the signs counts the
    // cookies.
    EXPECT_EQ(std::count(header.begin(), header.end(), '='), static_cast<long>(CookieJar::kMaxPerDomain));
    // The search text cannot match a later cookie by accident: c10= contains 0= but not c0=.
    EXPECT_EQ(header.find("c0="), std::string::npos) << "the oldest go first";
}

TEST(CookieJar, NoSiteSetsACookieForAPublicSuffix) {
    struct Case {
        const char* setAt;
        const char* domain;
        const char* sibling;  // another site under the domain
        bool accepted;
    };
    // The Public Suffix List decides these rows. It makes each name directly under kawasaki.jp a
    // suffix, with city.kawasaki.jp as an exception, hence the different outcomes of shop and
    // city. A single label such as lan counts as a suffix without being listed. Upper case and a
    // leading dot change nothing.
    const Case cases[] = {
        {"http://www.shop.co.uk/", "co.uk", "http://other.co.uk/", false},
        {"http://www.shop.co.uk/", ".CO.UK", "http://other.co.uk/", false},
        {"http://a.example.com/", "com", "http://other.com/", false},
        {"http://me.github.io/", "github.io", "http://you.github.io/", false},
        {"http://www.shop.kawasaki.jp/", "shop.kawasaki.jp", "http://x.shop.kawasaki.jp/", false},
        {"http://host.lan/", "lan", "http://other.lan/", false},
        {"http://www.shop.co.uk/", "shop.co.uk", "http://cart.shop.co.uk/", true},
        {"http://a.city.kawasaki.jp/", "city.kawasaki.jp", "http://b.city.kawasaki.jp/", true},
        {"http://www.me.github.io/", "me.github.io", "http://cdn.me.github.io/", true},
    };
    for (const auto& c : cases) {
        CookieJar jar([] { return int64_t(1700000000); });
        EXPECT_EQ(jar.setFromHeader(url(c.setAt), std::string("id=1; Domain=") + c.domain), c.accepted)
            << c.domain << " set at " << c.setAt;
        // The sibling has to agree with the return value: a refused cookie must not have been
        // stored in some narrower or wider form either.
        EXPECT_EQ(jar.cookieHeaderFor(url(c.sibling)) == "id=1", c.accepted) << c.domain << " sent to " << c.sibling;
    }
}

// Here the Domain attribute names the very host that sets the cookie. It is accepted, but as a
// host-only cookie, so me.github.io does not receive it.
TEST(CookieJar, AHostThatIsAPublicSuffixKeepsItsCookiesToItself) {
    CookieJar jar([] { return int64_t(1700000000); });
    EXPECT_TRUE(jar.setFromHeader(url("http://github.io/"), "id=1; Domain=github.io"));
    EXPECT_EQ(jar.cookieHeaderFor(url("http://github.io/")), "id=1");
    EXPECT_EQ(jar.cookieHeaderFor(url("http://me.github.io/")), "");
}
