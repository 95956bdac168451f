// The forgiving link scanner of search-result pages, and the resolution of relative links.
#include "HtmlLinkParser.h"

#include "plat/Strings.h"

#include <optional>
#include <string_view>

namespace {

using std::u16string;
using std::u16string_view;

// Scans HTML text for the addresses in a handful of tags and resolves them against the page or its
// declared base. Parse jumps from one "<" to the next; ParseTag picks a rule by element name, and
// the rule reads attribute values with ReadValue, records what it finds and returns where the scan
// goes on, with -1 to stop it. No tree is built: the rules share the current anchor, the base
// address and the link sets, which Reset clears. ResolveLink uses the base address left by the
// last Parse, so it belongs after it.
bool isSpace(char16_t c) { return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n'; }
bool isQuote(char16_t c) { return c == u'"' || c == u'\''; }

u16string lowerCase(u16string_view text) {
    u16string lower(text);
    for (char16_t& c : lower) c = towlower(c);
    return lower;
}

bool equalsNoCase(u16string_view a, u16string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (towlower(a[i]) != towlower(b[i])) return false;
    return true;
}

// --- character references -------------------------------------------------------------------------------------

struct NamedReference {
    u16string_view name;
    char16_t value;
};
// The references that turn up in addresses; others stay as written.
constexpr NamedReference kNamedReferences[] = {
    {u"amp", u'&'}, {u"lt", u'<'}, {u"gt", u'>'}, {u"quot", u'"'}, {u"apos", u'\''}, {u"nbsp", u'\u00A0'},
};

// The code point of a numeric reference's digits ("38", "x26"), when valid.
std::optional<char32_t> numericReference(u16string_view digits) {
    int base = 10;
    if (!digits.empty() && (digits[0] == u'x' || digits[0] == u'X')) {
        base = 16;
        digits.remove_prefix(1);
    }
    // Eight digits at most keep the sum within 32 bits even in base 16, so the range test below
    // sees the true number.
    if (digits.empty() || digits.size() > 8) return std::nullopt;
    char32_t value = 0;
    for (char16_t c : digits) {
        int digit;
        if (c >= u'0' && c <= u'9') digit = c - u'0';
        else if (base == 16 && c >= u'a' && c <= u'f') digit = c - u'a' + 10;
        else if (base == 16 && c >= u'A' && c <= u'F') digit = c - u'A' + 10;
        else return std::nullopt;
        // For "x26" this runs 0, 2, then 2 * 16 + 6 = 38, which is "&".
        value = value * base + digit;
    }
    // Zero, surrogates and values past the Unicode range yield nothing, and the caller then keeps
    // the reference as written.
    if (value == 0 || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return std::nullopt;
    return value;
}

void appendCodePoint(u16string& out, char32_t cp) {
    if (cp < 0x10000) {
        out.push_back(static_cast<char16_t>(cp));
        return;
    }
    // Splits the 20 remaining bits into a surrogate pair: U+1F600 leaves 0xF600, whose upper bits
    // 0x3D and lower bits 0x200 give D83D DE00.
    cp -= 0x10000;
    out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
    out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
}

// Browsers read "&amp;" in an attribute as "&"; a link taken with the reference left in would name another
// address. References must end with ";"; anything not understood is kept as written.
u16string decodeReferences(u16string_view raw) {
    u16string out;
    out.reserve(raw.size());
    size_t i = 0;
    while (i < raw.size()) {
        if (raw[i] != u'&') {
            out.push_back(raw[i++]);
            continue;
        }
        const size_t semicolon = raw.find(u';', i + 1);
        // The limit leaves nine characters for the name, enough for "#x10FFFF", so a bare "&" is
        // not paired with a semicolon far behind it.
        if (semicolon != u16string_view::npos && semicolon - i <= 10) {
            const u16string_view name = raw.substr(i + 1, semicolon - i - 1);
            if (!name.empty() && name[0] == u'#') {
                if (auto cp = numericReference(name.substr(1))) {
                    appendCodePoint(out, *cp);
                    i = semicolon + 1;
                    continue;
                }
            } else {
                bool known = false;
                for (const NamedReference& ref : kNamedReferences) {
                    // The comparison is case-sensitive, so "&AMP;" stays as written.
                    if (name == ref.name) {
                        out.push_back(ref.value);
                        known = true;
                        break;
                    }
                }
                if (known) {
                    i = semicolon + 1;
                    continue;
                }
            }
        }
        // Only the "&" is copied and the scan resumes right behind it, so "&x&amp;" still becomes
        // "&x&". Decoded output is not scanned again: "&amp;lt;" ends as "&lt;".
        out.push_back(raw[i++]);
    }
    return out;
}

// --- reference resolution (the generic syntax's algorithm) ---------------------------------------------------------

struct UrlParts {
    std::optional<u16string> scheme;
    std::optional<u16string> authority;
    u16string path;
    std::optional<u16string> query;
    std::optional<u16string> fragment;
};

bool isSchemeChar(char16_t c, bool first) {
    const bool alpha = (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z');
    if (first) return alpha;
    return alpha || (c >= u'0' && c <= u'9') || c == u'+' || c == u'-' || c == u'.';
}

UrlParts splitUrl(u16string_view text) {
    UrlParts parts;
    // A colon ends a scheme only when it comes before any "/", "?" or "#", so "a/b:c" is all path.
    // "1:x" is path too, as a scheme must start with a letter.
    const size_t colon = text.find_first_of(u":/?#");
    if (colon != u16string_view::npos && colon > 0 && text[colon] == u':') {
        bool valid = true;
        for (size_t i = 0; i < colon && valid; ++i) valid = isSchemeChar(text[i], i == 0);
        if (valid) {
            parts.scheme = u16string(text.substr(0, colon));
            text.remove_prefix(colon + 1);
        }
    }
    // The fragment goes first because it may contain a "?": "p?a#b?c" has the query "a" and the
    // fragment "b?c".
    if (const size_t hash = text.find(u'#'); hash != u16string_view::npos) {
        parts.fragment = u16string(text.substr(hash + 1));
        text = text.substr(0, hash);
    }
    if (const size_t question = text.find(u'?'); question != u16string_view::npos) {
        parts.query = u16string(text.substr(question + 1));
        text = text.substr(0, question);
    }
    if (text.substr(0, 2) == u"//") {
        const size_t slash = text.find(u'/', 2);
        // "//host/p" gives the authority "host" and the path "/p"; without a further slash the
        // path is empty.
        parts.authority = u16string(text.substr(2, slash == u16string_view::npos ? u16string_view::npos : slash - 2));
        text = slash == u16string_view::npos ? u16string_view() : text.substr(slash);
    }
    parts.path = u16string(text);
    return parts;
}

// Moves the path to the output one segment at a time, and a ".." takes the last one back. For
// "/a/b/../c" the output grows to "/a/b", shrinks to "/a" and ends as "/a/c".
u16string removeDotSegments(u16string_view input) {
    u16string output;
    while (!input.empty()) {
        if (input.substr(0, 3) == u"../") {
            input.remove_prefix(3);
        } else if (input.substr(0, 2) == u"./") {
            input.remove_prefix(2);
        } else if (input.substr(0, 3) == u"/./") {
            // Drops two of the three characters, so the second slash stays to open the next
            // segment.
            input.remove_prefix(2);
        } else if (input == u"/.") {
            input = u"/";
        } else if (input.substr(0, 4) == u"/../" || input == u"/..") {
            // A final "/.." becomes "/", so "/a/b/.." ends as "/a/" with its slash.
            input = input.size() == 3 ? u16string_view(u"/") : input.substr(3);
            const size_t last = output.rfind(u'/');
            // With nothing left to take back the output simply stays empty, so "/../x" gives "/x".
            output.erase(last == u16string::npos ? 0 : last);
        } else if (input == u"." || input == u"..") {
            input = {};
        } else {
            // A leading slash is skipped in the search, so the segment is taken together with it
            // and each pass consumes at least one character, which ends the loop.
            const size_t next = input.find(u'/', input[0] == u'/' ? 1 : 0);
            const size_t take = next == u16string_view::npos ? input.size() : next;
            output.append(input.substr(0, take));
            input.remove_prefix(take);
        }
    }
    return output;
}

u16string mergePaths(const UrlParts& base, u16string_view reference) {
    if (base.authority && base.path.empty()) return u"/" + u16string(reference);
    const size_t slash = base.path.rfind(u'/');
    if (slash == u16string::npos) return u16string(reference);
    // Keeps the base path through its last slash: "/d/page.htm" and "x" give "/d/x".
    return base.path.substr(0, slash + 1) + u16string(reference);
}

u16string joinUrl(const UrlParts& parts) {
    u16string out;
    if (parts.scheme) out += *parts.scheme + u":";
    if (parts.authority) out += u"//" + *parts.authority;
    out += parts.path;
    if (parts.query) out += u"?" + *parts.query;
    if (parts.fragment) out += u"#" + *parts.fragment;
    return out;
}

// Resolves a reference against an absolute base; nullopt when the base is not absolute.
std::optional<u16string> resolveReference(u16string_view baseText, u16string_view referenceText) {
    const UrlParts base = splitUrl(baseText);
    if (!base.scheme) return std::nullopt;
    const UrlParts ref = splitUrl(referenceText);
    // A reference with its own scheme takes nothing from the base; only its dot segments are
    // removed.
    if (ref.scheme) {
        UrlParts target = ref;
        target.path = removeDotSegments(ref.path);
        return joinUrl(target);
    }
    // Starts as a copy of the base and overwrites what the reference brings. The base's fragment
    // is always replaced, so an empty reference yields the base without its fragment.
    UrlParts target = base;
    target.fragment = ref.fragment;
    if (ref.authority) {
        target.authority = ref.authority;
        target.path = removeDotSegments(ref.path);
        target.query = ref.query;
    } else if (!ref.path.empty()) {
        // The merged string is a temporary that lives until this statement ends; removeDotSegments
        // returns a string of its own, so no view outlives it.
        target.path = removeDotSegments(ref.path[0] == u'/' ? u16string_view(ref.path)
                                                            : u16string_view(mergePaths(base, ref.path)));
        // Assigned even when absent, because the base's query must not follow a new path.
        target.query = ref.query;
    } else if (ref.query) {
        target.query = ref.query;
    }
    return joinUrl(target);
}

// Returns a view into the argument, so the caller's text must outlive the result. Form feeds are
// trimmed here although isSpace does not count them.
u16string_view trimSpaces(u16string_view text) {
    while (!text.empty() && (isSpace(text.front()) || text.front() == u'\f')) text.remove_prefix(1);
    while (!text.empty() && (isSpace(text.back()) || text.back() == u'\f')) text.remove_suffix(1);
    return text;
}

}  // namespace

// --- the scan ------------------------------------------------------------------------------------------------------

LPCWSTR CHtmlLinkParser::GetLink(int index) const {
    // The pointer returned below belongs to the parser and does not survive the next Reset.
    if (index < 0 || index >= GetLinkCount()) return nullptr;
    return m_anchors.links[static_cast<size_t>(index)].GetString();
}

void CHtmlLinkParser::Reset(LPCWSTR text) {
    // The text is borrowed, not copied, and a null pointer is scanned as empty text.
    m_text = text ? text : u"";
    // Anything past kMaxParseChars is left unscanned.
    m_length = static_cast<int32_t>(wcsnlen(m_text, static_cast<size_t>(kMaxParseChars)));
    m_baseUrl.Empty();
    m_baseExtent = {-1, -1};
    m_anchors = {};
    m_images = {};
    m_styles = {};
    m_frames = {};
    m_imageAnchors.clear();
    m_styleKinds.clear();
    m_seenAnchors.clear();
    m_seenStyles.clear();
    m_currentAnchor = -1;
}

void CHtmlLinkParser::Parse(LPCWSTR text) {
    Reset(text);
    int32_t pos = 0;
    // A negative position comes from a rule whose value ran into the end of the text, and the rest
    // is then given up.
    while (pos >= 0 && pos < m_length) {
        const int32_t open = Find(pos, u'<');
        if (open < 0) break;
        pos = ParseTag(open + 1);
    }
    // The caller may free the text after this, since links were copied out and positions are mere
    // offsets.
    m_text = nullptr;
}

// Takes the position just after "<". The return value is where Parse looks for the next tag.
int32_t CHtmlLinkParser::ParseTag(int32_t pos) {
    if (pos < m_length && m_text[pos] == u'/') {
        // The character after the name is part of the match, so "</area>" or "</abbr>" does not
        // end the current anchor.
        if (MatchesAt(pos, u"/a>") || MatchesAt(pos, u"/a ")) m_currentAnchor = -1;
        return AfterNext(pos, u'>');
    }
    struct Element {
        u16string_view name;
        int32_t (CHtmlLinkParser::*rule)(int32_t pos, int32_t tagStart);
    };
    static constexpr Element kElements[] = {
        {u"a", &CHtmlLinkParser::ParseAnchorElement},     {u"img", &CHtmlLinkParser::ParseImageElement},
        {u"link", &CHtmlLinkParser::ParseLinkElement},    {u"area", &CHtmlLinkParser::ParseAnchorElement},
        {u"meta", &CHtmlLinkParser::ParseMetaElement},    {u"base", &CHtmlLinkParser::ParseBaseElement},
        {u"frame", &CHtmlLinkParser::ParseFrameElement},
    };
    for (const Element& element : kElements) {
        const int32_t after = pos + static_cast<int32_t>(element.name.size());
        // The blank behind the name keeps "a" from matching "<area " or "<abbr ", which also makes
        // the table's order irrelevant. A tag without attributes, such as "<a>", has nothing to
        // read and is skipped.
        if (after < m_length && MatchesAt(pos, element.name) && isSpace(m_text[after]))
            return (this->*element.rule)(after, pos - 1);
    }
    return AfterNext(pos, u'>');
}

// Hands the first value found for the name to take and skips the rest of the tag, so a second href
// is ignored. Returns the position after ">", m_length when the tag never closes, or -1 when the
// value does not end.
template <class Take>
int32_t CHtmlLinkParser::ParseOneLinkAttribute(int32_t pos, std::u16string_view name, Take take) {
    for (int32_t i = pos; i < m_length;) {
        if (m_text[i] == u'>') return i + 1;
        if (IsAttributeAt(i, name)) {
            const Value value = ReadValue(i + static_cast<int32_t>(name.size()));
            if (value.kind == ValueKind::EndOfParse) return -1;
            if (value.kind == ValueKind::Found) {
                take(value);
                return AfterNext(value.next, u'>');
            }
            // A name without "=" has no value; the search goes on behind it.
            i = value.next;
            continue;
        }
        ++i;
    }
    return m_length;
}

// Serves both "a" and "area". Without an href the current anchor stays what it was.
int32_t CHtmlLinkParser::ParseAnchorElement(int32_t pos, int32_t) {
    return ParseOneLinkAttribute(pos, u"href", [this](const Value& value) { AddAnchor(value); });
}

int32_t CHtmlLinkParser::ParseImageElement(int32_t pos, int32_t) {
    return ParseOneLinkAttribute(pos, u"src", [this](const Value& value) {
        Append(m_images, ValueText(value), value);
        // Pushed together with the image so both lists share an index. In "<a href=x><img
        // src=y></a>" the image gets the index of x; outside an anchor it gets -1.
        m_imageAnchors.push_back(m_currentAnchor);
    });
}

int32_t CHtmlLinkParser::ParseLinkElement(int32_t pos, int32_t) {
    int32_t kind = 1;
    bool hrefRead = false;
    for (int32_t i = pos; i < m_length;) {
        if (m_text[i] == u'>') {
            // The kind waits for the end of the tag because rel may come after href.
            if (hrefRead) m_styleKinds.push_back(kind);
            return i + 1;
        }
        const bool rel = IsAttributeAt(i, u"rel");
        const bool href = !hrefRead && IsAttributeAt(i, u"href");
        if (!rel && !href) {
            ++i;
            continue;
        }
        // The offsets 3 and 4 are the lengths of "rel" and "href".
        const Value value = ReadValue(i + (rel ? 3 : 4));
        if (value.kind == ValueKind::EndOfParse) return -1;
        if (value.kind == ValueKind::Found) {
            if (rel) {
                // The whole value must match, so "alternate stylesheet" gives 1 like any other
                // relation.
                kind = equalsNoCase(ValueText(value).str(), u"stylesheet") ? 0 : 1;
            } else {
                // The null index leaves the current anchor alone, as a link element encloses no
                // images.
                AddUnique(m_styles, m_seenStyles, value, nullptr);
                hrefRead = true;
            }
        }
        i = value.next;
    }
    if (hrefRead) m_styleKinds.push_back(kind);
    return m_length;
}

int32_t CHtmlLinkParser::ParseMetaElement(int32_t pos, int32_t) {
    bool isRefresh = false;
    for (int32_t i = pos; i < m_length;) {
        if (m_text[i] == u'>') return i + 1;
        if (IsAttributeAt(i, u"http-equiv")) {
            const Value value = ReadValue(i + 10);
            if (value.kind == ValueKind::EndOfParse) return -1;
            // The flag counts only for a content attribute that comes later in the same tag, since
            // content is interpreted as soon as it is met.
            if (value.kind == ValueKind::Found && equalsNoCase(ValueText(value).str(), u"refresh")) isRefresh = true;
            i = value.next;
            continue;
        }
        if (IsAttributeAt(i, u"content")) {
            const Value content = ReadRefreshContent(i + 7, isRefresh);
            if (content.kind == ValueKind::EndOfParse) return -1;
            if (content.kind == ValueKind::Found) return AfterNext(content.next, u'>');
            i = content.next;
            continue;
        }
        ++i;
    }
    return m_length;
}

int32_t CHtmlLinkParser::ParseBaseElement(int32_t pos, int32_t tagStart) {
    // Runs from "<" to the end of the text until the closing ">" is known. It is set even for a
    // base tag without an href.
    m_baseExtent = {tagStart, m_length};
    for (int32_t i = pos; i < m_length;) {
        if (m_text[i] == u'>') {
            m_baseExtent.end = i + 1;
            return i + 1;
        }
        if (IsAttributeAt(i, u"href")) {
            const Value value = ReadValue(i + 4);
            if (value.kind == ValueKind::EndOfParse) return -1;
            if (value.kind == ValueKind::Found) {
                // A later base tag with an href replaces the address of an earlier one.
                m_baseUrl = ValueText(value);
                const int32_t after = AfterNext(value.next, u'>');
                m_baseExtent.end = after < 0 ? m_length : after;
                return after;
            }
            i = value.next;
            continue;
        }
        ++i;
    }
    return m_length;
}

int32_t CHtmlLinkParser::ParseFrameElement(int32_t pos, int32_t) {
    // Frames go through Append directly, so repeated addresses are kept even when m_uniqueLinks is
    // set.
    return ParseOneLinkAttribute(pos, u"src",
                                 [this](const Value& value) { Append(m_frames, ValueText(value), value); });
}

// Reads "=" and a value from just behind an attribute name. None means there was no "=",
// EndOfParse that the text ran out first. In href="x y" with the name at 0, the start is 6, the
// end 9 (the closing quote) and next 10.
CHtmlLinkParser::Value CHtmlLinkParser::ReadValue(int32_t pos, bool quotesEndUnquoted) const {
    pos = SkipSpaces(pos);
    if (pos >= m_length || m_text[pos] != u'=') return {ValueKind::None, 0, 0, pos};
    pos = SkipSpaces(pos + 1);
    if (pos >= m_length) return {ValueKind::EndOfParse, 0, 0, pos};
    if (isQuote(m_text[pos])) {
        // Only the same kind of quote closes the value, so "it's" in double quotes stays whole.
        const int32_t close = Find(pos + 1, m_text[pos]);
        if (close < 0) return {ValueKind::EndOfParse, 0, 0, pos};
        return {ValueKind::Found, pos + 1, close, close + 1};
    }
    for (int32_t end = pos; end < m_length; ++end) {
        const char16_t c = m_text[end];
        // An unquoted value leaves next on the delimiter itself, so a caller looking for ">" still
        // finds the one that ended it.
        if (c == u' ' || c == u'>' || (quotesEndUnquoted && isQuote(c))) return {ValueKind::Found, pos, end, end};
    }
    return {ValueKind::EndOfParse, 0, 0, pos};
}

CHtmlLinkParser::Value CHtmlLinkParser::ReadRefreshContent(int32_t pos, bool isRefresh) {
    if (!isRefresh) {
        return ReadValue(pos);  // read and dropped
    }
    int32_t i = SkipSpaces(pos);
    if (i >= m_length || m_text[i] != u'=') return {ValueKind::None, 0, 0, i};
    i = SkipSpaces(i + 1);
    char16_t quote = 0;
    if (i < m_length && isQuote(m_text[i])) quote = m_text[i++];
    i = SkipSpaces(i);
    // The delay ends at a blank or ";", and never runs past the content's own end.
    while (i < m_length && !isSpace(m_text[i]) && m_text[i] != u';' && m_text[i] != u'>' &&
           (quote == 0 || m_text[i] != quote))
        ++i;
    if (i < m_length && m_text[i] == u';') ++i;
    i = SkipSpaces(i);
    // The length test comes first because the character behind "url" is read as well.
    if (!(i + 3 < m_length && MatchesAt(i, u"url") && (m_text[i + 3] == u' ' || m_text[i + 3] == u'=')))
        return {ValueKind::Found, 0, 0, i};
    // The address usually has no quotes of its own, so inside a quoted content the outer quote has
    // to end it.
    const Value url = ReadValue(i + 3, quote != 0);
    if (url.kind == ValueKind::EndOfParse) return url;
    if (url.kind == ValueKind::Found) {
        AddAnchor(url);
        return url;
    }
    return {ValueKind::Found, 0, 0, url.next};
}

// For a repeated link the current anchor becomes the index of the first occurrence, so images
// inside the repeat are tied to that entry.
void CHtmlLinkParser::AddAnchor(const Value& value) {
    AddUnique(m_anchors, m_seenAnchors, value, &m_currentAnchor);
}

void CHtmlLinkParser::AddUnique(LinkSet& set, std::unordered_map<u16string, int32_t>& seen, const Value& value,
                                int32_t* index) {
    CString link = ValueText(value);
    // The whole address is folded, path included, so "/A" and "/a" count as one link; the stored
    // link keeps its own case. The key must be made before link is moved away below.
    u16string key = lowerCase(link.str());
    if (m_uniqueLinks) {
        if (auto found = seen.find(key); found != seen.end()) {
            if (index) *index = found->second;
            return;
        }
    }
    // Taken before the append, the old size is the index the new link will have.
    const auto added = static_cast<int32_t>(set.links.size());
    Append(set, std::move(link), value);
    // The table is filled even when repeats are allowed; emplace then keeps the first index for a
    // key.
    seen.emplace(std::move(key), added);
    if (index) *index = added;
}

// Both lists grow together, so one index serves both. The positions span the raw text: "a&amp;b"
// covers seven characters there, while the link "a&b" has three.
void CHtmlLinkParser::Append(LinkSet& set, CString link, const Value& value) {
    set.links.push_back(std::move(link));
    set.positions.push_back({value.start, value.end});
}

// Expects pos to be no greater than m_length, which the callers check first; a word that would run
// past the end does not match.
bool CHtmlLinkParser::MatchesAt(int32_t pos, u16string_view word) const {
    if (pos < 0 || static_cast<size_t>(m_length - pos) < word.size()) return false;
    return equalsNoCase(u16string_view(m_text + pos, word.size()), word);
}

// The character behind the name must be a blank or "=", so "hreflang=" is not read as href.
bool CHtmlLinkParser::IsAttributeAt(int32_t pos, u16string_view name) const {
    const int32_t after = pos + static_cast<int32_t>(name.size());
    return after < m_length && MatchesAt(pos, name) && (isSpace(m_text[after]) || m_text[after] == u'=');
}

int32_t CHtmlLinkParser::SkipSpaces(int32_t pos) const {
    while (pos < m_length && isSpace(m_text[pos])) ++pos;
    return pos;
}

int32_t CHtmlLinkParser::Find(int32_t pos, char16_t c) const {
    for (int32_t i = pos; i < m_length; ++i)
        if (m_text[i] == c) return i;
    return -1;
}

// Gives m_length when c is missing, which ends Parse's loop in the ordinary way; Find reports the
// same case as -1.
int32_t CHtmlLinkParser::AfterNext(int32_t pos, char16_t c) const {
    const int32_t found = Find(pos, c);
    return found < 0 ? m_length : found + 1;
}

// Works only during Parse, while m_text is set. Decoding here means stored links and compared
// attribute values have their references resolved.
CString CHtmlLinkParser::ValueText(const Value& value) const {
    const auto length = static_cast<size_t>(value.end - value.start);
    return CString(decodeReferences(u16string_view(m_text + value.start, length)));
}

// --- resolution ----------------------------------------------------------------------------------------------------

CString CHtmlLinkParser::ResolveLink(LPCWSTR link, LPCWSTR pageAddress) const {
    const u16string_view reference = trimSpaces(plat::view(link));
    const u16string_view page = trimSpaces(plat::view(pageAddress));
    u16string base(page);
    const u16string_view declaredBase = trimSpaces(m_baseUrl.str());
    if (!declaredBase.empty()) {
        // Fails only when the page address has no scheme; the declared base is then used as it
        // stands.
        if (auto resolvedBase = resolveReference(page, declaredBase)) base = std::move(*resolvedBase);
        else base = u16string(declaredBase);
    }
    if (auto resolved = resolveReference(base, reference)) return CString(std::move(*resolved));
    // Without an absolute base the link comes back exactly as passed in, untrimmed, even if it is
    // absolute itself.
    return CString(link);
}
