// The main frame: how other processes find it and what a WM_COPYDATA must hold to open the Add Download dialog.
#include "RunningVexo.h"

#include "plat/Ipc.h"

#include <vector>

// Checks how the text is taken out of a WM_COPYDATA block, and how the frame behaves that receives
// it. CopyDataText is called directly on hand-made blocks: a null block, or one without a
// terminated text inside cbData, gives an empty string. The Frame tests call start() first,
// because they use frame and view right after it, then compare window handles and rectangles.
TEST(CopyData, OnlyATerminatedNonEmptyTextInsideCbDataCounts) {
    const std::u16string text = u"VexoPIE";
    struct Case {
        const char* what;
        std::vector<char16_t> chars;
        DWORD cbData;
        const char16_t* expected;
    };
    // Seven characters and the terminator are 16 bytes. A cbData of 14 leaves the terminator
    // outside and 15 is odd, so both give an empty text although the terminator is there in
    // memory.
    std::vector<char16_t> terminated(text.begin(), text.end());
    terminated.push_back(0);
    std::vector<char16_t> early = {u'a', 0, u'b', u'c', 0};
    const Case cases[] = {
        {"terminated text", terminated, DWORD(terminated.size() * 2), u"VexoPIE"},
        {"terminator beyond cbData", terminated, DWORD(text.size() * 2), u""},
        {"odd cbData", terminated, DWORD(terminated.size() * 2 - 1), u""},
        {"empty text", {0, u'x', 0}, 6, u""},
        {"cbData zero", terminated, 0, u""},
        {"text ends at the first terminator", early, DWORD(early.size() * 2), u"a"},
    };
    for (const Case& c : cases) {
        COPYDATASTRUCT data{};
        data.cbData = c.cbData;
        data.lpData = const_cast<char16_t*>(c.chars.data());
        EXPECT_EQ(CopyDataText(&data), CString(c.expected)) << c.what;
    }
    EXPECT_EQ(CopyDataText(nullptr), CString());
}

class Frame : public RunningVexo {};

TEST_F(Frame, OtherProgramsFindItByClassAndTitle) {
    start();
    EXPECT_EQ(FindWindow(u"WCE_VEXO2_CLASS", u"Vexo"), frame->m_hWnd);
    CRect client, pane;
    frame->GetClientRect(&client);
    view->GetClientRect(&pane);
    EXPECT_EQ(pane.Width(), client.Width()) << "the view fills the frame";
}

TEST_F(Frame, CopyDataThatHoldsNoTextOpensNothing) {
    start();
    // Without a terminator inside cbData: the handler must not read past the block.
    char16_t unterminated[] = {u'h', u't', u't', u'p'};
    COPYDATASTRUCT data{};
    data.cbData = sizeof unterminated;
    data.lpData = unterminated;
    // SendMessage returns after the frame has handled the message, so the result is the frame's
    // own answer to the block.
    EXPECT_FALSE(frame->SendMessage(WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&data)));
    EXPECT_EQ(FindWindow(nullptr, u"Add Download"), nullptr);
}

TEST_F(Frame, FullScreenTwiceRestoresThePlace) {
    start();
    CRect before, during, after;
    frame->GetWindowRect(&before);
    frame->OnFullScreen();
    frame->GetWindowRect(&during);
    frame->OnFullScreen();
    frame->GetWindowRect(&after);
    // Full screen only moves the top edge up; the second call must bring back the exact rectangle.
    EXPECT_LT(during.top, before.top);
    EXPECT_EQ(during.bottom, before.bottom);
    EXPECT_EQ(after, before);
}
