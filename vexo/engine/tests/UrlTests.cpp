// CUrl: how address texts come apart (schemes, default ports, log-in, paths and their escapes, network paths,
// garbage) and how addresses are built again, including the log-in-free text of logs and histories.
#include "Helpers.h"
#include "Url.h"

#include <gtest/gtest.h>

#include <cstring>
#include <new>
#include <optional>
#include <string>
#include <vector>

namespace {

std::string u8(LPCWSTR text) { return plat::toUtf8(plat::view(text)); }
std::u16string u16(const std::string& text) { return plat::fromUtf8(text); }

struct ParseCase {
    const char* text;  // UTF-8; null for a null text
    BOOL strict;
    InetResult result;
    // Checked only on success, and only when given.
    std::optional<int> scheme = std::nullopt;
    std::optional<std::string> host = std::nullopt;
    std::optional<WORD> port = std::nullopt;
    std::optional<std::string> user = std::nullopt;
    std::optional<std::string> password = std::nullopt;
    std::optional<std::string> path = std::nullopt;
};

void expectParse(const ParseCase& c) {
    SCOPED_TRACE(c.text ? c.text : "(null)");
    CUrl url;
    const std::u16string text = c.text ? u16(c.text) : std::u16string();
    ASSERT_EQ(url.Parse(c.text ? text.c_str() : nullptr, c.strict), c.result);
    if (c.result != INET_SUCCESS) return;
    if (c.scheme) {
        EXPECT_EQ(url.GetScheme(), *c.scheme);
    }
    if (c.host) {
        EXPECT_EQ(u8(url.GetHostName()), *c.host);
    }
    if (c.port) {
        EXPECT_EQ(url.GetPort(), *c.port);
    }
    if (c.user) {
        EXPECT_EQ(u8(url.GetUserName()), *c.user);
    }
    if (c.password) {
        EXPECT_EQ(u8(url.GetPassword()), *c.password);
    }
    if (c.path) {
        EXPECT_EQ(u8(url.GetUrlPath()), *c.path);
    }
}

TEST(Url, ParsesSchemesHostsPortsAndPaths) {
    const ParseCase cases[] = {
        {"http://example.com/dir/file.zip", TRUE, 0, 3, "example.com", 80, "", "", "/dir/file.zip"},
        {"https://example.com/a", TRUE, 0, 4, "example.com", 443, "", "", "/a"},
        {"ftp://example.com/pub/f.tar.gz", TRUE, 0, 1, "example.com", 21, "", "", "/pub/f.tar.gz"},
        {"HTTP://Example.COM/Dir/File.ZIP", TRUE, 0, 3, std::nullopt, 80, "", "", "/Dir/File.ZIP"},
        {"http://h:8080/x", TRUE, 0, 3, "h", 8080, "", "", "/x"},
        {"https://h:80/x", TRUE, 0, 4, "h", 80, "", "", "/x"},
        {"ftp://h:2121/x", TRUE, 0, 1, "h", 2121, "", "", "/x"},
        {"http://127.0.0.1:8000/x", TRUE, 0, 3, "127.0.0.1", 8000, "", "", "/x"},
        // The query stays in the path, unescaped.
        {"http://h/list.php?string=a b&size=1", TRUE, 0, 3, "h", 80, "", "", "/list.php?string=a b&size=1"},
        {"http://h/a/./b/../c", TRUE, 0, 3, "h", 80, "", "", "/a/c"},
        {"http://h/a b", TRUE, 0, 3, "h", 80, "", "", "/a%20b"},
    };
    for (const ParseCase& c : cases) expectParse(c);
}

TEST(Url, ABareSchemeStandsForAHostNamedUrl) {
    const ParseCase cases[] = {
        {"HTTP://", TRUE, 0, 3, "url", 80},
        {"http://", TRUE, 0, 3, "url", 80},
        {"Ftp://", TRUE, 0, 1, "url", 21},
        {"https://", TRUE, 0, 4, "url", 443},
    };
    for (const ParseCase& c : cases) expectParse(c);
}

TEST(Url, OnlyFtpPathsAreDecoded) {
    const ParseCase cases[] = {
        {"ftp://h/dir/a%20b.zip", TRUE, 0, 1, "h", 21, "", "", "/dir/a b.zip"},
        {"http://h/dir/a%20b.zip", TRUE, 0, 3, "h", 80, "", "", "/dir/a%20b.zip"},
        {"https://h/dir/a%20b.zip", TRUE, 0, 4, "h", 443, "", "", "/dir/a%20b.zip"},
        {"ftp://h/%E2%82%AC.txt", TRUE, 0, 1, "h", 21, "", "", "/\u20ac.txt"},
    };
    for (const ParseCase& c : cases) expectParse(c);
}

TEST(Url, TakesUserAndPasswordWithAtSignsAndEscapes) {
    const ParseCase cases[] = {
        {"ftp://user:secret@h/f", TRUE, 0, 1, "h", 21, "user", "secret", "/f"},
        {"http://user:secret@h:8080/f", TRUE, 0, 3, "h", 8080, "user", "secret", "/f"},
        {"ftp://anonymous@h/f", TRUE, 0, 1, "h", 21, "anonymous", "", "/f"},
        // The cracker leaves the tail of a password holding "@" in front of the host; it goes back.
        {"ftp://user:p@ss@h/f", TRUE, 0, 1, "h", 21, "user", "p@ss", "/f"},
        {"ftp://user:a@b@c@h:21/f", TRUE, 0, 1, "h", 21, "user", "a@b@c", "/f"},
        {"http://user:p@ss@h/f", TRUE, 0, 3, "h", 80, "user", "p@ss", "/f"},
        // Escaped log-in characters come back as the user wrote them, whatever the scheme.
        {"http://a%3ab:p%40w%25@h/f", TRUE, 0, 3, "h", 80, "a:b", "p@w%", "/f"},
        {"ftp://a%3ab:p%40w%25@h/f", TRUE, 0, 1, "h", 21, "a:b", "p@w%", "/f"},
    };
    for (const ParseCase& c : cases) expectParse(c);
}

TEST(Url, DropsOneLeadingQuote) {
    const ParseCase cases[] = {
        {"'http://h/f.zip", TRUE, 0, 3, "h", 80, "", "", "/f.zip"},
        {"\"http://h/f.zip", TRUE, 0, 3, "h", 80, "", "", "/f.zip"},
        // Only the opening quote goes: a closing apostrophe stays in the path.
        {"'http://h/f.zip'", TRUE, 0, 3, "h", 80, "", "", "/f.zip'"},
        {"'", TRUE, INET_BAD_URL},
        {"\"", FALSE, INET_BAD_URL},
        {"", FALSE, INET_BAD_URL},
        {nullptr, FALSE, INET_BAD_URL},
    };
    for (const ParseCase& c : cases) expectParse(c);
}

TEST(Url, NetworkPathsAndFileAddresses) {
    const ParseCase cases[] = {
        {"\\\\server\\share\\dir\\f.zip", TRUE, 0, 5, "server", 0, "", "", "\\share\\dir\\f.zip"},
        {"\\\\server/share", TRUE, 0, 5, "server", 0, "", "", "/share"},
        {"\\\\server", TRUE, INET_BAD_URL},
        {"\\\\", TRUE, INET_BAD_URL},
        {"file://\\\\server\\share\\f.zip", TRUE, 0, 5, "server", std::nullopt, "", "", "\\share\\f.zip"},
        {"file://\\\\server", TRUE, INET_BAD_URL},
        {"FILE:///Storage Card/f.zip", TRUE, 0, 5, "", std::nullopt, "", "", "/Storage Card/f.zip"},
    };
    for (const ParseCase& c : cases) expectParse(c);

    CUrl url;
    ASSERT_EQ(url.Parse(u"\\\\server\\share\\f", TRUE), INET_SUCCESS);
    EXPECT_EQ(u8(url.GetSchemeName()), "file");
}

TEST(Url, StrictParsingTakesOnlyTheTransferSchemes) {
    const ParseCase cases[] = {
        {"gopher://h/x", FALSE, 0, 2, "h"},
        {"gopher://h/x", TRUE, INET_BAD_URL},
        {"news://h/x", TRUE, INET_BAD_URL},
        {"file:///f", TRUE, 0, 5},
    };
    for (const ParseCase& c : cases) expectParse(c);
}

TEST(Url, RefusesGarbageAndOverlongParts) {
    const std::string longHost(CUrl::kHostChars, 'a');
    const std::string longPath(CUrl::kPathChars, 'p');
    const std::string longPassword(CUrl::kPasswordChars, 'w');
    const std::string longUser(CUrl::kUserChars, 'u');
    const std::string addresses[] = {"not an address", "www.example.com/f.zip", "/dir/f.zip", "://h/x"};
    for (const std::string& text : addresses) expectParse({text.c_str(), FALSE, INET_BAD_URL});
    // A part longer than its buffer fails in the cracker with "buffer too small", which maps to 3.
    const std::string overlong[] = {
        "http://" + longHost + "/x",
        "http://h/" + longPath,
        "ftp://u:" + longPassword + "@h/x",
        "ftp://" + longUser + "@h/x",
        "\\\\server\\" + longPath,
    };
    for (const std::string& text : overlong) expectParse({text.c_str(), FALSE, INET_UNKNOWN});
    // A password that only grows too long when its "@" tail is taken back from the host.
    const std::string repaired = "ftp://u:" + std::string(CUrl::kPasswordChars - 2, 'w') + "@tail@h/x";
    expectParse({repaired.c_str(), FALSE, INET_UNKNOWN});
    // Largest parts that fit.
    const std::string fits = "http://" + longHost.substr(1) + "/" + longPath.substr(2);
    expectParse({fits.c_str(), FALSE, 0, 3, longHost.substr(1), 80, "", "", "/" + longPath.substr(2)});
}

TEST(Url, RefusesLineBreaksAndDecodedNulsInAnyPart) {
    const ParseCase cases[] = {
        // A decoded line break would end an FTP command and start one of the sender's choosing.
        {"ftp://h/f%0d%0aDELE%20important", FALSE, INET_BAD_URL},
        {"ftp://h/f%0Ab", FALSE, INET_BAD_URL},
        {"ftp://u%0d%0aSITE:pw@h/f", FALSE, INET_BAD_URL},
        {"http://u:p%0a@h/f", FALSE, INET_BAD_URL},
        // A decoded NUL would cut the part short without a word.
        {"ftp://h/f%00.exe", FALSE, INET_BAD_URL},
        {"ftp://u:p%00w@h/f", FALSE, INET_BAD_URL},
        // Written line breaks survive the canonicaliser after "?".
        {"http://h/x?a\r\nInjected: 1", FALSE, INET_BAD_URL},
        {"\\\\server\\sh\nare\\f", FALSE, INET_BAD_URL},
        {"file://\\\\server\\share\\f\r", FALSE, INET_BAD_URL},
        // An HTTP path keeps its escapes, which carry no line break to the server.
        {"http://h/f%0d%0a", FALSE, 0, 3, "h", 80, "", "", "/f%0d%0a"},
    };
    for (const ParseCase& c : cases) expectParse(c);
}

TEST(Url, AParseOverwritesEveryPart) {
    CUrl url;
    ASSERT_EQ(url.Parse(u"ftp://user:pw@one:2121/a", TRUE), INET_SUCCESS);
    ASSERT_EQ(url.Parse(u"http://two/b", TRUE), INET_SUCCESS);
    EXPECT_EQ(url.GetScheme(), 3);
    EXPECT_EQ(u8(url.GetHostName()), "two");
    EXPECT_EQ(url.GetPort(), 80);
    EXPECT_EQ(u8(url.GetUserName()), "");
    EXPECT_EQ(u8(url.GetPassword()), "");
    EXPECT_EQ(u8(url.GetUrlPath()), "/b");
    ASSERT_EQ(url.Parse(u"\\\\three\\c", TRUE), INET_SUCCESS);
    EXPECT_EQ(u8(url.GetHostName()), "three");
    EXPECT_EQ(url.GetPort(), 0);
}

// A CUrl is made for every open: its buffers are not cleared, so its parts must read empty whatever its memory held.
TEST(Url, ANewAddressHasEmptyPartsWhateverItsMemoryHeld) {
    alignas(CUrl) static unsigned char memory[sizeof(CUrl)];
    std::memset(memory, 'x', sizeof memory);
    auto* url = new (memory) CUrl;
    for (LPCWSTR part : {url->GetSchemeName(), url->GetHostName(), url->GetUserName(), url->GetPassword(),
                         url->GetUrlPath()})
        EXPECT_EQ(u8(part), "");
    url->~CUrl();
}

struct CreateCase {
    int scheme;
    const char16_t* host;
    WORD port;
    const char16_t* user;
    const char16_t* password;
    const char16_t* path;
    std::string expected;
};

std::string create(const CreateCase& c, DWORD capacity = 20000, InetResult* result = nullptr) {
    std::vector<WCHAR> out(capacity + 1, u'#');
    DWORD length = capacity;
    CUrl url;
    const InetResult created = url.Create(c.scheme, c.host, c.port, c.user, c.password, c.path, out.data(), &length);
    if (result) *result = created;
    if (created != INET_SUCCESS) return "(failed)";
    return u8(out.data());
}

TEST(Url, BuildsAddressesWithEscapedLogIn) {
    const CreateCase cases[] = {
        {3, u"h", 8080, u"a:b", u"pw", u"/x", "http://a%3ab:pw@h:8080/x"},
        {3, u"h", 80, u"", u"", u"/x", "http://h/x"},
        {3, u"h", 80, nullptr, nullptr, u"/x?q=1&r=a b", "http://h/x?q=1&r=a b"},
        {3, u"h", 80, u"u", nullptr, u"/x", "http://u@h/x"},
        {4, u"h", 443, nullptr, nullptr, u"/a", "https://h/a"},
        {4, u"h", 8443, nullptr, nullptr, u"/a", "https://h:8443/a"},
        {1, u"h", 21, u"u", u"p@s%:", u"/f", "ftp://u:p%40s%25%3a@h/f"},
        {1, u"h", 2121, u"anonymous", u"", u"/f", "ftp://anonymous@h:2121/f"},
    };
    for (const CreateCase& c : cases) EXPECT_EQ(create(c), c.expected) << c.expected;
}

TEST(Url, BuildsFileAddressesWithTheServerInFront) {
    const CreateCase cases[] = {
        {5, u"server", 0, nullptr, nullptr, u"share\\f.zip", "file://\\\\server\\share\\f.zip"},
        {5, u"server", 0, nullptr, nullptr, u"\\share\\f.zip", "file://\\\\server\\share\\f.zip"},
        {5, u"server", 0, nullptr, nullptr, u"/share/f.zip", "file://\\\\server/share/f.zip"},
        {5, u"", 0, nullptr, nullptr, u"\\Storage Card\\f.zip", "file://\\Storage Card\\f.zip"},
        {5, nullptr, 0, u"user", u"pw", u"dir\\f.zip", "file://dir\\f.zip"},
    };
    for (const CreateCase& c : cases) EXPECT_EQ(create(c), c.expected) << c.expected;
}

TEST(Url, BuildingNeverWritesPastTheOutput) {
    const CreateCase file{5, u"server", 0, nullptr, nullptr, u"share\\f.zip", "file://\\\\server\\share\\f.zip"};
    const CreateCase http{3, u"h", 8080, u"a:b", u"pw", u"/x", "http://a%3ab:pw@h:8080/x"};
    for (const CreateCase& c : {file, http}) {
        const auto exact = static_cast<DWORD>(c.expected.size() + 1);
        InetResult result = INET_SUCCESS;
        EXPECT_EQ(create(c, exact, &result), c.expected);
        EXPECT_EQ(create(c, exact - 1, &result), "(failed)");
        EXPECT_EQ(result, INET_UNKNOWN);
    }
    // Each character of the log-in may triple; beyond the encoding buffer the build fails.
    struct LogIn {
        size_t colons;
        InetResult result;
    };
    const LogIn logIns[] = {
        {CUrl::kEncodedLoginChars / 3, INET_SUCCESS},
        {CUrl::kEncodedLoginChars / 3 + 1, INET_UNKNOWN},
    };
    for (const LogIn& logIn : logIns) {
        const std::u16string colons(logIn.colons, u':');
        InetResult result = INET_SUCCESS;
        create({3, u"h", 80, colons.c_str(), colons.c_str(), u"/", ""}, 20000, &result);
        EXPECT_EQ(result, logIn.result) << logIn.colons;
    }
}

TEST(Url, BuildsTheTextOfLogsAndHistoriesWithoutTheLogIn) {
    CUrl url;
    ASSERT_EQ(url.Parse(u"ftp://user:s3cret@files.example:2121/pub/f.zip", TRUE), INET_SUCCESS);
    WCHAR out[2000];
    DWORD length = 2000;
    ASSERT_EQ(url.Create(url.GetScheme(), url.GetHostName(), url.GetPort(), nullptr, nullptr, url.GetUrlPath(), out,
                         &length),
              INET_SUCCESS);
    EXPECT_EQ(u8(out), "ftp://files.example:2121/pub/f.zip");
    // Creating touched none of the parsed parts.
    EXPECT_EQ(u8(url.GetPassword()), "s3cret");
}

TEST(Url, BuiltAddressesParseBackIntoTheirParts) {
    struct Case {
        int scheme;
        const char16_t* host;
        WORD port;
        const char16_t* user;
        const char16_t* password;
        const char16_t* path;
    };
    const Case cases[] = {
        {3, u"h.example", 8080, u"a:b", u"p@ss:w%rd", u"/dir/f.zip?x=1&y=2"},
        {4, u"h.example", 443, u"user", u"@@", u"/f"},
        {1, u"h.example", 21, u"us@er", u"pw", u"/pub/f.zip"},
        {1, u"h.example", 2121, u"anonymous", u"", u"/f"},
        {3, u"10.0.0.1", 81, u"", u"", u"/"},
    };
    for (const Case& c : cases) {
        WCHAR out[2000];
        DWORD length = 2000;
        CUrl builder;
        ASSERT_EQ(builder.Create(c.scheme, c.host, c.port, c.user, c.password, c.path, out, &length), INET_SUCCESS);
        SCOPED_TRACE(u8(out));
        CUrl url;
        ASSERT_EQ(url.Parse(out, TRUE), INET_SUCCESS);
        EXPECT_EQ(url.GetScheme(), c.scheme);
        EXPECT_EQ(u8(url.GetHostName()), u8(c.host));
        EXPECT_EQ(url.GetPort(), c.port);
        EXPECT_EQ(u8(url.GetUserName()), u8(c.user));
        EXPECT_EQ(u8(url.GetPassword()), u8(c.password));
        EXPECT_EQ(u8(url.GetUrlPath()), u8(c.path));
    }
}

class UrlPathDecoding : public ::testing::Test {
protected:
    void SetUp() override { InstallUrlPathDecoder(); }
    void TearDown() override { SetUrlPathDecoder(nullptr); }
};

TEST_F(UrlPathDecoding, DecodesPathsAsAnFtpAddressWould) {
    struct Case {
        const char* path;
        const char* decoded;
    };
    const Case cases[] = {
        {"/dir/a%20b.zip", "/dir/a b.zip"},
        {"a%20b.zip", "a b.zip"},
        {"/%E2%82%AC%25", "/\u20ac%"},
        {"/plain/name.txt", "/plain/name.txt"},
        {"", ""},
    };
    for (const Case& c : cases) {
        CString path(u16(c.path));
        DecodeUrlPath(path);
        EXPECT_EQ(u8(path), c.decoded) << c.path;
    }
}

TEST_F(UrlPathDecoding, LeavesAPathThatDoesNotParse) {
    CString path(std::u16string(CUrl::kPathChars + 10, u'x') + u"%20");
    const CString before = path;
    DecodeUrlPath(path);
    EXPECT_EQ(path, before);
}

TEST_F(UrlPathDecoding, FeedsTheFileNameHelpers) {
    WCHAR name[100];
    ASSERT_TRUE(GetUrlFileName(u"/dir/My%20File.zip?x=1", FALSE, TRUE, name, 100));
    EXPECT_EQ(u8(name), "My File.zip");
}

}  // namespace
