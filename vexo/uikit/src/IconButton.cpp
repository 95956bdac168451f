// The icon button: its look in every state, and what a tap does in each of its modes.
#include "IconButton.h"

#include "plat/AfxDC.h"
#include "plat/Dialogs.h"
#include "plat/Input.h"
#include "plat/Rect.h"
#include "plat/Process.h"
#include "plat/Strings.h"

// Runs an owner-drawn button that shows an icon, a caption or both, and on a click toggles a check
// mark, opens a menu or opens a web link. PreSubclassWindow records the original button type
// before switching to owner drawing, so the default-button role lives in m_isDefault from then on.
// The mouse handlers set m_pressed and DrawItem refreshes m_focused and m_disabled; the drawing
// helpers read these, so they rely on DrawItem having run first. The setters store a value and
// repaint only if the window exists, so they can be called before it is created. Icons, menu and
// cursor belong to the button once stored.
BEGIN_MESSAGE_MAP(CIconButton, CButton)
    ON_CONTROL_REFLECT_EX(BN_CLICKED, &CIconButton::OnClicked)
    ON_WM_LBUTTONDOWN()
    ON_WM_LBUTTONUP()
    ON_WM_LBUTTONDBLCLK()
    ON_MESSAGE(WM_ENABLE, &CIconButton::OnEnable)
    ON_WM_GETDLGCODE()
    ON_WM_CTLCOLOR()
    ON_MESSAGE(WM_SETCURSOR, &CIconButton::OnSetCursor)
    ON_MESSAGE(BM_SETSTYLE, &CIconButton::OnSetStyle)
END_MESSAGE_MAP()

namespace {

// Space between the icon, the caption and the button's edge.
constexpr int iconGap = 3;
// The focus rectangle's distance from the edge.
constexpr int focusInset = 3;
// Longer captions are cut before they are measured or drawn: 300 characters become the first 255.
constexpr int captionMax = 255;
// The button type in the style's low bits, and the one bit every check-box type has.
constexpr UINT buttonTypeBits = 0x1F;
constexpr UINT checkBoxTypeBit = 0x02;
// How a link is opened: maximised on this platform.
constexpr int linkShowMode = 11;

// Compares only the prefix, ignoring case. The counts 7 and 8 are the prefix lengths; a shorter
// link simply fails to match.
bool isWebAddress(const CString& link) {
    return link.Left(7).CompareNoCase(u"http://") == 0 || link.Left(8).CompareNoCase(u"https://") == 0;
}

// As with any RECT, right and bottom lie outside the strip, so a one-pixel line at the right edge
// runs from right - 1 to right.
void fillStrip(HDC dc, int left, int top, int right, int bottom, HBRUSH brush) {
    RECT strip{left, top, right, bottom};
    ::FillRect(dc, &strip, brush);
}

}  // namespace

CIconButton::CIconButton() { SetDefaultColors(FALSE); }

CIconButton::~CIconButton() {
    FreeIcons(TRUE);
    // The earlier cursor goes back on screen before ours is destroyed, so the cursor in use is not
    // the one being deleted.
    if (m_previousCursor) ::SetCursor(m_previousCursor);
    if (m_cursor) ::DestroyCursor(m_cursor);
    if (m_menu) ::DestroyMenu(m_menu);
}

int CIconButton::SetIcons(HICON mainIcon, int mainWidth, int mainHeight, HICON normalIcon, int normalWidth,
                          int normalHeight, HICON disabledIcon, int disabledWidth, int disabledHeight) {
    // The old icons are destroyed before the new ones are stored, so a caller must not pass in a
    // handle the button already holds. Without a main icon the other two are not stored either,
    // and they stay the caller's to free.
    FreeIcons(TRUE);
    if (mainIcon) {
        m_icons[ICON_MAIN] = {mainIcon, mainWidth, mainHeight};
        if (normalIcon) m_icons[ICON_NORMAL] = {normalIcon, normalWidth, normalHeight};
        if (disabledIcon) m_icons[ICON_DISABLED] = {disabledIcon, disabledWidth, disabledHeight};
    }
    if (m_hWnd) Invalidate();
    return 0;
}

void CIconButton::FreeIcons(BOOL destroy) {
    for (IconEntry& entry : m_icons) {
        // With destroy false the entries are only forgotten, and the handles are left for someone
        // else to free.
        if (destroy && entry.icon) ::DestroyIcon(entry.icon);
        entry = {};
    }
}

int CIconButton::SetColor(int index, COLORREF color, BOOL repaint) {
    if (index < 0 || index >= IB_MAX_COLORS) return IB_INVALID_INDEX;
    m_colors[index] = color;
    if (repaint && m_hWnd) Invalidate();
    return IB_OK;
}

int CIconButton::SetDefaultColors(BOOL repaint) {
    // The system colours are copied at this moment; a later change of the system scheme shows only
    // after another call.
    for (int slot : {IB_COLOR_PRESSED_BK, IB_COLOR_NORMAL_BK, IB_COLOR_FOCUS_BK}) m_colors[slot] = ::GetSysColor(COLOR_BTNFACE);
    for (int slot : {IB_COLOR_PRESSED_FG, IB_COLOR_NORMAL_FG, IB_COLOR_FOCUS_FG}) m_colors[slot] = ::GetSysColor(COLOR_BTNTEXT);
    if (repaint && m_hWnd) Invalidate();
    return 0;
}

void CIconButton::SetFlat(BOOL flat) {
    m_flat = flat;
    if (m_hWnd) Invalidate();
}

void CIconButton::SetAlign(int align) {
    m_align = align;
    if (m_hWnd) Invalidate();
}

void CIconButton::SetDrawBorder(BOOL drawBorder) {
    m_drawBorder = drawBorder;
    if (m_hWnd) Invalidate();
}

void CIconButton::SetDrawFlatFocus(BOOL drawFlatFocus) {
    m_drawFlatFocus = drawFlatFocus;
    if (m_hWnd) Invalidate();
}

void CIconButton::SetMenu(HMENU menu, HWND owner) {
    // Setting the same menu again must not destroy it, hence the comparison. SetBtnCursor does the
    // same for its cursor.
    if (m_menu && m_menu != menu) ::DestroyMenu(m_menu);
    m_menu = menu;
    m_menuOwner = owner;
}

void CIconButton::SetBtnCursor(HCURSOR cursor) {
    if (m_cursor && m_cursor != cursor) ::DestroyCursor(m_cursor);
    m_cursor = cursor;
}

void CIconButton::SetLink(LPCTSTR link) {
    // A null link becomes an empty one, which OnClicked treats as no link. Longer text is cut to
    // LINK_MAX - 1 characters.
    m_link = CString(link ? link : u"").Left(LINK_MAX - 1);
}

void CIconButton::SetCheck(BOOL checked) {
    m_isChecked = checked;
    if (m_hWnd) Invalidate();
}

void CIconButton::PreSubclassWindow() {
    const DWORD style = GetStyle();
    if (style & checkBoxTypeBit) m_isCheckBox = TRUE;
    // The type must be read before ModifyStyle below, which overwrites these same bits with
    // BS_OWNERDRAW.
    m_typeStyle = style & buttonTypeBits;
    if (m_typeStyle == BS_DEFPUSHBUTTON) {
        m_typeStyle = BS_PUSHBUTTON;
        m_isDefault = TRUE;
    }
    ModifyStyle(buttonTypeBits, BS_OWNERDRAW, SWP_FRAMECHANGED);
    CButton::PreSubclassWindow();
}

BOOL CIconButton::OnClicked() {
    // The modes exclude each other in this order: a check box never opens its menu, and a button
    // with a menu never opens its link.
    if (m_isCheckBox) {
        m_isChecked = !m_isChecked;
        Invalidate();
    } else if (m_menu) {
        showMenu();
    } else if (!m_link.IsEmpty()) {
        openLink();
    }
    // The dialog hears of the tap as well.
    return FALSE;
}

void CIconButton::showMenu() {
    RECT window{};
    GetWindowRect(&window);
    // TrackPopupMenuEx returns only once the menu has closed, so the flag covers the whole time it
    // is open. The first submenu appears at the button's lower left corner, and its commands go to
    // m_menuOwner.
    m_menuShowing = TRUE;
    Invalidate();
    ::TrackPopupMenuEx(::GetSubMenu(m_menu, 0), 0, window.left, window.bottom, m_menuOwner, nullptr);
    m_menuShowing = FALSE;
    Invalidate();
}

void CIconButton::openLink() const {
    // Only web addresses: a link never starts a program or opens a local file.
    if (!isWebAddress(m_link)) return;
    SHELLEXECUTEINFO info{};
    info.cbSize = sizeof(info);
    // A failed launch shows no error box, and the result is not reported to the caller.
    info.fMask = SEE_MASK_FLAG_NO_UI;
    info.hwnd = m_hWnd;
    info.lpVerb = u"open";
    info.lpFile = m_link;
    info.nShow = linkShowMode;
    ::ShellExecuteEx(&info);
}

void CIconButton::OnLButtonDown(UINT, CPoint) {
    // Set before BM_SETSTATE, because that message can redraw the button at once and DrawItem
    // reads the flag.
    m_pressed = TRUE;
    SendMessage(BM_SETSTATE, TRUE);
    Default();
}

void CIconButton::OnLButtonUp(UINT, CPoint) {
    // Cleared before Default(), which sends the click notification from inside the call; a menu
    // opened by OnClicked thus appears over a released button.
    m_pressed = FALSE;
    Default();
}

void CIconButton::OnLButtonDblClk(UINT nFlags, CPoint point) {
    // A double tap is two taps.
    DefWindowProc(WM_LBUTTONDOWN, nFlags, MAKELPARAM(point.x, point.y));
}

LRESULT CIconButton::OnEnable(WPARAM wParam, LPARAM) {
    const LRESULT result = Default();
    // A disabled button cannot keep the focus: it goes on to the next control.
    if (!wParam && !::GetFocus()) {
        HWND parent = ::GetParent(m_hWnd);
        // The search returns the starting control when it finds no other, and in that case the
        // parent takes the focus.
        HWND next = parent ? ::GetNextDlgTabItem(parent, m_hWnd, FALSE) : nullptr;
        ::SetFocus(next && next != m_hWnd ? next : parent);
    }
    return result;
}

UINT CIconButton::OnGetDlgCode() {
    const UINT code = static_cast<UINT>(Default());
    // An owner-drawn button cannot show in its style whether it is the default, so the dialog
    // manager is told here from m_isDefault, which OnSetStyle keeps current.
    return code | (m_isDefault ? DLGC_DEFPUSHBUTTON : DLGC_UNDEFPUSHBUTTON);
}

HBRUSH CIconButton::OnCtlColor(CDC*, CWnd*, UINT) { return reinterpret_cast<HBRUSH>(::GetStockObject(NULL_BRUSH)); }

LRESULT CIconButton::OnSetCursor(WPARAM, LPARAM) {
    if (!m_cursor) return Default();
    HCURSOR replaced = ::SetCursor(m_cursor);
    // Only the first replaced cursor is kept; on later calls the replaced one is usually m_cursor
    // itself, which the destructor could not restore.
    if (!m_previousCursor) m_previousCursor = replaced;
    return TRUE;
}

LRESULT CIconButton::OnSetStyle(WPARAM wParam, LPARAM lParam) {
    const UINT type = static_cast<UINT>(wParam) & buttonTypeBits;
    if (type == BS_DEFPUSHBUTTON) m_isDefault = TRUE;
    else if (type == BS_PUSHBUTTON) m_isDefault = FALSE;
    // The button stays owner-drawn whatever the dialog makes of it.
    return DefWindowProc(BM_SETSTYLE, (wParam & ~static_cast<WPARAM>(buttonTypeBits)) | BS_OWNERDRAW, lParam);
}

int CIconButton::OnDrawBackground(CDC* pDC, const RECT& rect) {
    // Pressed wins over focused, and focused over normal.
    const int slot = m_pressed ? IB_COLOR_PRESSED_BK : m_focused ? IB_COLOR_FOCUS_BK : IB_COLOR_NORMAL_BK;
    HBRUSH brush = ::CreateSolidBrush(m_colors[slot]);
    ::FillRect(*pDC, &rect, brush);
    ::DeleteObject(brush);
    return 0;
}

int CIconButton::OnDrawBorder(CDC*, const RECT&) { return 0; }

// A missing variant falls back to the main icon, which is also the pressed look. DrawItem calls
// this only when a main icon exists, so the result can be drawn.
const CIconButton::IconEntry& CIconButton::iconForState() const {
    const IconEntry& main = m_icons[ICON_MAIN];
    if (m_disabled) return m_icons[ICON_DISABLED].icon ? m_icons[ICON_DISABLED] : main;
    if (!m_pressed) return m_icons[ICON_NORMAL].icon ? m_icons[ICON_NORMAL] : main;
    return main;
}

void CIconButton::placeIcon(const IconEntry& icon, bool hasCaption, RECT& iconRect, RECT& captionRect) const {
    const int w = icon.width;
    const int h = icon.height;
    // Only left and top of iconRect matter, as DrawItem takes the size from the icon entry. In a
    // 100-pixel width a 32-pixel icon starts at (100 - 32) >> 1 = 34.
    auto centreX = [&] { iconRect.left += (iconRect.right - iconRect.left - w) >> 1; };
    auto centreY = [&] { iconRect.top += (iconRect.bottom - iconRect.top - h) >> 1; };
    switch (m_align) {
        case ALIGN_LEFT:
            if (hasCaption) {
                iconRect.left += iconGap;
                // For a 16-pixel icon in a rectangle starting at 0, the icon sits at 3 and the
                // caption area begins at 19, where the icon ends.
                captionRect.left += w + iconGap;
            } else {
                centreX();
            }
            centreY();
            break;
        case ALIGN_TOP:
            centreX();
            if (hasCaption) {
                iconRect.top = iconGap;
                captionRect.top += h;
            } else {
                centreY();
            }
            break;
        case ALIGN_RIGHT:
            if (hasCaption) {
                RECT client{};
                GetClientRect(&client);
                // The right side must be computed while captionRect.left still holds its old
                // value. With a width of 100 and a 16-pixel icon, the caption spans 3 to 81 and
                // the icon starts at 81.
                captionRect.right = captionRect.right - captionRect.left - w - iconGap;
                captionRect.left = iconGap;
                iconRect.left = client.right - w - iconGap;
                centreY();
            } else {
                centreX();
            }
            break;
        default: break;
    }
    // The caption rectangle is not moved here, since drawCaption shifts its own copy by the same
    // pixel. Check boxes stay still when pressed.
    if (m_pressed && !m_isCheckBox) ::OffsetRect(&iconRect, 1, 1);
}

void CIconButton::drawCaption(HDC dc, const CString& caption, RECT captionRect) const {
    if (m_pressed && !m_isCheckBox) ::OffsetRect(&captionRect, 1, 1);
    // The first DrawText only measures: it wraps the text to the caption's width and shrinks this
    // rectangle to fit. The offset then centres it, so text 41 wide in an area of 81 moves right
    // by (81 - 41) / 2 = 20.
    RECT text = captionRect;
    ::DrawText(dc, caption, -1, &text, DT_CALCRECT | DT_WORDBREAK | DT_CENTER);
    ::OffsetRect(&text, captionRect.left - text.left + ((captionRect.right - captionRect.left) - (text.right - text.left)) / 2,
                 captionRect.top - text.top + ((captionRect.bottom - captionRect.top) - (text.bottom - text.top)) / 2);
    const UINT format = DT_WORDBREAK | DT_CENTER;
    // A disabled caption is drawn twice for an engraved look: the highlight one pixel down and
    // right, then the shadow colour over it. The reverse order would cover the darker text.
    if (m_disabled) {
        ::OffsetRect(&text, 1, 1);
        ::SetTextColor(dc, ::GetSysColor(COLOR_3DHIGHLIGHT));
        ::DrawText(dc, caption, -1, &text, format);
        ::OffsetRect(&text, -1, -1);
        ::SetTextColor(dc, ::GetSysColor(COLOR_3DSHADOW));
        ::DrawText(dc, caption, -1, &text, format);
    } else if (m_pressed) {
        ::SetTextColor(dc, m_colors[IB_COLOR_PRESSED_FG]);
        ::SetBkColor(dc, m_colors[IB_COLOR_PRESSED_BK]);
        ::DrawText(dc, caption, -1, &text, format);
    } else {
        ::SetTextColor(dc, m_colors[IB_COLOR_NORMAL_FG]);
        ::SetBkColor(dc, m_colors[IB_COLOR_NORMAL_BK]);
        ::DrawText(dc, caption, -1, &text, format);
    }
}

void CIconButton::DrawItem(LPDRAWITEMSTRUCT lpDrawItemStruct) {
    CDC* pDC = CDC::FromHandle(lpDrawItemStruct->hDC);
    HDC dc = lpDrawItemStruct->hDC;
    m_focused = (lpDrawItemStruct->itemState & ODS_FOCUS) != 0;
    m_disabled = (lpDrawItemStruct->itemState & ODS_DISABLED) != 0;
    RECT frame = lpDrawItemStruct->rcItem;
    ::SetBkMode(dc, TRANSPARENT);

    if (!m_flat && (m_focused || m_isDefault)) {
        HBRUSH black = reinterpret_cast<HBRUSH>(::GetStockObject(BLACK_BRUSH));
        fillStrip(dc, frame.left, frame.top, frame.right, frame.top + 1, black);
        fillStrip(dc, frame.right - 1, frame.top, frame.right, frame.bottom, black);
        fillStrip(dc, frame.left, frame.bottom - 1, frame.right, frame.bottom, black);
        fillStrip(dc, frame.left, frame.top, frame.left + 1, frame.bottom, black);
        ::InflateRect(&frame, -1, -1);
    }
    OnDrawBackground(pDC, frame);
    if (!m_flat || m_drawBorder) OnDrawBorder(pDC, frame);

    CString caption;
    GetWindowText(caption);
    caption = caption.Left(captionMax);
    // Caption and icon are placed from the full item rectangle, not from the frame shrunk by the
    // black outline, so they do not shift when the button gains or loses focus.
    RECT captionRect = lpDrawItemStruct->rcItem;
    if (m_icons[ICON_MAIN].icon) {
        const IconEntry& icon = iconForState();
        RECT iconRect = lpDrawItemStruct->rcItem;
        placeIcon(icon, !caption.IsEmpty(), iconRect, captionRect);
        ::DrawIconEx(dc, iconRect.left, iconRect.top, icon.icon, icon.width, icon.height, 0, nullptr, DI_NORMAL);
    }
    if (!caption.IsEmpty()) drawCaption(dc, caption, captionRect);

    // Drawn last so that background, icon and caption cannot cover it. A flat button shows it only
    // if m_drawFlatFocus is set.
    if (m_focused && !(m_flat && !m_drawFlatFocus)) {
        RECT focus = lpDrawItemStruct->rcItem;
        ::InflateRect(&focus, -focusInset, -focusInset);
        ::DrawFocusRect(dc, &focus);
    }
}
