// The shell's soft-key bar resource: the menu whose popups the keys open, then one 10-byte record per key
// (picture, command, state, style, string id, popup index).
#include "plat/ResourceTemplates.h"

#include "TemplateReader.h"

namespace plat::res {
namespace {

constexpr std::size_t kButtonSize = 10;

}  // namespace

std::optional<MenuBarResource> parseMenuBarResource(std::span<const std::uint8_t> bytes) {
    TemplateReader in(bytes);
    MenuBarResource bar;
    WORD count;
    if (!in.u16(bar.menuId) || !in.u16(count) || count > in.left() / kButtonSize) return std::nullopt;
    bar.buttons.resize(count);
    for (auto& button : bar.buttons) {
        short image;
        if (!in.i16(image) || !in.u16(button.command) || !in.u8(button.state) || !in.u8(button.style) ||
            !in.u16(button.stringId) || !in.u16(button.popupIndex))
            return std::nullopt;
        button.image = image;
    }
    return bar;
}

}  // namespace plat::res
