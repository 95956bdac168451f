// The date-time picker driven by keys, digits and the stylus; its text is read back through the window's picture.
#include "ControlTestSupport.h"
#include "plat/controls/DateTimePicker.h"

#include <string>
#include <vector>

using namespace controltest;

namespace {

// Drives a date-time picker by keys, characters and stylus taps, and reads the time back by
// message; only the last test compares a picture. The times come from at(), which leaves seconds
// and day of the week zero. Each test gets its picker from makePicker, which sets time, format and
// focus in that order, acts on it, and then calls timeOf. Keys and characters carry no window of
// their own, so the picker under test must hold the focus.
SYSTEMTIME at(int year, int month, int day, int hour = 0, int minute = 0) {
    SYSTEMTIME st{};
    st.wYear = static_cast<WORD>(year);
    st.wMonth = static_cast<WORD>(month);
    st.wDay = static_cast<WORD>(day);
    st.wHour = static_cast<WORD>(hour);
    st.wMinute = static_cast<WORD>(minute);
    return st;
}

class DateTimePickerTest : public ControlTest {
protected:
    // Clears the notifications last, so that a test counts only those its own input causes, not
    // those of the setup or of an earlier picker. Without a format the picker keeps the one its
    // style gives.
    HWND makePicker(DWORD style, const SYSTEMTIME& st, const char16_t* format = nullptr) {
        const HWND picker = child(DATETIMEPICK_CLASS, style | WS_BORDER, 10, 10, 150, 24);
        SendMessage(picker, DTM_SETSYSTEMTIME, GDT_VALID, reinterpret_cast<LPARAM>(&st));
        if (format) SendMessage(picker, DTM_SETFORMAT, 0, reinterpret_cast<LPARAM>(format));
        SetFocus(picker);
        notifications.clear();
        return picker;
    }
    // Fails the test when the picker holds no time. It uses EXPECT because gtest's ASSERT macros
    // cannot leave a function that returns a value.
    static SYSTEMTIME timeOf(HWND picker) {
        SYSTEMTIME st{};
        EXPECT_EQ(SendMessage(picker, DTM_GETSYSTEMTIME, 0, reinterpret_cast<LPARAM>(&st)), GDT_VALID);
        return st;
    }
    static void type(const char16_t* digits) {
        for (const char16_t* c = digits; *c; ++c) SendMessage(GetFocus(), WM_CHAR, *c, 0);
    }
};

// A new picker starts on its first field, and VK_RIGHT moves one field on. The date cases
// therefore need a short date that runs month, day, year.
TEST_F(DateTimePickerTest, KeysStepTheCurrentFieldRoundItsRange) {
    struct Case {
        const char* name;
        SYSTEMTIME start;
        const char16_t* format;
        std::vector<UINT> keys;
        SYSTEMTIME expected;
    };
    // A step changes its own field and carries nothing over: December 2024 goes to January 2024,
    // and 23:30 to 0:30 on the same day. Only a day the new month lacks is cut, so 31 January 2023
    // becomes 28 February.
    const std::vector<Case> cases = {
        {"month up", at(2024, 1, 15), nullptr, {VK_UP}, at(2024, 2, 15)},
        {"month wraps", at(2024, 12, 15), nullptr, {VK_UP}, at(2024, 1, 15)},
        {"day of a shorter month", at(2023, 1, 31), nullptr, {VK_UP}, at(2023, 2, 28)},
        {"day field", at(2024, 3, 1), nullptr, {VK_RIGHT, VK_DOWN}, at(2024, 3, 31)},
        {"year field", at(2024, 2, 29), nullptr, {VK_RIGHT, VK_RIGHT, VK_UP}, at(2025, 2, 28)},
        {"left stops at the first field", at(2024, 5, 5), nullptr, {VK_LEFT, VK_UP}, at(2024, 6, 5)},
        {"hours wrap", at(2024, 5, 5, 23, 30), u"HH:mm", {VK_UP}, at(2024, 5, 5, 0, 30)},
        {"minutes", at(2024, 5, 5, 9, 0), u"HH:mm", {VK_RIGHT, VK_DOWN}, at(2024, 5, 5, 9, 59)},
        {"am/pm", at(2024, 5, 5, 9, 0), u"h:mm tt", {VK_RIGHT, VK_RIGHT, VK_UP}, at(2024, 5, 5, 21, 0)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const HWND picker = makePicker(DTS_SHORTDATEFORMAT, c.start, c.format);
        for (UINT vk : c.keys) key(vk);
        const SYSTEMTIME got = timeOf(picker);
        EXPECT_EQ(got.wYear, c.expected.wYear);
        EXPECT_EQ(got.wMonth, c.expected.wMonth);
        EXPECT_EQ(got.wDay, c.expected.wDay);
        EXPECT_EQ(got.wHour, c.expected.wHour);
        EXPECT_EQ(got.wMinute, c.expected.wMinute);
        // Exactly one notification of any code: the single step sends it, and the moves between
        // fields send none.
        EXPECT_EQ(notifications, std::vector<UINT>(1, DTN_DATETIMECHANGE));
        DestroyWindow(picker);
    }
}

TEST_F(DateTimePickerTest, DigitsTypeAFieldAndMoveOnWhenItIsFull) {
    const HWND picker = makePicker(DTS_TIMEFORMAT, at(2024, 5, 5, 9, 0), u"HH:mm");
    // No key comes between the pairs: 17 fills the hour, so 45 lands in the minutes.
    type(u"1745");
    const SYSTEMTIME got = timeOf(picker);
    EXPECT_EQ(got.wHour, 17);
    EXPECT_EQ(got.wMinute, 45);

    // A first digit that no second digit could follow completes the field at once: 7 is July, then the day.
    const HWND date = makePicker(DTS_SHORTDATEFORMAT, at(2024, 1, 10));
    // The 3 could still become 30 or 31, yet the day already reads 3 before its field is full.
    type(u"73");
    EXPECT_EQ(timeOf(date).wMonth, 7);
    EXPECT_EQ(timeOf(date).wDay, 3);
}

TEST_F(DateTimePickerTest, StylusPicksTheFieldAndTheArrowsStepIt) {
    const HWND picker = makePicker(DTS_TIMEFORMAT | DTS_UPDOWN, at(2024, 5, 5, 9, 10), u"HH:mm");
    RECT client{};
    GetClientRect(picker, &client);
    const int arrowsX = client.right - scaled(4);
    tap(picker, arrowsX, scaled(3));  // upper arrow: the hour
    EXPECT_EQ(timeOf(picker).wHour, 10);
    tap(picker, scaled(3) + scaled(30), client.bottom / 2);  // on the minutes
    tap(picker, arrowsX, client.bottom - scaled(3));
    // The minutes go from 10 to 9 only if the tap before moved the current field; otherwise the
    // arrow would step the hour.
    EXPECT_EQ(timeOf(picker).wMinute, 9);
}

TEST_F(DateTimePickerTest, NoneNeedsTheStyleThatShowsIt) {
    const HWND plain = makePicker(DTS_SHORTDATEFORMAT, at(2024, 1, 1));
    EXPECT_FALSE(SendMessage(plain, DTM_SETSYSTEMTIME, GDT_NONE, 0));
    const HWND optional = makePicker(DTS_SHOWNONE, at(2024, 1, 1));
    EXPECT_TRUE(SendMessage(optional, DTM_SETSYSTEMTIME, GDT_NONE, 0));
    SYSTEMTIME st{};
    // timeOf would fail here, since it expects GDT_VALID.
    EXPECT_EQ(SendMessage(optional, DTM_GETSYSTEMTIME, 0, reinterpret_cast<LPARAM>(&st)), GDT_NONE);
    SYSTEMTIME invalid = at(2024, 2, 30);
    EXPECT_FALSE(SendMessage(plain, DTM_SETSYSTEMTIME, GDT_VALID, reinterpret_cast<LPARAM>(&invalid)));
}

TEST_F(DateTimePickerTest, LooksAsBefore) {
    const HWND date = makePicker(DTS_SHORTDATEFORMAT, at(2024, 7, 4, 18, 5));
    const HWND time = child(DATETIMEPICK_CLASS, DTS_TIMEFORMAT | DTS_UPDOWN | WS_BORDER, 10, 40, 150, 24, 101);
    SYSTEMTIME st = at(2024, 7, 4, 18, 5);
    SendMessage(time, DTM_SETSYSTEMTIME, GDT_VALID, reinterpret_cast<LPARAM>(&st));
    SendMessage(time, DTM_SETFORMAT, 0, reinterpret_cast<LPARAM>(u"HH:mm"));
    // The picture takes in both pickers, so the focus is put on a fixed one of them.
    SetFocus(date);
    expectLooksAsBefore(parent, "datetimepicker");
}

}  // namespace
