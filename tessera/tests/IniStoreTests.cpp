#include "tessera/IniStore.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

// A store loaded from one section "s" of the given entries.
void load(CIniStore& store, std::u16string entries) {
    CIniDocument document;
    // The mark must come first, since a document reads nothing from text without it. Entries may
    // end without a line break as long as the last value is not empty.
    document.LoadText(u"\xFEFF[s]\r\n" + entries);
    store.LoadDocument(document);
    document.Clear();
}

TEST(IniStoreValues, RawValuesParseByTheirTypeWord) {
    struct Case {
        std::u16string line;
        DWORD type;
        int32_t number;  // for dword and byte
        std::u16string text;  // for strings
    };
    // A trailing x means hexadecimal, so 12x is 18 and FFFFFFFFx fills all 32 bits, read here as
    // -1. A byte keeps the low eight bits: 300 - 256 = 44. The type word ignores case but not a
    // trailing blank, and an unknown word leaves a string.
    const Case cases[] = {
        {u"k=0x1F|dword", INI_TYPE_DWORD, 31, u""},
        {u"k=12x|dword", INI_TYPE_DWORD, 18, u""},
        {u"k=-5|dword", INI_TYPE_DWORD, -5, u""},
        {u"k=abc|dword", INI_TYPE_DWORD, 0, u""},
        {u"k= 7 |dword", INI_TYPE_DWORD, 7, u""},
        {u"k=FFFFFFFFx|dword", INI_TYPE_DWORD, -1, u""},
        {u"k=300|byte", INI_TYPE_BYTE, 44, u""},
        {u"k=5|DWORD", INI_TYPE_DWORD, 5, u""},
        {u"k=||5||dword", INI_TYPE_DWORD, 5, u""},
        {u"k=hello", INI_TYPE_SZ, 0, u"hello"},
        {u"k=hello|sz", INI_TYPE_SZ, 0, u"hello"},
        {u"k=5|dword ", INI_TYPE_SZ, 0, u"5"},
        {u"k=|||", INI_TYPE_SZ, 0, u""},
    };
    for (const auto& c : cases) {
        CIniStore store;
        load(store, c.line);
        DWORD type = 0;
        BYTE data[64] = {};
        DWORD size = sizeof data;
        ASSERT_EQ(store.GetValue(u"s", u"k", &type, data, &size), TRUE) << std::string(c.line.begin(), c.line.end());
        EXPECT_EQ(type, c.type) << std::string(c.line.begin(), c.line.end());
        if (c.type == INI_TYPE_DWORD) {
            int32_t number = 0;
            // The bytes are copied into a signed number so that negative values compare as
            // written.
            std::memcpy(&number, data, 4);
            EXPECT_EQ(number, c.number) << std::string(c.line.begin(), c.line.end());
        } else if (c.type == INI_TYPE_BYTE) {
            EXPECT_EQ(data[0], c.number);
        } else {
            EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t*>(data)), c.text);
        }
    }
}

TEST(IniStoreValues, GetValueCopiesOnlyIntoABufferLargeEnough) {
    CIniStore store;
    load(store, u"str=hello world|sz\r\nnum=4|dword\r\n");  // 11 characters + NUL = 24 bytes
    DWORD buffer[1] = {};
    DWORD size = 4;
    // A buffer that is too small fails, stays untouched and still has the needed size reported. A
    // null buffer with a size is a query and succeeds.
    EXPECT_EQ(store.GetValue(u"s", u"str", nullptr, buffer, &size), FALSE);
    EXPECT_EQ(size, 24u);
    EXPECT_EQ(buffer[0], 0u);
    size = 4;
    EXPECT_EQ(store.GetValue(u"s", u"str", nullptr, nullptr, &size), TRUE);
    EXPECT_EQ(size, 24u);
    EXPECT_EQ(store.GetValue(u"s", u"num", nullptr, buffer, nullptr), FALSE);
    EXPECT_EQ(store.GetValue(u"s", u"missing", nullptr, nullptr, &size), FALSE);
    EXPECT_EQ(store.GetValue(u"S", u"num", nullptr, nullptr, &size), FALSE);
    // The size is both input and output: the queries above overwrote it, so it must be set to the
    // buffer's size again.
    size = 4;
    EXPECT_EQ(store.GetValue(u"s", u"num", nullptr, buffer, &size), TRUE);
    EXPECT_EQ(buffer[0], 4u);
}

TEST(IniStoreValues, RemovingTheLastKeyRemovesItsSection) {
    CIniStore store;
    load(store, u"a=1|dword\r\nb=2|dword\r\n");
    EXPECT_EQ(store.RemoveKey(u"s", u"a"), TRUE);
    EXPECT_TRUE(store.HasSection(u"s"));
    EXPECT_EQ(store.RemoveKey(u"s", u"a"), FALSE);
    EXPECT_EQ(store.RemoveKey(u"s", u"b"), TRUE);
    // Removing "b" left the section empty, so it went too, and removing it by name afterwards
    // finds nothing.
    EXPECT_FALSE(store.HasSection(u"s"));
    EXPECT_EQ(store.RemoveSection(u"s"), FALSE);
}

TEST(IniStoreValues, EveryBaseTypeSurvivesAWriteAndARead) {
    CIniStore store;
    load(store, u"d=-12|dword\r\nb=200|byte\r\nt=a b|sz\r\n");
    CIniDocument document;
    store.ToDocument(document);
    const CIniSection* section = document.GetSection(u"s");
    ASSERT_NE(section, nullptr);
    std::u16string raw;
    section->GetRawValue(u"d", raw);
    EXPECT_EQ(raw, u"-12|dword");
    section->GetRawValue(u"b", raw);
    // A byte is written back unsigned, as 200 and not -56.
    EXPECT_EQ(raw, u"200|byte");
    section->GetRawValue(u"t", raw);
    EXPECT_EQ(raw, u"a b|sz");
    document.Clear();
}

TEST(IniStoreValues, SplittingSkipsEmptyPieces) {
    // Skipping empty pieces is what lets "||5||dword" read as 5 with its type word.
    const auto pieces = SplitSkippingEmpty(u"|a||b|", u'|');
    ASSERT_EQ(pieces.size(), 2u);
    EXPECT_EQ(pieces[0], u"a");
    EXPECT_EQ(pieces[1], u"b");
    EXPECT_TRUE(SplitSkippingEmpty(u"", u'|').empty());
}

}  // namespace
