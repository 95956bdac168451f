// Search-result pages: any bytes, read as UTF-16 text, through the link scanner and the link resolution.
#include "HtmlLinkParser.h"

#include <cstddef>
#include <cstdint>
#include <string>

// Each pair of bytes becomes one UTF-16 unit, low byte first, so 61 00 is the letter a. An odd
// last byte is left out of the text, yet it makes the size odd and so turns unique links off.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::u16string text(size / 2, u'\0');
    for (size_t i = 0; i < text.size(); ++i)
        text[i] = static_cast<char16_t>(data[2 * i] | (data[2 * i + 1] << 8));
    CHtmlLinkParser parser;
    parser.SetUniqueLinks(size % 2 == 0);
    parser.Parse(text.c_str());
    const LinkSet& anchors = parser.GetAnchors();
    if (anchors.links.size() != anchors.positions.size()) __builtin_trap();
    if (parser.GetImages().links.size() != parser.GetImageAnchors().size()) __builtin_trap();
    // An end equal to the text's length passes; one past it traps.
    for (const LinkPosition& pos : anchors.positions)
        if (pos.start < 0 || pos.end < pos.start || static_cast<size_t>(pos.end) > text.size()) __builtin_trap();
    for (const CString& link : anchors.links) parser.ResolveLink(link, u"http://search.example/a/b/list.php?q=1");
    return 0;
}
