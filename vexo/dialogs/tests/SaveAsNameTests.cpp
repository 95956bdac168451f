// The local name of a new download never leads out of its folder.
#include "SaveAsName.h"

#include "Helpers.h"
#include "LocalFileName.h"
#include "Url.h"

#include "plat/Text.h"

#include <gtest/gtest.h>

namespace {

// The rows sit on both sides of each rule. Dots are refused when nothing but dots and spaces makes
// up the name, so ". ." fails while "..file" passes. Device names are matched without regard to
// case and with an extension too ("nul.txt"), but as a whole word: "console" and "com10" are
// ordinary names.
TEST(SaveAsName, OnlyPlainNamesPass) {
    const struct {
        const char16_t* name;
        bool plain;
    } cases[] = {
        {u"file.zip", true},      {u"a b.tar.gz", true},  {u"..file", true},     {u"", false},
        {u".", false},            {u"..", false},         {u". .", false},       {u"..\\x.exe", false},
        {u"../x.exe", false},     {u"a/b", false},        {u"c:x", false},       {u"a*b", false},
        {u"a?b", false},          {u"a\"b", false},       {u"a<b", false},       {u"a>b", false},
        {u"a|b", false},          {u"a\tb", false},       {u"a\x7f", false},     {u"CON", false},
        {u"nul.txt", false},      {u"Com1", false},       {u"lpt9.log", false},  {u"console", true},
        {u"com10", true},
    };
    for (const auto& c : cases) EXPECT_EQ(IsPlainFileName(c.name), c.plain) << plat::toUtf8(c.name);
}

// The query goes first and escapes are decoded before the last component is settled:
// "..%5C..%5Cx.exe" becomes "..\..\x.exe", which leaves "x.exe". A result that is not a plain
// name, such as ".." or "CON", comes back empty rather than repaired.
TEST(SaveAsName, AddressGivesItsDecodedLastComponent) {
    InstallUrlPathDecoder();
    const struct {
        const char16_t* path;
        const char16_t* name;
    } cases[] = {
        {u"/dir/file.zip", u"file.zip"},
        {u"/dir/my%20file.zip?x=1", u"my file.zip"},
        {u"/dir/..%5C..%5Cx.exe", u"x.exe"},
        {u"/dir/..%2F..%2Fx.exe", u"x.exe"},
        {u"/dir/%2E%2E", u""},
        {u"/dir/", u""},
        {u"/dir/CON", u""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(plat::toUtf8(SaveAsNameFromAddress(c.path).GetString()), plat::toUtf8(c.name)) << plat::toUtf8(c.path);
}

TEST(SaveAsName, ANameOfAnyLengthUpToTheLimitIsTakenWhole) {
    InstallUrlPathDecoder();
    // 19999 characters is the longest name returned. The row with one more expects an empty name,
    // not a shortened one.
    const std::u16string longest(19999, u'a');
    std::u16string escaped;
    // Escapes take three characters each, so 900 characters of path decode to a name of 300.
    for (int i = 0; i < 300; ++i) escaped += u"%41";
    const struct {
        std::u16string path;
        // TRUE leaves the escapes as they are: "a%20b" stays "a%20b", where FALSE gives "a b".
        BOOL wholePath;
        std::u16string name;
    } cases[] = {
        {u"/d/" + std::u16string(300, u'a'), FALSE, std::u16string(300, u'a')},
        {u"/d/" + escaped, FALSE, std::u16string(300, u'A')},
        {u"/d/" + escaped + u"?x=" + longest, FALSE, std::u16string(300, u'A')},
        {u"/" + longest, FALSE, longest},
        {u"/d/" + longest + u"a", FALSE, u""},
        {u"/d/" + std::u16string(1990, u'a') + u"%41%41%41", FALSE, std::u16string(1990, u'a') + u"AAA"},
        {u"/d/a%20b", TRUE, u"a%20b"},
        {u"/d/a%20b", FALSE, u"a b"},
        {u"a.zip", FALSE, u""},
        {u"", FALSE, u""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(plat::toUtf8(UrlFileNameOf(c.path.c_str(), c.wholePath).GetString()), plat::toUtf8(c.name))
            << c.path.size() << " chars: " << plat::toUtf8(c.path.substr(0, 40));
    EXPECT_EQ(plat::toUtf8(SaveAsNameFromAddress(escaped.insert(0, u"/d/").c_str()).GetString()),
              std::string(300, 'A'));
}

TEST(SaveAsName, ANameADecoderMakesLongerThanItsPathIsStillWhole) {
    // This decoder doubles what it is given. "ab.zip" becoming "ab.zipab.zip" shows that it
    // receives the last component alone and that the result is not cut to the length of the input.
    SetUrlPathDecoder([](CString& path) -> BOOL {
        path += path;
        return TRUE;
    });
    const CString name = UrlFileNameOf(u"/d/ab.zip", FALSE);
    // The decoder is shared by the whole process, so the usual one goes back before later tests
    // run.
    InstallUrlPathDecoder();
    EXPECT_EQ(plat::toUtf8(name.GetString()), "ab.zipab.zip");
}

}  // namespace
