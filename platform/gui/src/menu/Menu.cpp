// HMENU objects: menus and popups built item by item or loaded from a menu resource.
#include "MenuModel.h"

#include "../gfx/HandleTable.h"
#include "plat/Errors.h"
#include "plat/LastError.h"

#include <algorithm>

namespace plat::menu {
namespace {

// Keeps menus in a locked handle table and lets callers build, search, change and destroy them by
// handle. An item refers to its popup by handle too, so a menu tree is a set of separate table
// entries, and destroying a menu destroys the popups it still holds. Most item calls work in two
// steps: findItem turns a command or position into a menu and index, then a second visit under the
// lock does the work. Because the lock is let go between the steps, the index is checked again
// before use.
constexpr UINT kStateFlags = MF_CHECKED | MF_GRAYED | MF_DISABLED | MFT_RADIOCHECK;
// Serves two ways: passed to insertAt it means append, and returned from the public calls it means
// there was no such item.
constexpr UINT kNoItem = 0xFFFFFFFF;

struct Menu {
    std::vector<Item> items;
};

gfx::HandleTable<Menu>& menus() {
    // Allocated once and never deleted, so handles can still be used by code that runs while the
    // program's statics are being destroyed.
    static auto* table = new gfx::HandleTable<Menu>(0x4D);
    return *table;
}

// Runs f(menu) under the table's lock; FALSE with ERROR_INVALID_MENU_HANDLE for a handle that is no menu.
template <class F>
bool withMenu(HMENU handle, F&& f) {
    if (menus().with(handle, std::forward<F>(f))) return true;
    SetLastError(ERROR_INVALID_MENU_HANDLE);
    return false;
}

// The item that position names, by command (searching popups depth first) or by position. The caller holds the
// table's lock, so popups are looked up through the table's entries it is given.
struct Found {
    // The menu that directly holds the item, which may be a popup below the one searched.
    HMENU menu = nullptr;
    size_t index = 0;
};

// A menu's own commands are all tried before its popups, so an id here wins over the same id
// deeper down, even if the popup comes first. Popup handles are gathered inside the callback and
// searched after it, so each level takes the table afresh. Items that open popups and separators
// never match a command.
std::optional<Found> findByCommand(HMENU handle, UINT id, int depth = 0) {
    std::optional<Found> found;
    std::vector<HMENU> popups;
    menus().with(handle, [&](Menu& m) {
        for (size_t i = 0; i < m.items.size() && !found; ++i) {
            if (m.items[i].popup) popups.push_back(m.items[i].popup);
            else if (!m.items[i].separator() && m.items[i].id == id) found = Found{handle, i};
        }
    });
    constexpr int kMaxDepth = 16;  // popups cannot hold themselves, but a loaded menu is never trusted that far
    for (size_t i = 0; i < popups.size() && !found && depth < kMaxDepth; ++i) found = findByCommand(popups[i], id, depth + 1);
    return found;
}

std::optional<Found> findItem(HMENU handle, UINT position, UINT flags) {
    if (!(flags & MF_BYPOSITION)) {
        // Checked apart from the search so that a bad handle and a missing command set different
        // errors.
        if (!IsMenu(handle)) {
            SetLastError(ERROR_INVALID_MENU_HANDLE);
            return std::nullopt;
        }
        auto found = findByCommand(handle, position);
        if (!found) SetLastError(ERROR_MENU_ITEM_NOT_FOUND);
        return found;
    }
    bool inRange = false;
    if (!withMenu(handle, [&](Menu& m) { inRange = position < m.items.size(); })) return std::nullopt;
    if (!inRange) {
        SetLastError(ERROR_MENU_ITEM_NOT_FOUND);
        return std::nullopt;
    }
    return Found{handle, position};
}

// Runs f(item) on the item that position names; false when there is none.
template <class F>
bool withItem(HMENU handle, UINT position, UINT flags, F&& f) {
    const auto found = findItem(handle, position, flags);
    return found && withMenu(found->menu, [&](Menu& m) {
        // The menu may have become shorter since findItem looked, so an index now past the end is
        // skipped.
        if (found->index < m.items.size()) f(m.items[found->index]);
    });
}

std::optional<Item> makeItem(UINT flags, UINT_PTR item, LPCWSTR text) {
    Item made;
    // Only these bits are stored; MF_BYPOSITION tells how to find an item and is no part of it.
    made.flags = flags & (kStateFlags | MF_SEPARATOR | MF_POPUP);
    if (flags & MF_POPUP) {
        made.popup = reinterpret_cast<HMENU>(item);
        // Refuses a dead popup handle before any menu is changed.
        if (!IsMenu(made.popup)) {
            SetLastError(ERROR_INVALID_MENU_HANDLE);
            return std::nullopt;
        }
    } else if (!(flags & MF_SEPARATOR)) {
        made.id = static_cast<UINT>(item);
    }
    if (!(flags & MF_SEPARATOR) && text) made.text = wstring(view(text));
    return made;
}

BOOL insertAt(HMENU handle, UINT position, UINT flags, UINT_PTR item, LPCWSTR text) {
    // Made first, so that bad arguments leave the menu as it was.
    const auto made = makeItem(flags, item, text);
    if (!made) return FALSE;
    HMENU target = handle;
    size_t index = SIZE_MAX;  // the end
    if (position != kNoItem) {
        if (const auto found = findItem(handle, position, flags)) {
            target = found->menu;
            index = found->index;
        } else if (flags & MF_BYPOSITION) {
            // Clears the error findItem left. A bad menu handle also comes this way, but withMenu
            // below then fails and sets its error again.
            SetLastError(0);  // a position past the end appends, as the device does
        } else {
            return FALSE;
        }
    }
    return withMenu(target, [&](Menu& m) {
        // The clamp turns SIZE_MAX into the end: position 7 in a menu of three items inserts at
        // index 3. It also covers a menu that shrank after the search.
        m.items.insert(m.items.begin() + std::min(index, m.items.size()), *made);
    });
}

// Removes the item; gives the popup it held (if any) so that DeleteMenu can destroy it.
std::optional<HMENU> removeItem(HMENU handle, UINT position, UINT flags) {
    const auto found = findItem(handle, position, flags);
    if (!found) return std::nullopt;
    HMENU popup = nullptr;
    const bool removed = withMenu(found->menu, [&](Menu& m) {
        if (found->index >= m.items.size()) return;
        popup = m.items[found->index].popup;
        m.items.erase(m.items.begin() + found->index);
    });
    if (!removed) return std::nullopt;
    return popup;
}

HMENU fromTemplate(const std::vector<res::MenuItemTemplate>& items) {
    const HMENU menu = CreatePopupMenu();
    for (const auto& t : items) {
        if (t.flags & MF_POPUP) {
            // The child popup is built in full first, because makeItem accepts only a handle that
            // is already in the table.
            AppendMenu(menu, (t.flags & kStateFlags) | MF_POPUP, reinterpret_cast<UINT_PTR>(fromTemplate(t.children)),
                       t.text.c_str());
        } else if (t.isSeparator()) {
            AppendMenu(menu, MF_SEPARATOR, 0, nullptr);
        } else {
            AppendMenu(menu, t.flags & kStateFlags, t.id, t.text.c_str());
        }
    }
    return menu;
}

}  // namespace

// Gives a copy, so the caller can go through the items without the lock. Popup handles in it still
// name the live menus, not copies of them.
std::optional<std::vector<Item>> snapshot(HMENU menu) {
    std::optional<std::vector<Item>> items;
    withMenu(menu, [&](Menu& m) { items = m.items; });
    return items;
}

}  // namespace plat::menu

using namespace plat;
using namespace plat::menu;

// A menu and a popup are the same kind of entry here; either can be attached as a popup.
HMENU CreateMenu() { return menus().add<HMENU>(Menu{}); }
HMENU CreatePopupMenu() { return menus().add<HMENU>(Menu{}); }

BOOL IsMenu(HMENU menu) {
    // Asking about a handle leaves the caller's last error as it was.
    const DWORD saved = GetLastError();
    const bool known = menus().with(menu, [](Menu&) {});
    SetLastError(saved);
    return known;
}

BOOL DestroyMenu(HMENU menu) {
    std::vector<HMENU> popups;
    // The menu is taken out before its popups are destroyed, so the recursion can't come back to
    // it, and their handles are collected because its items are gone by then.
    const bool removed = menus().remove(menu, [&](Menu& m) {
        for (const Item& item : m.items)
            if (item.popup) popups.push_back(item.popup);
        return false;
    });
    if (!removed) {
        SetLastError(ERROR_INVALID_MENU_HANDLE);
        return FALSE;
    }
    for (HMENU popup : popups) DestroyMenu(popup);
    return TRUE;
}

HMENU LoadMenu(HINSTANCE instance, LPCWSTR name) {
    const auto bytes = res::resourceBytes(instance, name, RT_MENU);
    if (bytes.empty()) return nullptr;
    const auto items = res::parseMenuTemplate(bytes);
    if (!items) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    return fromTemplate(*items);
}

BOOL AppendMenu(HMENU menu, UINT flags, UINT_PTR item, LPCWSTR text) {
    return insertAt(menu, kNoItem, flags & ~MF_BYPOSITION, item, text);
}

BOOL InsertMenu(HMENU menu, UINT position, UINT flags, UINT_PTR item, LPCWSTR text) {
    return insertAt(menu, position, flags, item, text);
}

BOOL ModifyMenu(HMENU menu, UINT position, UINT flags, UINT_PTR item, LPCWSTR text) {
    const auto made = makeItem(flags, item, text);
    if (!made) return FALSE;
    HMENU replacedPopup = nullptr;
    // The whole item is replaced, state included: a checked item loses its mark unless flags has
    // MF_CHECKED again.
    const bool modified = withItem(menu, position, flags, [&](Item& existing) {
        // A popup passed in again is kept; only one that is no longer used is destroyed, after the
        // table's lock is released.
        if (existing.popup != made->popup) replacedPopup = existing.popup;
        existing = *made;
    });
    if (replacedPopup) DestroyMenu(replacedPopup);
    return modified;
}

// The popup of a removed item stays alive, and the caller must now destroy it or attach it
// elsewhere.
BOOL RemoveMenu(HMENU menu, UINT position, UINT flags) { return removeItem(menu, position, flags).has_value(); }

BOOL DeleteMenu(HMENU menu, UINT position, UINT flags) {
    const auto popup = removeItem(menu, position, flags);
    if (!popup) return FALSE;
    if (*popup) DestroyMenu(*popup);
    return TRUE;
}

DWORD CheckMenuItem(HMENU menu, UINT position, UINT flags) {
    DWORD previous = kNoItem;
    withItem(menu, position, flags, [&](Item& item) {
        previous = item.flags & MF_CHECKED;
        // Without MF_CHECKED in flags the mark is cleared, so the call sets a state and doesn't
        // toggle it.
        item.flags = (item.flags & ~MF_CHECKED) | (flags & MF_CHECKED);
    });
    return previous;
}

BOOL CheckMenuRadioItem(HMENU menu, UINT first, UINT last, UINT check, UINT flags) {
    // By command the range is of commands, all in the menu (or popup) that holds check.
    const auto found = findItem(menu, check, flags);
    if (!found) return FALSE;
    return withMenu(found->menu, [&](Menu& m) {
        for (size_t i = 0; i < m.items.size(); ++i) {
            Item& item = m.items[i];
            const UINT key = (flags & MF_BYPOSITION) ? static_cast<UINT>(i) : item.id;
            // Both ends of the range count. Popups and separators inside it are passed over and
            // keep their flags.
            if (item.popup || item.separator() || key < first || key > last) continue;
            const bool checked = (flags & MF_BYPOSITION) ? i == found->index : item.id == check;
            // With positions 2 to 4 and check 3, items 2 and 4 lose their marks and 3 gets the
            // radio mark. A check outside the range clears the range and marks nothing.
            item.flags &= ~(MF_CHECKED | MFT_RADIOCHECK);
            if (checked) item.flags |= MF_CHECKED | MFT_RADIOCHECK;
        }
    });
}

UINT EnableMenuItem(HMENU menu, UINT position, UINT flags) {
    UINT previous = kNoItem;
    withItem(menu, position, flags, [&](Item& item) {
        previous = item.flags & (MF_GRAYED | MF_DISABLED);
        // Both bits are replaced together, so flags with neither enables the item.
        item.flags = (item.flags & ~(MF_GRAYED | MF_DISABLED)) | (flags & (MF_GRAYED | MF_DISABLED));
    });
    return previous;
}

// Null can mean a bad handle, a position out of range or an item without a popup; only the bad
// handle sets the last error here.
HMENU GetSubMenu(HMENU menu, int position) {
    HMENU popup = nullptr;
    withMenu(menu, [&](Menu& m) {
        if (position >= 0 && size_t(position) < m.items.size()) popup = m.items[position].popup;
    });
    return popup;
}

int GetMenuItemCount(HMENU menu) {
    int count = -1;
    withMenu(menu, [&](Menu& m) { count = static_cast<int>(m.items.size()); });
    return count;
}

UINT GetMenuItemID(HMENU menu, int position) {
    UINT id = kNoItem;
    withMenu(menu, [&](Menu& m) {
        // An item with a popup has no command, so it gives the same answer as a position out of
        // range.
        if (position >= 0 && size_t(position) < m.items.size() && !m.items[position].popup) id = m.items[position].id;
    });
    return id;
}

int GetMenuString(HMENU menu, UINT position, LPWSTR text, int max, UINT flags) {
    int copied = 0;
    withItem(menu, position, flags, [&](Item& item) {
        if (!text || max <= 0) return;
        // max counts the terminator: with max 5, "Options" is cut to "Opti" and 4 is returned.
        // With max 1 only the terminator is written.
        copied = static_cast<int>(std::min(item.text.size(), size_t(max - 1)));
        std::copy_n(item.text.begin(), copied, text);
        text[copied] = 0;
    });
    return copied;
}
