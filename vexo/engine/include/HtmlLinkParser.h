// The links of a fetched page: a forgiving scan of the few elements that carry addresses (a, area, img, link,
// meta refresh, base, frame). It is not an HTML parser: it reads what it can and never fails.
#pragma once

#include "plat/AfxString.h"
#include "plat/Types.h"

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

// Where a link's value stands in the parsed text: its first character and the index just after its last.
struct LinkPosition {
    int32_t start;
    int32_t end;
};
using LinkPositionList = std::vector<LinkPosition>;

// Links of one kind, each with its position.
struct LinkSet {
    std::vector<CString> links;
    LinkPositionList positions;
};

// A parser belongs to one thread; its results stay valid until the next Parse.
class CHtmlLinkParser {
public:
    // Text after this many characters is not looked at, so a huge page costs bounded time and memory.
    static constexpr int32_t kMaxParseChars = 4 * 1024 * 1024;

    CHtmlLinkParser() = default;
    virtual ~CHtmlLinkParser() = default;

    // Fills the results from a zero-terminated text (null counts as empty). Link texts have their character
    // references (&amp;, &#38; ...) decoded; positions are those of the raw values in the text.
    void Parse(LPCWSTR text);
    void SetUniqueLinks(BOOL unique) { m_uniqueLinks = unique != FALSE; }

    int GetLinkCount() const { return static_cast<int>(m_anchors.links.size()); }
    // The anchor link at index, or null outside the list.
    LPCWSTR GetLink(int index) const;

    const LinkSet& GetAnchors() const { return m_anchors; }
    const LinkSet& GetImages() const { return m_images; }
    const LinkSet& GetStyles() const { return m_styles; }
    const LinkSet& GetFrames() const { return m_frames; }
    // Per image link: the anchor it stands in, or -1.
    const std::vector<int32_t>& GetImageAnchors() const { return m_imageAnchors; }
    // Per link element whose href was read: 0 for a style sheet, else 1.
    const std::vector<int32_t>& GetStyleKinds() const { return m_styleKinds; }
    const CString& GetBaseUrl() const { return m_baseUrl; }
    // The last base element, from its "<" to just after its ">"; -1 and -1 when the page has none.
    LinkPosition GetBaseExtent() const { return m_baseExtent; }

    // A collected link made absolute: resolved against the page's base address (itself resolved against the
    // page address) or, without one, against the page address. An absolute link comes back as it is; a link
    // that cannot be resolved (no absolute page address) comes back unchanged.
    CString ResolveLink(LPCWSTR link, LPCWSTR pageAddress) const;

private:
    enum class ValueKind { None, Found, EndOfParse };
    struct Value {
        ValueKind kind;
        int32_t start;  // of the value's characters
        int32_t end;    // just after them
        int32_t next;   // where the scan goes on
    };

    void Reset(LPCWSTR text);
    int32_t ParseTag(int32_t pos);
    // Element rules: pos is just after the element's name, tagStart at its "<"; each returns where the scan goes
    // on, or -1 when the whole parse ends.
    int32_t ParseAnchorElement(int32_t pos, int32_t tagStart);
    int32_t ParseImageElement(int32_t pos, int32_t tagStart);
    int32_t ParseLinkElement(int32_t pos, int32_t tagStart);
    int32_t ParseMetaElement(int32_t pos, int32_t tagStart);
    int32_t ParseBaseElement(int32_t pos, int32_t tagStart);
    int32_t ParseFrameElement(int32_t pos, int32_t tagStart);
    // The rule of elements with one link attribute: take(value) on its first value, then on past the ">".
    template <class Take>
    int32_t ParseOneLinkAttribute(int32_t pos, std::u16string_view name, Take take);

    Value ReadValue(int32_t pos, bool quotesEndUnquoted = false) const;
    Value ReadRefreshContent(int32_t pos, bool isRefresh);
    void AddAnchor(const Value& value);
    void AddUnique(LinkSet& set, std::unordered_map<std::u16string, int32_t>& seen, const Value& value,
                   int32_t* index);
    static void Append(LinkSet& set, CString link, const Value& value);

    bool MatchesAt(int32_t pos, std::u16string_view word) const;
    bool IsAttributeAt(int32_t pos, std::u16string_view name) const;
    int32_t SkipSpaces(int32_t pos) const;
    int32_t Find(int32_t pos, char16_t c) const;
    int32_t AfterNext(int32_t pos, char16_t c) const;
    CString ValueText(const Value& value) const;

    const char16_t* m_text = nullptr;  // during Parse only
    int32_t m_length = 0;
    bool m_uniqueLinks = true;
    int32_t m_currentAnchor = -1;

    LinkSet m_anchors;
    LinkSet m_images;
    LinkSet m_styles;
    LinkSet m_frames;
    std::vector<int32_t> m_imageAnchors;
    std::vector<int32_t> m_styleKinds;
    CString m_baseUrl;
    LinkPosition m_baseExtent{-1, -1};
    // Lower-cased link texts already collected, for the unique-links rule.
    std::unordered_map<std::u16string, int32_t> m_seenAnchors;
    std::unordered_map<std::u16string, int32_t> m_seenStyles;
};
