// The marks of a row page with multiple selection (the Scheduler task list, the Sites page): which rows carry a
// mark, how a tap moves the focus and the marks by the keys held, and the drag-marking that a tap starts and the
// lift of the stylus ends.
#pragma once

#include "plat/Types.h"

#include <functional>

class CRowMarks {
public:
    // markOf gives the mark field of a row (0 or 1) below rowCount().
    CRowMarks(std::function<int&(int row)> markOf, std::function<int()> rowCount)
        : m_markOf(std::move(markOf)), m_rowCount(std::move(rowCount)) {}

    void Mark(int row);
    void Toggle(int row);
    void Clear();
    int GetCount() const { return m_count; }

    // A tap inside the page on a row (-1: on none) with the key-state flags of the moment; focus is the page's.
    void Tap(int row, UINT flags, int& focus);
    // A stylus move over a row (-1: none): consumed while drag-marking.
    bool Move(int row);
    void EndDrag() { m_dragging = false; }
    bool IsDragging() const { return m_dragging; }

private:
    std::function<int&(int row)> m_markOf;
    std::function<int()> m_rowCount;
    int m_count = 0;
    bool m_dragging = false;
};
