// Data exchange: values move between controls and members; a refused value shows the framework's prompt,
// puts the focus back on its control and leaves the members after it untouched.
#include "plat/AfxWin.h"
#include "plat/Gui.h"

#include <gtest/gtest.h>

namespace {

// Types text into three child windows, runs UpdateData on a form and checks the members, the
// message boxes and the focus. The form's DoDataExchange serves both directions, reading controls
// into members or filling controls from them. A responder installed by the fixture answers and
// records the message boxes, so nothing waits for a user; its call list is shared state and has to
// be cleared before boxes are counted.
constexpr int IDC_NAME = 10;
constexpr int IDC_COUNT = 11;
constexpr int IDC_LIMIT = 12;

class NumberForm : public CWnd {
public:
    CString name;
    int count = 0;
    UINT limit = 0;

    void DoDataExchange(CDataExchange* pDX) override {
        // Order matters: each check follows the transfer of its own field, so a refusal puts the
        // focus on that control. The refusal leaves the function at that point, so the calls after
        // it do not run.
        DDX_Text(pDX, IDC_NAME, name);
        DDV_MaxChars(pDX, name, 5);
        DDX_Text(pDX, IDC_COUNT, count);
        DDV_MinMaxInt(pDX, count, 1, 10);
        DDX_Text(pDX, IDC_LIMIT, limit);
    }
};

struct DataExchange : ::testing::Test {
    CWinApp app{u"Form Test"};
    NumberForm form;

    void SetUp() override {
        ASSERT_TRUE(form.CreateEx(0, nullptr, u"form", WS_POPUP | WS_VISIBLE, 0, 0, 200, 200, nullptr, nullptr));
        // Plain windows do instead of edit controls, since the exchange works on window text. For
        // a child window the menu argument carries its id.
        for (int id : {IDC_NAME, IDC_COUNT, IDC_LIMIT})
            ASSERT_NE(::CreateWindowEx(0, AfxRegisterWndClass(0), u"", WS_CHILD | WS_VISIBLE, 0, id * 20, 100, 18,
                                       form, reinterpret_cast<HMENU>(static_cast<UINT_PTR>(id)), nullptr, nullptr),
                      nullptr);
        plat::MessageBoxResponder::clearCalls();
        plat::MessageBoxResponder::install([](const plat::MessageBoxCall&) { return IDOK; });
    }
    // The responder is installed for the whole process, so it must not stay behind for other
    // tests.
    void TearDown() override { plat::MessageBoxResponder::uninstall(); }

    void type(int id, LPCTSTR text) { ::SetWindowText(::GetDlgItem(form, id), text); }
};

TEST_F(DataExchange, RefusedValuesShowThePromptAndKeepTheFocusOnTheirField) {
    // Spaces and a plus sign around a number are accepted. 99999999999 does not fit an int and is
    // refused as no integer at all, while 0 and 11 are valid integers just outside 1 to 10.
    struct Case {
        LPCTSTR name, count, limit;
        LPCTSTR prompt;  // null: accepted
        int focus;
    } cases[] = {
        {u"abc", u"7", u"300", nullptr, 0},
        {u"abc", u" +8 ", u"0", nullptr, 0},
        {u"abc", u"12x", u"3", u"Please enter an integer.", IDC_COUNT},
        {u"abc", u"", u"3", u"Please enter an integer.", IDC_COUNT},
        {u"abc", u"99999999999", u"3", u"Please enter an integer.", IDC_COUNT},
        {u"abc", u"11", u"3", u"Please enter an integer between 1 and 10.", IDC_COUNT},
        {u"abc", u"0", u"3", u"Please enter an integer between 1 and 10.", IDC_COUNT},
        {u"abcdef", u"5", u"3", u"Please enter no more than 5 characters.", IDC_NAME},
        {u"abc", u"5", u"-1", u"Please enter a positive integer.", IDC_LIMIT},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(plat::toUtf8(plat::wstring(c.count)) + " " + plat::toUtf8(plat::wstring(c.limit)));
        plat::MessageBoxResponder::clearCalls();
        ::SetFocus(form);
        // The focus was just put on the form, so finding it on a field later shows that the
        // refusal moved it.
        type(IDC_NAME, c.name);
        type(IDC_COUNT, c.count);
        type(IDC_LIMIT, c.limit);

        const BOOL accepted = form.UpdateData(TRUE);
        const auto boxes = plat::MessageBoxResponder::calls();
        if (!c.prompt) {
            EXPECT_TRUE(accepted);
            EXPECT_TRUE(boxes.empty());
            continue;
        }
        EXPECT_FALSE(accepted);
        // Stops the test unless there is exactly one box, because the next lines index boxes[0].
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes[0].text, c.prompt);
        EXPECT_EQ(boxes[0].caption, u"Form Test");
        EXPECT_EQ(boxes[0].type & MB_ICONMASK, static_cast<UINT>(MB_ICONEXCLAMATION));
        EXPECT_EQ(::GetFocus(), ::GetDlgItem(form, c.focus));
        EXPECT_TRUE(::IsWindow(form));
    }
}

TEST_F(DataExchange, ReadsTheMembersUpToARefusalAndFillsTheControls) {
    type(IDC_NAME, u"abc");
    type(IDC_COUNT, u"7");
    // Above 2147483647, the largest int, so it passes only if the limit is read as unsigned.
    type(IDC_LIMIT, u"4000000000");
    ASSERT_TRUE(form.UpdateData(TRUE));
    EXPECT_EQ(form.name.str(), u"abc");
    EXPECT_EQ(form.count, 7);
    EXPECT_EQ(form.limit, 4000000000u);

    // The refused count stops the exchange before the limit is read.
    type(IDC_NAME, u"xy");
    type(IDC_COUNT, u"nine");
    type(IDC_LIMIT, u"5");
    EXPECT_FALSE(form.UpdateData(TRUE));
    // The name stands before the refused count and has already been taken over; the limit still
    // holds the value of the first exchange.
    EXPECT_EQ(form.name.str(), u"xy");
    EXPECT_EQ(form.limit, 4000000000u);

    form.count = -3;
    EXPECT_TRUE(form.UpdateData(FALSE));  // no validation while filling the controls
    CString text;
    form.GetDlgItem(IDC_COUNT)->GetWindowText(text);
    EXPECT_EQ(text.str(), u"-3");
    // The one box belongs to "nine"; writing -3, which is outside 1 to 10, added none.
    EXPECT_EQ(plat::MessageBoxResponder::calls().size(), 1u);
}

}  // namespace
