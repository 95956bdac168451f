// The Log page: the application log as it is written, the newest line at the bottom, each line wrapped at blanks
// to the page width and coloured by its level, with a hold menu that switches the log settings.
#pragma once

#include "plat/AfxDC.h"
#include "plat/AfxString.h"

#include <memory>
#include <mutex>
#include <vector>

// One line as shown, with the lengths of its display rows once it has been wrapped.
struct CAppLogLine {
    CString text;
    std::vector<int> rowLengths;  // empty: not wrapped yet
    int level = 1;
};

// The display rows of a text at rowWidth, in the units of the characters' advances (one each when none are
// given): cut at the last blank that keeps a row within the width (the next row starts with that blank); a word
// longer than a row breaks after the last part of an address or path, or East Asian character, that fits, else
// where the row is full.
std::vector<int> WrapLogText(LPCTSTR text, int length, int rowWidth, const std::vector<int>& advances = {});

class CAppLogPane {
public:
    // Lines held at most; when a line arrives beyond that, the oldest go, this many at a time.
    static constexpr int kMaxLines = 1024;
    static constexpr int kTrimLines = 64;

    CAppLogPane() = default;
    virtual ~CAppLogPane();

    // The receiver of a log message: filters by level and the log settings, puts the time of day in front when
    // time stamps are on, keeps its own copy, and frees the heap copy it was given in every case.
    void AddLine(int level, LPTSTR heapText);
    // Stores one line while the log is on ("General.bVerbose"). The caller asks for the repaint: a flood of lines
    // is painted together, and only while the page shows.
    void AppendLine(int level, LPCTSTR text);
    void Clear(bool repaint);

    void Layout(const RECT& page);
    void Paint(CDC* dc, const RECT& page);
    void Menu(int x, int y);
    int Key(UINT key, UINT repeat, UINT flags);
    void VScroll(UINT code, int position);

    int GetLineCount() const;
    CString GetLineText(int index) const;
    int GetTotalRows() const;
    int GetPosition() const;

    int GetFocus() const { return m_nFocus; }
    void SetFocus(int focus) { m_nFocus = focus; }

private:
    static std::vector<int> advancesOf(HDC dc, const CString& text);
    void updateScrollBar(bool full);
    int rowsTop() const;
    int rowsBottom() const;
    int pageRows() const;
    int lowestPosition() const;
    // Older rows above the page (up), or newer ones below it.
    bool canScroll(bool up) const;
    void drawLine(HDC dc, const CAppLogLine& line, int lastSlotBottom);

    int m_nFocus = -1;  // window thread
    mutable std::recursive_mutex m_lock;  // guards everything below
    std::vector<std::unique_ptr<CAppLogLine>> m_lines;  // oldest first
    int m_position = 0;
    int m_totalRows = 0;
    int m_rowHeight = 0;
    bool m_rewrap = true;
    RECT m_page{};
};

extern CAppLogPane g_AppLogPane;
