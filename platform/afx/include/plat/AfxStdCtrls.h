// The standard controls' classes: thin typed senders on the controls' own messages.
#pragma once

#include "plat/AfxWnd.h"
#include "plat/controls/Button.h"
#include "plat/controls/ComboBox.h"
#include "plat/controls/Edit.h"
#include "plat/controls/ListBox.h"
#include "plat/controls/ScrollBar.h"
#include "plat/controls/Static.h"

// Gives button, edit, static, combo box, list box and scroll bar windows typed methods that pack
// their arguments into WPARAM and LPARAM, send a message to m_hWnd and cast the answer back. The
// classes add no fields: text, items, selection and positions stay in the control, so its window
// must exist before they are used. Create hands the control's window class name to CWnd::Create.
// The sends are synchronous, so the control has acted by the time a method returns.
class CButton : public CWnd {
public:
    BOOL Create(LPCTSTR lpszCaption, DWORD dwStyle, const RECT& rect, CWnd* pParentWnd, UINT nID) {
        return CWnd::Create(WC_BUTTON, lpszCaption, dwStyle, rect, pParentWnd, nID);
    }
    int GetCheck() const { return static_cast<int>(send(BM_GETCHECK)); }
    void SetCheck(int nCheck) { send(BM_SETCHECK, static_cast<WPARAM>(nCheck)); }
    // A mix of bits, with the check state in the lowest two: a checked button that has the focus
    // answers 0x0009, so mask with BST_CHECKED instead of comparing.
    UINT GetState() const { return static_cast<UINT>(send(BM_GETSTATE)); }
    // Changes the pressed look only; the check state stays and no click is reported.
    void SetState(BOOL bHighlight) { send(BM_SETSTATE, static_cast<WPARAM>(bHighlight)); }
    void SetButtonStyle(UINT nStyle, BOOL bRedraw = TRUE) { send(BM_SETSTYLE, nStyle, bRedraw); }

    // An owner-drawn button's paint, reflected from its parent's WM_DRAWITEM.
    virtual void DrawItem(LPDRAWITEMSTRUCT lpDrawItemStruct);
    BOOL OnChildNotify(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* pResult) override;

private:
    // Const because it changes the window and not this object, which lets the getters use it too.
    LRESULT send(UINT message, WPARAM wParam = 0, LPARAM lParam = 0) const {
        return ::SendMessage(m_hWnd, message, wParam, lParam);
    }
};

class CEdit : public CWnd {
public:
    BOOL Create(DWORD dwStyle, const RECT& rect, CWnd* pParentWnd, UINT nID) {
        return CWnd::Create(WC_EDIT, nullptr, dwStyle, rect, pParentWnd, nID);
    }
    // The unnamed third argument takes no part in the message. SetSel(0, -1) selects all the text
    // and SetSel(-1, 0) removes the selection.
    void SetSel(int nStartChar, int nEndChar, BOOL = FALSE) { send(EM_SETSEL, static_cast<WPARAM>(nStartChar), nEndChar); }
    void GetSel(int& nStartChar, int& nEndChar) const;
    // With nothing selected the text is inserted at the caret. Under the default FALSE the user
    // cannot undo the change.
    void ReplaceSel(LPCTSTR lpszNewText, BOOL bCanUndo = FALSE) {
        send(EM_REPLACESEL, static_cast<WPARAM>(bCanUndo), reinterpret_cast<LPARAM>(lpszNewText));
    }
    void SetLimitText(UINT nMax) { send(EM_SETLIMITTEXT, nMax); }
    // 0 asks for the control's own maximum. The limit holds for what the user enters; text already
    // there is not cut.
    void LimitText(int nChars = 0) { send(EM_LIMITTEXT, static_cast<WPARAM>(nChars)); }
    UINT GetLimitText() const { return static_cast<UINT>(send(EM_GETLIMITTEXT)); }
    BOOL SetReadOnly(BOOL bReadOnly = TRUE) { return static_cast<BOOL>(send(EM_SETREADONLY, static_cast<WPARAM>(bReadOnly))); }
    void SetPasswordChar(TCHAR ch) { send(EM_SETPASSWORDCHAR, ch); }
    BOOL GetModify() const { return static_cast<BOOL>(send(EM_GETMODIFY)); }
    // The control raises this flag when the user edits; pass FALSE after loading or saving to
    // start afresh.
    void SetModify(BOOL bModified = TRUE) { send(EM_SETMODIFY, static_cast<WPARAM>(bModified)); }
    int GetLineCount() const { return static_cast<int>(send(EM_GETLINECOUNT)); }
    // -1 means the line with the caret. For the lines "ab" and "cd", parted by CR LF, LineIndex(1)
    // is 4 and LineFromChar(5) is 1.
    int LineIndex(int nLine = -1) const { return static_cast<int>(send(EM_LINEINDEX, static_cast<WPARAM>(nLine))); }
    int LineFromChar(int nIndex = -1) const { return static_cast<int>(send(EM_LINEFROMCHAR, static_cast<WPARAM>(nIndex))); }
    int GetFirstVisibleLine() const { return static_cast<int>(send(EM_GETFIRSTVISIBLELINE)); }
    BOOL CanUndo() const { return static_cast<BOOL>(send(EM_CANUNDO)); }
    BOOL Undo() { return static_cast<BOOL>(send(EM_UNDO)); }
    void EmptyUndoBuffer() { send(EM_EMPTYUNDOBUFFER); }

private:
    LRESULT send(UINT message, WPARAM wParam = 0, LPARAM lParam = 0) const {
        return ::SendMessage(m_hWnd, message, wParam, lParam);
    }
};

class CStatic : public CWnd {
public:
    // The default id is shared by the labels that do not name one, so give a static its own id if
    // it must be found by id.
    BOOL Create(LPCTSTR lpszText, DWORD dwStyle, const RECT& rect, CWnd* pParentWnd, UINT nID = 0xffff) {
        return CWnd::Create(WC_STATIC, lpszText, dwStyle, rect, pParentWnd, nID);
    }
    // Answers the icon shown before, or null. The icon travels in wParam, whereas SetBitmap puts
    // the image type there and the handle in lParam.
    HICON SetIcon(HICON hIcon) {
        return reinterpret_cast<HICON>(::SendMessage(m_hWnd, STM_SETICON, reinterpret_cast<WPARAM>(hIcon), 0));
    }
    HICON GetIcon() const { return reinterpret_cast<HICON>(::SendMessage(m_hWnd, STM_GETICON, 0, 0)); }
    HBITMAP SetBitmap(HBITMAP hBitmap) {
        return reinterpret_cast<HBITMAP>(
            ::SendMessage(m_hWnd, STM_SETIMAGE, IMAGE_BITMAP, reinterpret_cast<LPARAM>(hBitmap)));
    }
    HBITMAP GetBitmap() const {
        return reinterpret_cast<HBITMAP>(::SendMessage(m_hWnd, STM_GETIMAGE, IMAGE_BITMAP, 0));
    }
};

// Items are numbered from 0, and a failed call answers CB_ERR (-1), so check an index before
// passing it on.
class CComboBox : public CWnd {
public:
    BOOL Create(DWORD dwStyle, const RECT& rect, CWnd* pParentWnd, UINT nID) {
        return CWnd::Create(WC_COMBOBOX, nullptr, dwStyle, rect, pParentWnd, nID);
    }
    // In a sorted box the item may land anywhere, so use the returned index for SetItemData.
    // InsertString does not sort, and its index -1 appends.
    int AddString(LPCTSTR lpszString) { return call(CB_ADDSTRING, 0, text(lpszString)); }
    int InsertString(int nIndex, LPCTSTR lpszString) { return call(CB_INSERTSTRING, index(nIndex), text(lpszString)); }
    int DeleteString(UINT nIndex) { return call(CB_DELETESTRING, nIndex); }
    void ResetContent() { call(CB_RESETCONTENT); }
    int GetCount() const { return call(CB_GETCOUNT); }
    int GetCurSel() const { return call(CB_GETCURSEL); }
    // -1 clears the selection, and the answer is then CB_ERR although nothing failed. The parent
    // gets no CBN_SELCHANGE for a change made here.
    int SetCurSel(int nSelect) { return call(CB_SETCURSEL, index(nSelect)); }
    int GetLBTextLen(int nIndex) const { return call(CB_GETLBTEXTLEN, index(nIndex)); }
    // The buffer needs GetLBTextLen(nIndex) + 1 characters, the extra one for the terminating
    // null.
    int GetLBText(int nIndex, LPTSTR lpszText) const { return call(CB_GETLBTEXT, index(nIndex), reinterpret_cast<LPARAM>(lpszText)); }
    void GetLBText(int nIndex, CString& rString) const;
    // Sends directly because call() narrows to int: on a 64-bit build a stored pointer 0x100000010
    // would come back as 0x10.
    DWORD_PTR GetItemData(int nIndex) const {
        return static_cast<DWORD_PTR>(::SendMessage(m_hWnd, CB_GETITEMDATA, index(nIndex), 0));
    }
    int SetItemData(int nIndex, DWORD_PTR dwItemData) {
        return call(CB_SETITEMDATA, index(nIndex), static_cast<LPARAM>(dwItemData));
    }
    // Matches the start of an item, ignoring case. The search begins after nStartAfter and wraps
    // round; -1 begins at the first item.
    int FindString(int nStartAfter, LPCTSTR lpszString) const { return call(CB_FINDSTRING, index(nStartAfter), text(lpszString)); }
    int FindStringExact(int nIndexStart, LPCTSTR lpszFind) const {
        return call(CB_FINDSTRINGEXACT, index(nIndexStart), text(lpszFind));
    }
    int SelectString(int nStartAfter, LPCTSTR lpszString) { return call(CB_SELECTSTRING, index(nStartAfter), text(lpszString)); }
    void ShowDropDown(BOOL bShowIt = TRUE) { call(CB_SHOWDROPDOWN, static_cast<WPARAM>(bShowIt)); }
    BOOL GetDroppedState() const { return call(CB_GETDROPPEDSTATE); }
    BOOL LimitText(int nMaxChars) { return call(CB_LIMITTEXT, static_cast<WPARAM>(nMaxChars)); }
    // Both positions share one LPARAM, 16 bits each: (0, -1) packs to 0xFFFF0000, which selects
    // all the text.
    BOOL SetEditSel(int nStartChar, int nEndChar) { return call(CB_SETEDITSEL, 0, MAKELPARAM(nStartChar, nEndChar)); }
    int GetTopIndex() const { return call(CB_GETTOPINDEX); }
    int SetTopIndex(int nIndex) { return call(CB_SETTOPINDEX, index(nIndex)); }

private:
    // A -1 widens to all ones, which the control reads as -1 again, so the special indices survive
    // the cast.
    static WPARAM index(int n) { return static_cast<WPARAM>(n); }
    static LPARAM text(LPCTSTR s) { return reinterpret_cast<LPARAM>(s); }
    int call(UINT message, WPARAM wParam = 0, LPARAM lParam = 0) const {
        return static_cast<int>(::SendMessage(m_hWnd, message, wParam, lParam));
    }
};

// Mirrors CComboBox with the LB_ messages; failures answer LB_ERR (-1). GetCurSel and SetCurSel
// are meant for single-selection lists.
class CListBox : public CWnd {
public:
    BOOL Create(DWORD dwStyle, const RECT& rect, CWnd* pParentWnd, UINT nID) {
        return CWnd::Create(WC_LISTBOX, nullptr, dwStyle, rect, pParentWnd, nID);
    }
    int AddString(LPCTSTR lpszItem) { return call(LB_ADDSTRING, 0, text(lpszItem)); }
    int InsertString(int nIndex, LPCTSTR lpszItem) { return call(LB_INSERTSTRING, index(nIndex), text(lpszItem)); }
    int DeleteString(UINT nIndex) { return call(LB_DELETESTRING, nIndex); }
    void ResetContent() { call(LB_RESETCONTENT); }
    int GetCount() const { return call(LB_GETCOUNT); }
    int GetCurSel() const { return call(LB_GETCURSEL); }
    int SetCurSel(int nSelect) { return call(LB_SETCURSEL, index(nSelect)); }
    int GetTextLen(int nIndex) const { return call(LB_GETTEXTLEN, index(nIndex)); }
    int GetText(int nIndex, LPTSTR lpszBuffer) const { return call(LB_GETTEXT, index(nIndex), reinterpret_cast<LPARAM>(lpszBuffer)); }
    void GetText(int nIndex, CString& rString) const;
    // Kept at full width like the combo box's, past the int of call(). Stored data of -1 cannot be
    // told from LB_ERR.
    DWORD_PTR GetItemData(int nIndex) const {
        return static_cast<DWORD_PTR>(::SendMessage(m_hWnd, LB_GETITEMDATA, index(nIndex), 0));
    }
    int SetItemData(int nIndex, DWORD_PTR dwItemData) {
        return call(LB_SETITEMDATA, index(nIndex), static_cast<LPARAM>(dwItemData));
    }
    int FindString(int nStartAfter, LPCTSTR lpszItem) const { return call(LB_FINDSTRING, index(nStartAfter), text(lpszItem)); }
    int FindStringExact(int nIndexStart, LPCTSTR lpszFind) const {
        return call(LB_FINDSTRINGEXACT, index(nIndexStart), text(lpszFind));
    }
    // Finds by prefix and selects the match; when there is none the selection stays as it was.
    int SelectString(int nStartAfter, LPCTSTR lpszItem) { return call(LB_SELECTSTRING, index(nStartAfter), text(lpszItem)); }
    int GetTopIndex() const { return call(LB_GETTOPINDEX); }
    int SetTopIndex(int nIndex) { return call(LB_SETTOPINDEX, index(nIndex)); }
    int GetItemHeight(int nIndex) const { return call(LB_GETITEMHEIGHT, index(nIndex)); }
    // The rectangle is in the list box's client coordinates, not the parent's.
    int GetItemRect(int nIndex, LPRECT lpRect) const {
        return call(LB_GETITEMRECT, index(nIndex), reinterpret_cast<LPARAM>(lpRect));
    }

private:
    static WPARAM index(int n) { return static_cast<WPARAM>(n); }
    static LPARAM text(LPCTSTR s) { return reinterpret_cast<LPARAM>(s); }
    int call(UINT message, WPARAM wParam = 0, LPARAM lParam = 0) const {
        return static_cast<int>(::SendMessage(m_hWnd, message, wParam, lParam));
    }
};

// For scroll bars that are windows of their own, not the bars built into another window's frame.
class CScrollBar : public CWnd {
public:
    BOOL Create(DWORD dwStyle, const RECT& rect, CWnd* pParentWnd, UINT nID) {
        return CWnd::Create(WC_SCROLLBAR, nullptr, dwStyle, rect, pParentWnd, nID);
    }
    int GetScrollPos() const { return static_cast<int>(::SendMessage(m_hWnd, SBM_GETPOS, 0, 0)); }
    // Answers the position before the change.
    int SetScrollPos(int nPos, BOOL bRedraw = TRUE) {
        return static_cast<int>(::SendMessage(m_hWnd, SBM_SETPOS, static_cast<WPARAM>(nPos), bRedraw));
    }
    void GetScrollRange(int* lpMinPos, int* lpMaxPos) const {
        ::SendMessage(m_hWnd, SBM_GETRANGE, reinterpret_cast<WPARAM>(lpMinPos), reinterpret_cast<LPARAM>(lpMaxPos));
    }
    // The range message has no redraw argument, so bRedraw chooses between two messages.
    void SetScrollRange(int nMinPos, int nMaxPos, BOOL bRedraw = TRUE) {
        ::SendMessage(m_hWnd, bRedraw ? SBM_SETRANGEREDRAW : SBM_SETRANGE, static_cast<WPARAM>(nMinPos), nMaxPos);
    }
    // The caller fills cbSize and fMask first; fMask says which fields are taken.
    BOOL SetScrollInfo(LPSCROLLINFO lpScrollInfo, BOOL bRedraw = TRUE) {
        ::SendMessage(m_hWnd, SBM_SETSCROLLINFO, static_cast<WPARAM>(bRedraw), reinterpret_cast<LPARAM>(lpScrollInfo));
        // The message answers the thumb's position, where 0 is a valid value, so it is not passed
        // on as success.
        return TRUE;
    }
    // Overwrites the caller's fMask but leaves cbSize to the caller, who must set it before the
    // call.
    BOOL GetScrollInfo(LPSCROLLINFO lpScrollInfo, UINT nMask = SIF_ALL) {
        lpScrollInfo->fMask = nMask;
        return static_cast<BOOL>(::SendMessage(m_hWnd, SBM_GETSCROLLINFO, 0, reinterpret_cast<LPARAM>(lpScrollInfo)));
    }
    // The flags name the arrows to disable, so the default ESB_ENABLE_BOTH, which is 0, enables
    // both.
    BOOL EnableScrollBar(UINT nArrowFlags = ESB_ENABLE_BOTH) {
        return static_cast<BOOL>(::SendMessage(m_hWnd, SBM_ENABLE_ARROWS, nArrowFlags, 0));
    }
};
