// The link scanner of search-result pages: which links it collects from real-world and broken markup, where it
// says they stand, and how relative links are made absolute.
#include "HtmlLinkParser.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Strings = std::vector<std::string>;

// Goes through UTF-8 so that expectations can be plain std::string literals and gtest prints
// readable text when a comparison fails.
std::string u8(const CString& text) { return plat::toUtf8(text.str()); }

// Keeps the set's order, so a comparison also checks that links come out in the order they stand
// in the page.
Strings texts(const LinkSet& set) {
    Strings out;
    for (const CString& link : set.links) out.push_back(u8(link));
    return out;
}

// A fresh parser for each call keeps table rows independent, and the returned strings are copies
// that outlive it. With unique left at true, an address repeated within one page would show up
// only once in the result.
Strings anchorsOf(const char16_t* page, bool unique = true) {
    CHtmlLinkParser parser;
    parser.SetUniqueLinks(unique);
    parser.Parse(page);
    return texts(parser.GetAnchors());
}

TEST(HtmlLinkParser, CollectsAnchorLinksFromTypicalAndOddMarkup) {
    struct Case {
        const char* what;
        const char16_t* page;
        Strings anchors;
    };
    // The refresh rows expect the address from inside the content value to land among the anchors,
    // without the delay, the "url=" or any inner quotes. It counts only if http-equiv was read
    // before content, so attribute order matters. An unquoted value ends at a space or at ">", but
    // a tab stays part of it. A bare href without "=" is passed over and does not use up the
    // element's one link.
    const Case cases[] = {
        {"double, single and no quotes", u"<a href=\"http://h/1\">x</a><a href='http://h/2'>y</a><a href=http://h/3>",
         {"http://h/1", "http://h/2", "http://h/3"}},
        {"names and attributes in any case", u"<A HREF=\"http://h/1\"><AREA Href=http://h/2 >",
         {"http://h/1", "http://h/2"}},
        {"blanks and line breaks around the equals sign", u"<a\r\n href \t=\n \"http://h/1\">", {"http://h/1"}},
        {"other attributes before the link", u"<a class=\"r\" title='t' href=\"http://h/1\" id=x>", {"http://h/1"}},
        {"a name without a value, then the real one", u"<a href title=x href=\"http://h/1\">", {"http://h/1"}},
        {"only the first href of an element", u"<a href=\"http://h/1\" href=\"http://h/2\">", {"http://h/1"}},
        {"a tag name with no attributes is skipped", u"<a>x</a><a href=\"http://h/1\">", {"http://h/1"}},
        {"names that only start like a link element", u"<abbr href=\"http://h/0\"><address href=x><a href=y>", {"y"}},
        {"a relative link is collected as written", u"<a href=\"../dir/file.zip\">", {"../dir/file.zip"}},
        {"an unquoted value runs past a tab to the next blank", u"<a href=http://h/a\tb c>", {"http://h/a\tb"}},
        {"an unquoted value ends at the tag's end", u"<a href=http://h/1>text", {"http://h/1"}},
        {"an empty value", u"<a href=\"\">", {""}},
        {"a refresh meta with delay, \";\" and url=",
         u"<meta http-equiv=\"refresh\" content=\"5; url=http://h/next\">", {"http://h/next"}},
        {"a refresh meta with its address quoted inside the content",
         u"<meta http-equiv=Refresh content='0;URL=\"http://h/q\"'>", {"http://h/q"}},
        {"a refresh meta with a blank before the equals sign",
         u"<meta http-equiv=\"REFRESH\" content=\"0; url = http://h/sp\">", {"http://h/sp"}},
        {"http-equiv after the content does not count",
         u"<meta content=\"5; url=http://h/next\" http-equiv=\"refresh\">", {}},
        {"a meta that is not a refresh", u"<meta name=\"x\" content=\"5; url=http://h/next\">", {}},
        {"a refresh without an address", u"<meta http-equiv=\"refresh\" content=\"5\"><a href=http://h/1>",
         {"http://h/1"}},
    };
    // EXPECT rather than ASSERT lets the remaining rows run after a failure, and c.what names the
    // row that broke.
    for (const Case& c : cases) EXPECT_EQ(anchorsOf(c.page), c.anchors) << c.what;
}

TEST(HtmlLinkParser, DecodesCharacterReferencesInLinks) {
    struct Case {
        const char16_t* page;
        std::string link;
    };
    // References are decoded from decimal and hexadecimal numbers, with x in either case, and from
    // the names amp, quot, lt, gt and apos. 0x1F600 lies above the 16-bit range, so it has to
    // become a surrogate pair in the link before u8 turns it into one four-byte sequence. The last
    // row holds the refusals: a name outside that set, zero, a lone surrogate, a number above
    // 0x10FFFF and a name without its semicolon.
    const Case cases[] = {
        {u"<a href=\"/get?f=a.zip&amp;s=10\">", "/get?f=a.zip&s=10"},
        {u"<a href=\"/get?f=a&#38;b&#x26;c&#X26;d\">", "/get?f=a&b&c&d"},
        {u"<a href=\"/&quot;q&quot;/&lt;&gt;&apos;\">", "/\"q\"/<>'"},
        {u"<a href=\"/e&#233;&#x1F600;\">", "/e\u00e9\U0001F600"},
        // Anything not understood stays as written.
        {u"<a href=\"/a&b=1&copy;&#0;&#xD800;&#99999999;&amp\">", "/a&b=1&copy;&#0;&#xD800;&#99999999;&amp"},
    };
    for (const Case& c : cases) EXPECT_EQ(anchorsOf(c.page), Strings{c.link}) << u8(CString(c.page));
}

// Addresses are compared without regard to case, and the spelling met first is the one kept. Here
// f.zip gets index 0 and g.zip index 1. The third and fourth elements add nothing, yet they set
// the current anchor back to 0, which is why their images report 0 and not 1, the last index
// added.
TEST(HtmlLinkParser, KeepsEachAddressOnceWhileTheCurrentAnchorFollowsRepeats) {
    const char16_t* page =
        u"<a href=\"http://h/f.zip\">1</a>"
        u"<a href=\"http://h/g.zip\">2</a>"
        u"<a href=\"HTTP://H/F.ZIP\"><img src=\"i1.png\"></a>"
        u"<a href='http://h/f.zip'><img src=i2.png></a>";
    CHtmlLinkParser parser;
    parser.Parse(page);
    EXPECT_EQ(texts(parser.GetAnchors()), (Strings{"http://h/f.zip", "http://h/g.zip"}));
    // The images stand in repeats of the first address: the anchor index is that of its first occurrence.
    EXPECT_EQ(parser.GetImageAnchors(), (std::vector<int32_t>{0, 0}));

    // The switch affects the next Parse, so the page is parsed again. Each of the four elements
    // now has its own entry, and the images move to indexes 2 and 3.
    parser.SetUniqueLinks(FALSE);
    parser.Parse(page);
    EXPECT_EQ(texts(parser.GetAnchors()),
              (Strings{"http://h/f.zip", "http://h/g.zip", "HTTP://H/F.ZIP", "http://h/f.zip"}));
    EXPECT_EQ(parser.GetImageAnchors(), (std::vector<int32_t>{2, 3}));
}

// The image list and the anchor index list run in parallel, so b.png is kept twice even though
// unique links are on by default. An index of -1 means the image stands outside any anchor. A
// closing tag ends the anchor in either case and with a blank before its ">": e.png and g.png are
// both back at -1.
TEST(HtmlLinkParser, AnImageRecordsTheAnchorItStandsIn) {
    CHtmlLinkParser parser;
    parser.Parse(u"<img src=a.png><a href=x><img src=b.png><img src=b.png></a><img src=c.png>"
                 u"<a href=y><IMG SRC=d.png></a ><img src=e.png><a href=z><img src=f.png></A><img src=g.png>");
    EXPECT_EQ(texts(parser.GetImages()), (Strings{"a.png", "b.png", "b.png", "c.png", "d.png", "e.png", "f.png",
                                                  "g.png"}));
    EXPECT_EQ(parser.GetImageAnchors(), (std::vector<int32_t>{-1, 0, 0, -1, 1, -1, 2, -1}));
}

TEST(HtmlLinkParser, StyleLinksFramesAndTheBaseAddress) {
    const char16_t* page =
        u"<html><head><base href=\"http://h/dir/\">\n"
        u"<link rel=\"StyleSheet\" href=\"a.css\">"
        u"<link href=\"icon.png\" rel=\"icon\">"
        u"<link href=\"A.CSS\" rel=stylesheet>"
        u"<link rel=\"alternate\" title=no-address>"
        u"<link rel=stylesheet>"
        u"<base href='http://h/other/' target=_top>"
        u"</head><frameset><frame src=\"f1.html\"><frame name=x src=f1.html></frameset>";
    CHtmlLinkParser parser;
    parser.Parse(page);
    // The styles drop A.CSS as a repeat of a.css, but the kinds still get an entry for it. The two
    // lists therefore differ in length, and a kind's index must not be used to look up a style.
    // Kind 0 stands for a stylesheet and 1 for the icon, whether rel comes before or after href.
    EXPECT_EQ(texts(parser.GetStyles()), (Strings{"a.css", "icon.png"}));
    // A kind per link element whose href was read, a repeated address included.
    EXPECT_EQ(parser.GetStyleKinds(), (std::vector<int32_t>{0, 1, 0}));
    // Unlike anchors and styles, frames keep a repeated address.
    EXPECT_EQ(texts(parser.GetFrames()), (Strings{"f1.html", "f1.html"}));
    // With two base elements the later one wins, for the address as well as for the extent checked
    // below.
    EXPECT_EQ(u8(parser.GetBaseUrl()), "http://h/other/");
    const std::u16string text(page);
    // The single quote in the search text picks out the second base element, since the first uses
    // a double quote. The extent covers the whole tag, from its "<" to one past its ">".
    const auto lastBase = static_cast<int32_t>(text.find(u"<base href='"));
    const auto afterIt = static_cast<int32_t>(text.find(u'>', lastBase) + 1);
    EXPECT_EQ(parser.GetBaseExtent().start, lastBase);
    EXPECT_EQ(parser.GetBaseExtent().end, afterIt);
    // The href of a base or link element must not leak into the anchors.
    EXPECT_TRUE(parser.GetAnchors().links.empty());
}

TEST(HtmlLinkParser, PositionsPointAtTheRawValueInTheText) {
    const std::u16string page = u"<p><a href=\"http://h/a&amp;b\">1</a> <img src=x.png>"
                                u"<meta http-equiv=refresh content='1;url=http://h/r'>";
    CHtmlLinkParser parser;
    parser.Parse(page.c_str());
    // Positions are half-open ranges of UTF-16 units in the parsed text. They cover the value as
    // written, so "&amp;" is still there although the collected link has it decoded. The ASSERT
    // leaves only the lambda when the index is out of range, before positions is read.
    auto expectAt = [&](const LinkSet& set, size_t index, std::u16string_view raw) {
        ASSERT_LT(index, set.positions.size());
        const LinkPosition pos = set.positions[index];
        EXPECT_EQ(std::u16string_view(page).substr(static_cast<size_t>(pos.start),
                                                   static_cast<size_t>(pos.end - pos.start)),
                  raw);
    };
    expectAt(parser.GetAnchors(), 0, u"http://h/a&amp;b");
    // The range of a refresh address starts after "1;url=", not at the start of the content value.
    expectAt(parser.GetAnchors(), 1, u"http://h/r");
    expectAt(parser.GetImages(), 0, u"x.png");
    // A quoted value ends at its closing quote.
    EXPECT_EQ(page[static_cast<size_t>(parser.GetAnchors().positions[0].end)], u'"');
}

TEST(HtmlLinkParser, AValueWithoutItsEndEndsTheParseAndKeepsWhatCameBefore) {
    struct Case {
        const char* what;
        const char16_t* page;
        Strings anchors;
    };
    const Case cases[] = {
        {"an opening quote that never closes", u"<a href=http://h/1><a href=\"http://h/2><a href=http://h/3>",
         {"http://h/1"}},
        {"an unquoted value at the very end", u"<a href=http://h/1><a href=http://h/2", {"http://h/1"}},
        {"an equals sign at the very end", u"<a href=http://h/1><a href=", {"http://h/1"}},
        {"a refresh address without its end", u"<a href=x><meta http-equiv=refresh content=\"0;url=http://h/2",
         {"x"}},
        {"a tag cut after its name", u"<a href=x><a", {"x"}},
        {"a tag cut after a blank", u"<a href=x><a ", {"x"}},
        {"a lone angle bracket", u"<a href=x><", {"x"}},
        {"a closing tag without its end", u"<a href=x></a", {"x"}},
        {"an attribute name at the very end", u"<a href=x><a href", {"x"}},
    };
    for (const Case& c : cases) EXPECT_EQ(anchorsOf(c.page), c.anchors) << c.what;
}

TEST(HtmlLinkParser, EachParseStartsAfresh) {
    CHtmlLinkParser parser;
    parser.Parse(u"<base href=http://b/ ><a href=1><img src=2><link href=3><frame src=4>");
    // The page fills every list, but the count covers anchors alone, hence 1.
    ASSERT_EQ(parser.GetLinkCount(), 1);
    parser.Parse(u"<a href=5>");
    EXPECT_EQ(texts(parser.GetAnchors()), Strings{"5"});
    EXPECT_TRUE(parser.GetImages().links.empty());
    EXPECT_TRUE(parser.GetImageAnchors().empty());
    EXPECT_TRUE(parser.GetStyles().links.empty());
    EXPECT_TRUE(parser.GetStyleKinds().empty());
    EXPECT_TRUE(parser.GetFrames().links.empty());
    EXPECT_TRUE(parser.GetBaseUrl().IsEmpty());
    // A start of -1 means that no base element was found.
    EXPECT_EQ(parser.GetBaseExtent().start, -1);
    // A link seen by the earlier parse is not a repeat in this one.
    parser.Parse(u"<a href=1>");
    EXPECT_EQ(texts(parser.GetAnchors()), Strings{"1"});

    // A null page acts like an empty one: it clears the earlier results. GetLink answers null for
    // an index outside the list, negative ones included.
    parser.Parse(nullptr);
    EXPECT_EQ(parser.GetLinkCount(), 0);
    EXPECT_EQ(parser.GetLink(0), nullptr);
    EXPECT_EQ(parser.GetLink(-1), nullptr);
}

TEST(HtmlLinkParser, LooksNoFurtherThanItsLimit) {
    std::u16string page = u"<a href=\"http://h/early\">";
    page.resize(static_cast<size_t>(CHtmlLinkParser::kMaxParseChars) - 20, u' ');
    page += u"<a href=\"http://h/across-the-limit\">";
    page += u"<a href=\"http://h/late\">";
    EXPECT_EQ(anchorsOf(page.c_str()), Strings{"http://h/early"});
}

TEST(HtmlLinkParser, ResolvesRelativeLinksAgainstThePageOrItsBase) {
    struct Case {
        const char16_t* page;  // markup, for its base element
        const char16_t* link;
        const char16_t* pageAddress;
        std::string resolved;
    };
    const Case cases[] = {
        {u"", u"file.zip", u"http://h/a/b/page.html?q=1", "http://h/a/b/file.zip"},
        {u"", u"../file.zip", u"http://h/a/b/page.html", "http://h/a/file.zip"},
        {u"", u"../../../../file.zip", u"http://h/a/page.html", "http://h/file.zip"},
        {u"", u"./x/./y/../file.zip", u"http://h/a/", "http://h/a/x/file.zip"},
        {u"", u"/root.zip", u"https://h:8443/a/b", "https://h:8443/root.zip"},
        {u"", u"//mirror.example/f.zip", u"https://h/a/b", "https://mirror.example/f.zip"},
        {u"", u"?page=2", u"http://h/list.php?page=1", "http://h/list.php?page=2"},
        {u"", u"#top", u"http://h/list.php?page=1", "http://h/list.php?page=1#top"},
        {u"", u"", u"http://h/list.php?page=1#x", "http://h/list.php?page=1"},
        {u"", u"f.zip", u"http://h", "http://h/f.zip"},
        {u"", u"ftp://other/f.zip", u"http://h/a/", "ftp://other/f.zip"},
        {u"", u"  f.zip \n", u"http://h/a/", "http://h/a/f.zip"},
        {u"<base href=\"http://b.example/files/\">", u"f.zip", u"http://h/a/", "http://b.example/files/f.zip"},
        {u"<base href=\"/files/\">", u"f.zip", u"http://h/a/", "http://h/files/f.zip"},
        // Without an absolute address to lean on, the link stays as it is.
        {u"", u"f.zip", u"page.html", "f.zip"},
        {u"", u"f.zip", nullptr, "f.zip"},
    };
    for (const Case& c : cases) {
        CHtmlLinkParser parser;
        // Parse has to run before ResolveLink even for an empty page, because the base address
        // comes from the parsed markup.
        parser.Parse(c.page);
        EXPECT_EQ(u8(parser.ResolveLink(c.link, c.pageAddress)), c.resolved) << u8(CString(c.link));
    }
}

TEST(HtmlLinkParser, SurvivesHostileMarkup) {
    // Many short tags, deeply repeated attribute names and unmatched quotes: the scan must stay linear and whole.
    std::u16string page;
    // The letter cycles through a to z, so 20000 elements hold just 26 different addresses.
    for (int i = 0; i < 20000; ++i) page += u"<a href=\"http://h/" + std::u16string(1, u'a' + i % 26) + u"\">x</a>";
    // This double quote is never closed, as the text added below contains only single quotes. The
    // content value has no end, so the parse stops there, and none of the href words inside it may
    // be taken for a link. The count stays at 26.
    page += u"<meta http-equiv=refresh content=\"";
    for (int i = 0; i < 2000; ++i) page += u"href href= href=' ";
    CHtmlLinkParser parser;
    parser.Parse(page.c_str());
    EXPECT_EQ(parser.GetLinkCount(), 26);
}

}  // namespace
