// The installer's wizard: the banner, the read-me and licence pages, and Next on the licence page installing.
#include "SetupWizard.h"

#include "vxsetup/InstallStep.h"
#include "vxsetup/SetupIds.h"

#include "plat/AfxApp.h"
#include "plat/AfxDC.h"
#include "plat/AfxGdi.h"
#include "plat/DeviceRoot.h"
#include "plat/Gdi.h"
#include "plat/GdiText.h"
#include "plat/Icons.h"
#include "plat/Input.h"
#include "plat/Module.h"
#include "plat/Paint.h"
#include "plat/Process.h"
#include "plat/Registry.h"
#include "plat/ResourceBitmaps.h"
#include "plat/Resources.h"
#include "plat/VersionInfo.h"
#include "plat/controls/Edit.h"

#include <algorithm>
#include <string>
#include <vector>

namespace {

// Sizes in pixels at 96 dpi; every one is scaled to the screen's density.
constexpr int kBannerWidth = 640;
constexpr int kBannerHeight = 80;
constexpr int kButtonsBand = 48;   // below the page, the least it takes
constexpr int kFooterPad = 3;      // above and below the release line
constexpr int kEdgeMargin = 16;    // Back's left edge, Cancel's right edge
constexpr int kNextLeft = 100;
constexpr int kCancelLeft = 524;
constexpr int kButtonGap = 4;
constexpr int kPageMargin = 11;    // around the licence box

CvxSetupApp theApp;

int Scaled(int pixelsAt96) {
    const HDC screen = ::GetDC(nullptr);
    const int dpi = ::GetDeviceCaps(screen, LOGPIXELSY);
    ::ReleaseDC(nullptr, screen);
    return (pixelsAt96 * dpi + 48) / 96;
}

HFONT MakeFont(int height, int weight, bool underline) {
    LOGFONTW font{};
    font.lfHeight = Scaled(height);
    font.lfWeight = weight;
    font.lfUnderline = underline;
    const std::u16string face = u"Tahoma";
    std::copy(face.begin(), face.end(), font.lfFaceName);
    return CreateFontIndirect(&font);
}

}  // namespace

CvxSetupApp& SetupApp() { return theApp; }

CvxSetupApp::CvxSetupApp() : CWinApp(u"vxSetup") {}

BOOL CvxSetupApp::InitInstance() {
    SetRegistryKey(u"Vexo Setup");
    ReadModuleVersion();
    CreateFonts();
    RunSetupWizard();
    return FALSE;
}

void CvxSetupApp::ReadModuleVersion() {
    m_modulePath = ModulePath().c_str();
    const auto version = ModuleVersion(ModulePath());
    std::copy(version.begin(), version.end(), m_version);
    m_versionText.Format(u"%i.%i.%i.%i", m_version[0], m_version[1], m_version[2], m_version[3]);
    m_isNT = TRUE;
}

void CvxSetupApp::CreateFonts() {
    m_dialogFont = MakeFont(11, FW_NORMAL, false);
    m_titleFont = MakeFont(11, FW_BOLD, false);
    m_linkFont = MakeFont(11, FW_NORMAL, true);
    // The footer in the dialog's size: at 8 pixels it could not be read.
    m_footerFont = MakeFont(11, FW_NORMAL, false);
}

// ---- the sheet ---------------------------------------------------------------------------------------------------

BEGIN_MESSAGE_MAP(CSetupWiz, CPropertySheet)
    ON_WM_PAINT()
    ON_WM_ERASEBKGND()
    ON_WM_SIZE()
    ON_MESSAGE(WM_SETCURSOR, &CSetupWiz::OnSetCursor)
    ON_WM_LBUTTONUP()
END_MESSAGE_MAP()

CSetupWiz::~CSetupWiz() {
    if (m_banner) DeleteObject(m_banner);
}

BOOL CSetupWiz::OnInitDialog() {
    CPropertySheet::OnInitDialog();
    const HICON icon = LoadIcon(AfxGetInstanceHandle(), MAKEINTRESOURCE(IDI_SETUP));
    ::SendMessage(m_hWnd, WM_SETICON, 1 /* big */, reinterpret_cast<LPARAM>(icon));
    ::SendMessage(m_hWnd, WM_SETFONT, reinterpret_cast<WPARAM>(theApp.m_dialogFont), FALSE);
    ModifyStyle(0, WS_MINIMIZEBOX);
    if (CWnd* cancel = GetDlgItem(IDCANCEL)) cancel->SetWindowText(u"&Cancel");
    m_banner = LoadBitmap(AfxGetInstanceHandle(), MAKEINTRESOURCE(IDB_BANNER));
    CRect client;
    GetClientRect(&client);
    OnSize(SIZE_RESTORED, client.Width(), client.Height());
    return TRUE;
}

// Back at the left edge, Next beside it, Cancel at the right, at their places on a 640-pixel-wide screen and
// closer together on a narrower one; on a very narrow one the buttons share the width.
void CSetupWiz::PlaceButtons() {
    CWnd* back = GetDlgItem(ID_WIZBACK);
    CWnd* cancel = GetDlgItem(IDCANCEL);
    if (!back || !cancel) return;
    CRect client, rect;
    GetClientRect(&client);
    back->GetWindowRect(&rect);
    ScreenToClient(&rect);
    const int edge = Scaled(kEdgeMargin), gap = Scaled(kButtonGap);
    const int width = std::min<int>(rect.Width(), (client.Width() - 2 * edge - 2 * gap) / 3);
    const int top = client.bottom - ButtonsMargin(rect.Height()) - rect.Height();
    const int nextLeft = std::max(Scaled(kNextLeft), edge + width + gap);
    const int cancelLeft = std::max(std::min(Scaled(kCancelLeft), int(client.right) - edge - width), nextLeft + width + gap);
    back->MoveWindow(edge, top, width, rect.Height());
    for (int id : {ID_WIZNEXT, ID_WIZFINISH})
        if (CWnd* button = GetDlgItem(id)) button->MoveWindow(nextLeft, top, width, rect.Height());
    cancel->MoveWindow(cancelLeft, top, width, rect.Height());
}

BOOL CSetupWiz::OnChildNotify(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* pResult) {
    GiveDialogFont(GetActivePage());
    return CPropertySheet::OnChildNotify(message, wParam, lParam, pResult);
}

// The first activation of a page gives it and its controls the dialog font.
void CSetupWiz::GiveDialogFont(CPropertyPage* page) {
    if (!page || !page->m_hWnd || ::GetWindowLong(page->m_hWnd, GWL_USERDATA) == 1) return;
    ::SetWindowLong(page->m_hWnd, GWL_USERDATA, 1);
    const WPARAM font = reinterpret_cast<WPARAM>(theApp.m_dialogFont);
    ::SendMessage(page->m_hWnd, WM_SETFONT, font, FALSE);
    for (HWND child = ::GetWindow(page->m_hWnd, GW_CHILD); child; child = ::GetWindow(child, GW_HWNDNEXT)) {
        WCHAR className[32] = {};
        ::GetClassName(child, className, 32);
        const std::u16string name(className);
        if (name == u"RICHEDIT") continue;
        ::SendMessage(child, WM_SETFONT, font, name != u"Static");
    }
}

void CSetupWiz::OnPaint() {
    PAINTSTRUCT ps;
    const HDC dc = ::BeginPaint(m_hWnd, &ps);
    CRect client;
    GetClientRect(&client);
    const int bannerHeight = Scaled(kBannerHeight);
    if (m_banner) {
        const HDC memory = CreateCompatibleDC(dc);
        const HGDIOBJ old = SelectObject(memory, m_banner);
        StretchBlt(dc, 0, 0, Scaled(kBannerWidth), bannerHeight, memory, 0, 0, kBannerWidth, kBannerHeight, SRCCOPY);
        SelectObject(memory, old);
        DeleteDC(memory);
    }
    const auto line = [&](int y, COLORREF colour) {
        RECT r{0, y, client.right, y + 1};
        const HBRUSH brush = CreateSolidBrush(colour);
        FillRect(dc, &r, brush);
        DeleteObject(brush);
    };
    line(bannerHeight, RGB(0x80, 0x80, 0x80));
    line(client.bottom - Scaled(78), RGB(0x80, 0x80, 0x80));
    line(client.bottom - Scaled(77), RGB(0xFF, 0xFF, 0xFF));
    DrawFooter(dc, client);
    ::EndPaint(m_hWnd, &ps);
}

// Below the buttons: the room they had when centred in the least band.
int CSetupWiz::ButtonsMargin(int buttonHeight) {
    return std::max(0, (Scaled(kButtonsBand) - buttonHeight) / 2);
}

// The band under the page: the buttons and, above them, the release line with its room (a dense screen's font
// does not fit the least band).
int CSetupWiz::BelowPage() {
    CRect buttons;
    if (CWnd* back = GetDlgItem(ID_WIZBACK)) back->GetWindowRect(&buttons);
    const HDC screen = ::GetDC(nullptr);
    const HGDIOBJ oldFont = SelectObject(screen, theApp.m_footerFont);
    TEXTMETRIC metrics{};
    GetTextMetrics(screen, &metrics);
    SelectObject(screen, oldFont);
    ::ReleaseDC(nullptr, screen);
    const int footer = int(metrics.tmHeight) + 2 * Scaled(kFooterPad);
    return std::max(Scaled(kButtonsBand), ButtonsMargin(buttons.Height()) + buttons.Height() + footer);
}

// "Release" and the version between the page and the buttons, in dark text on the window's own background.
void CSetupWiz::DrawFooter(HDC dc, const CRect& client) {
    CRect buttons;
    if (CWnd* back = GetDlgItem(ID_WIZBACK)) {
        back->GetWindowRect(&buttons);
        ScreenToClient(&buttons);
    }
    const CString footer = u"Release " + theApp.m_versionText;
    const HGDIOBJ oldFont = SelectObject(dc, theApp.m_footerFont);
    // Cleared first: text drawn over itself on each paint would thicken.
    RECT band{0, client.bottom - BelowPage(), client.right, buttons.top};
    FillRect(dc, &band, GetSysColorBrush(COLOR_WINDOW));
    band.left = Scaled(2);
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, GetSysColor(COLOR_BTNTEXT));
    DrawText(dc, footer, footer.GetLength(), &band, DT_LEFT | DT_VCENTER | DT_SINGLELINE);
    SelectObject(dc, oldFont);
}

void CSetupWiz::PlacePage(CWnd* page) {
    if (!page || !page->m_hWnd) return;
    CRect client;
    GetClientRect(&client);
    const int top = Scaled(kBannerHeight) + 1;
    page->MoveWindow(0, top, client.Width(), client.Height() - BelowPage() - top);
}

void CSetupWiz::OnSize(UINT, int, int) {
    PlaceButtons();
    PlacePage(GetActivePage());
}

LRESULT CSetupWiz::OnSetCursor(WPARAM wParam, LPARAM lParam) {
    POINT point;
    ::GetCursorPos(&point);
    ::ScreenToClient(m_hWnd, &point);
    if (point.y < Scaled(kBannerHeight)) {
        ::SetCursor(LoadCursor(AfxGetInstanceHandle(), MAKEINTRESOURCE(IDC_HAND_CURSOR)));
        return TRUE;
    }
    return Default();
}

void CSetupWiz::OnLButtonUp(UINT, CPoint point) {
    if (point.y >= Scaled(kBannerHeight)) return;
    // The maker's page is a setting of the program, kept in its profile.
    std::u16string address = u"https://vexo.example.org/";
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, u"Software\\Vexo Setup\\vxSetup\\Settings", 0, KEY_READ, &key) ==
        ERROR_SUCCESS) {
        WCHAR text[512] = {};
        DWORD size = sizeof text - sizeof(WCHAR), type = 0;
        if (RegQueryValueExW(key, u"HomePage", nullptr, &type, reinterpret_cast<BYTE*>(text), &size) == ERROR_SUCCESS &&
            type == REG_SZ && text[0])
            address = text;
        RegCloseKey(key);
    }
    SHELLEXECUTEINFO info{};
    info.cbSize = sizeof info;
    info.lpVerb = u"open";
    info.lpFile = address.c_str();
    info.nShow = SW_SHOWNORMAL;
    ShellExecuteEx(&info);
}

// ---- pages -------------------------------------------------------------------------------------------------------

BEGIN_MESSAGE_MAP(CSetupWizPage, CPropertyPage)
    ON_WM_SIZE()
    ON_WM_CTLCOLOR()
END_MESSAGE_MAP()

CSetupWizPage::CSetupWizPage(UINT templateId)
    : CPropertyPage(templateId), m_whiteBrush(CreateSolidBrush(RGB(0xFF, 0xFF, 0xFF))) {}

CSetupWizPage::~CSetupWizPage() { DeleteObject(m_whiteBrush); }

BOOL CSetupWizPage::OnSetActive() {
    auto* wizard = static_cast<CSetupWiz*>(GetSheet());
    wizard->GiveDialogFont(this);
    wizard->PlacePage(this);
    // The window is titled by the step shown, as a wizard's pages title it.
    CString caption;
    GetWindowText(caption);
    caption.Trim();
    wizard->SetWindowText(caption);
    return CPropertyPage::OnSetActive();
}

void CSetupWizPage::OnSize(UINT, int, int cy) {
    if (CPropertySheet* sheet = GetSheet(); sheet && sheet->m_hWnd) {
        CRect client;
        sheet->GetClientRect(&client);
        if (client.Width() > 0) {
            CRect mine;
            GetWindowRect(&mine);
            if (mine.Width() != client.Width()) MoveWindow(0, Scaled(kBannerHeight) + 1, client.Width(), mine.Height());
        }
    }
    for (int id : {IDC_STEP, IDC_README_TEXT, IDC_LICENCE}) FitToPage(id);
}

// A text or the licence box keeps its place and its height from the template, but never reaches past the page.
void CSetupWizPage::FitToPage(int id) {
    CWnd* control = GetDlgItem(id);
    if (!control) return;
    CRect page, box;
    GetClientRect(&page);
    control->GetWindowRect(&box);
    ScreenToClient(&box);
    const int templateHeight = m_templateHeights.try_emplace(id, box.Height()).first->second;
    const int margin = Scaled(kPageMargin);
    const int width = std::max(0, int(page.right) - margin - int(box.left));
    const int height = std::max(0, std::min(templateHeight, int(page.bottom) - margin - int(box.top)));
    if (width != box.Width() || height != box.Height()) control->MoveWindow(box.left, box.top, width, height);
}

HBRUSH CSetupWizPage::OnCtlColor(CDC* dc, CWnd* control, UINT) {
    const int id = control ? control->GetDlgCtrlID() : 0;
    if (id == IDC_TITLE || id == IDC_STEP) dc->SelectObject(CFont::FromHandle(theApp.m_titleFont));
    ::SetBkColor(dc->GetSafeHdc(), RGB(0xFF, 0xFF, 0xFF));
    return m_whiteBrush;
}

CReadMePage::CReadMePage() : CSetupWizPage(IDD_README) {}

BOOL CReadMePage::OnSetActive() {
    GetSheet()->SetWizardButtons(PSWIZB_NEXT);
    return CSetupWizPage::OnSetActive();
}

CEulaPage::CEulaPage() : CSetupWizPage(IDD_EULA) {}

BOOL CEulaPage::OnInitDialog() {
    CSetupWizPage::OnInitDialog();
    const HMODULE module = AfxGetInstanceHandle();
    const HRSRC found = FindResourceEx(module, MAKEINTRESOURCE(RT_LICENCE), MAKEINTRESOURCE(IDR_LICENCE),
                                       0 /* language neutral */);
    const HGLOBAL loaded = found ? LoadResource(module, found) : nullptr;
    const auto* text = loaded ? static_cast<const WCHAR*>(LockResource(loaded)) : nullptr;
    if (text) {
        size_t count = SizeofResource(module, found) / sizeof(WCHAR);
        if (count && text[0] == 0xFEFF) {
            ++text;
            --count;
        }
        std::u16string licence(text, std::min<size_t>(count, 9999));
        ::SetDlgItemText(m_hWnd, IDC_LICENCE, licence.c_str());
    }
    return TRUE;
}

BOOL CEulaPage::OnSetActive() {
    GetSheet()->SetWizardButtons(PSWIZB_BACK | PSWIZB_NEXT);
    const BOOL active = CSetupWizPage::OnSetActive();
    // The licence opens at its top, not selected, once the page has the focus.
    if (HWND edit = ::GetDlgItem(m_hWnd, IDC_LICENCE)) {
        ::PostMessage(edit, EM_SETSEL, 0, 0);
        ::PostMessage(edit, EM_SCROLLCARET, 0, 0);
    }
    return active;
}

LRESULT CEulaPage::OnWizardNext() {
    RunInstall(GetSheet()->GetSafeHwnd());
    GetSheet()->PostMessage(WM_CLOSE);
    return -1;
}

int RunSetupWizard() {
    CSetupWiz wizard;
    CReadMePage readMe;
    CEulaPage eula;
    wizard.AddPage(&readMe);
    wizard.AddPage(&eula);
    wizard.SetWizardMode();
    return wizard.DoModal() == IDOK ? 1 : 0;
}
