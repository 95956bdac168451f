// The device's XML DOM document, as the metalink reader calls it, without COM: a document that loads a file or
// a text whole, and nodes that answer nodeName, baseName, text, childNodes, attributes and node selection.
//
// What each call stands for on the device:
//   XmlDomDocument::load / loadXML        IXMLDOMDocument::put_async(FALSE) + load, loadXML
//   XmlDomDocument::parseError            IXMLDOMDocument::get_parseError (IXMLDOMParseError)
//   XmlDomNode::selectSingleNode/Nodes    IXMLDOMNode::selectSingleNode, selectNodes (element paths only)
//   XmlDomNode::childNodes                IXMLDOMNode::get_childNodes (IXMLDOMNodeList: length, item)
//   XmlDomNode::getAttribute              IXMLDOMNode::get_attributes + IXMLDOMNamedNodeMap::getNamedItem
//   XmlDomNode::text                      IXMLDOMNode::get_text
//
// Safety: a document with a DOCTYPE is refused (as the DOM does when DTDs are prohibited), so no entity is ever
// expanded and nothing is fetched; the parser reads only the bytes it is given.
#pragma once

#include "plat/Text.h"
#include "plat/Types.h"

#include <memory>
#include <optional>
#include <vector>

namespace pugi {
struct xml_node_struct;
}

namespace plat {

// DOMNodeType numbers.
enum class XmlNodeType {
    Invalid = 0,
    Element = 1,
    Text = 3,
    CData = 4,
    ProcessingInstruction = 7,
    Comment = 8,
    Document = 9,
};

struct XmlParseError {
    HRESULT errorCode = S_OK;  // S_OK after a good load
    wstring reason;
    LONG line = 0;             // 1-based; 0 when no text was read
    LONG linepos = 0;          // 1-based character in the line
    LONG filepos = 0;          // 0-based character offset
};

class XmlDomNodeList;
struct XmlDocumentData;

// A node of a loaded document. A default-constructed node is null (the DOM's "no node": S_FALSE and null).
// Nodes keep their document alive.
class XmlDomNode {
public:
    XmlDomNode() = default;
    explicit operator bool() const { return m_node != nullptr; }

    XmlNodeType nodeType() const;
    // Qualified name ("ml:file"); "#text", "#cdata-section", "#comment", "#document" for the other kinds.
    wstring nodeName() const;
    // Local part of the name ("file" for "ml:file").
    wstring baseName() const;
    wstring prefix() const;
    // The namespace the element's prefix (or the default namespace) is bound to; empty when none.
    wstring namespaceURI() const;
    // The text of the node and all its descendants, with leading and trailing white space removed.
    wstring text() const;

    XmlDomNodeList childNodes() const;
    XmlDomNode firstChild() const;
    XmlDomNode nextSibling() const;
    XmlDomNode parentNode() const;

    // Value of the attribute with this qualified name; none when the element has no such attribute.
    std::optional<wstring> getAttribute(wstring_view name) const;

    // Element paths relative to this node: "name", "a/b", "*", "//name" (any descendant), "/a" (from the
    // document). Names match the qualified node name exactly, letter case included.
    XmlDomNode selectSingleNode(wstring_view path) const;
    XmlDomNodeList selectNodes(wstring_view path) const;
    // Descendant elements in document order whose qualified name is name ("*" for all).
    XmlDomNodeList getElementsByTagName(wstring_view name) const;
    // Descendant elements by namespace and local name; "*" matches any namespace or name.
    XmlDomNodeList getElementsByTagNameNS(wstring_view namespaceUri, wstring_view localName) const;

private:
    friend class XmlDomDocument;
    friend struct XmlDomAccess;
    XmlDomNode(std::shared_ptr<const XmlDocumentData> owner, pugi::xml_node_struct* node)
        : m_owner(std::move(owner)), m_node(node) {}

    std::shared_ptr<const XmlDocumentData> m_owner;
    pugi::xml_node_struct* m_node = nullptr;
};

class XmlDomNodeList {
public:
    XmlDomNodeList() = default;
    explicit XmlDomNodeList(std::vector<XmlDomNode> nodes) : m_nodes(std::move(nodes)) {}
    LONG length() const { return static_cast<LONG>(m_nodes.size()); }
    // A null node past the end, as the DOM's item() gives.
    XmlDomNode item(LONG index) const {
        return index >= 0 && index < length() ? m_nodes[static_cast<size_t>(index)] : XmlDomNode();
    }
    auto begin() const { return m_nodes.begin(); }
    auto end() const { return m_nodes.end(); }

private:
    std::vector<XmlDomNode> m_nodes;
};

class XmlDomDocument {
public:
    // Files larger than this are refused rather than read whole.
    static constexpr uint64_t kMaxFileSize = 64ull << 20;

    XmlDomDocument();
    ~XmlDomDocument();
    XmlDomDocument(const XmlDomDocument&) = delete;
    XmlDomDocument& operator=(const XmlDomDocument&) = delete;

    // Reads the file at a device path whole. The encoding comes from the byte-order mark, else from the
    // declaration (UTF-8, UTF-16, ISO-8859-1, Windows-1252), else UTF-8. A failed load leaves the document empty.
    bool load(LPCWSTR path);
    // The same from bytes in memory.
    bool loadBytes(const void* data, size_t size);
    // Text that is already UTF-16; an encoding named in its declaration is ignored, as loadXML does.
    bool loadXML(wstring_view text);

    const XmlParseError& parseError() const { return m_error; }

    // The document node (null before a good load) and its root element.
    XmlDomNode document() const;
    XmlDomNode documentElement() const;
    XmlDomNode selectSingleNode(wstring_view path) const { return document().selectSingleNode(path); }
    XmlDomNodeList selectNodes(wstring_view path) const { return document().selectNodes(path); }
    XmlDomNodeList getElementsByTagName(wstring_view name) const { return document().getElementsByTagName(name); }

private:
    void fail(HRESULT code, wstring reason);

    std::shared_ptr<const XmlDocumentData> m_data;
    XmlParseError m_error;
};

}  // namespace plat
