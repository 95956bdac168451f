// The local name of a new download never leads out of its folder.
#include "SaveAsName.h"

#include "LocalFileName.h"
#include "Url.h"

#include "plat/Text.h"

#include <gtest/gtest.h>

namespace {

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

}  // namespace
