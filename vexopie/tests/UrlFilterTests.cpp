// Which addresses the add-on takes from the browser and which extensions the user keeps there.
#include "AddOnSettings.h"
#include "UrlFilter.h"

#include "plat/Errors.h"
#include "plat/Registry.h"
#include "plat/Text.h"

#include "testsupport/TempDeviceRoot.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Pins down the rules by which an address is kept in the browser: wildcard matching, the search in
// the extension list, the file name cut from a path, and the settings read from the registry. The
// first tests call the matching functions directly with plain text. Those on the UrlExclusion
// fixture write values into a temporary device's registry and check what the add-on reads back,
// including its defaults.
TEST(Wildcard, MatchesTheWholeTextWithAFinalStarNeedingOneCharacter) {
    struct Case {
        const char16_t* text;
        const char16_t* pattern;
        bool match;
    };
    // A star at the end needs at least one character, so "mp*" takes "mp3" but not "mp". Other
    // stars may need a second try: for "abcbd" against "a*b?" the first b leaves "bd" over, so the
    // star must grow to "bc". The long row of a's that cannot match is there to catch a matcher
    // whose retries multiply with each star.
    const Case cases[] = {
        {u"m3u", u"m3*", true},    {u"mp", u"mp*", false},     {u"mp3", u"mp*", true},
        {u"m3u", u"m?u", true},    {u"m3u", u"m?", false},     {u"m3u", u"???", true},
        {u"m3u", u"????", false},  {u"", u"", true},           {u"", u"*", false},
        {u"a", u"", false},        {u"m3u", u"*u", true},      {u"m3u", u"*3*", true},
        {u"m3", u"*3*", false},    {u"abcbd", u"a*b?", true},  {u"ab", u"a**", true},
        {u"a", u"a**", false},     {u"zip", u"zip", true},     {u"zipx", u"zip", false},
        {u"aaaaaaaaaaaaaaaaaaaaaaaaaaaaab", u"*a*a*a*a*a*a*a*a*a*a*a*c", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(WildcardMatch(c.text, c.pattern), c.match)
            << plat::toUtf8(c.text) << " against " << plat::toUtf8(c.pattern);
}

TEST(Wildcard, NoCaseFormIgnoresCaseOfBothSides) {
    EXPECT_TRUE(WildcardMatchNoCase(u"PLS", u"pls"));
    EXPECT_TRUE(WildcardMatchNoCase(u"m3u", u"M3*"));
    // The counterpart of the first check: the plain form does tell upper from lower case.
    EXPECT_FALSE(WildcardMatch(u"PLS", u"pls"));
}

TEST(ExtensionList, SplitsAtEachBlank) {
    EXPECT_TRUE(IsExtensionInList(u"pls m3u", u"M3U"));
    // Two blanks in a row enclose an empty entry, which must not end the search before "m3u" is
    // reached.
    EXPECT_TRUE(IsExtensionInList(u"pls  m3u", u"m3u"));
    EXPECT_FALSE(IsExtensionInList(u"pls m3u", u"zip"));
    EXPECT_FALSE(IsExtensionInList(u"", u"zip"));
    EXPECT_FALSE(IsExtensionInList(u"pls", u""));
}

TEST(UrlFileName, TakesTheNameAfterTheLastSeparator) {
    struct Case {
        const char16_t* path;
        bool isFtp;
        bool ok;
        const char16_t* name;
    };
    // For HTTP the name ends at a question mark or hash, while for FTP a question mark belongs to
    // the name. A path ending in a separator succeeds with an empty name, and so does an empty
    // path; text without any separator before the name fails.
    const Case cases[] = {
        {u"/files/a.zip", false, true, u"a.zip"},
        {u"/cgi/get.php?f=a.m3u", false, true, u"get.php"},
        {u"/dir/a?b.m3u", true, true, u"a?b.m3u"},
        {u"/dir/", false, true, u""},
        {u"", false, true, u""},
        {u"?x=1", false, false, u""},
        {u"a.zip", false, false, u""},
        {u"\\dir\\a.zip#top", false, true, u"a.zip"},
    };
    for (const auto& c : cases) {
        // Filled beforehand so that a success with an empty name proves the buffer was really
        // written.
        WCHAR name[64] = u"junk";
        EXPECT_EQ(ExtractUrlFileName(c.path, c.isFtp, name, 64), c.ok) << plat::toUtf8(c.path);
        if (c.ok) {
            EXPECT_EQ(std::u16string(name), c.name) << plat::toUtf8(c.path);
        }
    }
    WCHAR small[4];
    // "long-name.zip" needs 13 characters and a closing zero, so a buffer of 4 has to be refused,
    // not filled with a shortened name.
    EXPECT_FALSE(ExtractUrlFileName(u"/long-name.zip", false, small, 4));
}

// Each test gets its own device root, so a value saved by one does not hide the default that
// another one checks.
class UrlExclusion : public ::testing::Test {
protected:
    void setValue(LPCWSTR name, DWORD type, const void* data, DWORD size) {
        HKEY key = nullptr;
        ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, kInternetSettingsKey, 0, nullptr, 0, 0, nullptr, &key, nullptr),
                  ERROR_SUCCESS);
        ASSERT_EQ(RegSetValueExW(key, name, 0, type, static_cast<const BYTE*>(data), size), ERROR_SUCCESS);
        RegCloseKey(key);
    }
    void setList(std::u16string list) {
        setValue(u"strExcExt", REG_SZ, list.c_str(), static_cast<DWORD>((list.size() + 1) * sizeof(WCHAR)));
    }
    testsupport::TempDeviceRoot m_root;
};

TEST_F(UrlExclusion, DefaultListKeepsPlaylistsInAnyCase) {
    struct Case {
        const char16_t* url;
        bool excluded;
    };
    // Nothing is saved here, so the default "pls m3u" applies. The query's "a.m3u" does not count
    // for HTTP, where the file is get.php, but after FTP's question mark it is part of the name.
    const Case cases[] = {
        {u"http://host/a.zip", false},
        {u"http://host/a.m3u", true},
        {u"HTTP://HOST/LIST.PLS", true},
        {u"http://host/get.php?f=a.m3u", false},
        {u"ftp://host/dir/a?b.m3u", true},
        {u"ftp://host/dir/a#b.zip", false},
        {u"http://host/dir/", false},
        {u"http://host/readme", false},
        {u"javascript:alert(1)", false},
    };
    for (const auto& c : cases) EXPECT_EQ(IsUrlExcluded(c.url), c.excluded) << plat::toUtf8(c.url);
}

TEST_F(UrlExclusion, SavedListReplacesTheDefault) {
    // A saved empty list is still a saved list: it excludes nothing and does not bring back the
    // default.
    setList(u"");
    EXPECT_FALSE(IsUrlExcluded(u"http://host/a.m3u"));
    setList(u"z*");
    EXPECT_TRUE(IsUrlExcluded(u"http://host/a.ZIP"));
    EXPECT_FALSE(IsUrlExcluded(u"http://host/a.pls"));
}

TEST_F(UrlExclusion, ListTooLongOrOfAnotherTypeLeavesTheDefault) {
    // As many characters as the buffer holds, so that the closing zero makes the text one too
    // long.
    setList(std::u16string(kUrlFilterBufferChars, u'x'));
    WCHAR buffer[kUrlFilterBufferChars];
    ReadExcludedExtensions(buffer, kUrlFilterBufferChars);
    EXPECT_EQ(std::u16string(buffer), u"pls m3u");
    // The second way to fall back: the value exists and is small enough, but it is a number and
    // not text.
    DWORD number = 7;
    setValue(u"strExcExt", REG_DWORD, &number, sizeof(number));
    ReadExcludedExtensions(buffer, kUrlFilterBufferChars);
    EXPECT_EQ(std::u16string(buffer), u"pls m3u");
}

TEST_F(UrlExclusion, InterceptionIsOnUnlessANumberSaysOtherwise) {
    EXPECT_EQ(IsInterceptEnabled(), 1);
    DWORD off = 0;
    setValue(u"bInterceptIE", REG_DWORD, &off, sizeof(off));
    EXPECT_EQ(IsInterceptEnabled(), 0);
    // The text "0" takes 4 bytes, one digit and the closing zero. Being text, it is not read as a
    // number, so interception goes back to its default of on.
    setValue(u"bInterceptIE", REG_SZ, u"0", 4);
    EXPECT_EQ(IsInterceptEnabled(), 1);
}

}  // namespace
