// Icon and cursor groups: a 6-byte header (reserved, kind, count) and a 14-byte entry per size.
#include "plat/ResourceTemplates.h"

#include "TemplateReader.h"

namespace plat::res {
namespace {

constexpr WORD kIconGroup = 1, kCursorGroup = 2;
constexpr std::size_t kEntrySize = 14;

}  // namespace

std::optional<IconGroup> parseIconGroup(std::span<const std::uint8_t> bytes) {
    TemplateReader in(bytes);
    WORD reserved, kind, count;
    if (!in.u16(reserved) || !in.u16(kind) || !in.u16(count) || (kind != kIconGroup && kind != kCursorGroup) ||
        count == 0 || count > in.left() / kEntrySize)
        return std::nullopt;
    IconGroup group;
    group.cursor = kind == kCursorGroup;
    group.entries.resize(count);
    for (auto& entry : group.entries) {
        BYTE width, height;
        // Colour count, reserved byte, planes, bits a pixel and the picture's size tell nothing a PNG does not.
        if (!in.u8(width) || !in.u8(height) || !in.skip(10) || !in.u16(entry.id)) return std::nullopt;
        entry.width = width ? width : 256;
        entry.height = height ? height : 256;
    }
    return group;
}

}  // namespace plat::res
