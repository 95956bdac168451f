// CMetalinkReader: reads a metalink document (a finished ".metalink" download) into its file entries: each
// file's name, its addresses and its digests. The download manager turns the first entry into a new download.
// No network work.
#pragma once

#include "BaseObject.h"
#include "LockedList.h"
#include "TextPairList.h"

#include "plat/AfxString.h"
#include "plat/Types.h"

#include <cstddef>

namespace plat {
class XmlDomDocument;
class XmlDomNode;
}  // namespace plat

// One "file" element with at least one address.
struct MetalinkFile {
    CString strName;       // the "name" attribute reduced to a plain file name; empty when absent
    CString strOs;         // the text of its "os" element
    CTextPairList hashes;  // (type, digest) of each "hash" element with a type and a text
    CTextPairList urls;    // (type, address) of each "url" element with a type and an http, https or ftp address
};

class CMetalinkReader : public CBaseObject {
public:
    CMetalinkReader() = default;
    ~CMetalinkReader() override = default;
    CMetalinkReader(const CMetalinkReader&) = delete;
    CMetalinkReader& operator=(const CMetalinkReader&) = delete;

    // Reads the file at a path. 1 when at least one file entry was read, else 0. Entries are appended to those
    // already held; a document that does not load (missing, not well-formed, no "metalink" root) changes nothing.
    int Load(LPCWSTR path);
    // The same for a document in memory.
    int LoadFromBytes(const void* data, size_t size);

    CString GetDescription() const { return m_strDescription; }
    int GetFileCount() { return m_files.GetCount(); }
    // The entry at index, or null. It stays valid while the reader lives and nothing is loaded into it.
    MetalinkFile* GetFile(int index);

private:
    int readDocument(const plat::XmlDomDocument& document);
    bool readFiles(const plat::XmlDomNode& files);
    bool readFile(const plat::XmlDomNode& file);

    CString m_strDescription;             // written only while loading, on the loading thread
    CLockedListOf<MetalinkFile> m_files;
};
