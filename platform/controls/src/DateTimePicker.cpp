// The date-time picker: the format picture split into fields and literal text; one field is current and takes
// the keys (up/down step it, digits type it, left/right move between fields) and the up-down arrows of
// DTS_UPDOWN. Each change reaches the parent as DTN_DATETIMECHANGE.
#include "plat/controls/DateTimePicker.h"

#include "ControlLook.h"
#include "ControlRegistry.h"
#include "plat/AddressMessages.h"
#include "plat/Input.h"
#include "plat/Rect.h"
#include "plat/SystemMetrics.h"

#include <algorithm>
#include <string>
#include <vector>

namespace plat {
namespace {

using controls::scaled;

enum class Field { Literal, Day, DayName, Month, Year, Hour12, Hour24, Minute, Second, AmPm };

// A run of one repeated format letter makes one token, and neighbouring literal characters share
// one, so "h:mm:ss tt" becomes seven tokens: h, ":", mm, ":", ss, " ", tt.
struct Token {
    Field field = Field::Literal;
    std::u16string picture;  // the format letters, or the literal text
};

// Case matters: M is the month but m the minute, H the 24-hour and h the 12-hour clock. The day
// name also starts as Day here, and parsePicture tells the two apart by the length of the run.
Field fieldOf(char16_t letter) {
    switch (letter) {
        case u'd': return Field::Day;
        case u'M': return Field::Month;
        case u'y': return Field::Year;
        case u'h': return Field::Hour12;
        case u'H': return Field::Hour24;
        case u'm': return Field::Minute;
        case u's': return Field::Second;
        case u't': return Field::AmPm;
    }
    return Field::Literal;
}

// "HH':'mm" -> HH, ":", mm. Letters that name no field are kept as text; quotes hold text ('' is a quote).
std::vector<Token> parsePicture(const std::u16string& picture) {
    std::vector<Token> tokens;
    // Appends to the last token if it is literal and opens a new one otherwise, so quoted and
    // unquoted text side by side end up in one token.
    auto literal = [&](char16_t c) {
        if (tokens.empty() || tokens.back().field != Field::Literal) tokens.push_back({Field::Literal, {}});
        tokens.back().picture += c;
    };
    for (size_t i = 0; i < picture.size();) {
        const char16_t c = picture[i];
        if (c == u'\'') {
            size_t j = i + 1;
            for (; j < picture.size(); ++j) {
                if (picture[j] != u'\'') {
                    literal(picture[j]);
                } else if (j + 1 < picture.size() && picture[j + 1] == u'\'') {
                    // Inside quoted text a doubled quote stands for one quote character, and the
                    // extra ++j steps over its second half: 'o''clock' yields o'clock.
                    literal(u'\'');
                    ++j;
                } else {
                    break;
                }
            }
            // Continues behind the closing quote. If the quote is never closed, j stops at the end
            // of the picture, i lands one past it, and the loop ends with the text gathered so
            // far.
            i = j + 1;
            continue;
        }
        const Field field = fieldOf(c);
        if (field == Field::Literal) {
            literal(c);
            ++i;
            continue;
        }
        size_t j = i;
        while (j < picture.size() && picture[j] == c) ++j;
        Token token{field, picture.substr(i, j - i)};
        // d and dd are the day number, ddd and longer the day name. The name follows from the
        // date, so editable() refuses it.
        if (field == Field::Day && token.picture.size() >= 3) token.field = Field::DayName;
        tokens.push_back(token);
        i = j;
    }
    return tokens;
}

// The month must be 1 to 12, since it indexes the table directly. By the century rule 1900 has 28
// days in February and 2000 has 29.
int daysInMonth(int year, int month) {
    static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    return month == 2 && leap ? 29 : kDays[month - 1];
}

// Recomputes the day of the week from the date.
void normalise(SYSTEMTIME& st) {
    FILETIME ft{};
    // The conversion to FILETIME and back fills in the weekday, as SystemTimeToFileTime ignores
    // the one it is given. If the date cannot be converted, st stays as it was.
    SYSTEMTIME copy = st;
    copy.wDayOfWeek = 0;
    if (SystemTimeToFileTime(&copy, &ft)) FileTimeToSystemTime(&ft, &st);
}

struct Range {
    int low, high;
};
// Both ends are inclusive. The day's upper end depends on the month and year held in st, so the
// range has to be fetched anew for each change. 1601 is the first year a FILETIME can express.
Range rangeOf(Field field, const SYSTEMTIME& st) {
    switch (field) {
        case Field::Day: return {1, daysInMonth(st.wYear, st.wMonth)};
        case Field::Month: return {1, 12};
        case Field::Year: return {1601, 9999};
        case Field::Hour12: return {1, 12};
        case Field::Hour24: return {0, 23};
        case Field::Minute:
        case Field::Second: return {0, 59};
        default: return {0, 0};
    }
}

int valueOf(Field field, const SYSTEMTIME& st) {
    switch (field) {
        case Field::Day: return st.wDay;
        case Field::Month: return st.wMonth;
        case Field::Year: return st.wYear;
        // Hours 0 and 12 both show as 12, and 15 shows as 3.
        case Field::Hour12: return st.wHour % 12 == 0 ? 12 : st.wHour % 12;
        case Field::Hour24: return st.wHour;
        case Field::Minute: return st.wMinute;
        case Field::Second: return st.wSecond;
        default: return 0;
    }
}

// Expects a value already inside rangeOf for the field; step and digit both see to that before
// calling.
void setValue(Field field, SYSTEMTIME& st, int value) {
    const auto v = static_cast<WORD>(value);
    switch (field) {
        case Field::Day: st.wDay = v; break;
        case Field::Month: st.wMonth = v; break;
        case Field::Year: st.wYear = v; break;
        // Keeps the half of the day: entering 12 at 15:00 gives 12:00, while entering 12 at 03:00
        // gives 0:00. Only the AmPm branch of step crosses between the halves.
        case Field::Hour12: st.wHour = static_cast<WORD>(value % 12 + (st.wHour >= 12 ? 12 : 0)); break;
        case Field::Hour24: st.wHour = v; break;
        case Field::Minute: st.wMinute = v; break;
        case Field::Second: st.wSecond = v; break;
        default: break;
    }
    // A new month or year can leave the day past the month's end, so it is cut back: January 31
    // stepped to February becomes 28 or 29. This must come before normalise, which cannot convert
    // a date that does not exist.
    st.wDay = static_cast<WORD>(std::min<int>(st.wDay, daysInMonth(st.wYear, st.wMonth)));
    normalise(st);
}

bool editable(Field field) { return field != Field::Literal && field != Field::DayName; }
bool isTimeField(Field field) {
    return field == Field::Hour12 || field == Field::Hour24 || field == Field::Minute || field == Field::Second ||
           field == Field::AmPm;
}

struct DateTimePicker {
    DateTimePicker(HWND window, const CREATESTRUCT& cs) : hwnd(window) {
        // The field is always framed, as an edit field is.
        SetWindowLong(hwnd, GWL_EXSTYLE, GetWindowLong(hwnd, GWL_EXSTYLE) | WS_EX_CLIENTEDGE);
        GetLocalTime(&time);
        time.wMilliseconds = 0;
        const DWORD style = static_cast<DWORD>(cs.style);
        // The whole mask is compared because the Windows value of DTS_TIMEFORMAT includes the
        // DTS_UPDOWN bit; a plain bit test would take a date picker with arrows for a time picker.
        if ((style & DTS_TIMEFORMAT) == DTS_TIMEFORMAT)
            setPicture(u"h:mm:ss tt");
        else if (style & DTS_LONGDATEFORMAT)
            setPicture(u"dddd, MMMM dd, yyyy");
        else
            setPicture(u"M/d/yyyy");
    }

    HWND hwnd;
    SYSTEMTIME time{};
    // While set, DTM_GETSYSTEMTIME answers GDT_NONE and notifications carry that flag; time keeps
    // its last value meanwhile.
    bool none = false;
    std::vector<Token> tokens;
    // Stays -1 when the picture has no editable field, in which case step and digit do nothing.
    int current = -1;  // index of the current field in tokens
    std::u16string typed;  // digits typed into the current field so far
    HFONT font = nullptr;

    // Token indexes from the old picture mean nothing in the new one, so the current field
    // restarts at the first editable token and half-typed digits are dropped.
    void setPicture(const std::u16string& picture) {
        tokens = parsePicture(picture);
        current = -1;
        for (int i = 0; i < static_cast<int>(tokens.size()) && current < 0; ++i)
            if (editable(tokens[i].field)) current = i;
        typed.clear();
        InvalidateRect(hwnd, nullptr, TRUE);
    }

    // Each token is formatted on its own, so its text can be measured, highlighted and clicked
    // separately. The zeroed buffer gives an empty string if formatting fails.
    std::u16string textOf(const Token& token) const {
        if (token.field == Field::Literal) return token.picture;
        char16_t out[64] = {};
        if (isTimeField(token.field))
            GetTimeFormat(LOCALE_USER_DEFAULT, 0, &time, token.picture.c_str(), out, 64);
        else
            GetDateFormat(LOCALE_USER_DEFAULT, 0, &time, token.picture.c_str(), out, 64);
        return out;
    }

    // Called after time has been updated, for user input only. The notification can live on the
    // stack because SendMessage returns only when the parent has handled it.
    void changed() {
        InvalidateRect(hwnd, nullptr, TRUE);
        NMDATETIMECHANGE nm{};
        nm.nmhdr.hwndFrom = hwnd;
        nm.nmhdr.idFrom = static_cast<UINT_PTR>(GetDlgCtrlID(hwnd));
        nm.nmhdr.code = DTN_DATETIMECHANGE;
        nm.dwFlags = none ? GDT_NONE : GDT_VALID;
        nm.st = time;
        if (const HWND parent = GetParent(hwnd))
            SendMessage(parent, WM_NOTIFY, nm.nmhdr.idFrom, reinterpret_cast<LPARAM>(&nm));
    }

    // Up and down step the current field round its range; am/pm moves the time by twelve hours.
    void step(int delta) {
        if (current < 0) return;
        const Field field = tokens[current].field;
        typed.clear();
        if (field == Field::AmPm) {
            time.wHour = static_cast<WORD>((time.wHour + 12) % 24);
        } else {
            const Range range = rangeOf(field, time);
            const int span = range.high - range.low + 1;
            // Works on the offset from the low end; adding span keeps it from going negative.
            // Minute 0 stepped by -1 gives (0 - 1 + 60) % 60 = 59, and month 12 stepped by 1 gives
            // (11 + 1 + 12) % 12 + 1 = 1.
            const int value = (valueOf(field, time) - range.low + delta % span + span) % span + range.low;
            setValue(field, time, value);
        }
        changed();
    }

    // Skips literals and day names and does not wrap: at either end the current field stays. The
    // typed digits are cleared even then, so the next digit starts a new number.
    void moveField(int direction) {
        typed.clear();
        for (int i = current + direction; i >= 0 && i < static_cast<int>(tokens.size()); i += direction)
            if (editable(tokens[i].field)) {
                current = i;
                break;
            }
        InvalidateRect(hwnd, nullptr, TRUE);
    }

    // Digits build the field's value; when no further digit could keep it in range, the next field is current.
    void digit(char16_t c) {
        if (current < 0) return;
        const Field field = tokens[current].field;
        if (field == Field::AmPm) return;
        typed += c;
        const Range range = rangeOf(field, time);
        // Cannot overflow or throw: WM_CHAR passes digits only, and typed is emptied once it
        // reaches the field's width, so at most four digits are converted.
        const int value = std::stoi(std::string(typed.begin(), typed.end()));
        const size_t width = field == Field::Year ? 4 : 2;
        // A number still out of range is kept in typed without touching time, so a year takes
        // effect only at its fourth digit and a leading 0 in a month waits for the next one.
        if (value >= range.low && value <= range.high) {
            setValue(field, time, value);
            changed();
        }
        // In the month field 3 moves on at once, since 30 exceeds 12, while 1 waits for a possible
        // 10, 11 or 12.
        if (typed.size() >= width || value * 10 > range.high) moveField(1);
    }

    int upDownWidth() const {
        return (GetWindowLong(hwnd, GWL_STYLE) & DTS_UPDOWN) ? std::max(GetSystemMetrics(SM_CXVSCROLL), scaled(13)) : 0;
    }

    // The x extent of each token as drawn.
    std::vector<RECT> tokenRects(HDC dc) const {
        std::vector<RECT> rects;
        RECT client{};
        GetClientRect(hwnd, &client);
        int x = scaled(3);
        for (const Token& token : tokens) {
            const std::u16string text = textOf(token);
            SIZE size{};
            GetTextExtentPoint32(dc, text.c_str(), static_cast<int>(text.size()), &size);
            rects.push_back(RECT{x, client.top + scaled(2), x + size.cx, client.bottom - scaled(2)});
            x += size.cx;
        }
        return rects;
    }

    void stylusDown(POINT pt) {
        SetFocus(hwnd);
        RECT client{};
        GetClientRect(hwnd, &client);
        // The arrows are tested first, so pressing one steps the current field instead of choosing
        // another. The upper half steps up, the lower half down.
        if (const int arrows = upDownWidth(); arrows && pt.x >= client.right - arrows) {
            step(pt.y < (client.top + client.bottom) / 2 ? 1 : -1);
            return;
        }
        const HDC dc = GetDC(hwnd);
        const HGDIOBJ old = SelectObject(dc, controls::fontOrSystem(font));
        const std::vector<RECT> rects = tokenRects(dc);
        SelectObject(dc, old);
        ReleaseDC(hwnd, dc);
        // A press on literal text, a day name or empty space leaves the current field as it is.
        for (int i = 0; i < static_cast<int>(tokens.size()); ++i)
            if (editable(tokens[i].field) && pt.x >= rects[i].left && pt.x < rects[i].right) {
                current = i;
                typed.clear();
                InvalidateRect(hwnd, nullptr, TRUE);
            }
    }

    // Returns whether the key was used; handleMessage hands the others to DefWindowProc.
    bool keyDown(UINT vk) {
        switch (vk) {
            case VK_UP: step(1); return true;
            case VK_DOWN: step(-1); return true;
            case VK_LEFT: moveField(-1); return true;
            case VK_RIGHT: moveField(1); return true;
        }
        return false;
    }

    void paint() {
        controls::ControlPaint paint(hwnd, font, GetSysColorBrush(COLOR_WINDOW));
        const HDC dc = paint.dc();
        const bool focused = GetFocus() == hwnd;
        const std::vector<RECT> rects = tokenRects(dc);
        for (int i = 0; i < static_cast<int>(tokens.size()); ++i) {
            // The highlight depends on the focus, which is why handleMessage redraws on both
            // WM_SETFOCUS and WM_KILLFOCUS.
            const bool highlighted = focused && i == current;
            if (highlighted) FillRect(dc, &rects[i], GetSysColorBrush(COLOR_HIGHLIGHT));
            SetTextColor(dc, GetSysColor(highlighted ? COLOR_HIGHLIGHTTEXT
                                                     : (IsWindowEnabled(hwnd) ? COLOR_WINDOWTEXT : COLOR_GRAYTEXT)));
            RECT text = rects[i];
            const std::u16string shown = textOf(tokens[i]);
            DrawText(dc, shown.c_str(), -1, &text, DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX | DT_NOCLIP);
        }
        if (const int arrows = upDownWidth()) {
            const RECT& client = paint.client();
            const int middle = (client.top + client.bottom) / 2;
            RECT up{client.right - arrows, client.top, client.right, middle};
            RECT down{client.right - arrows, middle, client.right, client.bottom};
            DrawFrameControl(dc, &up, DFC_SCROLL, DFCS_SCROLLUP);
            DrawFrameControl(dc, &down, DFC_SCROLL, DFCS_SCROLLDOWN);
        }
    }
};

LRESULT handleMessage(DateTimePicker& picker, UINT message, WPARAM wParam, LPARAM lParam) {
    const HWND hwnd = picker.hwnd;
    switch (message) {
        case WM_PAINT: picker.paint(); return 0;
        // Reports the background as erased, since paint hands the window brush to ControlPaint.
        case WM_ERASEBKGND: return 1;
        case WM_SETFONT:
            picker.font = reinterpret_cast<HFONT>(wParam);
            if (LOWORD(lParam)) InvalidateRect(hwnd, nullptr, TRUE);
            return 0;
        case WM_GETFONT: return reinterpret_cast<LRESULT>(picker.font);
        // Asks the dialog's keyboard handling to leave arrows and characters to the picker, which
        // needs them to move between fields and type values.
        case WM_GETDLGCODE: return controls::kDlgCodeWantArrows | controls::kDlgCodeWantChars;
        case WM_SETFOCUS:
        case WM_KILLFOCUS:
            picker.typed.clear();
            InvalidateRect(hwnd, nullptr, TRUE);
            return 0;
        case WM_KEYDOWN:
            if (picker.keyDown(static_cast<UINT>(wParam))) return 0;
            break;
        case WM_CHAR:
            if (wParam >= u'0' && wParam <= u'9') picker.digit(static_cast<char16_t>(wParam));
            return 0;
        case WM_LBUTTONDOWN:
        // A quick second press arrives as a double click and must count as another press, or fast
        // tapping on an arrow would lose steps.
        case WM_LBUTTONDBLCLK:
            picker.stylusDown(POINT{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)});
            return 0;
        case DTM_GETSYSTEMTIME:
            if (!lParam) return GDT_ERROR;
            if (picker.none) return GDT_NONE;
            *reinterpret_cast<SYSTEMTIME*>(lParam) = picker.time;
            return GDT_VALID;
        // Sets the value without calling changed(), so a parent may send this from its
        // DTN_DATETIMECHANGE handler without starting a loop. Rejected input returns FALSE and
        // leaves the state untouched.
        case DTM_SETSYSTEMTIME: {
            if (wParam == GDT_NONE) {
                if (!(GetWindowLong(hwnd, GWL_STYLE) & DTS_SHOWNONE)) return FALSE;
                picker.none = true;
            } else {
                const auto* st = reinterpret_cast<const SYSTEMTIME*>(lParam);
                FILETIME check{};
                // The conversion serves as a validity check: a date such as February 30 fails it
                // and is refused before anything is stored.
                if (wParam != GDT_VALID || !st || !SystemTimeToFileTime(st, &check)) return FALSE;
                picker.time = *st;
                normalise(picker.time);
                picker.none = false;
            }
            InvalidateRect(hwnd, nullptr, TRUE);
            return TRUE;
        }
        // A null picture brings back the default for the window's style. The choice mirrors the
        // constructor's, so the two must be changed together.
        case DTM_SETFORMAT: {
            const auto* picture = reinterpret_cast<const char16_t*>(lParam);
            const DWORD style = static_cast<DWORD>(GetWindowLong(hwnd, GWL_STYLE));
            if (picture)
                picker.setPicture(picture);
            else if ((style & DTS_TIMEFORMAT) == DTS_TIMEFORMAT)
                picker.setPicture(u"h:mm:ss tt");
            else
                picker.setPicture((style & DTS_LONGDATEFORMAT) ? u"dddd, MMMM dd, yyyy" : u"M/d/yyyy");
            return TRUE;
        }
    }
    return DefWindowProc(hwnd, message, wParam, lParam);
}

LRESULT CALLBACK dateTimePickerProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    return controls::withState<DateTimePicker>(hwnd, message, wParam, lParam, handleMessage);
}

}  // namespace

void registerDateTimePickerClass() {
    controls::registerControlClass(DATETIMEPICK_CLASS, dateTimePickerProc);
    // These are the messages for which handleMessage reads lParam as an address: a SYSTEMTIME for
    // the first two, the format text for the third.
    declareAddressMessages({DTM_GETSYSTEMTIME, DTM_SETSYSTEMTIME, DTM_SETFORMAT});
}

}  // namespace plat
