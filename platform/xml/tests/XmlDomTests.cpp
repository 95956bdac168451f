// The XML DOM as the metalink reader uses it: loading in every encoding, walking, selecting, and refusing DTDs.
#include "plat/XmlDom.h"

#include "testsupport/TempDeviceRoot.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>
#include <cstring>
#include <fstream>

using plat::XmlDomDocument;
using plat::XmlDomNode;

namespace {

// Feeds byte buffers, UTF-16 text and a file to an XmlDomDocument and checks the tree, the
// selected nodes and the error record that come back. Each test builds its own documents, so the
// order of the tests does not matter. Three of them share the sample below, whose untyped url,
// empty hash and CDATA section are there for particular checks. The failure tests look at both
// sides of a refused load: the error is filled in and no document remains.
const char kMetalink[] = R"(<?xml version="1.0" encoding="UTF-8"?>
<metalink version="3.0" xmlns="http://www.metalinker.org/">
  <description>  A test image  </description>
  <files>
    <file name="image.iso">
      <os>Linux-x86</os>
      <verification>
        <hash type="md5">0123456789abcdef0123456789abcdef</hash>
        <hash type="sha-1"></hash>
        <hash>fedcba</hash>
      </verification>
      <resources>
        <url type="http">http://one.example/image.iso</url>
        <url>http://untyped.example/image.iso</url>
        <url type="ftp"><![CDATA[ftp://two.example/image.iso]]></url>
      </resources>
    </file>
  </files>
</metalink>
)";

// Comparing the whole list of names checks the count and the order of the nodes at once.
std::vector<std::u16string> names(const plat::XmlDomNodeList& list) {
    std::vector<std::u16string> result;
    for (const XmlDomNode& node : list) result.push_back(node.nodeName());
    return result;
}

// Writes each UTF-16 unit as two bytes and adds no byte-order mark; callers put one in front where
// they want it. U+00E9 becomes E9 00 in little-endian order and 00 E9 in big-endian order.
std::string bytesOf(const std::u16string& text, bool bigEndian) {
    std::string bytes;
    for (char16_t c : text) {
        char hi = static_cast<char>(c >> 8), lo = static_cast<char>(c & 0xFF);
        bytes += bigEndian ? hi : lo;
        bytes += bigEndian ? lo : hi;
    }
    return bytes;
}

}  // namespace

TEST(XmlDom, MetalinkWalkFindsRootChildrenAttributesAndTrimmedTexts) {
    XmlDomDocument doc;
    // The array's size counts the closing NUL, which is no legal XML character, so it is left out
    // of the bytes parsed.
    ASSERT_TRUE(doc.loadBytes(kMetalink, sizeof kMetalink - 1));
    EXPECT_EQ(doc.parseError().errorCode, S_OK);

    XmlDomNode root = doc.selectSingleNode(u"metalink");
    ASSERT_TRUE(root);
    EXPECT_FALSE(doc.selectSingleNode(u"Metalink")) << "names match with their letter case";
    EXPECT_EQ(root.namespaceURI(), u"http://www.metalinker.org/");
    // The line breaks and indentation between the elements must not appear as nodes: only the two
    // elements are listed.
    EXPECT_EQ(names(root.childNodes()), (std::vector<std::u16string>{u"description", u"files"}));
    EXPECT_EQ(root.selectSingleNode(u"description").text(), u"A test image");

    XmlDomNode file = root.selectSingleNode(u"files/file");
    ASSERT_TRUE(file);
    EXPECT_EQ(file.getAttribute(u"name"), u"image.iso");
    // A missing attribute comes back as an empty optional, so it can be told from one that is
    // present with an empty value.
    EXPECT_FALSE(file.getAttribute(u"size").has_value());

    struct Pair {
        std::optional<std::u16string> type;
        std::u16string text;
    };
    std::vector<Pair> urls;
    for (const XmlDomNode& url : file.selectNodes(u"resources/url")) {
        urls.push_back({url.getAttribute(u"type"), url.text()});
    }
    ASSERT_EQ(urls.size(), 3u);
    EXPECT_EQ(urls[0].type, u"http");
    EXPECT_EQ(urls[0].text, u"http://one.example/image.iso");
    EXPECT_FALSE(urls[1].type.has_value());
    EXPECT_EQ(urls[2].text, u"ftp://two.example/image.iso") << "CDATA counts as text";

    // The search covers all descendants: the hash elements lie under verification, not directly
    // under file.
    plat::XmlDomNodeList hashes = file.getElementsByTagName(u"hash");
    ASSERT_EQ(hashes.length(), 3);
    EXPECT_EQ(hashes.item(1).getAttribute(u"type"), u"sha-1");
    EXPECT_EQ(hashes.item(1).text(), u"");
    EXPECT_FALSE(hashes.item(3)) << "item past the end is no node";
}

TEST(XmlDom, PrefixedNamespacesAreFoundByQualifiedNameAndByNamespace) {
    const char text[] = R"(<ml:metalink xmlns:ml="urn:ietf:params:xml:ns:metalink" xmlns:x="urn:other">
      <ml:file name="a"><ml:url>http://a/</ml:url><x:url>not this</x:url></ml:file>
      <ml:file name="b"><ml:url>http://b/</ml:url></ml:file>
    </ml:metalink>)";
    XmlDomDocument doc;
    ASSERT_TRUE(doc.loadBytes(text, sizeof text - 1));

    XmlDomNode root = doc.documentElement();
    EXPECT_EQ(root.nodeName(), u"ml:metalink");
    EXPECT_EQ(root.baseName(), u"metalink");
    EXPECT_EQ(root.prefix(), u"ml");
    // A path step without a prefix is compared with the qualified name, so it does not match
    // ml:metalink.
    EXPECT_FALSE(doc.selectSingleNode(u"metalink"));

    EXPECT_EQ(doc.getElementsByTagName(u"ml:url").length(), 2);
    EXPECT_EQ(doc.getElementsByTagName(u"url").length(), 0);
    // Matching by namespace and local name leaves out x:url, which shares the local name but is
    // bound to urn:other.
    plat::XmlDomNodeList byNamespace = root.getElementsByTagNameNS(u"urn:ietf:params:xml:ns:metalink", u"url");
    ASSERT_EQ(byNamespace.length(), 2);
    EXPECT_EQ(byNamespace.item(1).text(), u"http://b/");
    // The star accepts every namespace, so x:url joins the two ml:url elements.
    EXPECT_EQ(root.getElementsByTagNameNS(u"*", u"url").length(), 3);
    EXPECT_EQ(byNamespace.item(0).parentNode().getAttribute(u"name"), u"a");
}

TEST(XmlDom, ElementPathsSelectInDocumentOrder) {
    XmlDomDocument doc;
    ASSERT_TRUE(doc.loadBytes(kMetalink, sizeof kMetalink - 1));
    XmlDomNode files = doc.selectSingleNode(u"/metalink/files");
    ASSERT_TRUE(files);
    struct Case {
        XmlDomNode from;
        const char16_t* path;
        std::vector<std::u16string> expected;
    };
    // A path with a leading slash starts at the document even when selected from files, while "os"
    // looks only at direct children and finds nothing, os being two levels down. An empty path or
    // one with a trailing slash gives an empty list.
    const Case cases[] = {
        {doc.document(), u"metalink/*", {u"description", u"files"}},
        {doc.document(), u"//url", {u"url", u"url", u"url"}},
        {files, u"file/os", {u"os"}},
        {files, u"file/..", {u"files"}},
        {files, u"/metalink", {u"metalink"}},
        {files, u"file//hash", {u"hash", u"hash", u"hash"}},
        {files, u".//os", {u"os"}},
        {files, u"os", {}},
        {files, u"file/", {}},
        {files, u"", {}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(names(c.from.selectNodes(c.path)), c.expected) << plat::toUtf8(c.path);
    }
}

TEST(XmlDom, ReadsEveryEncodingTheDocumentDeclares) {
    // The accented letter makes a wrong decoding visible: it is C3 A9 in UTF-8 but the single byte
    // E9 in both Windows-1252 and ISO-8859-1.
    const std::u16string body = u"<metalink><file name=\"caf\u00e9.iso\"/></metalink>";
    const std::u16string declared16 = u"<?xml version=\"1.0\" encoding=\"UTF-16\"?>" + body;
    std::string ansi =
        "<?xml version=\"1.0\" encoding=\"windows-1252\"?><metalink><file name=\"caf\xe9.iso\"/></metalink>";
    std::string latin1 = ansi;
    // 12 is the length of "windows-1252"; the rest of the bytes can stay, since both encodings
    // share them.
    latin1.replace(latin1.find("windows-1252"), 12, "ISO-8859-1");
    struct Case {
        const char* what;
        std::string bytes;
    };
    // Without a mark, the byte order of the UTF-16 text has to be found from its first bytes, 3C
    // 00 for "<", because the declaration names only UTF-16.
    const Case cases[] = {
        {"UTF-8 without mark", plat::toUtf8(body)},
        {"UTF-8 with mark", "\xEF\xBB\xBF" + plat::toUtf8(body)},
        {"UTF-16LE with mark", "\xFF\xFE" + bytesOf(declared16, false)},
        {"UTF-16BE with mark", "\xFE\xFF" + bytesOf(declared16, true)},
        {"UTF-16LE without mark", bytesOf(declared16, false)},
        {"Windows-1252", ansi},
        {"ISO-8859-1", latin1},
    };
    for (const Case& c : cases) {
        XmlDomDocument doc;
        ASSERT_TRUE(doc.loadBytes(c.bytes.data(), c.bytes.size()))
            << c.what << ": " << plat::toUtf8(doc.parseError().reason);
        EXPECT_EQ(doc.selectSingleNode(u"metalink/file").getAttribute(u"name"), u"caf\u00e9.iso") << c.what;
    }

    XmlDomDocument doc;
    EXPECT_TRUE(doc.loadXML(u"<?xml version=\"1.0\" encoding=\"windows-1252\"?>" + body))
        << "text given as UTF-16 is not decoded again";
    EXPECT_EQ(doc.selectSingleNode(u"metalink/file").getAttribute(u"name"), u"caf\u00e9.iso");

    // The document still holds the tree loaded just above, so the checks below also show that a
    // failed load discards the earlier one.
    std::string unknown = "<?xml version=\"1.0\" encoding=\"x-made-up\"?><a/>";
    EXPECT_FALSE(doc.loadBytes(unknown.data(), unknown.size()));
    EXPECT_NE(doc.parseError().errorCode, S_OK);
    EXPECT_FALSE(doc.documentElement()) << "a failed load leaves no document";
}

TEST(XmlDom, ReportsWhereAMalformedDocumentBreaks) {
    struct Case {
        const char* text;
        // Counted from 1; 0 means that the line is not checked for this case.
        LONG line;
    };
    const Case cases[] = {
        {"<metalink>\n  <files>\n  </metalink>", 3},
        {"<a>\n\xC3\xA9\xC3\xA9<b", 2},
        {"", 1},
        {"<a/><b/>", 0},
        {"just text", 1},
    };
    for (const Case& c : cases) {
        XmlDomDocument doc;
        EXPECT_FALSE(doc.loadBytes(c.text, std::strlen(c.text))) << c.text;
        const plat::XmlParseError& error = doc.parseError();
        EXPECT_TRUE(FAILED(error.errorCode)) << c.text;
        EXPECT_FALSE(error.reason.empty()) << c.text;
        if (c.line) {
            EXPECT_EQ(error.line, c.line) << c.text;
        }
        EXPECT_FALSE(doc.document()) << c.text;
    }
}

TEST(XmlDom, DocumentWithADtdIsRefusedAndItsEntitiesAreNeverFetched) {
    testsupport::TempDeviceRoot root;
    std::filesystem::path secret = root.device() / "secret.txt";
    // The temporary stream is destroyed at the end of the statement, so the text is on disk before
    // any document is parsed.
    std::ofstream(secret) << "TOP-SECRET";

    int listener = ::socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(listener, 0);
    // The port stays zero, so the system picks a free one; getsockname then reads it back for the
    // URL.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    socklen_t length = sizeof address;
    ASSERT_EQ(::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length), 0);
    // Listening has to begin before the parsing, so that a connection attempt would be completed
    // and queued without an accept call.
    ASSERT_EQ(::listen(listener, 4), 0);
    std::string url = "http://127.0.0.1:" + std::to_string(ntohs(address.sin_port)) + "/entity";

    // The last document refers to nothing outside itself: its entity b would expand to 8 times 8,
    // or 64, letters. It is refused all the same, because the DTD alone is the reason.
    const std::string documents[] = {
        "<?xml version=\"1.0\"?><!DOCTYPE m [<!ENTITY x SYSTEM \"file://" + secret.string() +
            "\">]><metalink>&x;</metalink>",
        "<!DOCTYPE m SYSTEM \"" + url + "\"><metalink/>",
        "<!DOCTYPE m [<!ENTITY x SYSTEM \"" + url + "\">]><metalink>&x;</metalink>",
        "<!DOCTYPE m [<!ENTITY a \"aaaaaaaa\"><!ENTITY b \"&a;&a;&a;&a;&a;&a;&a;&a;\">]><metalink>&b;</metalink>",
    };
    for (const std::string& text : documents) {
        XmlDomDocument doc;
        EXPECT_FALSE(doc.loadBytes(text.data(), text.size())) << text;
        EXPECT_NE(doc.parseError().reason.find(u"DTD"), std::u16string::npos) << text;
        EXPECT_FALSE(doc.documentElement()) << text;
    }
    // One wait after all four documents is enough, since a queued connection stays readable; 0
    // means that 200 ms passed without any.
    pollfd waiting{listener, POLLIN, 0};
    EXPECT_EQ(::poll(&waiting, 1, 200), 0) << "the parser connected to the entity's address";
    ::close(listener);
}

TEST(XmlDom, LoadsAFileByItsDevicePath) {
    testsupport::TempDeviceRoot root;
    std::filesystem::create_directories(root.device() / "Data");
    std::ofstream(root.device() / "Data" / "list.metalink", std::ios::binary) << kMetalink;

    XmlDomDocument doc;
    // The file was written as list.metalink below the device root, so this load also needs the
    // backslashes translated and letter case ignored.
    ASSERT_TRUE(doc.load(u"\\Data\\LIST.metalink"));
    EXPECT_EQ(doc.documentElement().getAttribute(u"version"), u"3.0");

    // Loading into the same document again shows that a missing file replaces both the earlier
    // success and its tree.
    EXPECT_FALSE(doc.load(u"\\Data\\missing.metalink"));
    EXPECT_EQ(doc.parseError().errorCode, HRESULT_FROM_WIN32(2));
    EXPECT_FALSE(doc.documentElement());
}

TEST(XmlDom, DeeplyNestedDocumentsDoNotExhaustTheStack) {
    constexpr int kDepth = 200000;
    std::string text;
    // Each level takes 7 characters, 3 for the opening tag and 4 for the closing one; the extra 16
    // leave room for the text in the middle.
    text.reserve(kDepth * 7 + 16);
    for (int i = 0; i < kDepth; ++i) text += "<e>";
    text += "deep";
    for (int i = 0; i < kDepth; ++i) text += "</e>";

    XmlDomDocument doc;
    // Parsing, collecting text, both searches and the release at the end of the test all meet the
    // full depth, so a call per level in any of them could overflow the stack.
    ASSERT_TRUE(doc.loadBytes(text.data(), text.size()));
    EXPECT_EQ(doc.documentElement().text(), u"deep");
    // The count equals the depth because a search from the document includes the root element.
    EXPECT_EQ(doc.getElementsByTagName(u"e").length(), kDepth);
    EXPECT_EQ(doc.selectNodes(u"//e").length(), kDepth);
}
