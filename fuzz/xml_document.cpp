// Metalink and other XML documents from outside, in any encoding, walked the way the metalink reader walks them.
#include "plat/XmlDom.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    plat::XmlDomDocument document;
    if (!document.loadBytes(data, size)) return 0;
    for (const auto& element : document.getElementsByTagName(u"*")) {
        (void)element.text();
        (void)element.getAttribute(u"type");
    }
    (void)document.selectNodes(u"metalink/files/file/resources/url");
    return 0;
}
