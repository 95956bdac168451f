// Version blocks: a tree of nodes (length, value length, type, key, value, children), each on a 4-byte boundary
// from the start of the block. The root holds the fixed file information.
#include "plat/VersionInfo.h"

#include "plat/CaseFold.h"
#include "plat/Errors.h"
#include "plat/LastError.h"
#include "plat/Module.h"
#include "plat/ResourceTemplates.h"

#include <cstring>

namespace plat::res {
namespace {

// Finds values in a module's version resource and builds the version calls on that search.
// GetFileVersionInfoSize and GetFileVersionInfo look up a loaded module by file name and measure
// or copy its block; VerQueryValue then walks the caller's copy from the root, one key per path
// segment. Offsets count from the start of the block, and readNode checks a node's extent against
// its parent's end. The value pointer handed back points into the caller's buffer and lives only
// as long as that does.
constexpr std::size_t kNodeHeaderSize = 6;
constexpr WORD kTextValue = 1;
constexpr WORD kVersionResourceId = 1;

// Rounds up to a multiple of 4: 38 becomes 40, and 40 stays 40.
std::size_t align4(std::size_t offset) { return (offset + 3) & ~std::size_t(3); }

// Reads a little-endian number; the caller has already checked that both bytes lie inside the
// block.
WORD wordAt(std::span<const std::uint8_t> block, std::size_t at) {
    return WORD(block[at] | block[at + 1] << 8);
}

// The offsets count from the start of the block. After rounding up, childrenAt may lie at or past
// end, which means the node has no children.
struct Node {
    std::size_t end = 0;
    // As stored: 16-bit units for a text value, bytes for a binary one.
    WORD valueLength = 0;
    WORD type = 0;
    wstring key;
    std::size_t valueAt = 0;
    std::size_t childrenAt = 0;
};

// The node at offset `at`, which must end by `limit`.
bool readNode(std::span<const std::uint8_t> block, std::size_t at, std::size_t limit, Node& node) {
    if (at > limit || limit - at < kNodeHeaderSize) return false;
    const WORD length = wordAt(block, at);
    // Refusing lengths shorter than the header, zero included, also guarantees that findChild
    // moves forward with each child.
    if (length < kNodeHeaderSize || length > limit - at) return false;
    node.end = at + length;
    node.valueLength = wordAt(block, at + 2);
    node.type = wordAt(block, at + 4);
    node.key.clear();
    std::size_t cursor = at + kNodeHeaderSize;
    for (;; cursor += 2) {
        if (cursor + 2 > node.end) return false;
        const WORD unit = wordAt(block, cursor);
        if (unit == 0) break;
        node.key.push_back(char16_t(unit));
    }
    // The value starts at the first boundary after the key's terminator: for a root with a key of
    // 15 units the terminator is at 6 + 30 = 36, the key ends at 38 and the value is at 40.
    node.valueAt = align4(cursor + 2);
    const std::size_t valueBytes = node.type == kTextValue ? std::size_t(node.valueLength) * 2 : node.valueLength;
    // valueAt is compared first, because the unsigned subtraction would wrap if it lay past the
    // end.
    if (node.valueAt > node.end || valueBytes > node.end - node.valueAt) return false;
    node.childrenAt = align4(node.valueAt + valueBytes);
    return true;
}

bool findChild(std::span<const std::uint8_t> block, const Node& parent, wstring_view key, Node& child) {
    for (std::size_t at = parent.childrenAt; at < parent.end;) {
        // A malformed child ends the search, since its length is what leads to the next sibling.
        if (!readNode(block, at, parent.end, child)) return false;
        if (sameFolded(child.key, key)) return true;
        at = align4(child.end);
    }
    return false;
}

HMODULE loadedModuleNamed(LPCWSTR fileName) {
    if (!fileName || !*fileName) return nullptr;
    const wstring_view path(fileName);
    const std::size_t slash = path.find_last_of(u"\\/");
    // The directory is dropped: only a module already loaded under this file name is found,
    // wherever the path points.
    const wstring name(slash == wstring_view::npos ? path : path.substr(slash + 1));
    return GetModuleHandle(name.c_str());
}

std::span<const std::uint8_t> versionResource(LPCWSTR fileName) {
    const HMODULE module = loadedModuleNamed(fileName);
    if (!module) {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return {};
    }
    return resourceBytes(module, MAKEINTRESOURCE(kVersionResourceId), RT_VERSION);
}

}  // namespace

const void* findVersionValue(std::span<const std::uint8_t> block, wstring_view path, UINT& size) {
    Node node;
    if (!readNode(block, 0, block.size(), node)) return nullptr;
    for (std::size_t start = 0; start < path.size();) {
        std::size_t stop = path.find(u'\\', start);
        if (stop == wstring_view::npos) stop = path.size();
        // Empty segments are skipped, so a leading backslash does no harm and a lone one asks for
        // the root's own value.
        if (stop > start) {
            Node child;
            if (!findChild(block, node, path.substr(start, stop - start), child)) return nullptr;
            node = std::move(child);
        }
        start = stop + 1;
    }
    if (node.valueLength == 0) return nullptr;
    // The length goes out as stored, so a text value's size is in characters, not bytes.
    size = node.valueLength;
    return block.data() + node.valueAt;
}

}  // namespace plat::res

DWORD GetFileVersionInfoSize(LPCWSTR fileName, LPDWORD handle) {
    if (handle) *handle = 0;
    return DWORD(plat::res::versionResource(fileName).size());
}

BOOL GetFileVersionInfo(LPCWSTR fileName, DWORD, DWORD size, LPVOID data) {
    if (!data) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    const auto block = plat::res::versionResource(fileName);
    if (block.empty()) return FALSE;
    // A buffer smaller than the block receives only its beginning.
    std::memcpy(data, block.data(), std::min<std::size_t>(size, block.size()));
    return TRUE;
}

BOOL VerQueryValue(LPCVOID block, LPCWSTR subBlock, LPVOID* buffer, UINT* size) {
    if (!block || !subBlock || !buffer || !size) return FALSE;
    const auto* bytes = static_cast<const std::uint8_t*>(block);
    // The root node's length is the block's.
    const std::size_t length = std::size_t(bytes[0] | bytes[1] << 8);
    UINT found = 0;
    const void* value = plat::res::findVersionValue({bytes, length}, subBlock, found);
    if (!value) return FALSE;
    *buffer = const_cast<void*>(value);
    *size = found;
    return TRUE;
}
