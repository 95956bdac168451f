// Menu templates: a header, then items in order; a popup's children follow it, and the last item of each level
// carries the end flag.
#include "plat/ResourceTemplates.h"

#include "TemplateReader.h"

namespace plat::res {
namespace {

constexpr WORD kEndOfLevel = 0x0080;
// Deeper nesting than any menu of the programs; it bounds the recursion on damaged bytes.
constexpr int kMaxDepth = 16;

bool readLevel(TemplateReader& in, std::vector<MenuItemTemplate>& items, int depth) {
    if (depth > kMaxDepth) return false;
    for (;;) {
        MenuItemTemplate item;
        WORD flags;
        if (!in.u16(flags)) return false;
        item.flags = WORD(flags & ~kEndOfLevel);
        if (!(flags & MF_POPUP) && !in.u16(item.id)) return false;
        if (!in.text(item.text)) return false;
        if ((flags & MF_POPUP) && !readLevel(in, item.children, depth + 1)) return false;
        items.push_back(std::move(item));
        if (flags & kEndOfLevel) return true;
    }
}

}  // namespace

std::optional<std::vector<MenuItemTemplate>> parseMenuTemplate(std::span<const std::uint8_t> bytes) {
    TemplateReader in(bytes);
    WORD version, headerSize;
    if (!in.u16(version) || !in.u16(headerSize) || version != 0 || !in.skip(headerSize)) return std::nullopt;
    std::vector<MenuItemTemplate> items;
    if (!readLevel(in, items, 0)) return std::nullopt;
    return items;
}

}  // namespace plat::res
