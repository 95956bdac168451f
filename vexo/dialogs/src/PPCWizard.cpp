// The wizard host: pages as child dialogs below the title band, the soft keys' texts and states, the title.
#include "PPCWizard.h"

#include "ResourceText.h"
#include "Scaling.h"
#include "TextIds.h"
#include "Theme.h"

#include "plat/Input.h"
#include "plat/Shell.h"

namespace {

constexpr int kHeaderHeightAt96 = 25;
constexpr int kTitleInset = 8;
// A page keeps only what a child of the wizard needs; its template may say more.
constexpr DWORD kPageStyle = WS_CHILD | DS_SETFONT | DS_3DLOOK;

}  // namespace

BEGIN_MESSAGE_MAP(CPPCWizard, CDialog)
    ON_WM_PAINT()
    ON_WM_SIZE()
END_MESSAGE_MAP()

CPPCWizard::CPPCWizard(UINT titleId, int startPage, CWnd* pParentWnd)
    : CDialog(IDD_PPC_WIZARD, pParentWnd), m_currentPage(startPage), m_title(ResourceText(titleId)) {}

// The scaled height is worked out on the first call and kept, so ShowPage and OnPaint agree on
// where the band ends.
int CPPCWizard::HeaderHeight() {
    static const int height = ScaleY(kHeaderHeightAt96);
    return height;
}

// The pointer is kept as given, so the page has to outlive the wizard's use of it. Add pages
// before the dialog runs: OnInitDialog is where they get their windows.
void CPPCWizard::AddPage(CPropertyPage* page) { m_pages.push_back(page); }

BOOL CPPCWizard::OnInitDialog() {
    CDialog::OnInitDialog();
    SHINITDLGINFO screen{SHIDIM_FLAGS, m_hWnd, SHIDIF_SIZEDLG};
    SHInitDialog(&screen);
    SHMENUBARINFO bar{};
    bar.cbSize = sizeof bar;
    bar.hwndParent = m_hWnd;
    bar.nToolBarId = IDR_WIZARD_SOFTKEYS;
    bar.hInstRes = AfxGetResourceHandle();
    if (!SHCreateMenuBar(&bar)) return -1;
    m_menuBar = bar.hwndMB;
    // The device's title bar names the wizard; the band below it names the page.
    SetWindowText(m_title);
    for (CPropertyPage* page : m_pages) {
        // All page windows exist before the first one is shown. kPageStyle lacks WS_VISIBLE, so a
        // page stays out of sight until ShowPage shows it.
        page->Create(page->GetTemplateID(), this);
        ::SetWindowLong(page->m_hWnd, GWL_STYLE, kPageStyle);
    }
    // ShowPage overwrites m_title with the page's caption, so it must follow the SetWindowText
    // call that uses the wizard's own title.
    if (!m_pages.empty()) ShowPage(0);
    // Enter goes on to the next page (Finish on the last) rather than to OK, which would finish from any page.
    SetDefID(ID_WIZARD_NEXT);
    UpdateButtons();
    return TRUE;
}

// The index is not checked: it must name an added page whose window exists. The soft keys are left
// alone, so UpdateButtons has to follow a change of page.
void CPPCWizard::ShowPage(int index) {
    // OnSize passes the current index just to lay the page out again; not hiding it then leaves
    // the focus where it is.
    if (index != m_currentPage && m_currentPage >= 0 && m_currentPage < GetPageCount())
        m_pages[m_currentPage]->ShowWindow(SW_HIDE);
    CRect area;
    GetClientRect(&area);
    area.top += HeaderHeight();
    CPropertyPage* page = m_pages[index];
    page->GetWindowText(m_title);
    Invalidate(TRUE);
    // With a header of 25 and a client height of 268, the page starts at 26 and is 242 high; row
    // 25 stays free for the line OnPaint draws.
    page->SetWindowPos(nullptr, area.left, area.top + 1, area.Width(), area.Height() - 1,
                       SWP_NOZORDER | SWP_SHOWWINDOW);
    m_currentPage = index;
    focusPage();
}

// The focus left on the page just hidden moves to the shown page's first control, or to the wizard itself.
void CPPCWizard::focusPage() {
    HWND focus = ::GetFocus();
    if (!focus || !::IsChild(m_hWnd, focus) || ::IsWindowVisible(focus)) return;
    HWND first = ::GetNextDlgTabItem(m_hWnd, nullptr, FALSE);
    // WM_NEXTDLGCTL also keeps the dialog's default button in step, which a bare SetFocus would
    // not.
    if (first) SendMessage(WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(first), TRUE);
    else ::SetFocus(m_hWnd);
}

void CPPCWizard::setButton(int index, BOOL enabled, UINT textId) {
    TBBUTTONINFO info{};
    info.cbSize = sizeof info;
    info.dwMask = TBIF_BYINDEX | TBIF_STATE;
    if (::SendMessage(m_menuBar, TB_GETBUTTONINFO, index, reinterpret_cast<LPARAM>(&info)) == -1) return;
    // Only the enabled bit changes; the other state bits go back as they were read.
    info.fsState = enabled ? (info.fsState | TBSTATE_ENABLED) : (info.fsState & ~TBSTATE_ENABLED);
    if (!::SendMessage(m_menuBar, TB_SETBUTTONINFO, index, reinterpret_cast<LPARAM>(&info))) return;
    CString text = ResourceText(textId);
    info.dwMask = TBIF_BYINDEX | TBIF_TEXT;
    info.pszText = text.GetBuffer();
    ::SendMessage(m_menuBar, TB_SETBUTTONINFO, index, reinterpret_cast<LPARAM>(&info));
    text.ReleaseBuffer();
}

void CPPCWizard::UpdateButtons() {
    if (!m_menuBar) return;
    const BOOL onLastPage = m_currentPage == GetPageCount() - 1;
    const BOOL enabled = !(m_finishing && onLastPage);
    // With four pages, page 0 shows Cancel and Next, page 3 Previous and Finish. While m_finishing
    // is set, both keys are disabled on the last page.
    setButton(0, enabled, m_currentPage == 0 ? IDS_CANCEL : IDS_PREVIOUS);
    setButton(1, enabled && CanGoNext(), onLastPage ? IDS_FINISH : IDS_NEXT);
    ::InvalidateRect(m_menuBar, nullptr, TRUE);
    ::UpdateWindow(m_menuBar);
}

void CPPCWizard::DrawTitleText(CDC* dc, const CString& text, CRect rect, UINT format) {
    auto widthOf = [dc](const CString& candidate) {
        SIZE size{};
        ::GetTextExtentPoint32(*dc, candidate, candidate.GetLength(), &size);
        return static_cast<int>(size.cx);
    };
    CString shown = text;
    if (widthOf(text) > rect.Width()) {
        // Drops one character at a time from the end; at n = 0 the dots alone are drawn, whether
        // they fit or not.
        for (int n = text.GetLength(); n >= 0; --n) {
            shown = text.Left(n) + u"...";
            if (widthOf(shown) < rect.Width()) break;
        }
    }
    ::DrawText(*dc, shown, shown.GetLength(), &rect, format);
}

void CPPCWizard::OnPaint() {
    CPaintDC dc(this);
    CRect client;
    GetClientRect(&client);
    const int header = HeaderHeight();
    // Selected before DrawTitleText, which measures the text with the font it finds in the device
    // context.
    HGDIOBJ oldFont = ::SelectObject(dc, g_Theme.fontNormal.GetSafeHandle());
    ::SetTextColor(dc, g_Theme.clrRoyalBlue);
    ::SetBkMode(dc, TRANSPARENT);
    DrawTitleText(&dc, m_title, CRect(kTitleInset, 0, client.right - kTitleInset, header - 1),
                  DT_SINGLELINE | DT_VCENTER);
    ::SelectObject(dc, oldFont);
    HGDIOBJ oldPen = ::SelectObject(dc, ::GetStockObject(BLACK_PEN));
    ::MoveToEx(dc, 0, header, nullptr);
    ::LineTo(dc, client.right, header);
    ::SelectObject(dc, oldPen);
}

void CPPCWizard::OnSize(UINT, int, int) {
    Default();
    Invalidate(TRUE);
    // A size message can come before the pages have windows, hence the checks.
    if (m_currentPage >= 0 && m_currentPage < GetPageCount() && m_pages[m_currentPage]->m_hWnd)
        ShowPage(m_currentPage);
}
