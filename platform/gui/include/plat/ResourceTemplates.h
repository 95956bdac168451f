// The compiled templates of a module's resources read back into plain structures: dialogs (in dialog units,
// with their font), menus with nested popups, accelerator tables and the shell's soft-key bars. The window
// system, menus and the shell build their objects from these; a resource script (cmake/vexo_rc.py) writes them.
//
// The bytes are a module's own, but a parser never trusts them: a template that is cut short, runs past its end
// or nests too deeply gives none.
#pragma once

#include "plat/Resources.h"
#include "plat/Text.h"
#include "plat/Types.h"

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

// Menu item flags as menu templates carry them.
#define MF_GRAYED 0x0001
#define MF_DISABLED 0x0002
#define MF_CHECKED 0x0008
#define MF_POPUP 0x0010
#define MF_MENUBARBREAK 0x0020
#define MF_MENUBREAK 0x0040
#define MF_HELP 0x4000
#define MF_SEPARATOR 0x0800

// Accelerator flags.
#define FVIRTKEY 0x01
#define FNOINVERT 0x02
#define FSHIFT 0x04
#define FCONTROL 0x08
#define FALT 0x10

// The fonts a dialog template may ask for.
#define DS_SETFONT 0x40L

// A soft-key button without a picture, and one that opens no popup.
#define I_IMAGENONE (-2)
#define NOMENU 0xFFFF

namespace plat::res {

// A class, menu or text of a template: a number (an atom or a resource id) or a name.
struct NameOrOrdinal {
    std::optional<WORD> ordinal;
    wstring name;

    bool empty() const { return !ordinal && name.empty(); }
    bool operator==(const NameOrOrdinal&) const = default;
};

struct DialogItemTemplate {
    DWORD helpId = 0;
    DWORD exStyle = 0;
    DWORD style = 0;
    short x = 0, y = 0, cx = 0, cy = 0;  // dialog units
    DWORD id = 0;
    NameOrOrdinal windowClass;  // atoms 0x80-0x85: button, edit, static, list box, scroll bar, combo box
    NameOrOrdinal text;         // a number for an icon's resource id
    std::vector<std::uint8_t> creationData;
};

struct DialogTemplate {
    DWORD helpId = 0;
    DWORD exStyle = 0;
    DWORD style = 0;
    short x = 0, y = 0, cx = 0, cy = 0;  // dialog units
    NameOrOrdinal menu;
    NameOrOrdinal windowClass;
    wstring title;
    // With DS_SETFONT in style:
    WORD pointSize = 0;
    WORD weight = 0;
    BYTE italic = 0;
    BYTE charset = 0;
    wstring typeface;
    std::vector<DialogItemTemplate> items;
};

struct MenuItemTemplate {
    WORD flags = 0;  // MF_*; MF_POPUP for a popup with children
    WORD id = 0;     // 0 for popups and separators
    wstring text;    // empty for a separator
    std::vector<MenuItemTemplate> children;

    bool isSeparator() const { return !(flags & MF_POPUP) && id == 0 && text.empty(); }
};

struct AcceleratorEntry {
    BYTE flags = 0;  // FVIRTKEY, FSHIFT, FCONTROL, FALT, FNOINVERT
    WORD key = 0;    // a virtual key with FVIRTKEY, else a character
    WORD command = 0;
    bool operator==(const AcceleratorEntry&) const = default;
};

// One soft key of the shell's menu bar.
struct MenuBarButton {
    int image = I_IMAGENONE;
    WORD command = 0;
    BYTE state = 0;  // TBSTATE_*
    BYTE style = 0;  // TBSTYLE_*
    WORD stringId = 0;
    WORD popupIndex = NOMENU;  // which popup of the bar's menu the key opens
    bool operator==(const MenuBarButton&) const = default;
};

struct MenuBarResource {
    WORD menuId = 0;  // the menu whose popups the keys open
    std::vector<MenuBarButton> buttons;
};

// An icon's or cursor's group: the sizes it comes in, each a picture resource of its own (RT_ICON or RT_CURSOR
// under id). An icon picture is a PNG file; a cursor picture is its hot spot (two 16-bit numbers) and a PNG file.
struct IconGroupEntry {
    int width = 0;  // 1-256
    int height = 0;
    WORD id = 0;
    bool operator==(const IconGroupEntry&) const = default;
};
struct IconGroup {
    bool cursor = false;
    std::vector<IconGroupEntry> entries;
};

std::optional<DialogTemplate> parseDialogTemplate(std::span<const std::uint8_t> bytes);
// The top-level items of the menu (a menu bar's popups, or one popup's items).
std::optional<std::vector<MenuItemTemplate>> parseMenuTemplate(std::span<const std::uint8_t> bytes);
std::optional<std::vector<AcceleratorEntry>> parseAcceleratorTable(std::span<const std::uint8_t> bytes);
// A SHMENUBAR resource (type RT_RCDATA, usually under the id of its menu).
std::optional<MenuBarResource> parseMenuBarResource(std::span<const std::uint8_t> bytes);
std::optional<IconGroup> parseIconGroup(std::span<const std::uint8_t> bytes);

// The bytes of a module's resource (null module: the program); empty, with the last error of FindResource, when
// it has none.
std::span<const std::uint8_t> resourceBytes(HMODULE module, LPCWSTR name, LPCWSTR type);

}  // namespace plat::res
