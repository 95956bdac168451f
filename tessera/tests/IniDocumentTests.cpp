/*
 * Checks how INI text is turned into ordered sections and keys, and how a document goes to disk
 * and back. The parsing cases feed text to a document and compare a flat dump of it, so order and
 * blanks count as much as values. The file cases work on device paths below a root made for the
 * test and compare raw UTF-16 bytes. A dirty document saves itself when destroyed, so several
 * tests end with Clear, and reading back happens after the writing document has left its scope.
 */
#include "tessera/IniDocument.h"

#include "IniFiles.h"
#include "plat/LastError.h"
#include "testsupport/TempDeviceRoot.h"

#include <gtest/gtest.h>

using tessera_test::readDeviceFile;
using tessera_test::utf16Bytes;
using tessera_test::writeDeviceFile;

namespace {

// Every entry as "[section]key=value", in section and key order.
std::u16string dump(const CIniDocument& document) {
    std::u16string out;
    for (const auto& name : document.SectionOrder()) {
        out += u"[" + name + u"]";
        // The name comes from SectionOrder, so the section is used without a null check. A section
        // without keys still adds its bracketed name.
        const CIniSection* section = document.GetSection(name);
        for (const auto& key : section->KeyOrder()) {
            std::u16string value;
            section->GetRawValue(key, value);
            out += key + u"=" + value + u";";
        }
    }
    return out;
}

TEST(IniDocumentParse, FollowsTheLineRules) {
    struct Case {
        const char* what;
        std::u16string text;
        std::u16string expected;
    };
    // A value loses its leading blanks and tabs but keeps trailing ones, and the key keeps the
    // blank before the equals sign: "k = v " gives the key "k " and the value "v ". An empty value
    // counts only when a line end follows it. A key runs on to the next equals sign, even across a
    // line end, which is how "abc\r\nk" becomes one key.
    const Case cases[] = {
        {"no byte-order mark", u"[a]\r\nk=v\r\n", u""},
        {"plain entry", u"\xFEFF[a]\r\nk=v\r\n", u"[a]k=v;"},
        {"blanks around equals", u"\xFEFF[a]\r\nk = v \r\n", u"[a]k =v ;"},
        {"comment line is a key", u"\xFEFF[a]\r\n;comment=x\r\n", u"[a]comment=x;"},
        {"line without equals joins the next", u"\xFEFF[a]\r\nabc\r\nk=v\r\n", u"[a]abc\r\nk=v;"},
        {"empty value at line end", u"\xFEFF[a]\r\nk=\r\n", u"[a]k=;"},
        {"empty value at text end", u"\xFEFF[a]\r\nk=", u"[a]"},
        {"key without equals at text end", u"\xFEFF[a]\r\nk", u"[a]"},
        {"value at text end", u"\xFEFF[a]\r\nk=v", u"[a]k=v;"},
        {"entries before a section", u"\xFEFFk=v\r\n[a]\r\nm=2\r\n", u"[a]m=2;"},
        {"blanks inside brackets", u"\xFEFF[ a ]\r\nk=1\r\n[a]\r\nm=2\r\n", u"[ a ]k=1;[a]m=2;"},
        {"repeated section joins", u"\xFEFF[a]\r\nk=1\r\n[b]\r\nm=2\r\n[a]\r\nn=3\r\n", u"[a]k=1;n=3;[b]m=2;"},
        {"repeated key keeps place, last value", u"\xFEFF[a]\r\nk=1\r\nm=2\r\nk=3\r\n", u"[a]k=3;m=2;"},
        {"case-sensitive names", u"\xFEFF[Settings]\r\nK=1\r\n[settings]\r\nk=2\r\n", u"[Settings]K=1;[settings]k=2;"},
        {"tab before value", u"\xFEFF[a]\r\nk=\tv\r\n", u"[a]k=v;"},
        {"empty section kept", u"\xFEFF[a]\r\n[b]\r\nk=1", u"[a][b]k=1;"},
    };
    for (const auto& c : cases) {
        CIniDocument document;
        // Loading reports TRUE even for text without the mark, so only the dump shows that nothing
        // was read.
        EXPECT_EQ(document.LoadText(c.text), TRUE) << c.what;
        EXPECT_EQ(dump(document), c.expected) << c.what;
    }
}

class IniDocumentFile : public ::testing::Test {
protected:
    testsupport::TempDeviceRoot root;
};

TEST_F(IniDocumentFile, SavesInTheFixedLineFormatAndReadsItBack) {
    {
        CIniDocument document;
        document.SetValue(u"a", u"k", u"1");
        document.SetValue(u"b", u"m", u"2");
        ASSERT_EQ(document.Save(u"\\doc.ini"), TRUE);
        EXPECT_EQ(document.Flags() & CIniDocument::kDirty, 0u);
    }
    // Each section is preceded by a blank line, the first one too, and utf16Bytes puts the mark in
    // front.
    EXPECT_EQ(readDeviceFile(u"\\doc.ini"), utf16Bytes(u"\r\n[a]\r\nk=1\r\n\r\n[b]\r\nm=2\r\n"));
    CIniDocument again(u"\\doc.ini");
    EXPECT_EQ(dump(again), u"[a]k=1;[b]m=2;");
    EXPECT_FALSE(std::filesystem::exists(testsupport::hostPath(u"\\doc.ini.new")));
}

TEST_F(IniDocumentFile, AFailedSaveKeepsTheOldFileAndTheDirtyFlag) {
    const std::string old = utf16Bytes(u"\r\n[a]\r\nk=old\r\n");
    writeDeviceFile(u"\\doc.ini", old);
    // The temporary file cannot be created where a folder of its name stands.
    std::filesystem::create_directories(testsupport::hostPath(u"\\doc.ini.new"));
    CIniDocument document;
    document.SetValue(u"a", u"k", u"new");
    EXPECT_EQ(document.Save(u"\\doc.ini"), FALSE);
    EXPECT_NE(document.Flags() & CIniDocument::kDirty, 0u);
    EXPECT_EQ(readDeviceFile(u"\\doc.ini"), old);
    // The document is still dirty after the failed save, so it is emptied before its destructor
    // runs.
    document.Clear();
}

TEST_F(IniDocumentFile, AnEmptyPathWritesNothing) {
    CIniDocument document;
    document.SetValue(u"a", u"k", u"1");
    EXPECT_EQ(document.Save(), FALSE);
    document.Clear();
}

TEST_F(IniDocumentFile, AFileWithoutTheMarkIsReportedNotReadAsEmpty) {
    writeDeviceFile(u"\\plain.ini", utf16Bytes(u"[a]\r\nk=1\r\n", false));
    CIniDocument document;
    EXPECT_EQ(document.LoadFile(u"\\plain.ini"), FALSE);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_DATA));
    EXPECT_TRUE(document.SectionOrder().empty());

    EXPECT_EQ(document.LoadFile(u"\\missing.ini"), FALSE);
    // Both failures return FALSE; the last error alone tells a file without the mark from a
    // missing one.
    EXPECT_NE(GetLastError(), static_cast<DWORD>(ERROR_INVALID_DATA));
}

TEST_F(IniDocumentFile, AnOddByteAtTheEndIsIgnored) {
    // Eight characters and the mark make 18 bytes; the extra one is half a character.
    writeDeviceFile(u"\\odd.ini", utf16Bytes(u"[a]\r\nk=v") + "x");
    CIniDocument document;
    ASSERT_EQ(document.LoadFile(u"\\odd.ini"), TRUE);
    EXPECT_EQ(dump(document), u"[a]k=v;");
    document.Clear();
}

TEST_F(IniDocumentFile, ADirtyDocumentSavesItselfWhenDestroyed) {
    {
        CIniDocument document;
        document.SetValue(u"s", u"k", u"v");
        // This save gives the document its path, which the destructor uses later to write the
        // second value.
        document.Save(u"\\auto.ini");
        document.SetValue(u"s", u"k", u"w");
    }
    CIniDocument again(u"\\auto.ini");
    EXPECT_EQ(dump(again), u"[s]k=w;");
    again.Clear();
}

}  // namespace
