// The "Edit" class: a white field of text with a caret, a selection made by stylus drag or shift and the arrows,
// the clipboard, one step of undo, and EN_* notifications to the parent. Multi-line fields wrap at word ends
// unless they scroll sideways.
#include "plat/controls/Edit.h"

#include "ControlSupport.h"
#include "EditLayout.h"

#include "plat/AddressMessages.h"
#include "plat/Clipboard.h"
#include "plat/Format.h"
#include "plat/controls/ScrollBar.h"

#include <algorithm>
#include <optional>
#include <string>

namespace plat::controls {
namespace {

// Edits a text held in EditState, where positions are indices into that text. Typing, deleting and
// pasting go through replaceSelection, which changes the text and calls textChanged to update the
// window's own copy, scroll to the caret and tell the parent. Movement keys and the stylus go
// through select, which also ends in showCaretPosition. Lines are not stored: they are laid out
// again from the text whenever painting, movement or a line message needs them, so a new width or
// font needs no bookkeeping.
constexpr size_t kDefaultLimit = 0x7FFFFFFE;

// Both anchor and caret stay between 0 and text.size(); equal values mean an empty selection. The
// undo fields count only while canUndo is true.
struct EditState {
    std::u16string text;
    size_t anchor = 0;  // the selection runs from anchor to caret
    size_t caret = 0;
    size_t limit = kDefaultLimit;
    bool modified = false;
    char16_t passwordChar = 0;
    // Holds the whole text as it was before the last undoable change; undo swaps it with the
    // present one.
    std::u16string undoText;
    size_t undoCaret = 0;
    bool canUndo = false;
    int scrollX = 0;       // pixels scrolled sideways (single-line)
    size_t firstLine = 0;  // first line shown (multi-line)
    bool focused = false;
    bool dragging = false;
    HFONT font = nullptr;
    // controlProc tests whether this member exists, not its value, and then leaves WM_SETTEXT to
    // handleMessage.
    static constexpr bool kKeepsText = true;  // answers WM_SETTEXT itself
};

DWORD styleOf(HWND hwnd) { return static_cast<DWORD>(GetWindowLong(hwnd, GWL_STYLE)); }
bool isMultiLine(HWND hwnd) { return (styleOf(hwnd) & ES_MULTILINE) != 0; }
// The caret may stand before the anchor after selecting backwards: anchor 5 and caret 2 give a
// selection from 2 to 5.
size_t selectionStart(const EditState& s) { return std::min(s.anchor, s.caret); }
size_t selectionEnd(const EditState& s) { return std::max(s.anchor, s.caret); }

// A DC with the control's font, for measuring outside painting; made at its first use, as most caret moves
// of a field that does not wrap measure nothing.
class MeasureDc {
public:
    explicit MeasureDc(const EditState& s) : m_font(fontOrSystem(s.font)) {}
    ~MeasureDc() {
        if (!m_dc) return;
        // The font belongs to whoever set it, so it is taken out of the DC before the DC is
        // deleted.
        SelectObject(m_dc, m_old);
        DeleteDC(m_dc);
    }
    MeasureDc(const MeasureDc&) = delete;
    MeasureDc& operator=(const MeasureDc&) = delete;
    HDC get() {
        if (!m_dc) {
            m_dc = CreateCompatibleDC(nullptr);
            m_old = SelectObject(m_dc, m_font);
        }
        return m_dc;
    }

private:
    HFONT m_font;
    HDC m_dc = nullptr;
    HGDIOBJ m_old = nullptr;
};

// What is drawn and measured: the text, or as many password characters.
std::u16string shownText(const EditState& s) {
    if (!s.passwordChar) return s.text;
    // Has the same length as the text, so a position in one is valid in the other.
    return std::u16string(s.text.size(), s.passwordChar);
}

int lineHeight(HDC dc) {
    TEXTMETRICW metrics{};
    GetTextMetrics(dc, &metrics);
    return metrics.tmHeight;
}

// The area text is drawn in: the client less a small margin.
RECT textArea(HWND hwnd) {
    RECT r;
    GetClientRect(hwnd, &r);
    InflateRect(&r, -scaled(2), -scaled(1));
    return r;
}

bool wrapsLines(HWND hwnd) { return isMultiLine(hwnd) && !(styleOf(hwnd) & ES_AUTOHSCROLL); }

std::vector<EditLine> linesOf(HWND hwnd, const std::u16string& shown, HDC dc) {
    const RECT area = textArea(hwnd);
    // A width of 0 stands for no wrapping, so a field too narrow for its margins passes 1 instead
    // of 0 or less.
    return layoutLines(dc, shown, wrapsLines(hwnd) ? std::max<int>(1, area.right - area.left) : 0);
}

std::vector<EditLine> linesOf(HWND hwnd, const EditState& s, HDC dc) { return linesOf(hwnd, shownText(s), dc); }

// Only wrapping measures the text.
std::vector<EditLine> linesOf(HWND hwnd, const std::u16string& shown, MeasureDc& dc) {
    // Without wrapping, layoutLines gets a null DC and must not measure with it.
    return linesOf(hwnd, shown, wrapsLines(hwnd) ? dc.get() : nullptr);
}

// Where line `line` starts on screen, in client coordinates.
POINT lineOrigin(HWND hwnd, const EditState& s, HDC dc, const std::u16string& shown, const EditLine& line,
                 size_t index) {
    const RECT area = textArea(hwnd);
    const int height = lineHeight(dc);
    if (isMultiLine(hwnd))
        return {area.left, area.top + (static_cast<int>(index) - static_cast<int>(s.firstLine)) * height};
    int x = area.left - s.scrollX;
    // Only a centred or right-aligned line needs its width.
    if (const DWORD style = styleOf(hwnd); style & (ES_CENTER | ES_RIGHT)) {
        const int width = xOfPosition(dc, shown, line, line.start + line.length);
        const int room = area.right - area.left;
        // Alignment holds while the line fits; a longer one is placed by scrollX like a
        // left-aligned line. With area.left 2, room 96 and width 40, a centred line starts at 2 +
        // 28 = 30.
        if (width < room) {
            if (style & ES_CENTER) x = area.left + (room - width) / 2;
            else x = area.right - width;
        }
    }
    return {x, area.top + (area.bottom - area.top - height) / 2};
}

// The caret's x within its line may be given when it is already measured.
POINT caretPoint(HWND hwnd, const EditState& s, HDC dc, const std::u16string& shown, const std::vector<EditLine>& lines,
                 std::optional<int> xInLine = std::nullopt) {
    // The result indexes lines without a check, so the layout must hold at least one line even for
    // an empty text.
    const size_t index = lineOfPosition(lines, s.caret);
    const POINT origin = lineOrigin(hwnd, s, dc, shown, lines[index], index);
    return {origin.x + (xInLine ? *xInLine : xOfPosition(dc, shown, lines[index], s.caret)), origin.y};
}

POINT caretPoint(HWND hwnd, const EditState& s, HDC dc) {
    const std::u16string shown = shownText(s);
    return caretPoint(hwnd, s, dc, shown, linesOf(hwnd, shown, dc));
}

size_t visibleLines(HWND hwnd, HDC dc) {
    const RECT area = textArea(hwnd);
    // Counts full lines, but at least one so that paging still moves: an area 50 high with lines
    // of 16 shows 3.
    return static_cast<size_t>(std::max(1, (area.bottom - area.top) / lineHeight(dc)));
}

// A multi-line field's own vertical bar shows which lines are in view.
void updateScrollBar(HWND hwnd, const EditState& s, HDC dc, size_t lineCount) {
    if (!isMultiLine(hwnd) || !(styleOf(hwnd) & WS_VSCROLL)) return;
    // The range ends at the last line and the page is the number of visible lines, so the thumb
    // stops where the last page fills the field. With 20 lines and a page of 5 that is position
    // 15, the same end onVerticalScroll computes.
    SCROLLINFO info{sizeof(SCROLLINFO), SIF_RANGE | SIF_PAGE | SIF_POS | SIF_DISABLENOSCROLL, 0,
                    static_cast<int>(lineCount) - 1, static_cast<UINT>(visibleLines(hwnd, dc)),
                    static_cast<int>(s.firstLine), 0};
    SetScrollInfo(hwnd, SB_VERT, &info, FALSE);
}

// Scrolls so that the caret shows, then moves the caret there.
void showCaretPosition(HWND hwnd, EditState& s) {
    MeasureDc dc(s);
    const RECT area = textArea(hwnd);
    const std::u16string shown = shownText(s);
    const auto lines = linesOf(hwnd, shown, dc);
    const size_t index = lineOfPosition(lines, s.caret);
    std::optional<int> caretX;
    if (isMultiLine(hwnd)) {
        const size_t visible = visibleLines(hwnd, dc.get());
        if (index < s.firstLine) s.firstLine = index;
        if (index >= s.firstLine + visible) s.firstLine = index - visible + 1;
        updateScrollBar(hwnd, s, dc.get(), lines.size());
    } else {
        // A caret at its line's start is at 0 without measuring.
        const int x = s.caret > lines[index].start ? xOfPosition(dc.get(), shown, lines[index], s.caret) : 0;
        const int room = area.right - area.left;
        // Past the right edge, the view jumps so that the caret lands three quarters across and
        // the next characters need no scroll. With room 100 and x 150, scrollX becomes 150 - 100 +
        // 25 = 75.
        if (x - s.scrollX > room - 1) s.scrollX = x - room + room / 4;
        // Past the left edge, a quarter of the room stays visible before the caret: at x 40 with
        // scrollX 75, the new value is 15. It does not go below 0.
        if (x < s.scrollX) s.scrollX = std::max(0, x - room / 4);
        caretX = x;
    }
    // The system has one caret per message queue, so a field without the focus must not move it.
    if (s.focused) {
        const POINT at = caretPoint(hwnd, s, dc.get(), shown, lines, caretX);
        SetCaretPos(at.x, at.y);
    }
    // Repaints even when nothing scrolled, because callers come here after changing the text or
    // the selection.
    InvalidateRect(hwnd, nullptr, FALSE);
}

size_t positionAtPoint(HWND hwnd, const EditState& s, POINT point) {
    MeasureDc dc(s);
    const std::u16string shown = shownText(s);
    const auto lines = linesOf(hwnd, s, dc.get());
    size_t index = 0;
    if (isMultiLine(hwnd)) {
        const RECT area = textArea(hwnd);
        const int row = (point.y - area.top) / lineHeight(dc.get());
        // Points above the text or below the last line fall on the nearest existing line: with
        // firstLine 4, row 3 and 6 lines, 7 becomes 5. The sum is signed because a stylus dragged
        // above the field gives a negative row.
        index = static_cast<size_t>(std::clamp<long long>(static_cast<long long>(s.firstLine) + row, 0,
                                                          static_cast<long long>(lines.size()) - 1));
    }
    const POINT origin = lineOrigin(hwnd, s, dc.get(), shown, lines[index], index);
    return positionAtX(dc.get(), shown, lines[index], point.x - origin.x);
}

void select(HWND hwnd, EditState& s, size_t anchor, size_t caret) {
    // Cut to the text's length, so a caller may pass a position past the end.
    s.anchor = std::min(anchor, s.text.size());
    s.caret = std::min(caret, s.text.size());
    showCaretPosition(hwnd, s);
}

// The default procedure keeps the copy of the text that GetWindowText reads. It is called
// directly, since sending WM_SETTEXT to the window would end in setText and reset the caret and
// undo.
void syncWindowText(HWND hwnd, const EditState& s) { DefWindowProc(hwnd, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(s.text.c_str())); }

void textChanged(HWND hwnd, EditState& s) {
    s.modified = true;
    // The window's copy is updated before the notifications, so a parent that reads the text in
    // its handler gets the new one.
    syncWindowText(hwnd, s);
    showCaretPosition(hwnd, s);
    notifyParent(hwnd, EN_UPDATE);
    notifyParent(hwnd, EN_CHANGE);
}

// What may be inserted: a single-line field keeps the first line only; case styles apply.
std::u16string acceptable(HWND hwnd, std::u16string insert) {
    if (!isMultiLine(hwnd)) {
        // Pasting "ab", a line break and "cd" into a single-line field inserts "ab".
        const size_t lineBreak = insert.find_first_of(u"\r\n");
        if (lineBreak != std::u16string::npos) insert.resize(lineBreak);
    }
    for (char16_t& c : insert) {
        // Covers the letters a to z, which lie 32 above their capitals; accented letters stay as
        // they are.
        if ((styleOf(hwnd) & ES_UPPERCASE) && c >= u'a' && c <= u'z') c = static_cast<char16_t>(c - 32);
        if ((styleOf(hwnd) & ES_LOWERCASE) && c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c + 32);
    }
    return insert;
}

// Replaces the selection, cut to the limit (EN_MAXTEXT when something did not fit). False when nothing changed.
bool replaceSelection(HWND hwnd, EditState& s, std::u16string insert, bool undoable = true) {
    insert = acceptable(hwnd, std::move(insert));
    const size_t start = selectionStart(s), end = selectionEnd(s);
    // The length that remains once the selection is gone: 10 characters with 4 selected leave 6.
    const size_t kept = s.text.size() - (end - start);
    if (kept + insert.size() > s.limit) {
        // With limit 8 and 6 kept, an insert of 5 is cut to 2. The text may already exceed the
        // limit, as setText does not apply it; the test then gives 0 instead of letting the
        // unsigned subtraction wrap.
        insert.resize(s.limit > kept ? s.limit - kept : 0);
        notifyParent(hwnd, EN_MAXTEXT);
    }
    // With nothing to insert and nothing selected, the undo step survives and the parent hears no
    // EN_CHANGE.
    if (insert.empty() && start == end) return false;
    if (undoable) {
        // Saved before the text changes; this replaces the earlier undo step, so one step is kept.
        s.undoText = s.text;
        s.undoCaret = s.caret;
        s.canUndo = true;
    }
    s.text.replace(start, end - start, insert);
    // Leaves an empty selection with the caret behind the inserted text.
    s.anchor = s.caret = start + insert.size();
    textChanged(hwnd, s);
    return true;
}

bool isReadOnly(HWND hwnd) { return (styleOf(hwnd) & ES_READONLY) != 0; }

bool copySelection(HWND hwnd, const EditState& s) {
    // A password field gives nothing to the clipboard. The false result also stops WM_CUT from
    // deleting text that was not copied.
    if (s.passwordChar || selectionStart(s) == selectionEnd(s)) return false;
    if (!OpenClipboard(hwnd)) return false;
    EmptyClipboard();
    const std::u16string part = s.text.substr(selectionStart(s), selectionEnd(s) - selectionStart(s));
    // One more character than the selection, for the terminator that CF_UNICODETEXT requires.
    HLOCAL block = LocalAlloc(LMEM_FIXED, (part.size() + 1) * sizeof(char16_t));
    std::copy(part.c_str(), part.c_str() + part.size() + 1, static_cast<char16_t*>(LocalLock(block)));
    // Once handed over, the block belongs to the clipboard and must not be freed here.
    SetClipboardData(CF_UNICODETEXT, block);
    CloseClipboard();
    return true;
}

void paste(HWND hwnd, EditState& s) {
    // Read-only is tested first, so the clipboard is not opened and then left open on the early
    // return.
    if (isReadOnly(hwnd) || !OpenClipboard(hwnd)) return;
    std::u16string insert;
    // The text is copied out while the clipboard is open, since the block belongs to the
    // clipboard. It is closed before the insertion, whose notifications may lead the parent to
    // open it.
    if (HANDLE data = GetClipboardData(CF_UNICODETEXT)) insert = static_cast<const char16_t*>(LocalLock(data));
    CloseClipboard();
    replaceSelection(hwnd, s, insert);
}

void undo(HWND hwnd, EditState& s) {
    if (!s.canUndo || isReadOnly(hwnd)) return;
    // Swapping instead of copying makes a second undo bring the change back: after typing d behind
    // abc, undo gives abc and another undo gives abcd.
    std::swap(s.text, s.undoText);
    std::swap(s.caret, s.undoCaret);
    s.anchor = s.caret = std::min(s.caret, s.text.size());
    textChanged(hwnd, s);
}

// The position one character before or after, stepping over a "\r\n" pair as one.
size_t stepLeft(const std::u16string& text, size_t p) {
    if (p == 0) return 0;
    // In "a\r\nb", position 3 goes to 1, so the caret does not stop inside the pair.
    return (p >= 2 && text[p - 1] == u'\n' && text[p - 2] == u'\r') ? p - 2 : p - 1;
}
size_t stepRight(const std::u16string& text, size_t p) {
    if (p >= text.size()) return text.size();
    // In "a\r\nb", position 1 goes to 3.
    return (text[p] == u'\r' && p + 1 < text.size() && text[p + 1] == u'\n') ? p + 2 : p + 1;
}

void onCharacter(HWND hwnd, EditState& s, char16_t c) {
    switch (c) {
        case 0x03: copySelection(hwnd, s); return;                               // Ctrl+C
        case 0x16: paste(hwnd, s); return;                                      // Ctrl+V
        // Sent as a message so that the read-only test and the copy before deletion stay in one
        // place, the WM_CUT case.
        case 0x18: SendMessage(hwnd, WM_CUT, 0, 0); return;                     // Ctrl+X
        case 0x1A: undo(hwnd, s); return;                                       // Ctrl+Z
        case 0x01: select(hwnd, s, 0, s.text.size()); return;                   // Ctrl+A
        default: break;
    }
    // Comes after the shortcuts, so copying and selecting everything work in a read-only field;
    // paste, undo and WM_CUT make the test themselves.
    if (isReadOnly(hwnd)) return;
    if (c == VK_BACK) {
        // With no selection, the anchor steps back over one character and the usual replacement
        // deletes it. At the start of the text both stay equal and nothing happens.
        if (s.anchor == s.caret) s.anchor = stepLeft(s.text, s.caret);
        replaceSelection(hwnd, s, u"");
        return;
    }
    if (c == u'\r') {
        // Line breaks are stored as pairs, which stepLeft and stepRight then treat as one
        // character.
        if (isMultiLine(hwnd)) replaceSelection(hwnd, s, u"\r\n");
        return;
    }
    // Drops the remaining control characters, which Ctrl with other letters produces.
    if (c < 0x20 && c != u'\t') return;
    if (c == u'\t' && !isMultiLine(hwnd)) return;
    if ((styleOf(hwnd) & ES_NUMBER) && (c < u'0' || c > u'9')) return;
    // Each typed character is a replacement of its own, so undo takes back the last one.
    replaceSelection(hwnd, s, std::u16string(1, c));
}

// The caret's new place for a movement key, or npos for other keys.
size_t moveTarget(HWND hwnd, EditState& s, WPARAM key) {
    switch (key) {
        // Answered before the layout below, as a step sideways needs no lines.
        case VK_LEFT: return stepLeft(s.text, s.caret);
        case VK_RIGHT: return stepRight(s.text, s.caret);
        default: break;
    }
    MeasureDc dc(s);
    const std::u16string shown = shownText(s);
    const auto lines = linesOf(hwnd, s, dc.get());
    const size_t index = lineOfPosition(lines, s.caret);
    switch (key) {
        case VK_HOME: return lines[index].start;
        case VK_END: return lines[index].start + lines[index].length;
        case VK_UP:
        case VK_DOWN: {
            if (!isMultiLine(hwnd)) return key == VK_UP ? stepLeft(s.text, s.caret) : stepRight(s.text, s.caret);
            // On the first or last line the caret stays, but without Shift the selection is still
            // dropped by onKeyDown.
            if ((key == VK_UP && index == 0) || (key == VK_DOWN && index + 1 >= lines.size())) return s.caret;
            // The column is kept in pixels, not characters, since widths differ between lines. It
            // is taken from the present caret at each step, so passing through a short line gives
            // a new column.
            const int x = xOfPosition(dc.get(), shown, lines[index], s.caret);
            return positionAtX(dc.get(), shown, lines[key == VK_UP ? index - 1 : index + 1], x);
        }
        default: return std::u16string::npos;
    }
}

void onKeyDown(HWND hwnd, EditState& s, WPARAM key) {
    if (key == VK_DELETE) {
        if (isReadOnly(hwnd)) return;
        if (s.anchor == s.caret) s.anchor = stepRight(s.text, s.caret);
        replaceSelection(hwnd, s, u"");
        return;
    }
    const size_t target = moveTarget(hwnd, s, key);
    if (target == std::u16string::npos) return;
    // GetKeyState is negative while the key is down.
    const bool extend = GetKeyState(VK_SHIFT) < 0;
    // With Shift the anchor stays and the selection grows or shrinks: anchor 2, caret 5 and Left
    // give 2 to 4. Without it both ends move to the target.
    select(hwnd, s, extend ? s.anchor : target, target);
}

LRESULT onStylus(HWND hwnd, EditState& s, UINT message, WPARAM wParam, LPARAM lParam) {
    const POINT point{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
    switch (message) {
        case WM_LBUTTONDOWN: {
            // Gaining the focus creates the caret and may scroll the field to it, so this has to
            // precede the search for the position under the stylus.
            SetFocus(hwnd);
            SetCapture(hwnd);
            s.dragging = true;
            const size_t at = positionAtPoint(hwnd, s, point);
            // With Shift, the tap extends the selection from the old anchor instead of starting a
            // new one.
            select(hwnd, s, (wParam & MK_SHIFT) ? s.anchor : at, at);
            return 0;
        }
        case WM_MOUSEMOVE:
            if (s.dragging) select(hwnd, s, s.anchor, positionAtPoint(hwnd, s, point));
            return 0;
        case WM_LBUTTONUP:
            if (s.dragging) {
                s.dragging = false;
                ReleaseCapture();
            }
            return 0;
        case WM_LBUTTONDBLCLK: {
            // A double tap selects the word under it.
            size_t start = positionAtPoint(hwnd, s, point), end = start;
            auto inWord = [&](size_t i) { return s.text[i] != u' ' && s.text[i] != u'\r' && s.text[i] != u'\n'; };
            while (start > 0 && inWord(start - 1)) --start;
            while (end < s.text.size() && inWord(end)) ++end;
            select(hwnd, s, start, end);
            return 0;
        }
        default: return 0;
    }
}

// A disabled field takes no input, so it shows no caret, even when it is given the focus.
void onFocus(HWND hwnd, EditState& s, bool gained) {
    // Set first, because showCaretPosition places the caret only in a field that has the focus.
    s.focused = gained;
    if (gained && IsWindowEnabled(hwnd)) {
        MeasureDc dc(s);
        CreateCaret(hwnd, nullptr, scaled(1), lineHeight(dc.get()));
        // The caret gets its place before ShowCaret, so it does not appear at a stale position.
        showCaretPosition(hwnd, s);
        ShowCaret(hwnd);
    } else if (!gained) {
        s.dragging = false;
        DestroyCaret();
        // Without the focus the selection is hidden, unless ES_NOHIDESEL is set, so the field must
        // be drawn again.
        InvalidateRect(hwnd, nullptr, FALSE);
    }
    notifyParent(hwnd, gained ? EN_SETFOCUS : EN_KILLFOCUS);
}

// One line, in up to three runs: before, in and after the selection.
void paintLine(HDC dc, const std::u16string& shown, const EditLine& line, POINT origin, size_t selStart,
               size_t selEnd, int height) {
    const size_t begin = line.start, end = line.start + line.length;
    // Clamping the selection to the line leaves empty runs where they do not overlap. For a line
    // from 10 to 20, a selection from 14 to 30 gives cuts 10, 14, 20, 20, and one from 0 to 5
    // gives 10, 10, 10, 20: the whole line as the last run.
    const size_t cuts[] = {begin, std::clamp(selStart, begin, end), std::clamp(selEnd, begin, end), end};
    const COLORREF normal = GetTextColor(dc);
    for (int run = 0; run < 3; ++run) {
        if (cuts[run + 1] <= cuts[run]) continue;
        // Run edges are measured from the line's start with the function that also places the
        // caret, so highlight and caret agree.
        const int left = origin.x + xOfPosition(dc, shown, line, cuts[run]);
        const int right = origin.x + xOfPosition(dc, shown, line, cuts[run + 1]);
        if (run == 1) {
            RECT box{left, origin.y, right, origin.y + height};
            FillRect(dc, &box, GetSysColorBrush(COLOR_HIGHLIGHT));
            SetTextColor(dc, GetSysColor(COLOR_HIGHLIGHTTEXT));
        }
        ExtTextOut(dc, left, origin.y, 0, nullptr, shown.c_str() + cuts[run], static_cast<UINT>(cuts[run + 1] - cuts[run]),
                   nullptr);
        SetTextColor(dc, normal);
    }
}

void paint(HWND hwnd, const EditState& s) {
    ControlPaint p(hwnd, s.font);
    HDC dc = p.dc();
    RECT client = p.client();
    // Read-only and disabled fields ask the parent for static colours, so they look different from
    // a field that can be edited.
    const bool dimmed = isReadOnly(hwnd) || !IsWindowEnabled(hwnd);
    HBRUSH background = parentColors(hwnd, dc, dimmed ? WM_CTLCOLORSTATIC : WM_CTLCOLOREDIT,
                                     dimmed ? COLOR_STATIC : COLOR_WINDOW);
    FillRect(dc, &client, background);
    if (!IsWindowEnabled(hwnd)) SetTextColor(dc, GetSysColor(COLOR_GRAYTEXT));
    const RECT area = textArea(hwnd);
    // Set after the fill, which has to cover the margins too; from here on, scrolled text cannot
    // spill into them.
    IntersectClipRect(dc, area.left, area.top, area.right, area.bottom);
    const std::u16string shown = shownText(s);
    const auto lines = linesOf(hwnd, s, dc);
    const int height = lineHeight(dc);
    const bool showSelection = s.focused || (styleOf(hwnd) & ES_NOHIDESEL);
    // A hidden selection becomes 0 to 0, which leaves the highlighted run empty on every line.
    const size_t selStart = showSelection ? selectionStart(s) : 0, selEnd = showSelection ? selectionEnd(s) : 0;
    const size_t first = isMultiLine(hwnd) ? s.firstLine : 0;
    for (size_t i = first; i < lines.size(); ++i) {
        const POINT origin = lineOrigin(hwnd, s, dc, shown, lines[i], i);
        if (origin.y > area.bottom) break;
        paintLine(dc, shown, lines[i], origin, selStart, selEnd, height);
    }
    RECT caret;
    // Drawn last, because the fill and the text above have painted over the place where the caret
    // stands.
    if (caretRect(hwnd, caret)) FillRect(dc, &caret, GetSysColorBrush(COLOR_WINDOWTEXT));
}

// WM_VSCROLL from the field's own bar: lines come into view; the caret stays where it is.
void onVerticalScroll(HWND hwnd, EditState& s, WORD code, int thumb) {
    MeasureDc dc(s);
    const auto lines = linesOf(hwnd, s, dc.get());
    const long long page = static_cast<long long>(visibleLines(hwnd, dc.get()));
    // The largest first line that still fills the view: 20 lines with a page of 5 give 15, and a
    // text shorter than the page gives 0.
    const long long last = std::max<long long>(0, static_cast<long long>(lines.size()) - page);
    long long first = static_cast<long long>(s.firstLine);
    switch (code) {
        case SB_LINEUP: --first; break;
        case SB_LINEDOWN: ++first; break;
        case SB_PAGEUP: first -= page; break;
        case SB_PAGEDOWN: first += page; break;
        case SB_THUMBTRACK:
        case SB_THUMBPOSITION: first = thumb; break;
        case SB_TOP: first = 0; break;
        case SB_BOTTOM: first = last; break;
        // Other codes, such as the end of a scroll, move nothing.
        default: return;
    }
    // The cases above may step outside the range; signed arithmetic lets -1 arrive here and become
    // 0.
    s.firstLine = static_cast<size_t>(std::clamp<long long>(first, 0, last));
    updateScrollBar(hwnd, s, dc.get(), lines.size());
    if (s.focused) {
        // The caret keeps its text position, so its place on screen moves with the lines.
        const POINT at = caretPoint(hwnd, s, dc.get());
        SetCaretPos(at.x, at.y);
    }
    InvalidateRect(hwnd, nullptr, FALSE);
}

void setText(HWND hwnd, EditState& s, LPCWSTR text) {
    s.text = text ? text : u"";
    // Positions and scrolling belong to the old text and go back to the start before the new text
    // is laid out.
    s.anchor = s.caret = 0;
    s.scrollX = 0;
    s.firstLine = 0;
    s.canUndo = false;
    syncWindowText(hwnd, s);
    showCaretPosition(hwnd, s);
    // Text set by the program does not count as an edit; cleared before the notifications, so a
    // handler that asks EM_GETMODIFY gets the right answer.
    s.modified = false;
    notifyParent(hwnd, EN_UPDATE);
    notifyParent(hwnd, EN_CHANGE);
}

LRESULT getSelection(const EditState& s, WPARAM startOut, LPARAM endOut) {
    // Either address may be null and is then skipped.
    if (auto* start = reinterpret_cast<DWORD*>(startOut)) *start = static_cast<DWORD>(selectionStart(s));
    if (auto* end = reinterpret_cast<DWORD*>(endOut)) *end = static_cast<DWORD>(selectionEnd(s));
    // The packed result has 16 bits for each end, so longer texts need the addresses: position
    // 70000 comes back here as 4464.
    return MAKELRESULT(selectionStart(s), selectionEnd(s));
}

// EM_SETSEL: a start of -1 drops the selection; an end of -1 (or any negative) runs to the end of the text.
void setSelection(HWND hwnd, EditState& s, WPARAM startArg, LPARAM endArg) {
    // Narrowed to int first, so that -1 is recognised even when it arrives as an unsigned 32-bit
    // value.
    const auto start = static_cast<long long>(static_cast<int>(startArg));
    const auto end = static_cast<long long>(static_cast<int>(endArg));
    if (start == -1) {
        select(hwnd, s, s.caret, s.caret);
        return;
    }
    const size_t last = s.text.size();
    // In a text of 10 characters, 2 and 100 select from 2 to 10. The end becomes the caret, so the
    // view scrolls there.
    select(hwnd, s, static_cast<size_t>(std::clamp<long long>(start, 0, last)),
           end < 0 ? last : static_cast<size_t>(std::min<long long>(end, last)));
}

LRESULT lineMessage(HWND hwnd, EditState& s, UINT message, WPARAM wParam) {
    MeasureDc dc(s);
    const auto lines = linesOf(hwnd, s, dc.get());
    // For the messages that take a position or a line, a negative value means the caret's place.
    const auto which = static_cast<int>(wParam);
    switch (message) {
        case EM_GETLINECOUNT: return static_cast<LRESULT>(lines.size());
        case EM_GETFIRSTVISIBLELINE: return static_cast<LRESULT>(s.firstLine);
        case EM_LINEFROMCHAR:
            return static_cast<LRESULT>(lineOfPosition(lines, which < 0 ? s.caret : static_cast<size_t>(which)));
        case EM_LINEINDEX: {
            const size_t index = which < 0 ? lineOfPosition(lines, s.caret) : static_cast<size_t>(which);
            // A line number past the end answers -1.
            return index < lines.size() ? static_cast<LRESULT>(lines[index].start) : -1;
        }
        case EM_LINELENGTH: {
            // The argument is a character position, not a line number; the answer is the length of
            // the line holding it.
            const size_t at = which < 0 ? s.caret : static_cast<size_t>(which);
            return static_cast<LRESULT>(lines[lineOfPosition(lines, at)].length);
        }
        default: return 0;
    }
}

LRESULT editMessage(HWND hwnd, EditState& s, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case EM_GETSEL: return getSelection(s, wParam, lParam);
        case EM_SETSEL: setSelection(hwnd, s, wParam, lParam); return 0;
        case EM_REPLACESEL:
            replaceSelection(hwnd, s, lParam ? reinterpret_cast<LPCWSTR>(lParam) : u"", wParam != 0);
            return 0;
        // Zero restores the default limit. Text already longer than a new limit is not cut; the
        // limit applies to later insertions.
        case EM_LIMITTEXT: s.limit = wParam ? static_cast<size_t>(wParam) : kDefaultLimit; return 0;
        case EM_GETLIMITTEXT: return static_cast<LRESULT>(s.limit);
        case EM_SCROLLCARET: showCaretPosition(hwnd, s); return TRUE;
        case EM_GETMODIFY: return s.modified;
        case EM_SETMODIFY: s.modified = wParam != 0; return 0;
        case EM_CANUNDO: return s.canUndo;
        case EM_EMPTYUNDOBUFFER: s.canUndo = false; return 0;
        case EM_UNDO: undo(hwnd, s); return s.canUndo;
        case EM_SETREADONLY: {
            const LONG_PTR style = GetWindowLong(hwnd, GWL_STYLE);
            SetWindowLong(hwnd, GWL_STYLE, wParam ? style | ES_READONLY : style & ~ES_READONLY);
            // Read-only changes the colours that paint asks for, so the field is redrawn.
            InvalidateRect(hwnd, nullptr, FALSE);
            return TRUE;
        }
        case EM_SETPASSWORDCHAR: {
            s.passwordChar = static_cast<char16_t>(wParam);
            const LONG_PTR style = GetWindowLong(hwnd, GWL_STYLE);
            SetWindowLong(hwnd, GWL_STYLE, wParam ? style | ES_PASSWORD : style & ~ES_PASSWORD);
            // The characters shown now have other widths, so the scrolling and the caret's place
            // are worked out again.
            showCaretPosition(hwnd, s);
            return 0;
        }
        case EM_GETPASSWORDCHAR: return s.passwordChar;
        default: return lineMessage(hwnd, s, message, wParam);
    }
}

UINT dialogCode(HWND hwnd) {
    // Arrow keys come to the field instead of moving the dialog's focus, and DLGC_HASSETSEL tells
    // the dialog it may select the text by EM_SETSEL.
    UINT code = DLGC_WANTCHARS | DLGC_HASSETSEL | DLGC_WANTARROWS;
    // A multi-line field also takes Enter and Tab, which onCharacter inserts into the text.
    if (isMultiLine(hwnd)) code |= DLGC_WANTALLKEYS;
    return code;
}

LRESULT handleMessage(HWND hwnd, EditState& s, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case WM_CREATE: {
            if (styleOf(hwnd) & ES_PASSWORD) s.passwordChar = u'*';
            auto* create = reinterpret_cast<const CREATESTRUCT*>(lParam);
            // The text given at creation goes straight into the state, without notifications or an
            // undo step.
            if (create->lpszName) s.text = create->lpszName;
            return 0;
        }
        case WM_PAINT: paint(hwnd, s); return 0;
        case WM_SETTEXT: setText(hwnd, s, reinterpret_cast<LPCWSTR>(lParam)); return TRUE;
        case WM_GETDLGCODE: return dialogCode(hwnd);
        case WM_SETFOCUS:
        case WM_KILLFOCUS: onFocus(hwnd, s, message == WM_SETFOCUS); return 0;
        case WM_CHAR: onCharacter(hwnd, s, static_cast<char16_t>(wParam)); return 0;
        case WM_KEYDOWN: onKeyDown(hwnd, s, wParam); return 0;
        case WM_LBUTTONDOWN:
        case WM_MOUSEMOVE:
        case WM_LBUTTONUP:
        case WM_LBUTTONDBLCLK:
            return onStylus(hwnd, s, message, wParam, lParam);
        case WM_VSCROLL:
            if (isMultiLine(hwnd)) onVerticalScroll(hwnd, s, LOWORD(wParam), static_cast<short>(HIWORD(wParam)));
            return 0;
        case WM_CAPTURECHANGED:
            // The window's own scroll bar may be the one that held the stylus: it lets go too.
            s.dragging = false;
            return DefWindowProc(hwnd, message, wParam, lParam);
        case WM_COPY: copySelection(hwnd, s); return 0;
        case WM_CUT:
            // The selection is deleted only after it reached the clipboard, so a clipboard that
            // cannot be opened loses no text.
            if (!isReadOnly(hwnd) && copySelection(hwnd, s)) replaceSelection(hwnd, s, u"");
            return 0;
        case WM_PASTE: paste(hwnd, s); return 0;
        case WM_CLEAR:
            if (!isReadOnly(hwnd)) replaceSelection(hwnd, s, u"");
            return 0;
        case WM_UNDO: undo(hwnd, s); return TRUE;
        default:
            // A message in this range that has no case of its own ends in the default of
            // lineMessage and answers 0.
            if (message >= EM_GETSEL && message <= EM_GETLIMITTEXT) return editMessage(hwnd, s, message, wParam, lParam);
            return DefWindowProc(hwnd, message, wParam, lParam);
    }
}

}  // namespace

void registerEditClass() {
    registerControlClass(WC_EDIT, controlProc<EditState, handleMessage>);
    // Both messages carry addresses in their parameters: EM_GETSEL two places to write the ends
    // to, EM_REPLACESEL a string to read.
    declareAddressMessages({EM_GETSEL, EM_REPLACESEL});
}

}  // namespace plat::controls
