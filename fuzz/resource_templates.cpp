// Any bytes as a compiled resource: a dialog template, a menu, an accelerator table, a soft-key bar, an icon group
// and a version block, each through its parser. Whatever a parser accepts must be within the bytes it was given.
#include "plat/ResourceTemplates.h"
#include "plat/VersionInfo.h"

#include <cstdlib>

namespace {

std::size_t menuItems(const std::vector<plat::res::MenuItemTemplate>& items) {
    std::size_t count = items.size();
    for (const auto& item : items) count += menuItems(item.children);
    return count;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::span<const std::uint8_t> bytes(data, size);
    if (const auto dialog = plat::res::parseDialogTemplate(bytes)) {
        // Each control takes at least 24 bytes.
        if (dialog->items.size() * 24 > size) std::abort();
    }
    if (const auto menu = plat::res::parseMenuTemplate(bytes)) {
        // Each item takes at least 4 bytes after the 4-byte header.
        if (menuItems(*menu) * 4 + 4 > size) std::abort();
    }
    if (const auto table = plat::res::parseAcceleratorTable(bytes)) {
        if (table->size() * 8 > size) std::abort();
    }
    if (const auto bar = plat::res::parseMenuBarResource(bytes)) {
        if (bar->buttons.size() * 10 + 4 > size) std::abort();
    }
    if (const auto group = plat::res::parseIconGroup(bytes)) {
        if (group->entries.empty() || group->entries.size() * 14 + 6 > size) std::abort();
    }
    // A value's length counts bytes or, for texts, characters of two bytes: at least as many bytes either way.
    for (const char16_t* path : {u"\\", u"\\VarFileInfo\\Translation", u"\\StringFileInfo\\040904b0\\FileVersion"}) {
        UINT length = 0;
        const auto* value = static_cast<const std::uint8_t*>(plat::res::findVersionValue(bytes, path, length));
        if (value && (value < data || length > std::size_t(data + size - value))) std::abort();
    }
    return 0;
}
