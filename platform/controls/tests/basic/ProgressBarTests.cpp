// The progress bar's position arithmetic: clamping to the range, stepping round, and the previous values each
// message answers.
#include "ControlTestSupport.h"

#include "plat/controls/ProgressBar.h"

using namespace controltest;

namespace {

TEST(ProgressBar, MessagesMoveWithinTheRangeAndAnswerThePreviousPosition) {
    struct Step {
        UINT message;
        WPARAM wParam;
        LPARAM lParam;
        LRESULT answer;
        int positionAfter;
    } steps[] = {
        {PBM_SETPOS, 40, 0, 0, 40},
        {PBM_DELTAPOS, 25, 0, 40, 65},
        {PBM_SETPOS, 500, 0, 65, 100},                 // clamped to the high end
        {PBM_SETPOS, static_cast<WPARAM>(-5), 0, 100, 0},  // and to the low end
        {PBM_SETSTEP, 30, 0, 10, 0},
        {PBM_STEPIT, 0, 0, 0, 30},
        {PBM_STEPIT, 0, 0, 30, 60},
        {PBM_STEPIT, 0, 0, 60, 90},
        {PBM_STEPIT, 0, 0, 90, 20},  // past the end it starts again from the low end
        {PBM_SETRANGE, 0, MAKELPARAM(0, 10), MAKELRESULT(0, 100), 10},  // the position is kept in the new range
        {PBM_SETRANGE32, 1, 32767, MAKELRESULT(0, 10), 10},
        {PBM_SETPOS, 40000, 0, 10, 32767},
    };
    Parent parent;
    HWND bar = parent.add(PROGRESS_CLASS, u"", 0, {10, 10, 200, 30}, 1);
    for (const Step& s : steps) {
        SCOPED_TRACE(testing::Message() << "message " << s.message << " " << s.wParam);
        EXPECT_EQ(SendMessage(bar, s.message, s.wParam, s.lParam), s.answer);
        EXPECT_EQ(SendMessage(bar, PBM_GETPOS, 0, 0), s.positionAfter);
    }
    PBRANGE range{};
    EXPECT_EQ(SendMessage(bar, PBM_GETRANGE, TRUE, reinterpret_cast<LPARAM>(&range)), 1);
    EXPECT_EQ(range.iLow, 1);
    EXPECT_EQ(range.iHigh, 32767);
    EXPECT_EQ(SendMessage(bar, PBM_GETRANGE, FALSE, 0), 32767);
}

}  // namespace
