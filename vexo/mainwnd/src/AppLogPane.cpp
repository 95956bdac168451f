// The Log page: keeping, trimming, wrapping and drawing the log lines, following the newest, and its menu.
#include "AppLogPane.h"
#include "CommandIds.h"

#include "PageView.h"
#include "RowPages.h"
#include "Scaling.h"
#include "Settings.h"
#include "Texts.h"
#include "Theme.h"

#include "plat/Gdi.h"
#include "plat/GdiText.h"
#include "plat/Input.h"
#include "plat/Rect.h"
#include "plat/Time.h"
#include "plat/controls/ScrollBar.h"

#include <algorithm>
#include <cstdlib>

CAppLogPane g_AppLogPane;

namespace {

constexpr int kLevelInfo = 1;
constexpr int kLevelDebug = 3;
constexpr COLORREF kLevelColours[] = {RGB(0, 0, 0), RGB(0, 0, 127), RGB(255, 0, 0), RGB(192, 192, 192),
                                      RGB(0, 0, 255)};

// Hold menu commands.

COLORREF levelColour(int level) {
    return level >= 0 && level < static_cast<int>(std::size(kLevelColours)) ? kLevelColours[level] : RGB(0, 0, 0);
}

}  // namespace

std::vector<int> WrapLogText(LPCTSTR text, int length, int rowWidth) {
    std::vector<int> rows;
    const int width = std::max(1, rowWidth);
    int rowStart = 0, cut = 0;
    for (int i = 0; i <= length; ++i) {
        if (i < length && text[i] != u' ') continue;
        int run = i - rowStart;
        if (run > width && cut > 0) {
            rows.push_back(cut);
            rowStart += cut;
            run -= cut;
        }
        while (run > width) {
            rows.push_back(width);
            rowStart += width;
            run -= width;
        }
        cut = run;
    }
    if (length - rowStart > 0 || rows.empty()) rows.push_back(length - rowStart);
    return rows;
}

CAppLogPane::~CAppLogPane() { Clear(false); }

void CAppLogPane::AddLine(int level, LPTSTR heapText) {
    const bool debugDropped = level == kLevelDebug && !g_Settings.General.bDebug.load();
    const bool verboseDropped = level != kLevelInfo && !g_Settings.General.bVerbose.load();
    if (heapText && !debugDropped && !verboseDropped) {
        if (g_Settings.General.bShowTimeStamp.load()) {
            SYSTEMTIME now{};
            GetLocalTime(&now);
            CString stamped;
            stamped.Format(u"[%.2i:%.2i:%.2i] %s", now.wHour, now.wMinute, now.wSecond, heapText);
            AppendLine(level, stamped);
        } else {
            AppendLine(level, heapText);
        }
    }
    std::free(heapText);
}

void CAppLogPane::AppendLine(int level, LPCTSTR text) {
    if (!g_Settings.General.bVerbose.load()) return;
    {
        std::lock_guard<std::recursive_mutex> hold(m_lock);
        if (static_cast<int>(m_lines.size()) > kMaxLines - 1) {
            m_lines.erase(m_lines.begin(), m_lines.begin() + kTrimLines);
            m_rewrap = true;
        }
        auto line = std::make_unique<CAppLogLine>();
        line->text = text;
        line->level = level;
        m_lines.push_back(std::move(line));
    }
    InvalidatePageView(TRUE);
}

void CAppLogPane::Clear(bool repaint) {
    std::lock_guard<std::recursive_mutex> hold(m_lock);
    m_lines.clear();
    m_lines.shrink_to_fit();
    m_totalRows = 0;
    m_position = 0;
    if (!repaint) return;
    updateScrollBar(true);
    InvalidatePageView(TRUE);
}

int CAppLogPane::pageRows() const {
    return m_rowHeight > 0 ? (m_page.bottom - m_page.top) / m_rowHeight : 0;
}

void CAppLogPane::updateScrollBar(bool full) {
    SCROLLINFO info{};
    info.cbSize = sizeof info;
    info.nPos = m_position;
    if (full && m_rowHeight >= 1) {
        info.fMask = SIF_RANGE | SIF_PAGE | SIF_POS | SIF_DISABLENOSCROLL;
        info.nMin = 0;
        info.nMax = pageRows() + m_totalRows - 1;
        info.nPage = static_cast<UINT>(pageRows());
    } else {
        info.fMask = SIF_POS;
    }
    SetPageScrollInfo(info, TRUE);
}

void CAppLogPane::Layout(const RECT& page) {
    std::lock_guard<std::recursive_mutex> hold(m_lock);
    m_page = page;
    updateScrollBar(true);
    m_rewrap = true;
}

void CAppLogPane::Paint(CDC* dc, const RECT& page) {
    std::lock_guard<std::recursive_mutex> hold(m_lock);
    HDC hdc = dc->m_hDC;
    m_page = page;
    HGDIOBJ oldFont = SelectObject(hdc, g_Theme.fontNormal.m_hObject);
    SIZE x{0, 0};
    GetTextExtentPoint32(hdc, u"X", 1, &x);
    m_charWidth = x.cx;
    m_rowHeight = x.cy;

    const int totalBefore = m_totalRows;
    const int rowWidth = m_charWidth > 0 ? (page.right - page.left) / m_charWidth : 1;
    bool wrapped = false;
    if (m_rewrap) m_totalRows = 0;
    for (auto& line : m_lines) {
        if (!m_rewrap && !line->rowLengths.empty()) continue;
        line->rowLengths = WrapLogText(line->text, line->text.GetLength(), rowWidth);
        m_totalRows += static_cast<int>(line->rowLengths.size());
        wrapped = true;
    }
    if (m_position >= totalBefore) m_position = m_totalRows;
    m_position = std::min(m_position, m_totalRows);
    if (wrapped) updateScrollBar(true);
    m_rewrap = false;

    SetBkMode(hdc, TRANSPARENT);
    SetBkColor(hdc, RGB(255, 255, 255));
    const int topLimit = PageRowHeight() + ScaleY(22);
    int slotBottom = page.bottom - ScaleY(16) + m_rowHeight * (m_totalRows - m_position);
    for (auto it = m_lines.rbegin(); it != m_lines.rend() && slotBottom - m_rowHeight > topLimit; ++it) {
        drawLine(hdc, **it, slotBottom);
        slotBottom -= m_rowHeight * static_cast<int>((*it)->rowLengths.size());
    }
    SelectObject(hdc, oldFont);
}

// The line's rows fill the slots that end at lastSlotBottom, its first row at the top.
void CAppLogPane::drawLine(HDC dc, const CAppLogLine& line, int lastSlotBottom) {
    SetTextColor(dc, levelColour(line.level));
    const int rows = static_cast<int>(line.rowLengths.size());
    int offset = 0;
    for (int k = 0; k < rows; ++k) {
        const int length = line.rowLengths[static_cast<size_t>(k)];
        const int bottom = lastSlotBottom - m_rowHeight * (rows - 1 - k);
        const RECT slot{m_page.left + ScaleX(4), bottom - m_rowHeight, m_page.right - ScaleX(4), bottom};
        if (slot.bottom < m_page.bottom - ScaleY(8) && slot.top >= m_page.top)
            ExtTextOut(dc, slot.left + 2, slot.top, ETO_OPAQUE | ETO_CLIPPED, &slot,
                       static_cast<LPCTSTR>(line.text) + offset, static_cast<UINT>(length), nullptr);
        offset += length;
    }
}

void CAppLogPane::VScroll(UINT code, int position) {
    std::lock_guard<std::recursive_mutex> hold(m_lock);
    SCROLLINFO info;
    if (!GetPageScrollInfo(info)) return;
    const int page = static_cast<int>(info.nPage);
    int wanted = m_position;
    switch (code) {
        case SB_LINEUP: wanted = info.nPos - 1; break;
        case SB_LINEDOWN: wanted = info.nPos + 1; break;
        case SB_PAGEUP: wanted = info.nPos - page + 1; break;
        case SB_PAGEDOWN: wanted = info.nPos + page - 1; break;
        case SB_TOP: wanted = 0; break;
        case SB_BOTTOM: wanted = m_totalRows - 1; break;
        case SB_THUMBPOSITION:
        case SB_THUMBTRACK: wanted = position; break;
        default: return;
    }
    m_position = std::clamp(wanted, 0, std::max(0, m_totalRows));
    updateScrollBar(false);
    InvalidatePageView(TRUE);
}

void CAppLogPane::Menu(int x, int y) {
    {
        std::lock_guard<std::recursive_mutex> hold(m_lock);
        const POINT point{x, y};
        if (!PtInRect(&m_page, point)) return;
    }
    const auto& general = g_Settings.General;
    CPagePopupMenu menu;
    menu.Add(ID_APPLOG_TIME_STAMP, LoadText(3017), general.bShowTimeStamp.load() != 0);
    menu.Add(ID_APPLOG_VERBOSE, LoadPlainText(general.bVerbose.load() ? 6279 : 6288));
    menu.Add(ID_APPLOG_DEBUG, LoadText(3059), general.bDebug.load() != 0);
    menu.Add(ID_APPLOG_OUTPUT_TO_FILE, LoadText(3060), general.bGenerateLog.load() != 0);
    menu.Add(ID_APPLOG_CLEAR, LoadText(3019));
    menu.Open(x, y);
}

int CAppLogPane::Key(UINT key, UINT, UINT) {
    switch (key) {
        case VK_RETURN: {
            RECT page;
            {
                std::lock_guard<std::recursive_mutex> hold(m_lock);
                page = m_page;
            }
            Menu(page.left + (page.right - page.left) / 4, page.top + (page.bottom - page.top) / 4);
            break;
        }
        case VK_LEFT:
        case VK_RIGHT:
            if (m_nFocus == -1) return 0;
            break;
        case VK_UP:
        case VK_DOWN: m_nFocus = m_nFocus == -1 ? -2 : -1; break;
        default: break;
    }
    InvalidatePageView(TRUE);
    return 1;
}

int CAppLogPane::GetLineCount() const {
    std::lock_guard<std::recursive_mutex> hold(m_lock);
    return static_cast<int>(m_lines.size());
}

CString CAppLogPane::GetLineText(int index) const {
    std::lock_guard<std::recursive_mutex> hold(m_lock);
    return index >= 0 && index < static_cast<int>(m_lines.size()) ? m_lines[static_cast<size_t>(index)]->text
                                                                   : CString();
}

int CAppLogPane::GetTotalRows() const {
    std::lock_guard<std::recursive_mutex> hold(m_lock);
    return m_totalRows;
}

int CAppLogPane::GetPosition() const {
    std::lock_guard<std::recursive_mutex> hold(m_lock);
    return m_position;
}
