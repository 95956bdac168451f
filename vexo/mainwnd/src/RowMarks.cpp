// Multiple selection on the row pages.
#include "RowMarks.h"

#include "plat/Messages.h"

#include <algorithm>

// Keeps which rows are marked, in flags held outside and reached through m_markOf, with m_count
// following each change. Tap chooses the marks and starts a drag; Move then marks the rows dragged
// over.
void CRowMarks::Mark(int row) {
    if (row < 0 || row >= m_rowCount()) return;
    int& mark = m_markOf(row);
    if (mark) return;
    mark = 1;
    ++m_count;
}

void CRowMarks::Toggle(int row) {
    if (row < 0 || row >= m_rowCount()) return;
    int& mark = m_markOf(row);
    mark = mark ? 0 : 1;
    m_count += mark ? 1 : -1;
}

void CRowMarks::Clear() {
    m_count = 0;
    for (int row = 0; row < m_rowCount(); ++row) m_markOf(row) = 0;
}

void CRowMarks::Tap(int row, UINT flags, int& focus) {
    if (row < 0) {
        Clear();
        m_dragging = (flags & MK_LBUTTON) != 0 && m_count > 0;
        return;
    }
    if (flags & MK_SHIFT) {
        // From a header marker or no focus the range starts at the first row.
        const int from = std::max(focus, 0);
        // Adds to the marks already there. Focus 3 and a tap on 6 mark 4 to 6 and leave row 3 as
        // it was; without a focus, 0 to 6.
        for (int r = std::min(from, row); r <= std::max(from, row); ++r)
            if (r != from || focus < 0) Mark(r);
    } else if (flags & MK_CONTROL) {
        Toggle(row);
    } else {
        Clear();
        Mark(row);
    }
    focus = row;
    m_dragging = true;
}

bool CRowMarks::Move(int row) {
    if (!m_dragging) return false;
    Mark(row);
    return true;
}
