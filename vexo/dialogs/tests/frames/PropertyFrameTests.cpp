// The property-page frame over one and over several downloads: values shown only where all agree, and on OK
// a field left empty or mixed stays as each download had it.
#include "DownloadPropertyPage.h"
#include "Theme.h"

#include "TestDownloads.h"

#include "plat/Controls.h"
#include "plat/Gui.h"
#include "plat/Shell.h"

#include <gtest/gtest.h>

namespace {

constexpr UINT IDD_TEST_SETTINGS = 21003;
constexpr int IDC_LIMIT = 21011;
constexpr int IDC_RESERVE = 21012;

// A small page with one number and one check box, enough to take both kinds of field through load
// and save. It reads the first download for display and writes to the whole selection.
class TestSettingsPage : public CDownloadPropertyPage {
public:
    explicit TestSettingsPage(HandleVector* downloads) : CDownloadPropertyPage(IDD_TEST_SETTINGS, downloads, nullptr) {}

protected:
    BOOL OnInitDialog() override {
        const BOOL result = CDownloadPropertyPage::OnInitDialog();
        // The selection must not be empty here. The first download's values are passed on even
        // when the others differ; the equality result beside them decides whether they are shown.
        const DownloadOptions& first = selection::optionsOf(m_downloads->front());
        CString limit;
        limit.Format(u"%d", int(first.dwSpeedLimit));
        ShowText(IDC_LIMIT, AllOptionsEqual(*m_downloads, &DownloadOptions::dwSpeedLimit), limit);
        ShowCheck(IDC_RESERVE, AllOptionsEqual(*m_downloads, &DownloadOptions::bReserveSpace), first.bReserveSpace);
        return result;
    }
    void OnOK() override {
        BOOL typed = FALSE;
        // An empty or non-numeric field sets typed to FALSE. The returned 0 alone could not be
        // told from a typed 0, and writing it would wipe the limits of a mixed selection.
        const int limit = int(::GetDlgItemInt(m_hWnd, IDC_LIMIT, &typed, TRUE));
        if (typed) SetOptionsField(*m_downloads, &DownloadOptions::dwSpeedLimit, LONG(limit));
        const int reserve = ReadCheck(IDC_RESERVE);
        // A box still in its third state means nobody chose a value, so each download keeps its
        // own.
        if (reserve != kMixedCheck)
            SetOptionsField(*m_downloads, &DownloadOptions::bReserveSpace, DWORD(reserve == BST_CHECKED));
        EndDialog(IDOK);
    }
};

HandleVector downloads(std::initializer_list<std::pair<LONG, DWORD>> values) {
    HandleVector vector;
    for (auto [limit, reserve] : values) {
        CRefPtr entry = NewTestDownload();
        selection::optionsOf(entry).dwSpeedLimit = limit;
        selection::optionsOf(entry).bReserveSpace = reserve;
        vector.push_back(entry);
    }
    return vector;
}

// The application object and the theme fonts exist before a test creates its page.
struct PropertyFrame : ::testing::Test {
    CWinApp app{u"Property Frame Test"};
    void SetUp() override { g_Theme.CreateFonts(nullptr, 0); }
};

TEST_F(PropertyFrame, MixedFieldsShowEmptyAndStayAsTheyWereOnOK) {
    // Two of the three downloads agree in each field, yet both fields count as mixed: one
    // differing entry is enough.
    HandleVector three = downloads({{0, 1}, {1024, 0}, {1024, 1}});
    TestSettingsPage page(&three);
    ASSERT_TRUE(page.Create(IDD_TEST_SETTINGS));
    EXPECT_EQ(::GetWindowTextLength(::GetDlgItem(page, IDC_LIMIT)), 0);
    EXPECT_EQ(::IsDlgButtonChecked(page, IDC_RESERVE), UINT(kMixedCheck));
    // SendMessage returns only after OnOK has run, so the values can be checked at once.
    page.SendMessage(WM_COMMAND, IDOK, 0);
    // These repeat the starting values. The first limit is 0 already, so a stray write of 0 would
    // show only in the other two.
    const std::pair<LONG, DWORD> expected[] = {{0, 1}, {1024, 0}, {1024, 1}};
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(selection::optionsOf(three[i]).dwSpeedLimit, expected[i].first);
        EXPECT_EQ(selection::optionsOf(three[i]).bReserveSpace, expected[i].second);
    }
    page.DestroyWindow();
}

TEST_F(PropertyFrame, AClickedMixedBoxAndATypedValueReachEveryDownload) {
    HandleVector three = downloads({{0, 1}, {1024, 0}, {1024, 1}});
    TestSettingsPage page(&three);
    ASSERT_TRUE(page.Create(IDD_TEST_SETTINGS));
    ::SetDlgItemText(page, IDC_LIMIT, u"2048");
    ::SendDlgItemMessage(page, IDC_RESERVE, BM_SETCHECK, BST_UNCHECKED, 0);
    page.SendMessage(WM_COMMAND, IDOK, 0);
    // Unchecked is a real choice, unlike the mixed state, so it also reaches the downloads that
    // began with 1.
    for (const CRefPtr& entry : three) {
        EXPECT_EQ(selection::optionsOf(entry).dwSpeedLimit, 2048);
        EXPECT_EQ(selection::optionsOf(entry).bReserveSpace, 0u);
    }
    page.DestroyWindow();
}

TEST_F(PropertyFrame, OneDownloadShowsItsValuesPlainly) {
    // A single download agrees with itself, so neither the empty text nor the third state may
    // appear.
    HandleVector one = downloads({{512, 1}});
    TestSettingsPage page(&one);
    ASSERT_TRUE(page.Create(IDD_TEST_SETTINGS));
    char16_t text[16] = {};
    ::GetDlgItemText(page, IDC_LIMIT, text, 16);
    EXPECT_EQ(CString(text), u"512");
    EXPECT_EQ(::IsDlgButtonChecked(page, IDC_RESERVE), UINT(BST_CHECKED));
    EXPECT_NE(SHFindMenuBar(page), nullptr);
    page.DestroyWindow();
}

}  // namespace
