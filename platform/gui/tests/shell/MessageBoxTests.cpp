// Message boxes as the user meets them: the picture, the keys, the stylus and the parts a tool reads. Nothing is
// scripted, so the box waits for that input, on a worker thread as the programs' workers ask.
#include "ShellTestSupport.h"

#include "msgbox/MessageBoxLook.h"
#include "plat/GdiText.h"
#include "plat/MessageBox.h"
#include "plat/Paint.h"
#include "testsupport/GoldenImage.h"

#include <gtest/gtest.h>

#include <future>
#include <string>
#include <vector>

using namespace guitest;
using namespace shelltest;
using plat::MessageBoxResponder;

namespace {

class MessageBoxInput : public ::testing::Test {
protected:
    void SetUp() override {
        MessageBoxResponder::uninstall();
        MessageBoxResponder::clearCalls();
    }
    void TearDown() override {
        MessageBoxResponder::uninstall();
        MessageBoxResponder::clearCalls();
    }

    // Opens the box on a worker; gives its window once it is open.
    HWND open(UINT type, const char16_t* text = u"Delete the download?") {
        m_answer = std::async(std::launch::async, [=] { return MessageBox(nullptr, text, u"Vexo", type); });
        if (!MessageBoxResponder::waitForCalls(1, 10000)) return nullptr;
        return MessageBoxResponder::calls()[0].box;
    }
    int answer(int seconds = 10) { return ready(m_answer, seconds) ? m_answer.get() : -1; }

    // The centre of a button, in screen coordinates, as the box lays it out.
    static POINT button(HWND box, UINT type, int index) {
        const auto look = plat::msgbox::layOutBox(u"Delete the download?", u"Vexo", type);
        RECT window;
        GetWindowRect(box, &window);
        const RECT& r = look.buttons.at(index).rect;
        return {window.left + (r.left + r.right) / 2, window.top + (r.top + r.bottom) / 2};
    }

private:
    std::future<int> m_answer;
};

TEST_F(MessageBoxInput, KeysChooseTheFocusedButtonAndEscapeClosesWhereItMay) {
    struct Case {
        const char* what;
        UINT type;
        std::vector<UINT> keys;
        int expected;
    };
    const Case cases[] = {
        {"enter takes the default button", MB_YESNO, {VK_RETURN}, IDYES},
        {"the default may be the second", MB_YESNO | MB_DEFBUTTON2, {VK_RETURN}, IDNO},
        {"the third", MB_ABORTRETRYIGNORE | MB_DEFBUTTON3, {VK_RETURN}, IDIGNORE},
        {"right moves to the next button", MB_YESNO, {VK_RIGHT, VK_RETURN}, IDNO},
        {"escape cancels", MB_YESNOCANCEL, {VK_ESCAPE}, IDCANCEL},
        {"escape on a lone OK", MB_OK | MB_ICONASTERISK, {VK_ESCAPE}, IDOK},
        {"escape does nothing without Cancel; left wraps", MB_YESNO, {VK_ESCAPE, VK_LEFT, VK_RETURN}, IDNO},
        // The soft keys under a box: the left one refuses, the right one takes the first button.
        {"left soft key cancels", MB_OKCANCEL, {VK_TSOFT1}, IDCANCEL},
        {"left soft key says no", MB_YESNO, {VK_TSOFT1}, IDNO},
        {"right soft key says yes", MB_YESNOCANCEL | MB_DEFBUTTON3, {VK_TSOFT2}, IDYES},
        {"either soft key on a lone OK", MB_OK, {VK_TSOFT1}, IDOK},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        MessageBoxResponder::clearCalls();
        ASSERT_NE(open(c.type), nullptr);
        for (UINT vk : c.keys) press(vk);
        EXPECT_EQ(answer(), c.expected);
    }
}

TEST_F(MessageBoxInput, AButtonIsChosenWhenTheStylusLeavesItWhereItWentDown) {
    const UINT type = MB_YESNO | MB_ICONQUESTION;
    const HWND box = open(type);
    ASSERT_NE(box, nullptr);
    const POINT yes = button(box, type, 0), no = button(box, type, 1);
    // Down on Yes, up on No: neither.
    plat::injectStylusDown(yes.x, yes.y);
    plat::injectStylusUp(no.x, no.y);
    RECT window;
    GetWindowRect(box, &window);
    tap({window.left + 2, window.top + 2});  // the caption is no button
    tap(no);
    EXPECT_EQ(answer(), IDNO);
}

// What a tool outside the program sees: the caption as the box's text, the body and each button as a child
// window with its id, lying where the box draws it; the box waits until a button is pressed.
TEST_F(MessageBoxInput, TheTextAndTheButtonsAreChildWindowsThatCanBePressed) {
    const UINT type = MB_YESNOCANCEL | MB_ICONQUESTION | MB_DEFBUTTON2;
    const HWND box = open(type);
    ASSERT_NE(box, nullptr);
    struct Part {
        int id;
        std::u16string text;
        bool operator==(const Part&) const = default;
    };
    std::vector<Part> parts;
    std::vector<RECT> places;
    for (HWND child = GetWindow(box, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) {
        char16_t text[64] = {};
        GetWindowText(child, text, 64);
        parts.push_back({GetDlgCtrlID(child), text});
        RECT r;
        GetWindowRect(child, &r);
        places.push_back(r);
    }
    const std::vector<Part> expected = {{0xFFFF, u"Delete the download?"}, {IDYES, u"Yes"}, {IDNO, u"No"},
                                        {IDCANCEL, u"Cancel"}};
    EXPECT_EQ(parts, expected);
    char16_t caption[16] = {};
    GetWindowText(box, caption, 16);
    EXPECT_EQ(std::u16string(caption), u"Vexo");
    ASSERT_EQ(places.size(), 4u);
    for (int i = 0; i < 3; ++i) {
        const POINT centre = button(box, type, i);
        EXPECT_EQ(centre.x, (places[i + 1].left + places[i + 1].right) / 2);
        EXPECT_EQ(centre.y, (places[i + 1].top + places[i + 1].bottom) / 2);
    }
    EXPECT_EQ(answer(0), -1) << "nothing scripted: the box waits";
    tap({(places[3].left + places[3].right) / 2, (places[3].top + places[3].bottom) / 2});
    EXPECT_EQ(answer(), IDCANCEL);
}

// The picture: caption, icon, text wrapped to the box's width, two buttons with the default one marked.
TEST_F(MessageBoxInput, GoldenYesNoQuestion) {
    const HWND box = open(MB_YESNO | MB_ICONQUESTION,
                          u"The file \"report-2026.pdf\" already exists. Do you want to replace it with the one "
                          u"being downloaded?");
    ASSERT_NE(box, nullptr);
    // A paint of our own, sent to the box's thread, ends only after any paint that thread had begun.
    RedrawWindow(box, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
    plat::gfx::Surface shot;
    ASSERT_TRUE(plat::gfx::renderWindow(box, shot));
    EXPECT_SURFACE_MATCHES_PNG(shot, golden("message-box"), 0);
    EXPECT_TRUE(MessageBoxResponder::answer(box, IDNO));
    EXPECT_EQ(answer(), IDNO);
}

// A folder's path with no space in it, longer than a line, is broken over as many lines as it needs: the end of
// it shows, whatever the box's buttons.
TEST(MessageBoxLayout, ALongUnbrokenFolderNameIsBrokenSoThatAllOfItShows) {
    // After "\Storage " the rest of the path is one word.
    const plat::wstring word = u"Card\\Downloads-kept-for-the-whole-family-since-the-first-day\\Vexo\\Data";
    const HDC dc = GetDC(nullptr);
    const HGDIOBJ old = SelectObject(dc, GetStockObject(DEFAULT_GUI_FONT));
    SIZE wordSize{};
    GetTextExtentPoint32(dc, word.c_str(), int(word.size()), &wordSize);
    TEXTMETRIC metrics{};
    GetTextMetrics(dc, &metrics);
    SelectObject(dc, old);
    ReleaseDC(nullptr, dc);
    for (UINT type : {UINT(MB_OK | MB_ICONEXCLAMATION), UINT(MB_YESNOCANCEL | MB_ICONQUESTION), UINT(MB_OK)}) {
        SCOPED_TRACE(type);
        const auto look = plat::msgbox::layOutBox(u"Cannot save the list in \\Storage " + word, u"Vexo", type);
        const int width = look.textArea.right - look.textArea.left;
        ASSERT_GT(wordSize.cx, width) << "the word must be longer than a line";
        const int linesNeeded = 1 + (wordSize.cx + width - 1) / width;  // the words before it, then the word
        EXPECT_GE(look.textArea.bottom - look.textArea.top, linesNeeded * metrics.tmHeight);
    }
}

}  // namespace
