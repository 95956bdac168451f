// The metalink reader on real files: which entries, addresses and digests it takes from well-formed, odd and
// hostile documents.
#include "JobRecorder.h"

#include "MetalinkReader.h"

#include "testsupport/TempDeviceRoot.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Strings = std::vector<std::string>;

// Joins the pairs as first=second with one space before each pair but the first, so an expected
// string checks order as well as contents. The pairs sha-1/da39a3ee and md5/d41d8cd9 give
// "sha-1=da39a3ee md5=d41d8cd9", and an empty list gives an empty string.
std::string pairs(CTextPairList& list) {
    std::string out;
    for (int i = 0; i < list.GetCount(); ++i) {
        const TextPair& pair = list.GetAt(i)->value;
        out += (i ? " " : "") + u8(pair.first) + "=" + u8(pair.second);
    }
    return out;
}

// "name | os | hashes | urls" of every entry.
Strings entries(CMetalinkReader& reader) {
    Strings out;
    for (int i = 0; i < reader.GetFileCount(); ++i) {
        MetalinkFile* file = reader.GetFile(i);
        // An empty field keeps its separators. An entry without os and digests therefore reads
        // "a.zip |  |  | http=...", and one whose name was refused begins with " | ".
        out.push_back(u8(file->strName) + " | " + u8(file->strOs) + " | " + pairs(file->hashes) + " | " +
                      pairs(file->urls));
    }
    return out;
}

// Puts the given elements straight under a metalink root. Cases about the root itself, its
// namespace or broken markup write out their whole text instead.
std::string document(const std::string& files) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<metalink version=\"3.0\">\n" + files + "</metalink>\n";
}

class MetalinkFiles : public ::testing::Test {
protected:
    // Writes the text to the host file behind the device path, then has the reader open it by the
    // device path. The path is the same in each call and the text is replaced, so after two loads
    // into one reader whatever is left of the first document can only be in the reader.
    int load(CMetalinkReader& reader, const std::string& xml) {
        writeHostFile(hostPath(u"\\Downloads\\list.metalink"), xml);
        return reader.Load(u"\\Downloads\\list.metalink");
    }

    // googletest builds a new fixture object for each test, so each test has a root of its own
    // that lives until its body has ended.
    testsupport::TempDeviceRoot root;
};

TEST_F(MetalinkFiles, ReadsTheEntriesItCanUse) {
    struct Case {
        const char* what;
        std::string xml;
        // What Load() returns: 1 when the document gave at least one entry, 0 when it gave none.
        // It is no count, as the case with two files elements expects 1 and two entries.
        int result;
        // The lines entries() gives for the reader, in document order.
        Strings expected;
    };
    // An address is judged by its own scheme and not by the type attribute: the javascript and
    // mailto addresses are dropped although their type says http. A digest needs both a type and a
    // text, so the empty md5 is skipped and the later one taken. A name is cut after its last
    // separator of either kind, so "../../dir\evil.exe" leaves "evil.exe"; "dir/CON.txt" leaves a
    // device name, which is refused, but the entry stays with an empty name because it still has
    // an address.
    const Case cases[] = {
        {"urls with a type are taken, one without is not",
         document("<files><file name=\"a.zip\"><resources>"
                  "<url type=\"http\">http://one.example/a.zip</url>"
                  "<url>http://untyped.example/a.zip</url>"
                  "<url type=\"ftp\">ftp://two.example/a.zip</url>"
                  "</resources></file></files>"),
         1, {"a.zip |  |  | http=http://one.example/a.zip ftp=ftp://two.example/a.zip"}},
        {"digests with a type and a text",
         document("<files><file name=\"a.zip\"><verification>"
                  "<hash type=\"md5\"></hash><hash type=\"sha-1\">da39a3ee</hash><hash>0000</hash>"
                  "<hash type=\"md5\">d41d8cd9</hash></verification>"
                  "<resources><url type=\"http\">http://h.example/a.zip</url></resources></file></files>"),
         1, {"a.zip |  | sha-1=da39a3ee md5=d41d8cd9 | http=http://h.example/a.zip"}},
        {"two files elements, in order",
         document("<files><file name=\"1.bin\"><resources><url type=\"http\">http://h/1.bin</url></resources>"
                  "</file></files><files><file name=\"2.bin\"><os>Linux-x86</os><resources>"
                  "<url type=\"https\">https://h/2.bin</url></resources></file></files>"),
         1, {"1.bin |  |  | http=http://h/1.bin", "2.bin | Linux-x86 |  | https=https://h/2.bin"}},
        {"a file without addresses is dropped",
         document("<files><file name=\"none.bin\"><resources></resources></file>"
                  "<file name=\"some.bin\"><resources><url type=\"http\">http://h/some.bin</url></resources>"
                  "</file></files>"),
         1, {"some.bin |  |  | http=http://h/some.bin"}},
        {"only web and FTP addresses",
         document("<files><file name=\"p\"><resources>"
                  "<url type=\"file\">file:///etc/passwd</url>"
                  "<url type=\"http\">javascript:alert(1)</url>"
                  "<url type=\"http\">mailto:x@y.example</url>"
                  "<url type=\"https\">https://ok.example/p</url>"
                  "</resources></file></files>"),
         1, {"p |  |  | https=https://ok.example/p"}},
        {"a file whose only address is local is dropped",
         document("<files><file name=\"p\"><resources><url type=\"file\">file:///etc/passwd</url></resources>"
                  "</file></files>"),
         0, {}},
        {"a name is only a file name",
         document("<files><file name=\"../../dir\\evil.exe\"><resources>"
                  "<url type=\"http\">http://h/evil.exe</url></resources></file></files>"),
         1, {"evil.exe |  |  | http=http://h/evil.exe"}},
        {"a device name is no file name",
         document("<files><file name=\"dir/CON.txt\"><resources>"
                  "<url type=\"http\">http://h/c.txt</url></resources></file></files>"),
         1, {" |  |  | http=http://h/c.txt"}},
        {"names and addresses beyond the code page are kept",
         document("<files><file name=\"\xe6\x96\x87\xe4\xbb\xb6.zip\"><resources>"
                  "<url type=\"http\">http://h.example/\xc3\xa9t\xc3\xa9.zip</url></resources></file></files>"),
         1, {"\xe6\x96\x87\xe4\xbb\xb6.zip |  |  | http=http://h.example/\xc3\xa9t\xc3\xa9.zip"}},
        {"the metalink 3.0 namespace",
         "<metalink version=\"3.0\" xmlns=\"http://www.metalinker.org/\"><files><file name=\"n.iso\">"
         "<resources><url type=\"ftp\">ftp://h/n.iso</url></resources></file></files></metalink>",
         1, {"n.iso |  |  | ftp=ftp://h/n.iso"}},
        {"element names keep their letter case",
         "<Metalink><files><file name=\"x\"><resources><url type=\"http\">http://h/x</url></resources></file>"
         "</files></Metalink>",
         0, {}},
        {"a file outside a files element is not an entry",
         document("<file name=\"x\"><resources><url type=\"http\">http://h/x</url></resources></file>"), 0, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case needs a new reader, since entries add up over several loads and those of the
        // case before would show in the comparison.
        CMetalinkReader reader;
        // The load has to come before entries(), which lists what it left in the reader. A wrong
        // result does not end the case, so a failure shows the entries too.
        EXPECT_EQ(load(reader, c.xml), c.result);
        EXPECT_EQ(entries(reader), c.expected);
    }
}

// A description counts when it is a direct child of the root. The first document has one there and
// one inside a file; the second has one inside the files element and none at the root.
TEST_F(MetalinkFiles, TheDescriptionComesOnlyFromTheRoot) {
    CMetalinkReader reader;
    ASSERT_EQ(load(reader, document("<description>Top</description><files><file name=\"a\">"
                                    "<description>Inner</description><resources>"
                                    "<url type=\"http\">http://h/a</url></resources></file></files>")),
              1);
    // "Inner" comes later in the document, so a reader that kept the last description it met would
    // give "Inner" here.
    EXPECT_EQ(u8(reader.GetDescription()), "Top");

    // A new reader, so the "Top" of the first document cannot be what the next check sees.
    CMetalinkReader nested;
    ASSERT_EQ(load(nested, document("<files><description>Inner</description><file name=\"a\"><resources>"
                                    "<url type=\"http\">http://h/a</url></resources></file></files>")),
              1);
    EXPECT_EQ(u8(nested.GetDescription()), "");
}

// A failed load changes nothing: the entries taken before it stay as they were, and nothing of the
// broken document is added.
TEST_F(MetalinkFiles, ADocumentThatDoesNotLoadLeavesTheReaderAsItWas) {
    CMetalinkReader reader;
    const std::string good =
        document("<files><file name=\"a\"><resources><url type=\"http\">http://h/a</url></resources></file></files>");
    // The reader must hold an entry before the failures start. With an empty one, a failed load
    // that cleared the list would go unnoticed.
    ASSERT_EQ(load(reader, good), 1);
    const Strings before = entries(reader);
    struct Case {
        const char* what;
        std::string xml;
    };
    // The first document breaks off after a complete name and address, so a reader that stored
    // entries while still parsing would have "b" by then. The third refers to an external entity
    // in an attribute value, which XML does not allow.
    const Case cases[] = {
        {"not well-formed", "<metalink><files><file name=\"b\"><resources><url type=\"http\">http://h/b</url>"},
        {"no metalink root", "<other/>"},
        {"an external entity",
         "<?xml version=\"1.0\"?><!DOCTYPE metalink [<!ENTITY x SYSTEM \"file:///etc/passwd\">]>"
         "<metalink><files><file name=\"&x;\"><resources><url type=\"http\">http://h/c</url></resources>"
         "</file></files></metalink>"},
        {"empty", ""},
    };
    // The same reader goes through the cases on purpose: anything one of them adds or removes
    // differs from the entries noted at the start.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(load(reader, c.xml), 0);
        EXPECT_EQ(entries(reader), before);
    }
    // A file that does not exist gives the same 0 as a document that does not load, and leaves the
    // entries alone too.
    EXPECT_EQ(reader.Load(u"\\Downloads\\missing.metalink"), 0);
    EXPECT_EQ(entries(reader), before);
}

// Load() appends and does not clear, so "a" stays in front of "b". Code that wants the entries of
// one document alone has to start with a new reader.
TEST_F(MetalinkFiles, ASecondDocumentAddsItsEntries) {
    CMetalinkReader reader;
    ASSERT_EQ(load(reader, document("<files><file name=\"a\"><resources><url type=\"http\">http://h/a</url>"
                                    "</resources></file></files>")),
              1);
    ASSERT_EQ(load(reader, document("<files><file name=\"b\"><resources><url type=\"http\">http://h/b</url>"
                                    "</resources></file></files>")),
              1);
    EXPECT_EQ(entries(reader), (Strings{"a |  |  | http=http://h/a", "b |  |  | http=http://h/b"}));
}

// Covers the copy constructor, the assignment and the assignment of a list to itself.
TEST(TextPairList, ACopyHoldsItsOwnPairsInOrder) {
    CTextPairList list;
    list.AddTail(u"md5", u"1");
    list.AddTail(u"sha1", u"2");
    CTextPairList copy(list);
    // Emptying and refilling the source after the copy shows whether the two share storage: a copy
    // that pointed at the same pairs would no longer give md5 and sha1.
    list.RemoveAll();
    list.AddTail(u"x", u"y");
    EXPECT_EQ(pairs(copy), "md5=1 sha1=2");
    // Assignment replaces what the target held: md5 and sha1 are gone, and x is not put behind
    // them.
    copy = list;
    EXPECT_EQ(pairs(copy), "x=y");
    // Through the reference, source and target of the assignment are the same object. An
    // assignment that emptied its target before reading the source would leave an empty list here.
    const CTextPairList& itself = copy;
    copy = itself;
    EXPECT_EQ(pairs(copy), "x=y");
}

}  // namespace
