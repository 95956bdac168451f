// The common controls' classes: thin typed senders on the controls' own messages.
#pragma once

#include "plat/AfxImageList.h"
#include "plat/AfxWnd.h"
#include "plat/controls/DateTimePicker.h"
#include "plat/controls/ProgressBar.h"
#include "plat/controls/TreeView.h"
#include "plat/controls/UpDown.h"

// Holds no state of its own: the items live in the control's window, and each call is a message to
// m_hWnd, so the window must exist first. An HTREEITEM is the control's handle and must not be
// used once its item is deleted.
class CTreeCtrl : public CWnd {
public:
    BOOL Create(DWORD dwStyle, const RECT& rect, CWnd* pParentWnd, UINT nID) {
        return CWnd::Create(WC_TREEVIEW, nullptr, dwStyle, rect, pParentWnd, nID);
    }
    HTREEITEM InsertItem(LPTVINSERTSTRUCT lpInsertStruct) {
        return reinterpret_cast<HTREEITEM>(send(TVM_INSERTITEM, 0, reinterpret_cast<LPARAM>(lpInsertStruct)));
    }
    // With the defaults, a text alone becomes the last item of the top level.
    HTREEITEM InsertItem(LPCTSTR lpszItem, HTREEITEM hParent = TVI_ROOT, HTREEITEM hInsertAfter = TVI_LAST);
    // The two numbers are indexes into the list given to SetImageList: one for the normal picture,
    // one for the picture shown while the item is selected.
    HTREEITEM InsertItem(LPCTSTR lpszItem, int nImage, int nSelectedImage, HTREEITEM hParent = TVI_ROOT,
                         HTREEITEM hInsertAfter = TVI_LAST);
    BOOL DeleteItem(HTREEITEM hItem) { return static_cast<BOOL>(send(TVM_DELETEITEM, 0, item(hItem))); }
    // TVI_ROOT stands for the invisible parent of the top level, so deleting it empties the tree.
    BOOL DeleteAllItems() { return DeleteItem(TVI_ROOT); }
    UINT GetCount() const { return static_cast<UINT>(send(TVM_GETCOUNT)); }

    // nCode picks the relation to follow from hItem. The root, the selection and the first visible
    // item depend on no starting item, which is why their wrappers pass null. A null result means
    // that there is no such item.
    HTREEITEM GetNextItem(HTREEITEM hItem, UINT nCode) const {
        return reinterpret_cast<HTREEITEM>(send(TVM_GETNEXTITEM, nCode, item(hItem)));
    }
    HTREEITEM GetRootItem() const { return GetNextItem(nullptr, TVGN_ROOT); }
    // Gives the first child only; the others follow through GetNextSiblingItem until it returns
    // null.
    HTREEITEM GetChildItem(HTREEITEM hItem) const { return GetNextItem(hItem, TVGN_CHILD); }
    HTREEITEM GetNextSiblingItem(HTREEITEM hItem) const { return GetNextItem(hItem, TVGN_NEXT); }
    HTREEITEM GetPrevSiblingItem(HTREEITEM hItem) const { return GetNextItem(hItem, TVGN_PREVIOUS); }
    HTREEITEM GetParentItem(HTREEITEM hItem) const { return GetNextItem(hItem, TVGN_PARENT); }
    HTREEITEM GetSelectedItem() const { return GetNextItem(nullptr, TVGN_CARET); }
    HTREEITEM GetFirstVisibleItem() const { return GetNextItem(nullptr, TVGN_FIRSTVISIBLE); }
    // Looks for a child that is really there. An item merely marked as having children through its
    // cChildren field, with none inserted yet, gives FALSE.
    BOOL ItemHasChildren(HTREEITEM hItem) const { return GetChildItem(hItem) != nullptr; }

    // The caller sets hItem and the mask of wanted fields beforehand. For the text it must also
    // supply a buffer and its size.
    BOOL GetItem(TVITEM* pItem) const { return static_cast<BOOL>(send(TVM_GETITEM, 0, reinterpret_cast<LPARAM>(pItem))); }
    BOOL SetItem(TVITEM* pItem) { return static_cast<BOOL>(send(TVM_SETITEM, 0, reinterpret_cast<LPARAM>(pItem))); }
    CString GetItemText(HTREEITEM hItem) const;
    BOOL SetItemText(HTREEITEM hItem, LPCTSTR lpszItem);
    DWORD_PTR GetItemData(HTREEITEM hItem) const;
    BOOL SetItemData(HTREEITEM hItem, DWORD_PTR dwData);
    UINT GetItemState(HTREEITEM hItem, UINT nStateMask) const;
    BOOL SetItemState(HTREEITEM hItem, UINT nState, UINT nStateMask);
    BOOL GetItemImage(HTREEITEM hItem, int& nImage, int& nSelectedImage) const;
    BOOL SetItemImage(HTREEITEM hItem, int nImage, int nSelectedImage);
    // A check box item's state image: 1 clear, 2 checked.
    BOOL GetCheck(HTREEITEM hItem) const { return (GetItemState(hItem, TVIS_STATEIMAGEMASK) >> 12) == 2; }
    BOOL SetCheck(HTREEITEM hItem, BOOL fCheck = TRUE) {
        // The state image's index sits in bits 12 to 15, so 2 becomes 0x2000 and 1 becomes 0x1000.
        // The mask confines the change to those bits and keeps the others, such as selected,
        // expanded or bold.
        return SetItemState(hItem, INDEXTOSTATEIMAGEMASK(fCheck ? 2 : 1), TVIS_STATEIMAGEMASK);
    }

    BOOL Expand(HTREEITEM hItem, UINT nCode) { return static_cast<BOOL>(send(TVM_EXPAND, nCode, item(hItem))); }
    // TVGN_CARET makes the item the selection; other codes of this message only scroll to it or
    // highlight it. A null item clears the selection.
    BOOL SelectItem(HTREEITEM hItem) { return static_cast<BOOL>(send(TVM_SELECTITEM, TVGN_CARET, item(hItem))); }
    BOOL EnsureVisible(HTREEITEM hItem) { return static_cast<BOOL>(send(TVM_ENSUREVISIBLE, 0, item(hItem))); }
    BOOL SortChildren(HTREEITEM hItem) { return static_cast<BOOL>(send(TVM_SORTCHILDREN, 0, item(hItem))); }
    // The structure names the parent, the compare function and a value passed on to it. The
    // message returns only after sorting, so a local structure will do.
    BOOL SortChildrenCB(LPTVSORTCB pSort) {
        return static_cast<BOOL>(send(TVM_SORTCHILDRENCB, 0, reinterpret_cast<LPARAM>(pSort)));
    }
    HTREEITEM HitTest(CPoint pt, UINT* pFlags = nullptr) const;
    // The caller fills in the point, in client coordinates; the control writes the flags and the
    // item into the same structure.
    HTREEITEM HitTest(TVHITTESTINFO* pHitTestInfo) const {
        return reinterpret_cast<HTREEITEM>(send(TVM_HITTEST, 0, reinterpret_cast<LPARAM>(pHitTestInfo)));
    }
    BOOL GetItemRect(HTREEITEM hItem, LPRECT lpRect, BOOL bTextOnly) const;
    HWND EditLabel(HTREEITEM hItem) { return reinterpret_cast<HWND>(send(TVM_EDITLABEL, 0, item(hItem))); }
    HWND GetEditControl() const { return reinterpret_cast<HWND>(send(TVM_GETEDITCONTROL)); }
    // TRUE throws the typed text away, FALSE keeps it.
    BOOL EndEditLabelNow(BOOL fCancelWithoutSave) {
        return static_cast<BOOL>(send(TVM_ENDEDITLABELNOW, static_cast<WPARAM>(fCancelWithoutSave)));
    }
    UINT GetVisibleCount() const { return static_cast<UINT>(send(TVM_GETVISIBLECOUNT)); }
    UINT GetIndent() const { return static_cast<UINT>(send(TVM_GETINDENT)); }
    // A null pointer takes the list away from the control. The result is the list that was set
    // before, or null.
    HIMAGELIST SetImageList(CImageList* pImageList, int nImageListType) {
        return reinterpret_cast<HIMAGELIST>(send(TVM_SETIMAGELIST, static_cast<WPARAM>(nImageListType),
                                                 reinterpret_cast<LPARAM>(pImageList ? pImageList->GetSafeHandle() : nullptr)));
    }
    HIMAGELIST GetImageList(int nImageListType) const {
        return reinterpret_cast<HIMAGELIST>(send(TVM_GETIMAGELIST, static_cast<WPARAM>(nImageListType)));
    }

private:
    static LPARAM item(HTREEITEM h) { return reinterpret_cast<LPARAM>(h); }
    // Const because it changes the window and not this object, which lets the getters share it
    // with the setters.
    LRESULT send(UINT message, WPARAM wParam = 0, LPARAM lParam = 0) const {
        return ::SendMessage(m_hWnd, message, wParam, lParam);
    }
};

// Like the tree, a wrapper without state: range, position and buddy are kept by the control.
class CSpinButtonCtrl : public CWnd {
public:
    BOOL Create(DWORD dwStyle, const RECT& rect, CWnd* pParentWnd, UINT nID) {
        return CWnd::Create(UPDOWN_CLASS, nullptr, dwStyle, rect, pParentWnd, nID);
    }
    // The upper limit goes in the low word, against the order of the parameters: 0 to 100 is sent
    // as MAKELPARAM(100, 0). The progress bar's SetRange packs its limits the other way round, so
    // the two lines must not be made alike.
    void SetRange(short nLower, short nUpper) { send(UDM_SETRANGE, 0, MAKELPARAM(nUpper, nLower)); }
    void SetRange32(int nLower, int nUpper) { send(UDM_SETRANGE32, static_cast<WPARAM>(nLower), nUpper); }
    // The control writes through both pointers while the message is handled, so the caller's
    // variables are set on return.
    void GetRange32(int& nLower, int& nUpper) const {
        send(UDM_GETRANGE32, reinterpret_cast<WPARAM>(&nLower), reinterpret_cast<LPARAM>(&nUpper));
    }
    // Only 16 bits travel: 70000 would arrive as 4464. Positions outside -32768 to 32767 need
    // SetPos32.
    int SetPos(int nPos) { return static_cast<int>(send(UDM_SETPOS, 0, MAKELPARAM(static_cast<short>(nPos), 0))); }
    // The low word is the position; the high word is nonzero when the buddy's text is no number.
    int GetPos() const { return static_cast<int>(send(UDM_GETPOS)); }
    int SetPos32(int nPos) { return static_cast<int>(send(UDM_SETPOS32, 0, nPos)); }
    // Reports a failure through lpbError, so the whole result is the position and no word has to
    // be masked off as with GetPos.
    int GetPos32(LPBOOL lpbError = nullptr) const {
        return static_cast<int>(send(UDM_GETPOS32, 0, reinterpret_cast<LPARAM>(lpbError)));
    }
    // A null pWndBuddy sends a null handle instead of being dereferenced. The result is the
    // earlier buddy.
    CWnd* SetBuddy(CWnd* pWndBuddy) {
        return CWnd::FromHandle(reinterpret_cast<HWND>(
            send(UDM_SETBUDDY, reinterpret_cast<WPARAM>(pWndBuddy ? pWndBuddy->GetSafeHwnd() : nullptr))));
    }
    CWnd* GetBuddy() const { return CWnd::FromHandle(reinterpret_cast<HWND>(send(UDM_GETBUDDY))); }

private:
    LRESULT send(UINT message, WPARAM wParam = 0, LPARAM lParam = 0) const {
        return ::SendMessage(m_hWnd, message, wParam, lParam);
    }
};

class CProgressCtrl : public CWnd {
public:
    BOOL Create(DWORD dwStyle, const RECT& rect, CWnd* pParentWnd, UINT nID) {
        return CWnd::Create(PROGRESS_CLASS, nullptr, dwStyle, rect, pParentWnd, nID);
    }
    // Here the lower limit takes the low word, unlike in the spin button. Each limit is cut to 16
    // bits; SetRange32 takes full ints.
    void SetRange(short nLower, short nUpper) { send(PBM_SETRANGE, 0, MAKELPARAM(nLower, nUpper)); }
    void SetRange32(int nLower, int nUpper) { send(PBM_SETRANGE32, static_cast<WPARAM>(nLower), nUpper); }
    void GetRange(int& nLower, int& nUpper) const {
        PBRANGE range{};
        // Both limits come back in the structure. TRUE only chooses which of them is also the
        // message's result, which is not used here.
        send(PBM_GETRANGE, TRUE, reinterpret_cast<LPARAM>(&range));
        nLower = range.iLow;
        nUpper = range.iHigh;
    }
    // Returns the position before the change, not the new one.
    int SetPos(int nPos) { return static_cast<int>(send(PBM_SETPOS, static_cast<WPARAM>(nPos))); }
    int GetPos() const { return static_cast<int>(send(PBM_GETPOS)); }
    int OffsetPos(int nPos) { return static_cast<int>(send(PBM_DELTAPOS, static_cast<WPARAM>(nPos))); }
    int SetStep(int nStep) { return static_cast<int>(send(PBM_SETSTEP, static_cast<WPARAM>(nStep))); }
    // Advances by the amount last given to SetStep, so set that first if the control's default
    // step does not suit.
    int StepIt() { return static_cast<int>(send(PBM_STEPIT)); }

private:
    LRESULT send(UINT message, WPARAM wParam = 0, LPARAM lParam = 0) const {
        return ::SendMessage(m_hWnd, message, wParam, lParam);
    }
};

class CDateTimeCtrl : public CWnd {
public:
    BOOL Create(DWORD dwStyle, const RECT& rect, CWnd* pParentWnd, UINT nID) {
        return CWnd::Create(DATETIMEPICK_CLASS, nullptr, dwStyle, rect, pParentWnd, nID);
    }
    // GDT_VALID, GDT_NONE (no date, with DTS_SHOWNONE) or GDT_ERROR.
    DWORD GetTime(LPSYSTEMTIME pTimeDest) const {
        // Test the result before using pTimeDest: only GDT_VALID says that it holds a date.
        return static_cast<DWORD>(::SendMessage(m_hWnd, DTM_GETSYSTEMTIME, 0, reinterpret_cast<LPARAM>(pTimeDest)));
    }
    // A null time clears the control (DTS_SHOWNONE).
    BOOL SetTime(const SYSTEMTIME* pTimeNew) {
        // The flag and the pointer come from the same test, so the control is never told to read a
        // null time.
        return static_cast<BOOL>(::SendMessage(m_hWnd, DTM_SETSYSTEMTIME, pTimeNew ? GDT_VALID : GDT_NONE,
                                               reinterpret_cast<LPARAM>(pTimeNew)));
    }
    BOOL SetFormat(LPCTSTR pstrFormat) {
        // A null format returns the control to the standard format of its style.
        return static_cast<BOOL>(::SendMessage(m_hWnd, DTM_SETFORMAT, 0, reinterpret_cast<LPARAM>(pstrFormat)));
    }
};
