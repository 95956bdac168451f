// Dialog templates in the extended form: the dialog's frame, menu, class, title and font, then its controls,
// each starting on a 4-byte boundary.
#include "plat/ResourceTemplates.h"

#include "TemplateReader.h"

namespace plat::res {
namespace {

constexpr WORD kExtendedVersion = 1;
constexpr WORD kExtendedSignature = 0xFFFF;

bool readItem(TemplateReader& in, DialogItemTemplate& item) {
    in.align4();
    WORD extraSize;
    return in.u32(item.helpId) && in.u32(item.exStyle) && in.u32(item.style) && in.i16(item.x) && in.i16(item.y) &&
           in.i16(item.cx) && in.i16(item.cy) && in.u32(item.id) && in.nameOrOrdinal(item.windowClass) &&
           in.nameOrOrdinal(item.text) && in.u16(extraSize) && in.bytes(extraSize, item.creationData);
}

}  // namespace

std::optional<DialogTemplate> parseDialogTemplate(std::span<const std::uint8_t> bytes) {
    TemplateReader in(bytes);
    DialogTemplate dialog;
    WORD version, signature, count;
    if (!in.u16(version) || !in.u16(signature) || version != kExtendedVersion || signature != kExtendedSignature)
        return std::nullopt;
    if (!in.u32(dialog.helpId) || !in.u32(dialog.exStyle) || !in.u32(dialog.style) || !in.u16(count) ||
        !in.i16(dialog.x) || !in.i16(dialog.y) || !in.i16(dialog.cx) || !in.i16(dialog.cy) ||
        !in.nameOrOrdinal(dialog.menu) || !in.nameOrOrdinal(dialog.windowClass) || !in.text(dialog.title))
        return std::nullopt;
    if (dialog.style & DS_SETFONT) {
        if (!in.u16(dialog.pointSize) || !in.u16(dialog.weight) || !in.u8(dialog.italic) || !in.u8(dialog.charset) ||
            !in.text(dialog.typeface))
            return std::nullopt;
    }
    // Each control takes at least 24 bytes, so a count the bytes cannot hold is refused before anything grows.
    if (count > in.left() / 24) return std::nullopt;
    dialog.items.resize(count);
    for (auto& item : dialog.items)
        if (!readItem(in, item)) return std::nullopt;
    return dialog;
}

}  // namespace plat::res
