// Where requests and redirects go.
#include "HttpUrl.h"

#include <gtest/gtest.h>

using namespace plat::inet;

TEST(HttpUrl, ParsesAbsoluteAddressesAndDropsUserInfo) {
    struct Case {
        const char* text;
        const char* scheme;
        const char* host;
        uint16_t port;
        const char* target;
    };
    const Case cases[] = {
        {"http://Example.COM/a/b?q=1#frag", "http", "example.com", 80, "/a/b?q=1"},
        {"HTTPS://host:8443", "https", "host", 8443, "/"},
        {"http://user:secret@host/x", "http", "host", 80, "/x"},
        {"http://[::1]:8080/p", "http", "::1", 8080, "/p"},
        {"http://h/a b/\xC3\xA9", "http", "h", 80, "/a%20b/%C3%A9"},
        {"http://h/a/./b/../c", "http", "h", 80, "/a/c"},
    };
    for (const auto& c : cases) {
        auto url = parseHttpUrl(c.text);
        ASSERT_TRUE(url) << c.text;
        EXPECT_EQ(url->scheme, c.scheme) << c.text;
        EXPECT_EQ(url->host, c.host) << c.text;
        EXPECT_EQ(url->port, c.port) << c.text;
        EXPECT_EQ(url->target, c.target) << c.text;
    }
    for (const char* bad : {"ftp://h/x", "http://", "http://h:0/", "http://h:70000/", "http://h/\r\nX: 1",
                            "http://bad host/", "//h/x", "http://h:12ab/"})
        EXPECT_FALSE(parseHttpUrl(bad)) << bad;
}

TEST(HttpUrl, ResolvesLocationsAgainstTheRequestAddress) {
    const auto base = *parseHttpUrl("https://a.example:8443/dir/file?x=1");
    struct Case {
        const char* location;
        const char* expected;
    };
    const Case cases[] = {
        {"http://b.example/next", "http://b.example/next"},
        {"//c.example/p", "https://c.example/p"},
        {"/root", "https://a.example:8443/root"},
        {"other", "https://a.example:8443/dir/other"},
        {"../up?y=2", "https://a.example:8443/up?y=2"},
        {"?z=3", "https://a.example:8443/dir/file?z=3"},
        {"  /trimmed  ", "https://a.example:8443/trimmed"},
    };
    for (const auto& c : cases) {
        auto url = resolveLocation(base, c.location);
        ASSERT_TRUE(url) << c.location;
        EXPECT_EQ(url->toString(), c.expected) << c.location;
    }
    EXPECT_FALSE(resolveLocation(base, "ftp://elsewhere/x"));
    EXPECT_FALSE(resolveLocation(base, "/a\r\nSet-Cookie: x=1"));
}

TEST(HttpUrl, OriginsDifferBySchemeHostOrPort) {
    const auto a = *parseHttpUrl("https://h/x");
    EXPECT_TRUE(a.sameOrigin(*parseHttpUrl("https://H:443/y")));
    EXPECT_FALSE(a.sameOrigin(*parseHttpUrl("http://h/x")));
    EXPECT_FALSE(a.sameOrigin(*parseHttpUrl("https://h:444/x")));
    EXPECT_FALSE(a.sameOrigin(*parseHttpUrl("https://sub.h/x")));
}

TEST(HttpUrl, EncodesObjectNamesAndRefusesControlCharacters) {
    EXPECT_EQ(encodeTarget("file name.bin"), "/file%20name.bin");
    EXPECT_EQ(encodeTarget("/already/ok?x=1"), "/already/ok?x=1");
    EXPECT_FALSE(encodeTarget("/x\r\nHost: evil"));
    EXPECT_FALSE(encodeTarget(std::string("/x\0y", 4)));
}
