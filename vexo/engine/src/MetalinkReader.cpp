// The metalink reader: the "metalink" root, its "description" and the "file" entries of its "files" elements.
#include "MetalinkReader.h"

#include "LocalFileName.h"
#include "Url.h"

#include "plat/XmlDom.h"

#include <optional>

namespace {

// Reads a metalink document into a description and a list of file entries. Both loaders parse into
// a local document and pass it to readDocument, which works down through readFiles and readFile.
// An entry is stored only if at least one of its addresses passed isDownloadAddress, and a load
// returns 1 when it stored an entry, otherwise 0. Loading doesn't empty m_files first, so a second
// load on the same reader appends.
constexpr int kSchemeFtp = 1;
constexpr int kSchemeHttp = 3;
constexpr int kSchemeHttps = 4;

CString textOf(const plat::wstring& text) { return CString(text); }

// A metalink from outside may name any address; only web and FTP addresses become sources.
bool isDownloadAddress(const CString& address) {
    CUrl url;
    if (url.Parse(address, TRUE) != INET_SUCCESS) return false;
    const int scheme = url.GetScheme();
    return scheme == kSchemeFtp || scheme == kSchemeHttp || scheme == kSchemeHttps;
}

// The (type, text) pairs of the children named childName; a child without a type or with an empty text is
// skipped.
template <class Accept>
void readPairs(const plat::XmlDomNode& parent, plat::wstring_view childName, CTextPairList& pairs, Accept accept) {
    for (const plat::XmlDomNode& child : parent.childNodes()) {
        if (child.nodeType() != plat::XmlNodeType::Element || child.nodeName() != childName) continue;
        const std::optional<plat::wstring> type = child.getAttribute(u"type");
        const CString text = textOf(child.text());
        // Nothing compares a new pair with the earlier ones, so duplicates stay, in document
        // order.
        if (!type || text.IsEmpty() || !accept(text)) continue;
        pairs.AddTail(CString(*type), text);
    }
}

}  // namespace

int CMetalinkReader::Load(LPCWSTR path) {
    plat::XmlDomDocument document;
    if (!document.load(path)) return 0;
    return readDocument(document);
}

int CMetalinkReader::LoadFromBytes(const void* data, size_t size) {
    plat::XmlDomDocument document;
    if (!document.loadBytes(data, size)) return 0;
    return readDocument(document);
}

MetalinkFile* CMetalinkReader::GetFile(int index) {
    // The pointer leads into the list node itself, so it is good only as long as that entry stays
    // in m_files.
    auto* node = m_files.GetAt(index);
    return node ? &node->value : nullptr;
}

int CMetalinkReader::readDocument(const plat::XmlDomDocument& document) {
    const plat::XmlDomNode root = document.selectSingleNode(u"metalink");
    if (!root) return 0;
    int result = 0;
    for (const plat::XmlDomNode& child : root.childNodes()) {
        if (child.nodeType() != plat::XmlNodeType::Element) continue;
        const plat::wstring name = child.nodeName();
        // With several descriptions the last one wins. The result never goes back to 0, so one
        // "files" element with a stored entry is enough.
        if (name == u"description") m_strDescription = textOf(child.text());
        else if (name == u"files" && readFiles(child)) result = 1;
    }
    return result;
}

bool CMetalinkReader::readFiles(const plat::XmlDomNode& files) {
    bool accepted = false;
    for (const plat::XmlDomNode& child : files.childNodes())
        if (child.nodeType() == plat::XmlNodeType::Element && child.nodeName() == u"file" && readFile(child))
            accepted = true;
    return accepted;
}

bool CMetalinkReader::readFile(const plat::XmlDomNode& file) {
    MetalinkFile entry;
    // The name stays empty when the attribute is missing or MakePlainFileName leaves nothing of
    // it; the entry is still stored if it has an address.
    if (const auto name = file.getAttribute(u"name")) entry.strName = MakePlainFileName(CString(*name));
    for (const plat::XmlDomNode& child : file.childNodes()) {
        if (child.nodeType() != plat::XmlNodeType::Element) continue;
        const plat::wstring name = child.nodeName();
        // Hashes are taken with any non-empty text, while addresses must pass the scheme test.
        // Repeated elements add to the same lists.
        if (name == u"verification") readPairs(child, u"hash", entry.hashes, [](const CString&) { return true; });
        else if (name == u"resources") readPairs(child, u"url", entry.urls, isDownloadAddress);
        else if (name == u"os") entry.strOs = textOf(child.text());
    }
    // The entry is still local here, so returning drops its name and hashes with it.
    if (entry.urls.GetCount() == 0) return false;
    m_files.AddTail(entry);
    return true;
}
