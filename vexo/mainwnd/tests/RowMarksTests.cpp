// Multiple selection on a row page: taps by the keys held, drag-marking while the stylus is down, and its end
// when the stylus is lifted.
#include "PageTestFixture.h"
#include "RowMarks.h"

#include "plat/Messages.h"

#include <vector>

namespace page_test {
namespace {

class RowMarksTest : public ::testing::Test {
protected:
    std::vector<int> m_rows = std::vector<int>(6, 0);
    CRowMarks m_marks{[this](int row) -> int& { return m_rows.at(static_cast<size_t>(row)); },
                      [this] { return static_cast<int>(m_rows.size()); }};
};

TEST_F(RowMarksTest, TapsMarkByTheKeysHeld) {
    const struct {
        int focus;
        int row;
        UINT flags;
        std::vector<int> marks;
    } cases[] = {
        {-1, 2, 0, {0, 0, 1, 0, 0, 0}},
        {1, 4, MK_SHIFT, {0, 0, 1, 1, 1, 0}},          // after the focus up to the row
        {4, 1, MK_SHIFT, {0, 1, 1, 1, 0, 0}},          // before the focus down to the row
        {-2, 3, MK_SHIFT, {1, 1, 1, 1, 0, 0}},         // from a header marker: from the first row
        {-3, 0, MK_SHIFT, {1, 0, 0, 0, 0, 0}},
        {0, 5, MK_CONTROL, {0, 0, 0, 0, 0, 1}},
    };
    for (const auto& c : cases) {
        m_marks.Clear();
        int focus = c.focus;
        m_marks.Tap(c.row, c.flags, focus);
        EXPECT_EQ(m_rows, c.marks) << c.focus << " -> " << c.row;
        EXPECT_EQ(focus, c.row);
        int count = 0;
        for (int mark : m_rows) count += mark;
        EXPECT_EQ(m_marks.GetCount(), count);
    }
}

TEST_F(RowMarksTest, ControlTapTogglesAndCounts) {
    int focus = -1;
    m_marks.Tap(1, MK_CONTROL, focus);
    m_marks.Tap(1, MK_CONTROL, focus);
    EXPECT_EQ(m_rows[1], 0);
    EXPECT_EQ(m_marks.GetCount(), 0);
}

TEST_F(RowMarksTest, DragMarkingEndsWhenTheStylusIsLifted) {
    int focus = -1;
    m_marks.Tap(1, MK_LBUTTON, focus);
    EXPECT_TRUE(m_marks.Move(2));
    EXPECT_TRUE(m_marks.Move(-1));
    EXPECT_EQ(m_marks.GetCount(), 2);
    m_marks.EndDrag();
    EXPECT_FALSE(m_marks.Move(4));
    EXPECT_EQ(m_rows[4], 0);
    // A tap that hits no row clears the marks and starts no drag.
    m_marks.Tap(-1, MK_LBUTTON, focus);
    EXPECT_EQ(m_marks.GetCount(), 0);
    EXPECT_FALSE(m_marks.Move(3));
}

class HostRowMarksTest : public PageTest {};

TEST_F(HostRowMarksTest, StylusUpEndsDragMarkingOfTheRowPages) {
    int focus = -1;
    g_SitesPane.GetMarksForTesting().Tap(0, 0, focus);
    g_SchedulerPane.GetMarksForTesting().Tap(0, 0, focus);
    ASSERT_TRUE(g_SitesPane.IsDragging());
    m_host->OnLButtonUp(0, POINT{1, 1});
    EXPECT_FALSE(g_SitesPane.IsDragging());
    EXPECT_FALSE(g_SchedulerPane.IsDragging());
}

}  // namespace
}  // namespace page_test
