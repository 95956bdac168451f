// The Log page: keeping, trimming, wrapping and drawing the log lines, following the newest, and its menu.
#include "AppLogPane.h"
#include "CommandIds.h"
#include "TextIds.h"

#include "EscapedNames.h"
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
#include <climits>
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

// Characters after which a word too long for a row may break: the parts of addresses and paths, and East Asian
// scripts, which set no blanks between their words.
bool isEastAsian(char16_t c) {
    return (c >= 0x2E80 && c < 0xA000) || (c >= 0xF900 && c < 0xFB00) || (c >= 0xFF00 && c < 0xFFF0);
}

bool mayBreakAfter(LPCTSTR text, int length, int i) {
    static constexpr char16_t kAddressParts[] = u"/\\-_.?&=";
    if (std::char_traits<char16_t>::find(kAddressParts, std::size(kAddressParts) - 1, text[i])) return true;
    return isEastAsian(text[i]) || (i + 1 < length && isEastAsian(text[i + 1]));
}

// The length of the row that starts at rowStart when the character at overflow no longer fits: up to the last
// blank (the next row starts with it), else after the last place a long word may break, else as much as fits.
int rowLength(LPCTSTR text, int length, int rowStart, int overflow) {
    if (text[overflow] == u' ') return overflow - rowStart;
    for (int i = overflow - 1; i > rowStart; --i)
        if (text[i] == u' ') return i - rowStart;
    for (int i = overflow - 1; i >= rowStart; --i)
        if (mayBreakAfter(text, length, i)) return i + 1 - rowStart;
    return std::max(1, overflow - rowStart);
}

}  // namespace

std::vector<int> WrapLogText(LPCTSTR text, int length, int rowWidth, const std::vector<int>& advances) {
    std::vector<int> rows;
    const auto advance = [&](int i) { return advances.empty() ? 1 : advances[static_cast<size_t>(i)]; };
    int rowStart = 0, width = 0;  // width: of the characters from rowStart up to the one being placed
    for (int i = 0; i < length; ++i) {
        while (i > rowStart && width + advance(i) > rowWidth) {
            const int row = rowLength(text, length, rowStart, i);
            rows.push_back(row);
            rowStart += row;
            width = 0;
            for (int k = rowStart; k < i; ++k) width += advance(k);
        }
        width += advance(i);
    }
    if (length - rowStart > 0 || rows.empty()) rows.push_back(length - rowStart);
    return rows;
}

// Each character's advance in the DC's font.
std::vector<int> CAppLogPane::advancesOf(HDC dc, const CString& text) {
    const int length = text.GetLength();
    std::vector<int> ends(static_cast<size_t>(length));
    SIZE size{};
    int fit = 0;
    if (length == 0 || !GetTextExtentExPoint(dc, text, length, INT_MAX, &fit, ends.data(), &size)) return ends;
    for (int i = length - 1; i > 0; --i) ends[static_cast<size_t>(i)] -= ends[static_cast<size_t>(i) - 1];
    return ends;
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
        line->text = DecodeEscapedNames(text);
        line->level = level;
        m_lines.push_back(std::move(line));
    }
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

// Rows start below the header's row and end above the page's foot.
int CAppLogPane::rowsTop() const { return std::max(m_page.top, PageRowHeight() + ScaleY(22) + 1); }

int CAppLogPane::rowsBottom() const { return m_page.bottom - ScaleY(16); }

int CAppLogPane::pageRows() const {
    return m_rowHeight > 0 ? std::max(0, (rowsBottom() - rowsTop()) / m_rowHeight) : 0;
}

// The fewest rows the page may end at: with the oldest row at its top, scrolling further up would only empty it.
int CAppLogPane::lowestPosition() const { return std::min(pageRows(), m_totalRows); }

// The bar counts the page's top row, so that it shows only when the rows outgrow the page.
void CAppLogPane::updateScrollBar(bool full) {
    SCROLLINFO info{};
    info.cbSize = sizeof info;
    info.nPos = std::max(0, m_position - pageRows());
    if (full && m_rowHeight >= 1) {
        info.fMask = SIF_RANGE | SIF_PAGE | SIF_POS;
        info.nMin = 0;
        info.nMax = std::max(0, m_totalRows - 1);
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
    m_rowHeight = x.cy;

    const int totalBefore = m_totalRows;
    // The rows are measured in pixels of the font they are drawn in, so that a row fills what its slot shows.
    const int rowWidth = page.right - page.left - 2 * ScaleX(4) - 2;
    bool wrapped = false;
    if (m_rewrap) m_totalRows = 0;
    for (auto& line : m_lines) {
        if (!m_rewrap && !line->rowLengths.empty()) continue;
        line->rowLengths = WrapLogText(line->text, line->text.GetLength(), rowWidth, advancesOf(hdc, line->text));
        m_totalRows += static_cast<int>(line->rowLengths.size());
        wrapped = true;
    }
    if (m_position >= totalBefore) m_position = m_totalRows;
    m_position = std::clamp(m_position, lowestPosition(), m_totalRows);
    if (wrapped) updateScrollBar(true);
    m_rewrap = false;

    SetBkMode(hdc, TRANSPARENT);
    SetBkColor(hdc, RGB(255, 255, 255));
    int slotBottom = rowsBottom() + m_rowHeight * (m_totalRows - m_position);
    for (auto it = m_lines.rbegin(); it != m_lines.rend() && slotBottom - m_rowHeight >= rowsTop(); ++it) {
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
        if (slot.bottom <= rowsBottom() && slot.top >= rowsTop())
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
    int wantedTop = 0;
    switch (code) {
        case SB_LINEUP: wantedTop = info.nPos - 1; break;
        case SB_LINEDOWN: wantedTop = info.nPos + 1; break;
        case SB_PAGEUP: wantedTop = info.nPos - page + 1; break;
        case SB_PAGEDOWN: wantedTop = info.nPos + page - 1; break;
        case SB_TOP: wantedTop = 0; break;
        case SB_BOTTOM: wantedTop = m_totalRows; break;
        case SB_THUMBPOSITION:
        case SB_THUMBTRACK: wantedTop = position; break;
        default: return;
    }
    m_position = std::clamp(wantedTop + pageRows(), lowestPosition(), m_totalRows);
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
    menu.Add(ID_APPLOG_TIME_STAMP, LoadText(IDS_LOG_TIME_STAMP), general.bShowTimeStamp.load() != 0);
    menu.Add(ID_APPLOG_VERBOSE, LoadPlainText(general.bVerbose.load() ? IDS_CHOICE_STOP : IDS_CHOICE_START));
    menu.Add(ID_APPLOG_DEBUG, LoadText(IDS_APPLOG_DEBUG), general.bDebug.load() != 0);
    menu.Add(ID_APPLOG_OUTPUT_TO_FILE, LoadText(IDS_APPLOG_OUTPUT_TO_FILE), general.bGenerateLog.load() != 0);
    menu.Add(ID_APPLOG_CLEAR, LoadText(IDS_LOG_CLEAR));
    menu.Open(x, y);
}

bool CAppLogPane::canScroll(bool up) const {
    std::lock_guard<std::recursive_mutex> hold(m_lock);
    return up ? m_position > lowestPosition() : m_position < m_totalRows;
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
        // The keys read the log a row or a page at a time; where it cannot move further they ring between
        // nothing and the header.
        case VK_UP:
        case VK_DOWN:
            if (m_nFocus == -1 && canScroll(key == VK_UP))
                VScroll(key == VK_UP ? SB_LINEUP : SB_LINEDOWN, 0);
            else
                m_nFocus = m_nFocus == -1 ? -2 : -1;
            break;
        case VK_PRIOR:
        case VK_NEXT: VScroll(key == VK_PRIOR ? SB_PAGEUP : SB_PAGEDOWN, 0); break;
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
