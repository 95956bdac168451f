// The wizard host: soft-key texts and states per page, pages placed below the title band as plain children, a
// page that refuses to leave, the title cut to fit, and the page re-placed when the wizard changes size.
#include "PPCWizard.h"
#include "SoftKeys.h"
#include "Theme.h"

#include "plat/Controls.h"
#include "plat/Gui.h"
#include "plat/Shell.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

constexpr UINT IDD_FIRST = 21001;
constexpr UINT IDD_LAST = 21002;
constexpr int IDC_COUNT = 21010;

class CountPage : public CPropertyPage {
public:
    CountPage() : CPropertyPage(IDD_FIRST) {}
    int count = 1;
    // The range check directly follows the transfer of the same field, because MFC validators
    // report on the control exchanged last. 1 and 9 both pass; 12 shows a message box, puts the
    // focus back in the edit and makes UpdateData return FALSE.
    void DoDataExchange(CDataExchange* pDX) override {
        DDX_Text(pDX, IDC_COUNT, count);
        DDV_MinMaxInt(pDX, count, 1, 9);
    }
};

// Moves forward and back like the wizards do; Finish sets the finishing flag and ends with OK.
class TwoPageWizard : public CPPCWizard {
public:
    // Both page members are constructed by the time this body runs, so the addresses passed on
    // point to finished objects. The order of the calls gives first index 0 and last index 1.
    TwoPageWizard() : CPPCWizard(6213, 0, nullptr) {
        AddPage(&first);
        AddPage(&last);
    }
    CountPage first;
    CPropertyPage last{IDD_LAST};
    BOOL finishing() const { return m_finishing; }

    // The page is validated before anything changes, so a refusal leaves the page index and the
    // soft keys as they were. On the last page the flag must be set before UpdateButtons, which
    // then shows both keys disabled. The page index stays on the last page.
    void OnNext() {
        if (!GetPage(GetCurrentPage())->UpdateData(TRUE)) return;
        if (GetCurrentPage() == GetPageCount() - 1) {
            m_finishing = TRUE;
            UpdateButtons();
            EndDialog(IDOK);
            return;
        }
        ShowPage(GetCurrentPage() + 1);
        UpdateButtons();
    }
    // Going back does not validate, so a page can be left this way with input that OnNext would
    // refuse. On page 0 there is nothing to go back to and the wizard ends with IDCANCEL.
    void OnPrevious() {
        if (GetCurrentPage() == 0) return EndDialog(IDCANCEL);
        ShowPage(GetCurrentPage() - 1);
        UpdateButtons();
    }
    DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(TwoPageWizard, CPPCWizard)
    ON_COMMAND(ID_WIZARD_NEXT, &TwoPageWizard::OnNext)
    ON_COMMAND(ID_WIZARD_PREVIOUS, &TwoPageWizard::OnPrevious)
END_MESSAGE_MAP()

struct WizardHost : ::testing::Test {
    // Declared before the wizard, so the application object is constructed first and destroyed
    // last.
    CWinApp app{u"Wizard Host Test"};
    TwoPageWizard wizard;

    // Fonts and colors are loaded before the window is created. The recorded message boxes are
    // cleared because a test counts them, and the responder answers each box with OK so that none
    // waits for a user.
    void SetUp() override {
        g_Theme.CreateFonts(nullptr, 0);
        g_Theme.LoadColors();
        plat::MessageBoxResponder::clearCalls();
        plat::MessageBoxResponder::install([](const plat::MessageBoxCall&) { return IDOK; });
        ASSERT_TRUE(wizard.Create(IDD_PPC_WIZARD));
    }
    void TearDown() override {
        // Google Test also runs TearDown after a failed assertion in SetUp, so the window may not
        // exist here.
        if (wizard.m_hWnd) wizard.DestroyWindow();
        plat::MessageBoxResponder::uninstall();
    }
    // Sent rather than posted: the handler has finished when this returns, and a test can check
    // the result on its next line.
    void command(UINT id) { wizard.SendMessage(WM_COMMAND, id, 0); }
    std::pair<CString, bool> softKey(int index) { return SoftKey(wizard.GetMenuBar(), index); }
    // Converts the page's screen rectangle to the wizard's client coordinates, so that it can be
    // compared with GetClientRect.
    CRect pageRect(CWnd& page) {
        CRect rect;
        page.GetWindowRect(&rect);
        wizard.ScreenToClient(&rect);
        return rect;
    }
};

TEST_F(WizardHost, SoftKeysFollowThePage) {
    // One walk through the wizard, where each row starts from the state the row before left.
    // Command 0 sends nothing and checks the state after creation. The last row sends Next while
    // already on page 1, which takes the finishing path.
    struct Step {
        UINT command;
        int page;
        const char16_t* left;
        const char16_t* right;
        bool enabled;
    } steps[] = {
        {0, 0, u"Cancel", u"Next", true},
        {ID_WIZARD_NEXT, 1, u"Previous", u"Finish", true},
        {ID_WIZARD_PREVIOUS, 0, u"Cancel", u"Next", true},
        {ID_WIZARD_NEXT, 1, u"Previous", u"Finish", true},
        {ID_WIZARD_NEXT, 1, u"Previous", u"Finish", false},  // finishing on the last page: both keys off
    };
    for (const Step& s : steps) {
        if (s.command) command(s.command);
        EXPECT_EQ(wizard.GetCurrentPage(), s.page);
        EXPECT_EQ(softKey(0), std::make_pair(CString(s.left), s.enabled));
        EXPECT_EQ(softKey(1), std::make_pair(CString(s.right), s.enabled));
    }
    EXPECT_FALSE(::IsWindowVisible(wizard));
}

TEST_F(WizardHost, PagesArePlainChildrenBelowTheTitleBand) {
    // WS_VISIBLE is masked out because one page is shown and the other hidden; all other style
    // bits must match exactly.
    for (CPropertyPage* page : {static_cast<CPropertyPage*>(&wizard.first), &wizard.last})
        EXPECT_EQ(DWORD(::GetWindowLong(*page, GWL_STYLE)) & ~WS_VISIBLE, DWORD(WS_CHILD | DS_SETFONT | DS_3DLOOK));
    CRect client;
    wizard.GetClientRect(&client);
    const CRect page = pageRect(wizard.first);
    EXPECT_EQ(page.top, CPPCWizard::HeaderHeight() + 1);
    EXPECT_EQ(page.bottom, client.bottom);
    EXPECT_EQ(page.Width(), client.Width());
    EXPECT_TRUE(::IsWindowVisible(wizard.first));
    EXPECT_FALSE(::IsWindowVisible(wizard.last));
    EXPECT_EQ(wizard.GetTitle(), u"First Page");
}

TEST_F(WizardHost, APageThatRefusesKeepsTheWizardOnIt) {
    // Setting the text changes the control alone; the count member follows when OnNext calls
    // UpdateData(TRUE).
    HWND edit = ::GetDlgItem(wizard.first, IDC_COUNT);
    ::SetWindowText(edit, u"12");
    command(ID_WIZARD_NEXT);
    ASSERT_EQ(plat::MessageBoxResponder::calls().size(), 1u);
    EXPECT_EQ(plat::MessageBoxResponder::calls()[0].text, u"Please enter an integer between 1 and 9.");
    EXPECT_EQ(wizard.GetCurrentPage(), 0);
    EXPECT_EQ(::GetFocus(), edit);
    ::SetWindowText(edit, u"4");
    command(ID_WIZARD_NEXT);
    EXPECT_EQ(wizard.GetCurrentPage(), 1);
    command(ID_WIZARD_PREVIOUS);
    EXPECT_EQ(wizard.first.count, 4);
    // The edit handle was fetched before the page was left, so this also needs the page's window
    // to survive being hidden.
    EXPECT_EQ(::GetWindowTextLength(edit), 1) << "a hidden page keeps its input";
}

TEST_F(WizardHost, ALongTitleIsCutToItsLongestPrefixThatFits) {
    command(ID_WIZARD_NEXT);
    const CString title = wizard.GetTitle();
    CClientDC dc(&wizard);
    ::SelectObject(dc, g_Theme.fontNormal.GetSafeHandle());
    CRect band(0, 0, 100, CPPCWizard::HeaderHeight() - 1);
    auto width = [&](const CString& text) {
        SIZE size{};
        ::GetTextExtentPoint32(dc, text, text.GetLength(), &size);
        return int(size.cx);
    };
    // Starts at the full length and drops one character at a time until prefix plus dots is
    // narrower than the 100 pixel band: a width of 99 fits, 100 does not. The assertion after the
    // loop makes sure the title really had to be cut.
    int fits = title.GetLength();
    while (fits > 0 && width(title.Left(fits) + u"...") >= band.Width()) --fits;
    ASSERT_LT(fits, title.GetLength());
    // The band drawn by the host and the expected prefix drawn plainly give the same pixels.
    auto picture = [&](auto draw) {
        HDC memory = ::CreateCompatibleDC(dc);
        // Made compatible with the window's DC, since a new memory DC holds a monochrome bitmap
        // and would give a monochrome copy.
        HBITMAP bitmap = ::CreateCompatibleBitmap(dc, band.Width(), band.Height());
        HGDIOBJ oldBitmap = ::SelectObject(memory, bitmap);
        ::SelectObject(memory, g_Theme.fontNormal.GetSafeHandle());
        ::PatBlt(memory, 0, 0, band.Width(), band.Height(), WHITENESS);
        draw(memory);
        std::vector<COLORREF> pixels;
        for (int y = 0; y < band.Height(); ++y)
            for (int x = 0; x < band.Width(); ++x) pixels.push_back(::GetPixel(memory, x, y));
        ::SelectObject(memory, oldBitmap);
        ::DeleteObject(bitmap);
        ::DeleteDC(memory);
        return pixels;
    };
    const UINT format = DT_SINGLELINE | DT_VCENTER;
    const CString expected = title.Left(fits) + u"...";
    const auto byHost = picture([&](HDC memory) {
        CDC wrapper;
        wrapper.Attach(memory);
        wizard.DrawTitleText(&wrapper, title, band, format);
        // The wrapper must let go of the DC before it is destroyed, or its destructor would delete
        // the DC while picture still has to read the pixels.
        wrapper.Detach();
    });
    const auto plain = picture([&](HDC memory) {
        CRect rect = band;
        ::DrawText(memory, expected, expected.GetLength(), &rect, format);
    });
    EXPECT_TRUE(byHost == plain);
}

TEST_F(WizardHost, ResizingReplacesTheCurrentPage) {
    CRect window;
    wizard.GetWindowRect(&window);
    // SWP_NOMOVE makes the two zeros meaningless; just the height changes. The page's bottom must
    // follow the new client area while its top stays under the title band.
    wizard.SetWindowPos(nullptr, 0, 0, window.Width(), window.Height() / 2, SWP_NOMOVE | SWP_NOZORDER);
    CRect client;
    wizard.GetClientRect(&client);
    EXPECT_EQ(pageRect(wizard.first).bottom, client.bottom);
    EXPECT_EQ(pageRect(wizard.first).top, CPPCWizard::HeaderHeight() + 1);
}

}  // namespace
