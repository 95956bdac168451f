// The XML DOM document over pugixml: input decoding, the DOCTYPE refusal, node queries and element paths.
#include "plat/XmlDom.h"

#include "plat/Errors.h"
#include "plat/Files.h"
#include "plat/KernelObject.h"
#include "plat/LastError.h"

#include <pugixml.hpp>

#include <algorithm>
#include <cstring>
#include <unordered_set>

namespace plat {

// Turns XML from a file, bytes or UTF-16 text into a pugixml tree and answers DOM-style queries on
// it. load and loadXML hand their bytes to loadBytes, which decodes them to UTF-8, parses, refuses
// a DOCTYPE and insists on one root element before it replaces m_data. A node pairs a raw pugixml
// pointer with a shared_ptr to this struct, so nodes outlive a reload or the document object.
// Names and text stay UTF-8 in the tree and become wstring at the public methods, and node lists
// are filled when the query is made.
struct XmlDocumentData {
    pugi::xml_document doc;
};

// Converts between the public node and pugixml's handle. An empty handle becomes a default node
// without an owner, and a null node becomes an empty handle, on which pugixml's accessors return
// empty results; that is why many node methods below have no null check.
struct XmlDomAccess {
    static XmlDomNode make(const std::shared_ptr<const XmlDocumentData>& owner, pugi::xml_node node) {
        return node ? XmlDomNode(owner, node.internal_object()) : XmlDomNode();
    }
    static pugi::xml_node raw(const XmlDomNode& node) { return pugi::xml_node(node.m_node); }
    static const std::shared_ptr<const XmlDocumentData>& owner(const XmlDomNode& node) { return node.m_owner; }
};

namespace {

// The DOM's error numbers for the failures it reports most (XML_E_* values of its parser).
constexpr HRESULT kXmlSyntaxError = static_cast<HRESULT>(0xC00CE501);
constexpr HRESULT kXmlDtdProhibited = static_cast<HRESULT>(0xC00CE5E6);
constexpr HRESULT kXmlUnsupportedEncoding = static_cast<HRESULT>(0xC00CE55E);
constexpr HRESULT kXmlMultipleRoots = static_cast<HRESULT>(0xC00CE556);
constexpr HRESULT kXmlMissingRoot = static_cast<HRESULT>(0xC00CE558);

// A string_view must not be built from a null pointer, so null becomes an empty view first.
wstring toWide(const char* utf8) { return fromUtf8(utf8 ? std::string_view(utf8) : std::string_view()); }

bool isXmlSpace(char16_t c) { return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n'; }

wstring trimmed(wstring text) {
    size_t first = 0;
    while (first < text.size() && isXmlSpace(text[first])) ++first;
    // The end scan stops at first, so text that is all white space yields length 0. For " a b "
    // first is 1 and last is 4, which keeps "a b".
    size_t last = text.size();
    while (last > first && isXmlSpace(text[last - 1])) --last;
    return text.substr(first, last - first);
}

// Splits at the first colon: "ml:file" gives "file", and a name without a colon is returned whole.
// The result is a view into the argument, so that buffer has to outlive it.
std::string_view localPart(std::string_view qualified) {
    size_t colon = qualified.find(':');
    return colon == std::string_view::npos ? qualified : qualified.substr(colon + 1);
}

std::string_view prefixPart(std::string_view qualified) {
    size_t colon = qualified.find(':');
    // An empty result means no prefix, which namespaceOf takes as a lookup of the default
    // namespace.
    return colon == std::string_view::npos ? std::string_view() : qualified.substr(0, colon);
}

// Next node of a document-order walk below root, without recursion (documents may nest deeply).
pugi::xml_node nextInWalk(pugi::xml_node node, pugi::xml_node root) {
    if (node.first_child()) return node.first_child();
    // Climbs until some ancestor has a next sibling. Testing for root before asking for a sibling
    // keeps the walk from leaving the subtree: below a with children b (holding c) and d, the
    // order is b, c, d, and the climb from d then ends at a.
    while (node && node != root) {
        if (node.next_sibling()) return node.next_sibling();
        node = node.parent();
    }
    return pugi::xml_node();
}

template <class Visit>
void forEachDescendant(pugi::xml_node root, Visit visit) {
    // The next node is looked up after visit returns, so visit must leave n in the tree. The root
    // itself is not visited, and an empty root visits nothing.
    for (pugi::xml_node n = root.first_child(); n; n = nextInWalk(n, root)) visit(n);
}

std::string namespaceOf(pugi::xml_node element) {
    std::string_view prefix = prefixPart(element.name());
    // The xml prefix is bound by the XML namespaces standard and needs no declaration in the
    // document.
    if (prefix == "xml") return "http://www.w3.org/XML/1998/namespace";
    std::string attributeName = prefix.empty() ? std::string("xmlns") : "xmlns:" + std::string(prefix);
    // The nearest declaration wins: for "ml:file" the attribute xmlns:ml is sought on the element,
    // then on its parents. The loop ends at the document node, which is not an element. A prefix
    // declared nowhere and an xmlns="" both come out as an empty string.
    for (pugi::xml_node n = element; n && n.type() == pugi::node_element; n = n.parent()) {
        if (pugi::xml_attribute a = n.attribute(attributeName.c_str())) return a.value();
    }
    return std::string();
}

// Single-byte encodings that a declaration may name; their text goes through the ANSI code page.
bool namesSingleByteEncoding(std::string_view name) {
    // Encoding names compare without letter case; the unsigned char parameter keeps bytes above
    // 127 from reaching tolower as negative values.
    std::string lower(name);
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
    return lower == "windows-1252" || lower == "cp1252" || lower == "iso-8859-1" || lower == "latin1" ||
           lower == "iso_8859-1" || lower == "us-ascii" || lower == "ascii";
}

// Asked only after decodeInput has ruled out the 16-bit forms it detects, so a declaration naming
// UTF-16 here stands in 8-bit text, which is then read as UTF-8.
bool namesUtf(std::string_view name) {
    std::string lower(name);
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
    return lower == "utf-8" || lower == "utf8" || lower == "utf-16" || lower == "unicode";
}

// The encoding named in an "<?xml ... encoding='x'?>" declaration at the start of 8-bit text; empty when none.
std::string declaredEncoding(std::string_view bytes) {
    if (bytes.substr(0, 5) != "<?xml") return std::string();
    size_t end = bytes.find("?>");
    std::string_view declaration = bytes.substr(0, end == std::string_view::npos ? bytes.size() : end);
    size_t at = declaration.find("encoding");
    if (at == std::string_view::npos) return std::string();
    at = declaration.find_first_of("\"'", at);
    if (at == std::string_view::npos) return std::string();
    // The value ends at the same kind of quote that opened it, so the other kind may occur inside.
    size_t close = declaration.find(declaration[at], at + 1);
    if (close == std::string_view::npos) return std::string();
    return std::string(declaration.substr(at + 1, close - at - 1));
}

std::u16string decodeUtf16(const unsigned char* p, size_t size, bool bigEndian) {
    // An odd last byte is dropped by the division. For the little-endian bytes 3C 00, hi is p[1] =
    // 00 and lo is p[0] = 3C, which gives '<'. Surrogate pairs pass through as two units.
    std::u16string text(size / 2, u'\0');
    for (size_t i = 0; i < text.size(); ++i) {
        unsigned hi = p[2 * i + (bigEndian ? 0 : 1)];
        unsigned lo = p[2 * i + (bigEndian ? 1 : 0)];
        text[i] = static_cast<char16_t>((hi << 8) | lo);
    }
    return text;
}

// Bytes as read from a file to UTF-8 for the parser; false with the reason when the encoding is not one we read.
bool decodeInput(const unsigned char* p, size_t size, std::string& utf8, wstring& reason) {
    // This test has to precede the UTF-16 one: the little-endian UTF-32 mark FF FE 00 00 begins
    // with the UTF-16 mark FF FE.
    if (size >= 4 && ((p[0] == 0 && p[1] == 0 && p[2] == 0xFE && p[3] == 0xFF) ||
                      (p[0] == 0xFF && p[1] == 0xFE && p[2] == 0 && p[3] == 0))) {
        reason = u"UTF-32 documents are not supported.";
        return false;
    }
    // A mark outranks the declaration, which is not looked at on this path. The mark is cut off,
    // so error positions count from the first real character.
    if (size >= 3 && p[0] == 0xEF && p[1] == 0xBB && p[2] == 0xBF) {
        utf8.assign(reinterpret_cast<const char*>(p) + 3, size - 3);
        return true;
    }
    if (size >= 2 && ((p[0] == 0xFF && p[1] == 0xFE) || (p[0] == 0xFE && p[1] == 0xFF))) {
        utf8 = toUtf8(decodeUtf16(p + 2, size - 2, p[0] == 0xFE));
        return true;
    }
    // Without a mark, a document starting with '<' shows its 16-bit byte order by where the zero
    // byte falls. No bytes are skipped, as there is no mark to remove.
    if (size >= 2 && p[0] == '<' && p[1] == 0) {
        utf8 = toUtf8(decodeUtf16(p, size, false));
        return true;
    }
    if (size >= 2 && p[0] == 0 && p[1] == '<') {
        utf8 = toUtf8(decodeUtf16(p, size, true));
        return true;
    }
    std::string_view bytes(reinterpret_cast<const char*>(p), size);
    std::string encoding = declaredEncoding(bytes);
    // An undeclared encoding counts as UTF-8. The bytes are passed on as they are, without a check
    // that they form valid UTF-8.
    if (encoding.empty() || namesUtf(encoding)) {
        utf8.assign(bytes);
        return true;
    }
    if (namesSingleByteEncoding(encoding)) {
        utf8 = toUtf8(fromAnsi(bytes));
        return true;
    }
    reason = u"Switch from current encoding to specified encoding not supported: " + fromUtf8(encoding);
    return false;
}

// Line and column (1-based, in characters) of a byte offset into UTF-8 text.
void locate(const std::string& utf8, size_t offset, XmlParseError& error) {
    offset = std::min(offset, utf8.size());
    LONG line = 1, column = 1, character = 0;
    for (size_t i = 0; i < offset; ++i) {
        unsigned char c = static_cast<unsigned char>(utf8[i]);
        if ((c & 0xC0) == 0x80) continue;  // continuation byte of the same character
        ++character;
        if (c == '\n') {
            ++line;
            column = 1;
        } else {
            ++column;
        }
    }
    error.line = line;
    error.linepos = column;
    error.filepos = character;
}

// One step of an element path.
struct PathStep {
    bool descendant = false;  // "//name": any depth below
    std::string name;         // "*", ".", ".." or a qualified name
};

// Splits a path into steps; false means it is malformed. An empty name between two slashes marks
// the following step as descendant: "a//b" gives a as a child step and b as a descendant step. A
// leading "//" also sets fromDocument, so "//b" searches the whole document while ".//b" stays
// below the node.
bool parsePath(std::string_view path, bool& fromDocument, std::vector<PathStep>& steps) {
    fromDocument = !path.empty() && path.front() == '/';
    size_t i = 0;
    bool descendant = false;
    if (path.substr(0, 2) == "//") {
        descendant = true;
        i = 2;
    } else if (fromDocument) {
        i = 1;
    }
    // The bound includes path.size() so that a trailing slash is seen as an empty last name: for
    // "a/" i becomes 2, the name is empty and the path is refused. The same happens for "" and
    // "/".
    while (i <= path.size()) {
        size_t slash = path.find('/', i);
        std::string_view name = path.substr(i, slash == std::string_view::npos ? std::string_view::npos : slash - i);
        if (name.empty()) {
            // A third slash in a row arrives here with descendant already set and is refused.
            if (slash == std::string_view::npos || descendant) return false;
            descendant = true;
            i = slash + 1;
            continue;
        }
        steps.push_back(PathStep{descendant, std::string(name)});
        descendant = false;
        if (slash == std::string_view::npos) break;
        i = slash + 1;
    }
    return !steps.empty() || fromDocument;
}

bool matchesName(pugi::xml_node node, const std::string& name) {
    // The star stands for a whole name only; "ml:*" would be compared literally.
    return node.type() == pugi::node_element && (name == "*" || name == node.name());
}

// Applies one step to the nodes found so far and returns the matches in the order they are found.
std::vector<pugi::xml_node> applyStep(const std::vector<pugi::xml_node>& from, const PathStep& step) {
    std::vector<pugi::xml_node> result;
    std::unordered_set<pugi::xml_node_struct*> seen;
    auto take = [&](pugi::xml_node n) {
        // Different start nodes can reach the same node: siblings share a parent for "..", and
        // nested elements share descendants for "//". The set keeps the first find and drops the
        // repeats.
        if (seen.insert(n.internal_object()).second) result.push_back(n);
    };
    for (pugi::xml_node node : from) {
        if (step.name == ".") {
            take(node);
        } else if (step.name == "..") {
            // The document node has no parent, so ".." from there adds nothing; from the root
            // element it gives the document node.
            if (node.parent()) take(node.parent());
        } else if (step.descendant) {
            forEachDescendant(node, [&](pugi::xml_node n) {
                if (matchesName(n, step.name)) take(n);
            });
        } else {
            for (pugi::xml_node child : node.children()) {
                if (matchesName(child, step.name)) take(child);
            }
        }
    }
    return result;
}

}  // namespace

// ---- nodes ----

XmlNodeType XmlDomNode::nodeType() const {
    switch (XmlDomAccess::raw(*this).type()) {
    case pugi::node_element: return XmlNodeType::Element;
    case pugi::node_pcdata: return XmlNodeType::Text;
    case pugi::node_cdata: return XmlNodeType::CData;
    case pugi::node_comment: return XmlNodeType::Comment;
    case pugi::node_pi:
    case pugi::node_declaration: return XmlNodeType::ProcessingInstruction;
    case pugi::node_document: return XmlNodeType::Document;
    // A null node has pugixml's null type and ends here, which makes the name methods below return
    // empty strings for it.
    default: return XmlNodeType::Invalid;
    }
}

wstring XmlDomNode::nodeName() const {
    switch (nodeType()) {
    case XmlNodeType::Text: return u"#text";
    case XmlNodeType::CData: return u"#cdata-section";
    case XmlNodeType::Comment: return u"#comment";
    case XmlNodeType::Document: return u"#document";
    case XmlNodeType::Invalid: return wstring();
    // Elements give their qualified name, processing instructions their target.
    default: return toWide(XmlDomAccess::raw(*this).name());
    }
}

wstring XmlDomNode::baseName() const {
    XmlNodeType type = nodeType();
    // A processing instruction's target is kept whole rather than split at a colon.
    if (type == XmlNodeType::ProcessingInstruction) return nodeName();
    if (type != XmlNodeType::Element) return wstring();
    return fromUtf8(localPart(XmlDomAccess::raw(*this).name()));
}

wstring XmlDomNode::prefix() const {
    if (nodeType() != XmlNodeType::Element) return wstring();
    return fromUtf8(prefixPart(XmlDomAccess::raw(*this).name()));
}

wstring XmlDomNode::namespaceURI() const {
    if (nodeType() != XmlNodeType::Element) return wstring();
    return fromUtf8(namespaceOf(XmlDomAccess::raw(*this)));
}

wstring XmlDomNode::text() const {
    pugi::xml_node node = XmlDomAccess::raw(*this);
    if (!node) return wstring();
    // Text, CDATA, comments and processing instructions carry their own value, without descendants
    // to gather.
    if (node.type() != pugi::node_element && node.type() != pugi::node_document) return trimmed(toWide(node.value()));
    std::string collected;
    forEachDescendant(node, [&](pugi::xml_node n) {
        // Comments and processing instructions inside an element add nothing. The pieces are
        // joined before trimming, so white space between them stays: "<a> x <b>y</b></a>" gives "x
        // y".
        if (n.type() == pugi::node_pcdata || n.type() == pugi::node_cdata) collected += n.value();
    });
    return trimmed(fromUtf8(collected));
}

XmlDomNodeList XmlDomNode::childNodes() const {
    std::vector<XmlDomNode> nodes;
    for (pugi::xml_node child : XmlDomAccess::raw(*this).children()) {
        nodes.push_back(XmlDomAccess::make(m_owner, child));
    }
    return XmlDomNodeList(std::move(nodes));
}

XmlDomNode XmlDomNode::firstChild() const {
    // At the end of the chain the handle is empty and make returns a null node, so a loop over
    // siblings can stop on the bool test.
    return XmlDomAccess::make(m_owner, XmlDomAccess::raw(*this).first_child());
}

XmlDomNode XmlDomNode::nextSibling() const {
    return XmlDomAccess::make(m_owner, XmlDomAccess::raw(*this).next_sibling());
}

XmlDomNode XmlDomNode::parentNode() const { return XmlDomAccess::make(m_owner, XmlDomAccess::raw(*this).parent()); }

std::optional<wstring> XmlDomNode::getAttribute(wstring_view name) const {
    pugi::xml_node node = XmlDomAccess::raw(*this);
    if (node.type() != pugi::node_element) return std::nullopt;
    pugi::xml_attribute attribute = node.attribute(toUtf8(name).c_str());
    // A missing attribute gives nullopt, while one written as name="" gives an empty string.
    if (!attribute) return std::nullopt;
    return toWide(attribute.value());
}

XmlDomNodeList XmlDomNode::selectNodes(wstring_view path) const {
    pugi::xml_node node = XmlDomAccess::raw(*this);
    bool fromDocument = false;
    std::vector<PathStep> steps;
    // A null node or a malformed path gives the same empty list as a path without matches; no
    // error is reported.
    if (!node || !parsePath(toUtf8(path), fromDocument, steps)) return XmlDomNodeList();
    // The root of the tree is the document node, not the root element, so the first step of "/a"
    // is matched against the root element itself.
    std::vector<pugi::xml_node> current{fromDocument ? node.root() : node};
    // Each step starts from the previous step's results: "a/b" goes from the node to its a
    // children, then to their b children. Once nothing is left, the remaining steps yield nothing.
    for (const PathStep& step : steps) current = applyStep(current, step);
    std::vector<XmlDomNode> nodes;
    for (pugi::xml_node n : current) nodes.push_back(XmlDomAccess::make(m_owner, n));
    return XmlDomNodeList(std::move(nodes));
}

// Runs the whole selection and takes the first entry; item(0) of an empty list is a null node.
XmlDomNode XmlDomNode::selectSingleNode(wstring_view path) const { return selectNodes(path).item(0); }

XmlDomNodeList XmlDomNode::getElementsByTagName(wstring_view name) const {
    std::string wanted = toUtf8(name);
    std::vector<XmlDomNode> nodes;
    // The node itself is not a candidate. Called on the document node, the search does include the
    // root element.
    forEachDescendant(XmlDomAccess::raw(*this), [&](pugi::xml_node n) {
        if (matchesName(n, wanted)) nodes.push_back(XmlDomAccess::make(m_owner, n));
    });
    return XmlDomNodeList(std::move(nodes));
}

XmlDomNodeList XmlDomNode::getElementsByTagNameNS(wstring_view namespaceUri, wstring_view localName) const {
    std::string wantedNamespace = toUtf8(namespaceUri);
    std::string wantedName = toUtf8(localName);
    std::vector<XmlDomNode> nodes;
    forEachDescendant(XmlDomAccess::raw(*this), [&](pugi::xml_node n) {
        if (n.type() != pugi::node_element) return;
        // The name is compared first because finding the namespace may climb through the
        // ancestors.
        if (wantedName != "*" && localPart(n.name()) != wantedName) return;
        // An empty wanted namespace matches the elements that are in no namespace.
        if (wantedNamespace != "*" && namespaceOf(n) != wantedNamespace) return;
        nodes.push_back(XmlDomAccess::make(m_owner, n));
    });
    return XmlDomNodeList(std::move(nodes));
}

// ---- the document ----

XmlDomDocument::XmlDomDocument() = default;
XmlDomDocument::~XmlDomDocument() = default;

XmlDomNode XmlDomDocument::document() const {
    return m_data ? XmlDomAccess::make(m_data, m_data->doc) : XmlDomNode();
}

XmlDomNode XmlDomDocument::documentElement() const {
    return m_data ? XmlDomAccess::make(m_data, m_data->doc.document_element()) : XmlDomNode();
}

// Drops the previous document as well, though nodes already handed out keep their tree. It also
// zeroes the position fields, so locate has to run after it.
void XmlDomDocument::fail(HRESULT code, wstring reason) {
    m_data.reset();
    m_error = XmlParseError{};
    m_error.errorCode = code;
    m_error.reason = std::move(reason);
}

bool XmlDomDocument::loadBytes(const void* data, size_t size) {
    std::string utf8;
    wstring reason;
    if (!decodeInput(static_cast<const unsigned char*>(data), size, utf8, reason)) {
        fail(kXmlUnsupportedEncoding, std::move(reason));
        return false;
    }
    // The tree is built in its own object and reaches m_data only after the checks below have
    // passed.
    auto parsed = std::make_shared<XmlDocumentData>();
    // parse_default skips a DOCTYPE silently; it must be requested here, or the refusal below
    // would find nothing to refuse. Text made up only of white space between elements is not kept
    // as nodes under these options.
    constexpr unsigned kOptions = pugi::parse_default | pugi::parse_doctype | pugi::parse_comments | pugi::parse_pi;
    // load_buffer copies its input, so utf8 may go when this method returns. The encoding is fixed
    // because decodeInput has already converted the bytes.
    pugi::xml_parse_result result = parsed->doc.load_buffer(utf8.data(), utf8.size(), kOptions, pugi::encoding_utf8);
    if (!result) {
        HRESULT code = result.status == pugi::status_no_document_element ? kXmlMissingRoot : kXmlSyntaxError;
        fail(code, toWide(result.description()));
        // A negative offset cast to size_t would become huge and be clamped to the end of the
        // text, so it is raised to 0 first.
        locate(utf8, static_cast<size_t>(std::max<ptrdiff_t>(result.offset, 0)), m_error);
        return false;
    }
    int roots = 0;
    for (pugi::xml_node child : parsed->doc.children()) {
        if (child.type() == pugi::node_doctype) {
            fail(kXmlDtdProhibited, u"DTD is prohibited.");
            locate(utf8, static_cast<size_t>(std::max<ptrdiff_t>(child.offset_debug(), 0)), m_error);
            return false;
        }
        // pugixml accepts several top-level elements, so the one-root rule is enforced by this
        // count.
        if (child.type() == pugi::node_element) ++roots;
    }
    if (roots != 1) {
        // No position is located for these failures, so line, linepos and filepos stay 0.
        fail(roots == 0 ? kXmlMissingRoot : kXmlMultipleRoots,
             roots == 0 ? u"XML document must have a top level element." : u"Only one top level element is allowed.");
        return false;
    }
    m_data = std::move(parsed);
    m_error = XmlParseError{};
    return true;
}

bool XmlDomDocument::loadXML(wstring_view text) {
    std::string utf8 = toUtf8(text);
    // Already decoded: prefix a UTF-8 mark so that a declared encoding is not applied a second time.
    utf8.insert(0, "\xEF\xBB\xBF");
    // decodeInput strips the mark again, so positions in parseError count from the start of the
    // caller's text.
    return loadBytes(utf8.data(), utf8.size());
}

bool XmlDomDocument::load(LPCWSTR path) {
    HANDLE file = CreateFileW(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL,
                              nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        // Read at once, before another call can replace the thread's last error.
        DWORD error = GetLastError();
        fail(HRESULT_FROM_WIN32(error), u"The system cannot open the file.");
        return false;
    }
    LARGE_INTEGER size{};
    // The size limit also makes the DWORD cast at ReadFile exact, as 64 MiB is far below 4 GiB.
    bool ok = GetFileSizeEx(file, &size) && size.QuadPart >= 0 &&
              static_cast<uint64_t>(size.QuadPart) <= kMaxFileSize;
    std::string bytes;
    if (ok) {
        bytes.resize(static_cast<size_t>(size.QuadPart));
        DWORD read = 0;
        // A short read counts as a failure, so a cut-off document does not reach the parser.
        ok = ReadFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &read, nullptr) && read == bytes.size();
    }
    CloseHandle(file);
    if (!ok) {
        // An oversized file, a failed size query and a failed or short read all end in this one
        // error. An empty file passes and is reported by loadBytes as lacking a root element.
        fail(E_FAIL, u"The file could not be read whole.");
        return false;
    }
    return loadBytes(bytes.data(), bytes.size());
}

}  // namespace plat
