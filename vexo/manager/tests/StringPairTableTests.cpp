// The string-pair table, "dls.sav" in both its forms, and the text-pair list.
#include "DlsSav.h"
#include "StringPairTable.h"

#include "CatalogueTest.h"

#include "plat/Files.h"

using namespace catalogue_test;

namespace {

using Pairs = std::vector<std::pair<std::string, std::string>>;  // (file name, address), oldest first

Pairs pairsOf(const CStringPairTable& table) {
    Pairs pairs;
    for (int i = 0; i < table.GetCount(); ++i)
        pairs.emplace_back(utf8(table.GetAt(i).fileName), utf8(table.GetAt(i).address));
    return pairs;
}

std::string numbered(const char* stem, int i) {
    return std::string(stem) + std::to_string(i);
}

CString wide(const std::string& text) {
    return CString(plat::fromUtf8(text));
}

TEST(StringPairTable, AddKeepsTheNewestTenAndDropsAnOlderPairWithTheSameAddress) {
    struct Case {
        const char* what;
        Pairs added;
        Pairs expected;
    };
    Pairs eleven;
    Pairs lastTen;
    for (int i = 1; i <= 11; ++i) {
        eleven.emplace_back(numbered("f", i), numbered("http://h/f", i));
        if (i > 1) lastTen.emplace_back(numbered("f", i), numbered("http://h/f", i));
    }
    Pairs tenThenThird = lastTen;
    tenThenThird.emplace_back("again", "http://h/f4");  // the third pair of the ten
    Pairs thirdRemoved = lastTen;
    thirdRemoved.erase(thirdRemoved.begin() + 2);
    thirdRemoved.emplace_back("again", "http://h/f4");

    const std::vector<Case> cases = {
        {"eleven different addresses", eleven, lastTen},
        {"a repeated address replaces the third pair", tenThenThird, thirdRemoved},
        {"addresses differing in case are both kept",
         {{"a", "http://h/File"}, {"b", "http://h/file"}},
         {{"a", "http://h/File"}, {"b", "http://h/file"}}},
        {"a repeat of the newest", {{"a", "http://x"}, {"b", "http://x"}}, {{"b", "http://x"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CStringPairTable table;
        for (const auto& [name, address] : c.added) table.Add(wide(name), wide(address));
        EXPECT_EQ(pairsOf(table), c.expected);
    }
}

class DlsSavTest : public CatalogueTest {};

TEST_F(DlsSavTest, SavedFileHasTheHeaderIdAndPairsAndReadsBackInOrder) {
    CStringPairTable table;
    table.Add(u"a.zip", u"http://h/a.zip");
    table.Add(u"b.iso", u"ftp://h/b.iso");
    table.Add(u"c", u"http://h/c?x=1");
    ASSERT_TRUE(SaveDlsSav(42, table));

    const std::vector<BYTE> expected = Bytes()
                                           .header(u"Vexo Downloads Manager", 96, 1)
                                           .u32(42)
                                           .u32(3)
                                           .text(u"a.zip").text(u"http://h/a.zip")
                                           .text(u"b.iso").text(u"ftp://h/b.iso")
                                           .text(u"c").text(u"http://h/c?x=1")
                                           .get();
    EXPECT_EQ(readBytes(u"\\Data\\dls.sav"), expected);
    EXPECT_TRUE(GetFileAttributes(u"\\Data\\dls.sav") & FILE_ATTRIBUTE_HIDDEN);

    CStringPairTable back;
    DWORD nextId = 7;
    BOOL gotId = FALSE;
    ASSERT_TRUE(LoadDlsSav(nextId, gotId, back));
    EXPECT_TRUE(gotId);
    EXPECT_EQ(nextId, 42u);
    EXPECT_EQ(pairsOf(back), pairsOf(table));
}

TEST_F(DlsSavTest, OlderFormIsConvertedKeepingTheLastTenAddressesWithTheirNames) {
    Bytes file;
    file.u32(314).u32(12);
    Pairs expected;
    for (int i = 1; i <= 12; ++i) {
        const std::string address = i % 2 ? numbered("http://h/dir/file", i) + ".bin" : numbered("ftp://h\\w\\n", i);
        file.text(wide(address));
        if (i > 2) expected.emplace_back(i % 2 ? numbered("file", i) + ".bin" : numbered("n", i), address);
    }
    writeBytes(u"\\Data\\dls.sav", file.get());

    CStringPairTable table;
    DWORD nextId = 0;
    BOOL gotId = FALSE;
    ASSERT_TRUE(LoadDlsSav(nextId, gotId, table));
    EXPECT_EQ(nextId, 314u);
    EXPECT_EQ(pairsOf(table), expected);
}

TEST_F(DlsSavTest, HeaderInOtherLetterCaseIsReadAsTheOlderForm) {
    // The older reader takes the first four bytes of the name as the id.
    const std::vector<BYTE> bytes = Bytes().header(u"vexo downloads manager", 96, 1).u32(5).u32(0).get();
    writeBytes(u"\\Data\\dls.sav", bytes);
    CStringPairTable table;
    DWORD nextId = 0;
    BOOL gotId = FALSE;
    const BOOL loaded = LoadDlsSav(nextId, gotId, table);
    EXPECT_TRUE(gotId);
    EXPECT_EQ(nextId, static_cast<DWORD>(u'v') | (static_cast<DWORD>(u'e') << 16));
    // The "address count" is "xo", far above what an older file holds.
    EXPECT_FALSE(loaded);
    EXPECT_EQ(table.GetCount(), 0);
}

TEST_F(DlsSavTest, ShortOlderFileWithoutAddressesLoads) {
    writeBytes(u"\\Data\\dls.sav", Bytes().u32(9).u32(0).get());
    CStringPairTable table;
    table.Add(u"x", u"y");
    DWORD nextId = 0;
    BOOL gotId = FALSE;
    EXPECT_TRUE(LoadDlsSav(nextId, gotId, table));
    EXPECT_EQ(nextId, 9u);
    EXPECT_EQ(table.GetCount(), 0);
}

TEST_F(DlsSavTest, MissingFileIsNoFailureAndGivesNoId) {
    CStringPairTable table;
    DWORD nextId = 17;
    BOOL gotId = TRUE;
    EXPECT_TRUE(LoadDlsSav(nextId, gotId, table));
    EXPECT_FALSE(gotId);
    EXPECT_EQ(nextId, 17u);
}

TEST_F(DlsSavTest, DamagedFilesFailWithALogLineKeepingWhatWasRead) {
    const std::vector<BYTE> good = Bytes()
                                       .header(kDlsSavName, 96, 1)
                                       .u32(8)
                                       .u32(2)
                                       .text(u"one").text(u"http://h/1")
                                       .text(u"two").text(u"http://h/2")
                                       .get();
    Bytes eleven;
    eleven.header(kDlsSavName, 96, 1).u32(1).u32(11);
    for (const char16_t* name : {u"1", u"2", u"3", u"4", u"5", u"6", u"7", u"8", u"9", u"10", u"11"})
        eleven.text(name).text((plat::wstring(u"http://h/") + name).c_str());
    const std::vector<BYTE> elevenPairs = eleven.get();
    struct Case {
        const char* what;
        std::vector<BYTE> bytes;
        BOOL gotId;
        int pairs;
    };
    const std::vector<Case> cases = {
        {"header only", std::vector<BYTE>(good.begin(), good.begin() + 96), FALSE, 0},
        {"cut in the second pair", std::vector<BYTE>(good.begin(), good.end() - 3), TRUE, 1},
        {"text length above the limit", Bytes().header(kDlsSavName, 96, 1).u32(1).u32(1).u32(200000).get(), TRUE, 0},
        {"huge pair count", Bytes().header(kDlsSavName, 96, 1).u32(1).u32(0xFFFFFFFFu).text(u"a").text(u"b").get(),
         TRUE, 1},
        {"more pairs than the table holds", elevenPairs, TRUE, 10},
        {"an address twice",
         Bytes().header(kDlsSavName, 96, 1).u32(1).u32(2).text(u"a").text(u"http://h/a").text(u"b").text(u"http://h/a").get(),
         TRUE, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        writeBytes(u"\\Data\\dls.sav", c.bytes);
        CStringPairTable table;
        DWORD nextId = 0;
        BOOL gotId = FALSE;
        EXPECT_FALSE(LoadDlsSav(nextId, gotId, table));
        EXPECT_EQ(gotId, c.gotId);
        EXPECT_EQ(table.GetCount(), c.pairs);
    }
    EXPECT_TRUE(logHas("dls.sav: the next download id is missing"));
    EXPECT_TRUE(logHas("dls.sav: pair 2 of 2 is damaged or cut short"));
    EXPECT_TRUE(logHas("dls.sav: 11 pairs is more than the table ever holds"));
    EXPECT_TRUE(logHas("dls.sav: pair 2 of 2 repeats an address"));
}

TEST_F(DlsSavTest, FailedSaveKeepsTheOldFile) {
    CStringPairTable table;
    table.Add(u"a", u"http://a");
    ASSERT_TRUE(SaveDlsSav(1, table));
    const std::vector<BYTE> before = readBytes(u"\\Data\\dls.sav");
    // The temporary file cannot be made where a folder of its name stands.
    std::filesystem::create_directories(hostPath(u"\\Data\\dls.sav.tmp"));
    table.Add(u"b", u"http://b");
    EXPECT_FALSE(SaveDlsSav(2, table));
    EXPECT_EQ(readBytes(u"\\Data\\dls.sav"), before);
    EXPECT_TRUE(logHas("dls.sav: cannot create"));
}

TEST(TextPairList, IndexedAccessFromTheCursorAndFromTheHead) {
    CTextPairList list;
    for (int i = 0; i < 5; ++i) list.AddTail(TextPair{wide(numbered("u", i)), wide(numbered("d", i))});
    const int order[] = {0, 1, 2, 1, 4, 3, 0, 4};
    for (int index : order) {
        SCOPED_TRACE(index);
        auto* node = list.GetAt(index);
        ASSERT_NE(node, nullptr);
        EXPECT_EQ(utf8(node->value.first), numbered("u", index));
        EXPECT_EQ(utf8(node->value.second), numbered("d", index));
    }
}

}  // namespace
