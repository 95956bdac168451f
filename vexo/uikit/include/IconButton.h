// An owner-drawn push button with an icon and a caption, for the dialogs' small action buttons. A dialog subclasses
// one of its buttons with it; it can also act as a two-state check box, open a popup menu, or open a web address.
#pragma once

#include "plat/AfxStdCtrls.h"
#include "plat/Icons.h"
#include "plat/Menu.h"

// Colour slots.
inline constexpr int IB_COLOR_PRESSED_BK = 0;
inline constexpr int IB_COLOR_PRESSED_FG = 1;
inline constexpr int IB_COLOR_NORMAL_BK = 2;
inline constexpr int IB_COLOR_NORMAL_FG = 3;
inline constexpr int IB_COLOR_FOCUS_BK = 4;
inline constexpr int IB_COLOR_FOCUS_FG = 5;
inline constexpr int IB_MAX_COLORS = 6;

inline constexpr int IB_OK = 0;
inline constexpr int IB_INVALID_INDEX = 3;

class CIconButton : public CButton {
public:
    // Where the icon sits against the caption.
    enum Align { ALIGN_LEFT = 0, ALIGN_TOP = 1, ALIGN_RIGHT = 2 };
    // The longest link, terminator included.
    static constexpr int LINK_MAX = 260;

    CIconButton();
    ~CIconButton() override;

    // The button takes the icons; only mainIcon is required, the others fall back to it.
    int SetIcons(HICON mainIcon, int mainWidth, int mainHeight, HICON normalIcon = nullptr, int normalWidth = 0,
                 int normalHeight = 0, HICON disabledIcon = nullptr, int disabledWidth = 0, int disabledHeight = 0);
    void FreeIcons(BOOL destroy);
    int SetColor(int index, COLORREF color, BOOL repaint = TRUE);
    int SetDefaultColors(BOOL repaint = TRUE);

    void SetFlat(BOOL flat);
    void SetAlign(int align);
    void SetDrawBorder(BOOL drawBorder);
    void SetDrawFlatFocus(BOOL drawFlatFocus);
    // The button takes the menu; its first popup opens on a tap, its commands go to owner.
    void SetMenu(HMENU menu, HWND owner);
    // The button takes the cursor.
    void SetBtnCursor(HCURSOR cursor);
    // An http or https address opened in the browser on a tap.
    void SetLink(LPCTSTR link);

    BOOL GetCheck() const { return m_isChecked; }
    void SetCheck(BOOL checked);
    BOOL IsPressed() const { return m_pressed; }
    BOOL IsDefault() const { return m_isDefault; }
    BOOL IsCheckBox() const { return m_isCheckBox; }

    void DrawItem(LPDRAWITEMSTRUCT lpDrawItemStruct) override;
    virtual int OnDrawBorder(CDC* pDC, const RECT& rect);
    virtual int OnDrawBackground(CDC* pDC, const RECT& rect);

protected:
    void PreSubclassWindow() override;

    BOOL OnClicked();
    void OnLButtonDown(UINT nFlags, CPoint point);
    void OnLButtonUp(UINT nFlags, CPoint point);
    void OnLButtonDblClk(UINT nFlags, CPoint point);
    LRESULT OnEnable(WPARAM wParam, LPARAM lParam);
    UINT OnGetDlgCode();
    HBRUSH OnCtlColor(CDC* pDC, CWnd* pWnd, UINT nCtlColor);
    LRESULT OnSetCursor(WPARAM wParam, LPARAM lParam);
    LRESULT OnSetStyle(WPARAM wParam, LPARAM lParam);

private:
    struct IconEntry {
        HICON icon = nullptr;
        int width = 0;
        int height = 0;
    };
    enum IconSlot { ICON_MAIN = 0, ICON_NORMAL = 1, ICON_DISABLED = 2 };

    const IconEntry& iconForState() const;
    void placeIcon(const IconEntry& icon, bool hasCaption, RECT& iconRect, RECT& captionRect) const;
    void drawCaption(HDC dc, const CString& caption, RECT captionRect) const;
    void showMenu();
    void openLink() const;

    BOOL m_flat = TRUE;
    BOOL m_pressed = FALSE;
    BOOL m_focused = FALSE;
    BOOL m_disabled = FALSE;
    BOOL m_isDefault = FALSE;
    BOOL m_isCheckBox = FALSE;
    int m_align = ALIGN_LEFT;
    BOOL m_drawBorder = TRUE;
    BOOL m_drawFlatFocus = FALSE;
    COLORREF m_colors[IB_MAX_COLORS] = {};
    HMENU m_menu = nullptr;
    HWND m_menuOwner = nullptr;
    BOOL m_menuShowing = FALSE;
    IconEntry m_icons[3];
    HCURSOR m_cursor = nullptr;
    HCURSOR m_previousCursor = nullptr;
    BOOL m_isChecked = FALSE;
    UINT m_typeStyle = 31;
    CString m_link;

    DECLARE_MESSAGE_MAP()
};
