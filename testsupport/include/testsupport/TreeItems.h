// Reading a tree view of another thread's dialog through its messages, as a user's tool sees it. Header only: its
// users link the platform's controls.
#pragma once

#include "plat/Controls.h"
#include "plat/controls/TreeView.h"
#include "plat/Text.h"

#include <string>

inline HTREEITEM TreeNext(HWND tree, HTREEITEM item, UINT relation) {
    return reinterpret_cast<HTREEITEM>(::SendMessage(tree, TVM_GETNEXTITEM, relation, reinterpret_cast<LPARAM>(item)));
}

inline std::u16string TreeItemText(HWND tree, HTREEITEM item) {
    WCHAR text[512] = {};
    TVITEM info{};
    info.mask = TVIF_TEXT | TVIF_HANDLE;
    info.hItem = item;
    info.pszText = text;
    info.cchTextMax = 512;
    ::SendMessage(tree, TVM_GETITEM, 0, reinterpret_cast<LPARAM>(&info));
    return text;
}

// The first item named name among first, its later siblings and everything below them.
inline HTREEITEM FindTreeItem(HWND tree, HTREEITEM first, const std::u16string& name) {
    for (HTREEITEM item = first; item; item = TreeNext(tree, item, TVGN_NEXT)) {
        if (TreeItemText(tree, item) == name) return item;
        if (HTREEITEM found = FindTreeItem(tree, TreeNext(tree, item, TVGN_CHILD), name)) return found;
    }
    return nullptr;
}

inline HTREEITEM TreeChildNamed(HWND tree, HTREEITEM parent, const std::u16string& name) {
    for (HTREEITEM item = TreeNext(tree, parent, TVGN_CHILD); item; item = TreeNext(tree, item, TVGN_NEXT))
        if (TreeItemText(tree, item) == name) return item;
    return nullptr;
}
