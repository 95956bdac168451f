// The tree view: items in a hierarchy drawn row by row with lines, plus/minus buttons, state pictures (check
// boxes), pictures and labels; one item has the caret. Every change the user makes is offered to the parent
// first (WM_NOTIFY), which may refuse expanding, selecting and label editing.
#include "plat/controls/TreeView.h"
#include "plat/controls/Edit.h"

#include "ControlLook.h"
#include "ControlRegistry.h"
#include "plat/AddressMessages.h"
#include "plat/Input.h"
#include "plat/Paint.h"
#include "plat/Rect.h"
#include "plat/Strings.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <unordered_set>
#include <vector>

namespace plat {
namespace {

using controls::scaled;

// State image numbers for check boxes, kept in the TVIS_STATEIMAGEMASK bits of a node's state. An
// item whose number is 0 has had neither set and is drawn unchecked.
constexpr UINT kCheckUnchecked = 1;
constexpr UINT kCheckChecked = 2;

// One item, owned by its parent's children vector. Its address is the HTREEITEM given to callers,
// so a node must stay where it is in memory; holding it by unique_ptr allows the vector to grow or
// be sorted without moving it.
struct Node {
    Node* parent = nullptr;
    std::vector<std::unique_ptr<Node>> children;
    std::u16string text;
    // Set by LPSTR_TEXTCALLBACK. The text field is then empty and displayText asks the parent
    // whenever the label is needed.
    bool textByCallback = false;
    UINT state = 0;  // TVIS_* bits except TVIS_SELECTED, which follows the caret
    int image = 0;
    int selectedImage = 0;
    int childrenFlag = 0;  // cChildren as set: 0, 1 or I_CHILDRENCALLBACK; real children count too
    LPARAM data = 0;

    HTREEITEM handle() { return reinterpret_cast<HTREEITEM>(this); }
    int depth() const {
        int d = 0;
        // The root is not counted, so a top-level item has depth 0 and its child depth 1.
        for (const Node* p = parent; p && p->parent; p = p->parent) ++d;
        return d;
    }
    bool expanded() const { return state & TVIS_EXPANDED; }
    // Needs a parent, so it must not be called on the root. It searches the siblings one by one.
    int indexInParent() const {
        const auto& siblings = parent->children;
        for (size_t i = 0; i < siblings.size(); ++i)
            if (siblings[i].get() == this) return static_cast<int>(i);
        return -1;
    }
    // The neighbour at a distance of offset places, or null beyond either end.
    Node* sibling(int offset) const {
        const int at = indexInParent() + offset;
        const auto& siblings = parent->children;
        return at >= 0 && at < static_cast<int>(siblings.size()) ? siblings[at].get() : nullptr;
    }
};

// Where the parts of one row lie, left to right.
struct RowLayout {
    RECT row, button, stateIcon, icon, label;
};

// Nodes form the hierarchy, and visibleRows flattens its open part into the rows that painting,
// hit testing, scrolling and the keyboard work with. Most changes send WM_NOTIFY, and the parent
// may alter the tree while answering, so node pointers kept across a notification may need
// checking against live.
struct TreeView {
    TreeView(HWND window, const CREATESTRUCT&) : hwnd(window) {}

    HWND hwnd = nullptr;
    Node root;  // holds the top-level items; itself never shown
    // The nodes inserted and not yet deleted. It lets a handle from outside, or a pointer kept
    // across a notification, be checked without reading the memory it points to.
    std::unordered_set<const Node*> live;
    // The selected item, or null. TVIS_SELECTED is derived from it in stateOf and not stored in
    // the nodes.
    Node* caret = nullptr;
    // An index into visibleRows(), not a node, so it has to be clamped again when rows disappear.
    int top = 0;  // the first row shown
    HFONT font = nullptr;
    HIMAGELIST images = nullptr;
    HIMAGELIST stateImages = nullptr;
    HWND edit = nullptr;
    // The edit's own window procedure, to which labelEditProc passes messages on. It stays set
    // after the edit ends, because messages still arrive while the edit window is being destroyed.
    WNDPROC editProc = nullptr;
    // The item whose label is being edited. It is cleared together with edit at the start of
    // endEdit.
    Node* editing = nullptr;
    // Set by stylus down and used up by stylus up, so NM_CLICK is sent just for a tap that began
    // on the tree.
    bool clickPending = false;

    DWORD style() const { return static_cast<DWORD>(GetWindowLong(hwnd, GWL_STYLE)); }
    Node* find(HTREEITEM item) {
        auto* node = reinterpret_cast<Node*>(item);
        // The pointer is looked up but not followed, so a stale handle gives null. Null and
        // TVI_ROOT are not in the set either; callers that accept them test for them first.
        return live.count(node) ? node : nullptr;
    }

    // --- notifications

    LRESULT notify(NMHDR& header, UINT code) {
        // The header is the first member of the larger notification structures, so its address
        // also serves as theirs.
        header.hwndFrom = hwnd;
        header.idFrom = static_cast<UINT_PTR>(GetDlgCtrlID(hwnd));
        header.code = code;
        const HWND parent = GetParent(hwnd);
        return parent ? SendMessage(parent, WM_NOTIFY, header.idFrom, reinterpret_cast<LPARAM>(&header)) : 0;
    }
    LRESULT notifySimple(UINT code) {
        NMHDR header{};
        return notify(header, code);
    }
    // A null node gives a zeroed item, which stands for "no item" in selection notifications. Text
    // is left out, and callers that need it add it themselves.
    TVITEM describe(Node* node) const {
        TVITEM item{};
        if (!node) return item;
        item.mask = TVIF_HANDLE | TVIF_STATE | TVIF_PARAM | TVIF_IMAGE | TVIF_SELECTEDIMAGE;
        item.hItem = node->handle();
        item.state = stateOf(node);
        item.stateMask = 0xFFFF;
        item.lParam = node->data;
        item.iImage = node->image;
        item.iSelectedImage = node->selectedImage;
        return item;
    }
    // Returns the parent's answer. After TVN_ITEMEXPANDING and TVN_SELCHANGING, nonzero means
    // refusal.
    LRESULT notifyTree(UINT code, UINT action, Node* oldNode, Node* newNode) {
        NMTREEVIEW nm{};
        nm.action = action;
        nm.itemOld = describe(oldNode);
        nm.itemNew = describe(newNode);
        return notify(nm.hdr, code);
    }
    UINT stateOf(const Node* node) const { return node->state | (node == caret ? TVIS_SELECTED : 0); }

    std::u16string displayText(Node* node) {
        if (!node->textByCallback) return node->text;
        // Zeroed, so a parent that fills in nothing yields an empty label.
        char16_t buffer[260] = {};
        NMTVDISPINFO info{};
        info.item = describe(node);
        info.item.mask = TVIF_TEXT;
        info.item.pszText = buffer;
        info.item.cchTextMax = 260;
        notify(info.hdr, TVN_GETDISPINFO);
        // The parent may write into the buffer or point pszText at its own text, so the pointer is
        // read again after the call. The text is copied before the buffer goes out of scope.
        return info.item.pszText ? std::u16string(info.item.pszText) : std::u16string();
    }
    bool hasChildren(Node* node) {
        // Real children settle it. Without them the stored flag answers, and the parent is asked
        // only if that flag is I_CHILDRENCALLBACK.
        if (!node->children.empty()) return true;
        if (node->childrenFlag != I_CHILDRENCALLBACK) return node->childrenFlag > 0;
        NMTVDISPINFO info{};
        info.item = describe(node);
        info.item.mask = TVIF_CHILDREN;
        notify(info.hdr, TVN_GETDISPINFO);
        return info.item.cChildren > 0;
    }

    // --- rows

    std::vector<Node*> visibleRows() const {
        // Built afresh on each call, depth first, entering just the expanded items. An item's
        // position in the result is its row number. The list holds plain pointers and is out of
        // date once items are inserted, deleted, expanded or collapsed.
        std::vector<Node*> rows;
        // A lambda cannot name itself, so it receives itself as a parameter in order to recurse.
        auto addChildren = [&](const Node* node, auto& self) -> void {
            for (auto& child : node->children) {
                rows.push_back(child.get());
                if (child->expanded()) self(child.get(), self);
            }
        };
        addChildren(&root, addChildren);
        return rows;
    }
    // -1 when the item lies under a collapsed ancestor.
    int rowOf(Node* node) const {
        const auto rows = visibleRows();
        const auto at = std::find(rows.begin(), rows.end(), node);
        return at == rows.end() ? -1 : static_cast<int>(at - rows.begin());
    }
    int rowHeight() const {
        int height = controls::fontHeight(font) + scaled(3);
        int cx = 0, cy = 0;
        // Pictures taller than the text make every row higher, with one pixel to spare.
        if (images && ImageList_GetIconSize(images, &cx, &cy)) height = std::max(height, cy + 1);
        if (stateImages && ImageList_GetIconSize(stateImages, &cx, &cy)) height = std::max(height, cy + 1);
        return height;
    }
    int indent() const { return scaled(16); }
    int pageSize() const {
        RECT rc{};
        GetClientRect(hwnd, &rc);
        return std::max(1, static_cast<int>(rc.bottom) / rowHeight());
    }
    int maxTop() const { return std::max(0, static_cast<int>(visibleRows().size()) - pageSize()); }
    void setTop(int row) {
        const int clamped = std::clamp(row, 0, maxTop());
        if (clamped == top) return;
        top = clamped;
        // The label edit is a separate window and has to be moved along with the rows.
        placeEdit();
        redraw();
    }
    void redraw() { InvalidateRect(hwnd, nullptr, TRUE); }

    bool hasCheckBoxes() const { return (style() & TVS_CHECKBOXES) != 0; }
    SIZE stateIconSize() const {
        int cx = 0, cy = 0;
        // A state image list decides the size. Without one, TVS_CHECKBOXES reserves room for the
        // boxes that paintRow draws itself.
        if (stateImages && ImageList_GetIconSize(stateImages, &cx, &cy)) return SIZE{cx, cy};
        if (hasCheckBoxes()) return SIZE{scaled(13), scaled(13)};
        return SIZE{0, 0};
    }
    SIZE iconSize() const {
        int cx = 0, cy = 0;
        if (images && ImageList_GetIconSize(images, &cx, &cy)) return SIZE{cx, cy};
        return SIZE{0, 0};
    }

    // Works out where the parts of a row lie, for painting, hit testing, TVM_GETITEMRECT and the
    // label edit alike. It may send TVN_GETDISPINFO, because the label's width depends on its
    // text.
    RowLayout layout(Node* node, int row) {
        RowLayout out{};
        GetClientRect(hwnd, &out.row);
        out.row.top = (row - top) * rowHeight();
        out.row.bottom = out.row.top + rowHeight();
        // Top-level items are indented by one column only when there are lines or buttons to put
        // into it.
        const bool rootColumn = (style() & TVS_LINESATROOT) && (style() & (TVS_HASLINES | TVS_HASBUTTONS));
        // The left edge of the item's contents; its button and lines lie in the column before it.
        // With an indent of 16, an item at depth 1 with a root column starts at 32.
        const int x = indent() * (node->depth() + (rootColumn ? 1 : 0));
        const int box = scaled(9);
        const int middle = (out.row.top + out.row.bottom) / 2;
        // The button is centred in the column to the left of x. For x = 32, an indent of 16 and a
        // box of 9 it spans 20 to 29. The right and bottom edges are the left and top ones plus
        // box, which keeps an odd size exact.
        out.button = RECT{x - indent() / 2 - box / 2, middle - box / 2, x - indent() / 2 - box / 2 + box,
                          middle - box / 2 + box};
        int left = x + scaled(2);
        const SIZE stateSize = stateIconSize();
        // With a state image list alone, just the items that have a state number get the room;
        // with check boxes every item does.
        const bool showsState = stateSize.cx > 0 && ((node->state & TVIS_STATEIMAGEMASK) || hasCheckBoxes());
        // Without a state picture the rectangle has no width, so hitTest cannot hit it and
        // paintRow skips it.
        out.stateIcon = RECT{left, middle - stateSize.cy / 2, left + (showsState ? stateSize.cx : 0),
                             middle - stateSize.cy / 2 + stateSize.cy};
        if (showsState) left += stateSize.cx + scaled(2);
        const SIZE imageSize = iconSize();
        out.icon = RECT{left, middle - imageSize.cy / 2, left + imageSize.cx, middle - imageSize.cy / 2 + imageSize.cy};
        if (imageSize.cx) left += imageSize.cx + scaled(2);
        // The extra width leaves a margin around the text, which paintRow starts scaled(2) in from
        // the left.
        out.label = RECT{left, out.row.top, left + textWidth(displayText(node)) + scaled(4), out.row.bottom};
        return out;
    }
    int textWidth(const std::u16string& text) const {
        const HDC dc = GetDC(hwnd);
        const HGDIOBJ old = SelectObject(dc, controls::fontOrSystem(font));
        SIZE size{};
        GetTextExtentPoint32(dc, text.c_str(), static_cast<int>(text.size()), &size);
        SelectObject(dc, old);
        ReleaseDC(hwnd, dc);
        return size.cx;
    }

    TVHITTESTINFO hitTest(POINT pt) {
        TVHITTESTINFO info{pt, 0, nullptr};
        RECT client{};
        GetClientRect(hwnd, &client);
        // The comma sets the flag and then returns info, whose item is still null.
        if (pt.y < 0) return info.flags = TVHT_ABOVE, info;
        if (pt.y >= client.bottom) return info.flags = TVHT_BELOW, info;
        const auto rows = visibleRows();
        const int row = top + pt.y / rowHeight();
        // Below the last row but inside the window.
        if (row >= static_cast<int>(rows.size())) return info.flags = TVHT_NOWHERE, info;
        Node* node = rows[row];
        const RowLayout parts = layout(node, row);
        info.hItem = node->handle();
        // The button is tested first and is widened a little on both sides, because it is small
        // for a stylus.
        if ((style() & TVS_HASBUTTONS) && hasChildren(node) && pt.x >= parts.button.left - scaled(2) &&
            pt.x < parts.button.right + scaled(2))
            info.flags = TVHT_ONITEMBUTTON;
        else if (PtInRect(&parts.stateIcon, pt))
            info.flags = TVHT_ONITEMSTATEICON;
        else if (PtInRect(&parts.icon, pt))
            info.flags = TVHT_ONITEMICON;
        else if (PtInRect(&parts.label, pt))
            info.flags = TVHT_ONITEMLABEL;
        else
            info.flags = pt.x < parts.stateIcon.left ? TVHT_ONITEMINDENT : TVHT_ONITEMRIGHT;
        return info;
    }

    // --- changes

    Node* insert(const TVINSERTSTRUCT& ins) {
        // A null parent or TVI_ROOT means top level. A parent handle that is not live makes the
        // insertion fail.
        Node* parent = (!ins.hParent || ins.hParent == TVI_ROOT) ? &root : find(ins.hParent);
        if (!parent) return nullptr;
        auto node = std::make_unique<Node>();
        node->parent = parent;
        // The text must be in place before TVI_SORT looks for the position.
        applyItem(*node, ins.item);
        auto& siblings = parent->children;
        size_t at = siblings.size();
        if (ins.hInsertAfter == TVI_FIRST) {
            at = 0;
        } else if (ins.hInsertAfter == TVI_SORT) {
            const std::u16string text = node->text;
            // Places the item after siblings with equal text. The search needs the siblings
            // already in this order, and it compares stored text, which is empty for an item whose
            // text comes by callback.
            at = static_cast<size_t>(std::upper_bound(siblings.begin(), siblings.end(), text,
                                                      [](const std::u16string& t, const std::unique_ptr<Node>& n) {
                                                          return lstrcmpi(t.c_str(), n->text.c_str()) < 0;
                                                      }) -
                                     siblings.begin());
        } else if (ins.hInsertAfter && ins.hInsertAfter != TVI_LAST) {
            Node* after = find(ins.hInsertAfter);
            // After the second of three siblings gives position 2. If the named item is unknown or
            // has another parent, the new one goes to the end.
            if (after && after->parent == parent) at = static_cast<size_t>(after->indexInParent() + 1);
        }
        // Taken before the move below, which leaves node empty.
        Node* added = node.get();
        live.insert(added);
        siblings.insert(siblings.begin() + static_cast<long>(at), std::move(node));
        redraw();
        return added;
    }

    // Used for both insertion and TVM_SETITEM. Only the fields named in the mask change, so the
    // rest keep their defaults or earlier values.
    void applyItem(Node& node, const TVITEM& item) {
        if (item.mask & TVIF_TEXT) {
            // LPSTR_TEXTCALLBACK is a marker and not a string, so it is recognised by comparison
            // and not read as text.
            node.textByCallback = item.pszText == LPSTR_TEXTCALLBACK;
            node.text = (!item.pszText || node.textByCallback) ? std::u16string() : std::u16string(item.pszText);
        }
        if (item.mask & TVIF_IMAGE) node.image = item.iImage;
        if (item.mask & TVIF_SELECTEDIMAGE) node.selectedImage = item.iSelectedImage;
        if (item.mask & TVIF_PARAM) node.data = item.lParam;
        if (item.mask & TVIF_CHILDREN) node.childrenFlag = item.cChildren;
        if (item.mask & TVIF_STATE) {
            // The selected bit cannot be set this way, because the caret alone decides it.
            const UINT mask = item.stateMask & ~static_cast<UINT>(TVIS_SELECTED);
            // Only bits in the mask change: state 0x1020 with mask 0xF000 and new state 0x2000
            // becomes 0x2020.
            node.state = (node.state & ~mask) | (item.state & mask);
        }
    }

    bool getItem(TVITEM& item) {
        Node* node = find(item.hItem);
        if (!node) return false;
        if (item.mask & TVIF_TEXT) {
            if (item.pszText && item.cchTextMax > 0) {
                const std::u16string text = displayText(node);
                // cchTextMax includes the terminator, so at most one character less is copied and
                // the result is always terminated.
                const size_t copied = std::min(text.size(), static_cast<size_t>(item.cchTextMax - 1));
                std::copy_n(text.c_str(), copied, item.pszText);
                item.pszText[copied] = u'\0';
            }
        }
        if (item.mask & TVIF_IMAGE) item.iImage = node->image;
        if (item.mask & TVIF_SELECTEDIMAGE) item.iSelectedImage = node->selectedImage;
        if (item.mask & TVIF_PARAM) item.lParam = node->data;
        // A state mask of 0 is taken to ask for all 16 state bits.
        if (item.mask & TVIF_STATE) item.state = stateOf(node) & (item.stateMask ? item.stateMask : 0xFFFFu);
        if (item.mask & TVIF_CHILDREN)
            item.cChildren = node->children.empty() ? node->childrenFlag : 1;
        return true;
    }

    // Announces the end of a branch and drops the references to it, children before their parent.
    // It frees nothing; erase does that afterwards, so the node can still be described in the
    // notification.
    void forget(Node* node) {
        for (auto& child : node->children) forget(child.get());
        notifyTree(TVN_DELETEITEM, 0, node, nullptr);
        live.erase(node);
        if (caret == node) caret = nullptr;
        // Cancels the edit. The node has left live by now, so endEdit will not store text in it.
        if (editing == node) endEdit(true);
    }
    bool erase(HTREEITEM item) {
        // A null item or TVI_ROOT empties the whole tree.
        if (!item || item == TVI_ROOT) {
            for (auto& child : root.children) forget(child.get());
            root.children.clear();
        } else {
            Node* node = find(item);
            if (!node) return false;
            forget(node);
            auto& siblings = node->parent->children;
            siblings.erase(siblings.begin() + node->indexInParent());
        }
        // The removed rows may have left top beyond the last full page.
        top = std::clamp(top, 0, maxTop());
        redraw();
        return true;
    }

    // Expanding asks the parent first; a refusal leaves the item as it was.
    bool expand(Node* node, UINT action) {
        if (!node) return false;
        // TVE_TOGGLE is TVE_COLLAPSE and TVE_EXPAND combined, so the mask keeps the action and
        // drops extra flags.
        action &= TVE_TOGGLE;
        if (action == TVE_TOGGLE) action = node->expanded() ? TVE_COLLAPSE : TVE_EXPAND;
        // An item already in the wanted state counts as success and sends no notification.
        if (action == TVE_EXPAND && node->expanded()) return true;
        if (action == TVE_COLLAPSE && !node->expanded()) return true;
        if (action == TVE_EXPAND && !hasChildren(node)) return false;
        if (notifyTree(TVN_ITEMEXPANDING, action, nullptr, node)) return false;
        // The parent may have deleted the item while answering the notification.
        if (!live.count(node)) return false;
        if (action == TVE_EXPAND) {
            // TVIS_EXPANDEDONCE stays set when the item is collapsed again.
            node->state |= TVIS_EXPANDED | TVIS_EXPANDEDONCE;
            if (style() & TVS_SINGLEEXPAND) collapseSiblingsOf(node);
        } else {
            node->state &= ~static_cast<UINT>(TVIS_EXPANDED);
            // A caret inside the closing branch would be hidden, so the closing item is selected
            // instead. The parent is asked about this like any other selection.
            if (caret && isInside(caret, node)) select(node, TVC_UNKNOWN);
        }
        notifyTree(TVN_ITEMEXPANDED, action, nullptr, node);
        top = std::clamp(top, 0, maxTop());
        redraw();
        return true;
    }
    void collapseSiblingsOf(Node* node) {
        for (auto& sibling : node->parent->children)
            if (sibling.get() != node && sibling->expanded()) expand(sibling.get(), TVE_COLLAPSE);
    }
    static bool isInside(const Node* node, const Node* ancestor) {
        // Starts at the parent, so an item is not inside itself. Collapsing the caret's own item
        // therefore leaves the caret alone.
        for (const Node* p = node->parent; p; p = p->parent)
            if (p == ancestor) return true;
        return false;
    }

    // Selecting asks the parent first; the new caret's ancestors open and it scrolls into view.
    bool select(Node* node, UINT cause) {
        // Selecting the caret again sends nothing but still brings it into view, which helps after
        // scrolling away from it.
        if (node == caret) {
            if (node) ensureVisible(node);
            return true;
        }
        if (notifyTree(TVN_SELCHANGING, cause, caret, node)) return false;
        Node* old = caret;
        // Set before ensureVisible on purpose. Opening ancestors under TVS_SINGLEEXPAND closes
        // their siblings, and closing a branch that holds the caret selects that branch's item;
        // with the old caret still in place this would start a second selection.
        caret = node;
        if (node) ensureVisible(node);
        notifyTree(TVN_SELCHANGED, cause, old, node);
        redraw();
        return true;
    }
    void ensureVisible(Node* node) {
        // Opens closed ancestors from the nearest one outwards. The parent may refuse one of them;
        // the item then has no row, and nothing is scrolled below.
        for (Node* p = node->parent; p && p != &root; p = p->parent)
            if (!p->expanded()) expand(p, TVE_EXPAND);
        const int row = rowOf(node);
        if (row < 0) return;
        if (row < top)
            setTop(row);
        else if (row >= top + pageSize())
            setTop(row - pageSize() + 1);
    }

    void sortChildren(Node* parent, bool recurse, PFNTVCOMPARE compare, LPARAM sortParam) {
        auto& children = parent->children;
        // The stable sort keeps items that compare equal in their present order. Only the owning
        // pointers move, so handles, the caret and live stay valid.
        std::stable_sort(children.begin(), children.end(), [&](const auto& a, const auto& b) {
            // The callback receives the two items' lParam values, not their handles, and a
            // negative result puts the first one earlier.
            if (compare) return compare(a->data, b->data, sortParam) < 0;
            return lstrcmpi(a->text.c_str(), b->text.c_str()) < 0;
        });
        if (recurse)
            for (auto& child : children) sortChildren(child.get(), true, compare, sortParam);
        redraw();
    }

    Node* nextItem(UINT relation, Node* node) {
        const auto rows = visibleRows();
        const auto rowAt = [&](int row) -> Node* {
            return row >= 0 && row < static_cast<int>(rows.size()) ? rows[row] : nullptr;
        };
        switch (relation) {
            // These four relations need no item, so they are answered before the check for a null
            // node.
            case TVGN_ROOT: return root.children.empty() ? nullptr : root.children.front().get();
            case TVGN_CARET: return caret;
            case TVGN_FIRSTVISIBLE: return rowAt(top);
            // The last row of the whole opened tree, which may lie below the window, whereas
            // TVGN_FIRSTVISIBLE is the top row of the window.
            case TVGN_LASTVISIBLE: return rows.empty() ? nullptr : rows.back();
        }
        if (!node) return nullptr;
        switch (relation) {
            case TVGN_NEXT: return node->sibling(1);
            case TVGN_PREVIOUS: return node->sibling(-1);
            // A top-level item reports no parent, so the hidden root is not handed out.
            case TVGN_PARENT: return node->parent == &root ? nullptr : node->parent;
            case TVGN_CHILD: return node->children.empty() ? nullptr : node->children.front().get();
            // Visible here means that no ancestor is collapsed. The neighbour may be scrolled out
            // of the window, and an item without a row gets null.
            case TVGN_NEXTVISIBLE: return rowOf(node) < 0 ? nullptr : rowAt(rowOf(node) + 1);
            case TVGN_PREVIOUSVISIBLE: return rowOf(node) < 0 ? nullptr : rowAt(rowOf(node) - 1);
        }
        return nullptr;
    }

    void toggleCheck(Node* node) {
        // The state image number sits in bits 12 to 15: 0x2000 gives 2, which is checked.
        const UINT index = (node->state & TVIS_STATEIMAGEMASK) >> 12;
        // A number other than checked, 0 included, becomes checked.
        const UINT next = index == kCheckChecked ? kCheckUnchecked : kCheckChecked;
        node->state = (node->state & ~static_cast<UINT>(TVIS_STATEIMAGEMASK)) | INDEXTOSTATEIMAGEMASK(next);
        redraw();
    }

    // --- input

    void keyDown(UINT vk) {
        NMTVKEYDOWN nm{};
        nm.wVKey = static_cast<WORD>(vk);
        notify(nm.hdr, TVN_KEYDOWN);
        // Fetched after TVN_KEYDOWN, because the parent may have changed the tree while handling
        // it.
        const auto rows = visibleRows();
        if (rows.empty()) return;
        // Without a caret the row is -1, so VK_DOWN arrives at row 0.
        const int row = caret ? rowOf(caret) : -1;
        const auto toRow = [&](int target) {
            // At either end the target is the caret itself, and select then just keeps it in view.
            target = std::clamp(target, 0, static_cast<int>(rows.size()) - 1);
            select(rows[target], TVC_BYKEYBOARD);
        };
        switch (vk) {
            case VK_UP: toRow(row < 0 ? 0 : row - 1); break;
            case VK_DOWN: toRow(row + 1); break;
            case VK_HOME: toRow(0); break;
            case VK_END: toRow(static_cast<int>(rows.size()) - 1); break;
            // One row less than a page, so one row of the old page stays in view as a guide.
            case VK_PRIOR: toRow(row - (pageSize() - 1)); break;
            case VK_NEXT: toRow(std::max(row, 0) + pageSize() - 1); break;
            case VK_LEFT:
                if (!caret) break;
                // An open item closes first; a closed one passes the caret to its parent, unless
                // it is at top level.
                if (caret->expanded())
                    expand(caret, TVE_COLLAPSE);
                else if (caret->parent != &root)
                    select(caret->parent, TVC_BYKEYBOARD);
                break;
            case VK_RIGHT:
                if (!caret) break;
                // The first press opens the item, and the next one moves to its first child.
                if (!caret->expanded())
                    expand(caret, TVE_EXPAND);
                else if (!caret->children.empty())
                    select(caret->children.front().get(), TVC_BYKEYBOARD);
                break;
            case VK_ADD: expand(caret, TVE_EXPAND); break;
            case VK_SUBTRACT: expand(caret, TVE_COLLAPSE); break;
            case VK_SPACE:
                if (caret && hasCheckBoxes()) toggleCheck(caret);
                break;
            case VK_F2:
                if (caret && (style() & TVS_EDITLABELS)) beginEdit(caret);
                break;
        }
    }

    void stylusDown(POINT pt) {
        // Must be read before SetFocus below, since a tap that merely brings the focus to the tree
        // must not start a label edit.
        const bool hadFocus = GetFocus() == hwnd;
        // While a label is being edited the focus stays with the edit, whose WM_KILLFOCUS would
        // otherwise store the text and end it.
        if (!editing) SetFocus(hwnd);
        const TVHITTESTINFO hit = hitTest(pt);
        Node* node = find(hit.hItem);
        // Set even when no item was hit, so a tap on empty space also sends NM_CLICK.
        clickPending = true;
        if (!node) return;
        if (hit.flags & TVHT_ONITEMBUTTON) {
            // A tap on the button opens or closes the item without selecting it.
            expand(node, TVE_TOGGLE);
        } else if ((hit.flags & TVHT_ONITEMSTATEICON) && hasCheckBoxes()) {
            toggleCheck(node);
        } else if (hit.flags & (TVHT_ONITEMICON | TVHT_ONITEMLABEL)) {
            // Editing starts with a tap on the label of the item that already had the caret, while
            // the tree already had the focus. Other taps on the icon or label select.
            const bool editsLabel =
                (hit.flags & TVHT_ONITEMLABEL) && node == caret && hadFocus && (style() & TVS_EDITLABELS);
            if (editsLabel)
                beginEdit(node);
            else
                tapSelect(node);
        }
    }

    // With TVS_SINGLEEXPAND the tapped item opens and the branch of the one selected before closes.
    void tapSelect(Node* node) {
        Node* old = caret;
        if (!select(node, TVC_BYMOUSE) || !(style() & TVS_SINGLEEXPAND)) return;
        // The notifications sent by select may have led to the old item's deletion, hence the live
        // check. An old item that contains the tapped one stays open, because closing it would
        // hide the new selection.
        if (old && old != node && live.count(old) && !isInside(node, old)) expand(old, TVE_COLLAPSE);
        expand(node, TVE_EXPAND);
    }

    void doubleTap(POINT pt) {
        // A nonzero answer means the parent has dealt with the double tap, and the item is not
        // toggled.
        if (notifySimple(NM_DBLCLK)) return;
        const TVHITTESTINFO hit = hitTest(pt);
        if (Node* node = find(hit.hItem); node && (hit.flags & (TVHT_ONITEMICON | TVHT_ONITEMLABEL)))
            expand(node, TVE_TOGGLE);
    }

    // --- label editing

    HWND beginEdit(Node* node);
    void endEdit(bool cancel);
    // The label edit over its item's label, inside the client area, however the tree scrolls or is resized.
    void placeEdit();
    void keepEditInView();

    // --- painting

    void paint();
    void paintRow(HDC dc, Node* node, int row, bool focused);
    void paintLines(HDC dc, Node* node, const RowLayout& parts);
};

// Replaces the label edit's window procedure, so the tree learns when editing ends. Messages it
// does not act on go to the edit's own procedure.
LRESULT CALLBACK labelEditProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    TreeView* tree = controls::stateOf<TreeView>(GetParent(hwnd));
    if (!tree) return DefWindowProc(hwnd, message, wParam, lParam);
    const WNDPROC original = tree->editProc;
    if (message == WM_KEYDOWN && (wParam == VK_RETURN || wParam == VK_ESCAPE)) {
        // Return keeps the text and Escape cancels. The key is not passed on, because the edit
        // window is destroyed by this call.
        tree->endEdit(wParam == VK_ESCAPE);
        return 0;
    }
    // Keeps a dialog from taking Return and Escape for its own buttons.
    if (message == WM_GETDLGCODE) return CallWindowProc(original, hwnd, message, wParam, lParam) | controls::kDlgCodeWantAllKeys;
    if (message == WM_KILLFOCUS) {
        // The edit must handle the message while its window still exists, since endEdit destroys
        // it. If endEdit is already running, the second call finds editing null and returns at
        // once.
        const LRESULT result = CallWindowProc(original, hwnd, message, wParam, lParam);
        tree->endEdit(false);
        return result;
    }
    return CallWindowProc(original, hwnd, message, wParam, lParam);
}

HWND TreeView::beginEdit(Node* node) {
    WNDCLASS editClass{};
    // Label editing depends on the Edit class being registered; without it the request fails
    // before anything changes.
    if (!node || !GetClassInfo(nullptr, u"Edit", &editClass)) return nullptr;
    // An edit already open is finished as if accepted, not cancelled.
    if (editing) endEdit(false);
    select(node, TVC_UNKNOWN);
    NMTVDISPINFO info{};
    info.item = describe(node);
    const std::u16string text = displayText(node);
    // The parent receives a writable pointer, so it gets a copy. The edit below is filled from the
    // untouched text.
    std::u16string buffer = text;
    info.item.mask |= TVIF_TEXT;
    info.item.pszText = buffer.data();
    info.item.cchTextMax = static_cast<int>(buffer.size()) + 1;
    if (notify(info.hdr, TVN_BEGINLABELEDIT)) return nullptr;
    // The item needs a row inside the window before the edit can be placed over its label.
    ensureVisible(node);
    // Created without a size; placeEdit gives it its position once editing is set.
    edit = CreateWindowEx(0, u"Edit", text.c_str(), WS_CHILD | WS_VISIBLE | WS_BORDER | ES_AUTOHSCROLL, 0, 0, 0, 0,
                          hwnd, nullptr, nullptr, nullptr);
    if (!edit) return nullptr;
    // placeEdit does nothing while this is null, so it has to be set first.
    editing = node;
    placeEdit();
    SendMessage(edit, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
    // Saved before the procedure is replaced, because labelEditProc forwards through it from its
    // first message on.
    editProc = reinterpret_cast<WNDPROC>(GetWindowLong(edit, GWL_WNDPROC));
    SetWindowLong(edit, GWL_WNDPROC, reinterpret_cast<LONG_PTR>(labelEditProc));
    SendMessage(edit, EM_SETSEL, 0, -1);
    SetFocus(edit);
    return edit;
}

void TreeView::placeEdit() {
    if (!edit || !editing) return;
    RECT client{};
    GetClientRect(hwnd, &client);
    const RECT label = layout(editing, rowOf(editing)).label;
    // A deep item on a narrow tree still gets room to type: the edit then starts left of its label.
    const int width = std::min<int>(client.right, std::max<int>(client.right - label.left, scaled(40)));
    // The edit reaches to the right edge of the client area. At a scale of 1 and a client width of
    // 200, a label at 60 gives 140 wide at 60, and one at 180 gives the minimum of 40 at 160.
    MoveWindow(edit, client.right - width, label.top, width, label.bottom - label.top, TRUE);
}

void TreeView::keepEditInView() {
    if (!edit || !editing) return;
    ensureVisible(editing);
    // Called even after ensureVisible, which moves the edit only if it scrolled; a new client
    // width changes the edit's width as well.
    placeEdit();
}

// The parent sees the new text (null when cancelled) and keeps it by answering TRUE.
void TreeView::endEdit(bool cancel) {
    if (!editing || !edit) return;
    Node* node = editing;
    const HWND box = edit;
    // Cleared before the notification, SetFocus and DestroyWindow, since each may lead back here,
    // for example through the edit's WM_KILLFOCUS. The locals carry the item and window from here
    // on.
    editing = nullptr;
    edit = nullptr;
    // One more for the terminator that GetWindowText writes. The string is then cut to the number
    // of characters copied.
    std::u16string text(static_cast<size_t>(GetWindowTextLength(box)) + 1, u'\0');
    text.resize(static_cast<size_t>(GetWindowText(box, text.data(), static_cast<int>(text.size()))));
    NMTVDISPINFO info{};
    info.item = describe(node);
    info.item.mask |= TVIF_TEXT;
    info.item.pszText = cancel ? nullptr : text.data();
    info.item.cchTextMax = static_cast<int>(text.size()) + 1;
    const bool accepted = notify(info.hdr, TVN_ENDLABELEDIT) != 0;
    // The parent may have deleted the item while answering, so it is looked up before its text is
    // written.
    if (accepted && !cancel && live.count(node)) node->text = text;
    // Read before the window is destroyed. The tree takes the focus only if the edit still had it,
    // so a user who moved to another control is not pulled back.
    const bool hadFocus = GetFocus() == box;
    DestroyWindow(box);
    if (hadFocus) SetFocus(hwnd);
    redraw();
}

// Draws the part of the connecting lines that falls in this one row; rows painted below each other
// join up into whole lines.
void TreeView::paintLines(HDC dc, Node* node, const RowLayout& parts) {
    const HBRUSH line = GetSysColorBrush(COLOR_GRAYTEXT);
    // layout also asks for lines or buttons before it adds the root column. paintRow calls this
    // only with TVS_HASLINES set, so the two agree.
    const bool rootColumn = (style() & TVS_LINESATROOT) != 0;
    const int middle = (parts.row.top + parts.row.bottom) / 2;
    const auto column = [&](const Node* n) {
        // The middle of the column in front of the item, the same x on which layout centres the
        // button.
        return indent() * (n->depth() + (rootColumn ? 1 : 0)) - indent() / 2;
    };
    const auto vertical = [&](int x, int from, int to) {
        const RECT r{x, from, x + 1, to};
        FillRect(dc, &r, line);
    };
    // Without a root column there is no space in front of top-level items for a line.
    if (node->parent == &root && !rootColumn) return;
    const int x = column(node);
    const RECT across{x, middle, x + indent() / 2, middle + 1};
    FillRect(dc, &across, line);
    const bool first = node->parent == &root && node->indexInParent() == 0;
    // The very first item has nothing above it, so its line starts at the middle; a last sibling's
    // line ends there.
    vertical(x, first ? middle : parts.row.top, node->sibling(1) ? parts.row.bottom : middle + 1);
    // An ancestor with a later sibling has a line running on down to it, which must cross this row
    // too.
    for (const Node* a = node->parent; a && a != &root; a = a->parent)
        if (a->sibling(1) && (a->parent != &root || rootColumn)) vertical(column(a), parts.row.top, parts.row.bottom);
}

void TreeView::paintRow(HDC dc, Node* node, int row, bool focused) {
    const RowLayout parts = layout(node, row);
    const DWORD s = style();
    // Drawn first, so that the button covers the lines crossing beneath it.
    if (s & TVS_HASLINES) paintLines(dc, node, parts);
    // Top-level items have room for a button only with TVS_LINESATROOT.
    if ((s & TVS_HASBUTTONS) && (node->parent != &root || (s & TVS_LINESATROOT)) && hasChildren(node)) {
        FillRect(dc, &parts.button, GetSysColorBrush(COLOR_WINDOW));
        controls::frameRect(dc, parts.button);
        const int middle = (parts.button.top + parts.button.bottom) / 2;
        const int center = (parts.button.left + parts.button.right) / 2;
        const RECT minus{parts.button.left + 2, middle, parts.button.right - 2, middle + 1};
        FillRect(dc, &minus, GetSysColorBrush(COLOR_WINDOWTEXT));
        // A plus is the minus with an upright stroke added, shown while the item is closed.
        if (!node->expanded()) {
            const RECT plus{center, parts.button.top + 2, center + 1, parts.button.bottom - 2};
            FillRect(dc, &plus, GetSysColorBrush(COLOR_WINDOWTEXT));
        }
    }
    const UINT stateIndex = (node->state & TVIS_STATEIMAGEMASK) >> 12;
    if (parts.stateIcon.right > parts.stateIcon.left) {
        // The state number is the picture's index in the list. Number 0 means no picture, and with
        // TVS_CHECKBOXES a check box is drawn instead.
        if (stateImages && stateIndex) {
            ImageList_Draw(stateImages, static_cast<int>(stateIndex), dc, parts.stateIcon.left, parts.stateIcon.top,
                           ILD_TRANSPARENT);
        } else if (hasCheckBoxes()) {
            RECT box = parts.stateIcon;
            DrawFrameControl(dc, &box, DFC_BUTTON,
                             DFCS_BUTTONCHECK | DFCS_FLAT | (stateIndex == kCheckChecked ? DFCS_CHECKED : 0));
        }
    }
    const bool selected = node == caret;
    if (images)
        ImageList_Draw(images, selected ? node->selectedImage : node->image, dc, parts.icon.left, parts.icon.top,
                       ILD_TRANSPARENT);
    // Without the focus the selection is hidden, unless TVS_SHOWSELALWAYS asks for it to stay; it
    // is then shown in the dialog colour with normal text.
    const bool showSelection = selected && (focused || (s & TVS_SHOWSELALWAYS));
    if (showSelection) FillRect(dc, &parts.label, GetSysColorBrush(focused ? COLOR_HIGHLIGHT : COLOR_BTNFACE));
    SetTextColor(dc, GetSysColor(showSelection && focused ? COLOR_HIGHLIGHTTEXT : COLOR_WINDOWTEXT));
    RECT text = parts.label;
    text.left += scaled(2);
    DrawText(dc, displayText(node).c_str(), -1, &text, DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX);
}

void TreeView::paint() {
    controls::ControlPaint paint(hwnd, font, GetSysColorBrush(COLOR_WINDOW));
    const bool focused = GetFocus() == hwnd;
    const auto rows = visibleRows();
    // A tree shows its bar whenever its rows do not fit, with or without WS_VSCROLL, as the device's trees do.
    const bool barAsNeeded = !(GetWindowLong(hwnd, GWL_STYLE) & TVS_NOSCROLL);
    controls::showRowsOnBar(hwnd, static_cast<int>(rows.size()), pageSize(), top, barAsNeeded);
    // Starts at the first row shown and stops at the one beginning below the client area, so the
    // cost of drawing depends on the window and not on the tree's size.
    for (int row = top; row < static_cast<int>(rows.size()) && (row - top) * rowHeight() < paint.client().bottom;
         ++row)
        paintRow(paint.dc(), rows[row], row, focused);
}

// Answers the TVM_ messages. Handles from callers pass through find first, so an unknown one
// becomes null and the request fails or does nothing.
LRESULT treeMessage(TreeView& tree, UINT message, WPARAM wParam, LPARAM lParam) {
    auto handle = [](Node* node) { return reinterpret_cast<LRESULT>(node ? node->handle() : nullptr); };
    switch (message) {
        case TVM_INSERTITEM:
            return lParam ? handle(tree.insert(*reinterpret_cast<const TVINSERTSTRUCT*>(lParam))) : 0;
        case TVM_DELETEITEM: return tree.erase(reinterpret_cast<HTREEITEM>(lParam));
        case TVM_EXPAND: return tree.expand(tree.find(reinterpret_cast<HTREEITEM>(lParam)), static_cast<UINT>(wParam));
        case TVM_GETCOUNT: return static_cast<LRESULT>(tree.live.size());
        case TVM_GETINDENT: return tree.indent();
        case TVM_GETVISIBLECOUNT: return tree.pageSize();
        case TVM_GETIMAGELIST: return reinterpret_cast<LRESULT>(wParam == TVSIL_STATE ? tree.stateImages : tree.images);
        case TVM_SETIMAGELIST: {
            // A reference, so the same lines serve both lists. The old list is returned to the
            // caller, and the tree does not destroy it.
            HIMAGELIST& slot = wParam == TVSIL_STATE ? tree.stateImages : tree.images;
            const HIMAGELIST old = slot;
            slot = reinterpret_cast<HIMAGELIST>(lParam);
            tree.redraw();
            return reinterpret_cast<LRESULT>(old);
        }
        case TVM_GETNEXTITEM:
            return handle(tree.nextItem(static_cast<UINT>(wParam), tree.find(reinterpret_cast<HTREEITEM>(lParam))));
        case TVM_SELECTITEM: {
            Node* node = tree.find(reinterpret_cast<HTREEITEM>(lParam));
            // A null handle is a valid request to clear the selection, but a handle that is not
            // live is an error.
            if (lParam && !node) return FALSE;
            // Scrolls the item to the top as far as maxTop() allows, without selecting it. Other
            // values of wParam select.
            if (wParam == TVGN_FIRSTVISIBLE) {
                if (node) tree.setTop(tree.rowOf(node));
                return node != nullptr;
            }
            return tree.select(node, TVC_UNKNOWN);
        }
        case TVM_GETITEM: return lParam && tree.getItem(*reinterpret_cast<TVITEM*>(lParam));
        case TVM_SETITEM: {
            if (!lParam) return FALSE;
            const auto& item = *reinterpret_cast<const TVITEM*>(lParam);
            Node* node = tree.find(item.hItem);
            if (!node) return FALSE;
            tree.applyItem(*node, item);
            tree.redraw();
            return TRUE;
        }
        case TVM_SORTCHILDREN: {
            Node* parent = (!lParam || reinterpret_cast<HTREEITEM>(lParam) == TVI_ROOT)
                               ? &tree.root
                               : tree.find(reinterpret_cast<HTREEITEM>(lParam));
            if (!parent) return FALSE;
            tree.sortChildren(parent, wParam != 0, nullptr, 0);
            return TRUE;
        }
        case TVM_SORTCHILDRENCB: {
            const auto* sort = reinterpret_cast<const TVSORTCB*>(lParam);
            if (!sort || !sort->lpfnCompare) return FALSE;
            Node* parent = (!sort->hParent || sort->hParent == TVI_ROOT) ? &tree.root : tree.find(sort->hParent);
            if (!parent) return FALSE;
            tree.sortChildren(parent, wParam != 0, sort->lpfnCompare, sort->lParam);
            return TRUE;
        }
        case TVM_HITTEST: {
            if (!lParam) return 0;
            auto& info = *reinterpret_cast<TVHITTESTINFO*>(lParam);
            // The point goes in by value before the whole structure is overwritten with the
            // result.
            info = tree.hitTest(info.pt);
            return reinterpret_cast<LRESULT>(info.hItem);
        }
        case TVM_ENSUREVISIBLE: {
            Node* node = tree.find(reinterpret_cast<HTREEITEM>(lParam));
            if (!node) return FALSE;
            tree.ensureVisible(node);
            return TRUE;
        }
        case TVM_GETITEMRECT: {
            if (!lParam) return FALSE;
            auto* rect = reinterpret_cast<RECT*>(lParam);
            HTREEITEM item = nullptr;  // the item comes in where its rectangle goes out
            // Copied out before the rectangle is written over the same memory.
            std::memcpy(&item, rect, sizeof item);
            Node* node = tree.find(item);
            const int row = node ? tree.rowOf(node) : -1;
            // An item under a collapsed ancestor has no row and so no rectangle.
            if (row < 0) return FALSE;
            const RowLayout parts = tree.layout(node, row);
            *rect = wParam ? parts.label : parts.row;
            return TRUE;
        }
        case TVM_EDITLABEL: return reinterpret_cast<LRESULT>(tree.beginEdit(tree.find(reinterpret_cast<HTREEITEM>(lParam))));
        case TVM_GETEDITCONTROL: return reinterpret_cast<LRESULT>(tree.edit);
        case TVM_ENDEDITLABELNOW: {
            // Read first, because endEdit clears it. The answer tells whether there was an edit to
            // end.
            const bool wasEditing = tree.editing != nullptr;
            tree.endEdit(wParam != 0);
            return wasEditing;
        }
    }
    return DefWindowProc(tree.hwnd, message, wParam, lParam);
}

LRESULT handleMessage(TreeView& tree, UINT message, WPARAM wParam, LPARAM lParam) {
    const HWND hwnd = tree.hwnd;
    switch (message) {
        case WM_DESTROY:
            // Done while the window still exists, so the parent gets TVN_DELETEITEM for each item
            // and can free what its lParam refers to.
            tree.erase(TVI_ROOT);
            return 0;
        case WM_PAINT: tree.paint(); return 0;
        case WM_ERASEBKGND: return 1;
        case WM_SETFONT:
            tree.font = reinterpret_cast<HFONT>(wParam);
            if (LOWORD(lParam)) tree.redraw();
            return 0;
        case WM_GETFONT: return reinterpret_cast<LRESULT>(tree.font);
        case WM_SIZE:
            // A taller window shows more rows, which lowers the greatest top row allowed.
            tree.top = std::clamp(tree.top, 0, tree.maxTop());
            tree.keepEditInView();
            return 0;
        case WM_GETDLGCODE: return controls::kDlgCodeWantArrows | controls::kDlgCodeWantChars;
        case WM_SETFOCUS:
        case WM_KILLFOCUS:
            tree.redraw();
            tree.notifySimple(message == WM_SETFOCUS ? NM_SETFOCUS : NM_KILLFOCUS);
            return 0;
        case WM_KEYDOWN: tree.keyDown(static_cast<UINT>(wParam)); return 0;
        case WM_LBUTTONDOWN: tree.stylusDown(POINT{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)}); return 0;
        case WM_LBUTTONUP:
            if (tree.clickPending) {
                tree.clickPending = false;
                tree.notifySimple(NM_CLICK);
            }
            return 0;
        case WM_LBUTTONDBLCLK: tree.doubleTap(POINT{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)}); return 0;
        case WM_VSCROLL: tree.setTop(controls::scrolledTop(wParam, tree.top, tree.pageSize(), tree.maxTop())); return 0;
    }
    if (message >= TV_FIRST && message <= TVM_EDITLABEL) return treeMessage(tree, message, wParam, lParam);
    return DefWindowProc(hwnd, message, wParam, lParam);
}

LRESULT CALLBACK treeViewProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    return controls::withState<TreeView>(hwnd, message, wParam, lParam, handleMessage);
}

}  // namespace

void registerTreeViewClass() {
    controls::registerControlClass(WC_TREEVIEW, treeViewProc);
    // The messages whose lParam is the address of a structure. Those that carry an HTREEITEM there
    // are absent, since the tree looks a handle up as a value.
    declareAddressMessages({TVM_INSERTITEM, TVM_GETITEM, TVM_SETITEM, TVM_SORTCHILDRENCB, TVM_HITTEST,
                            TVM_GETITEMRECT});
}

}  // namespace plat
