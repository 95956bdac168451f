// A byte count with a unit: shown in the largest unit that keeps the number short, read back as number times
// 1024 to the unit's power, and refused when it does not fit the field it goes to.
#include "ValueWithUnit.h"

#include "plat/Controls.h"
#include "plat/Dialogs.h"
#include "plat/Errors.h"
#include "plat/LastError.h"
#include "plat/MessageBox.h"
#include "plat/Text.h"
#include "plat/Window.h"
#include "plat/controls/ComboBox.h"
#include "plat/Input.h"
#include "plat/controls/Edit.h"
#include "plat/controls/Static.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>

namespace {

// The tests drive WriteValueWithUnit and ReadValueWithUnit through a real edit field and unit
// list, built afresh for each test by the fixture. Going out, a test writes a value and checks the
// text and list index that appear; coming in, enter() plays the user and the test checks the
// return value, the stored number and the last error. Message boxes are answered and recorded by a
// responder, so a refusal can be checked without a dialog stopping the run.
constexpr int kEditId = 1001;
constexpr int kUnitId = 1002;

class ValueWithUnitTest : public ::testing::Test {
protected:
    void SetUp() override {
        InitCommonControls();
        // A plain static window serves as the dialog, because the dialog item calls need only a
        // parent whose children carry ids.
        m_dialog = CreateWindowEx(0, WC_STATIC, u"", WS_POPUP | WS_VISIBLE, 0, 0, 200, 100, nullptr, nullptr,
                                  nullptr, nullptr);
        // A fatal failure here also makes gtest skip the test body, so no test runs without its
        // window.
        ASSERT_TRUE(m_dialog);
        CreateWindowEx(0, WC_EDIT, u"", WS_CHILD | WS_VISIBLE, 0, 0, 80, 20, m_dialog,
                       reinterpret_cast<HMENU>(kEditId), nullptr, nullptr);
        HWND unit = CreateWindowEx(0, WC_COMBOBOX, u"", WS_CHILD | WS_VISIBLE | CBS_DROPDOWNLIST, 90, 0, 80, 100,
                                   m_dialog, reinterpret_cast<HMENU>(kUnitId), nullptr, nullptr);
        // The list is not sorted, so the order of adding fixes each index, and the index is the
        // power of 1024: 0 for B up to 3 for GB.
        for (LPCTSTR name : {u"B", u"KB", u"MB", u"GB"})
            SendMessage(unit, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(name));
        plat::MessageBoxResponder::install([](const plat::MessageBoxCall&) { return IDOK; });
        plat::MessageBoxResponder::clearCalls();
    }
    void TearDown() override {
        plat::MessageBoxResponder::uninstall();
        DestroyWindow(m_dialog);
    }

    // A unit of -1 clears the list's selection, which the refusal test uses.
    void enter(LPCTSTR text, int unit) {
        SetDlgItemText(m_dialog, kEditId, text);
        SendDlgItemMessage(m_dialog, kUnitId, CB_SETCURSEL, static_cast<WPARAM>(unit), 0);
    }
    std::string editText() const {
        WCHAR buffer[64] = {};
        GetDlgItemText(m_dialog, kEditId, buffer, 64);
        return plat::toUtf8(buffer);
    }
    // Gives -1 (CB_ERR) when no unit is selected.
    int unit() const { return static_cast<int>(SendDlgItemMessage(m_dialog, kUnitId, CB_GETCURSEL, 0, 0)); }

    HWND m_dialog = nullptr;
};

// In these rows a count of up to four digits keeps its unit, and a longer one moves up while it
// divides by 1024 with nothing over. So 20480 becomes 20 KB, 1048576 stops at 1024 KB, and
// 10240000 stops at 10000 KB because 10000 is no multiple of 1024.
TEST_F(ValueWithUnitTest, WritesTheLargestUnitThatShowsTheValueExactly) {
    const struct {
        ULONGLONG value;
        const char* text;
        int unit;
    } cases[] = {
        {0, "0", 0},          {999, "999", 0},          {9999, "9999", 0},       {1536, "1536", 0},
        {10000, "10000", 0},  {20000, "20000", 0},      {20480, "20", 1},        {1048576, "1024", 1},
        {1048577, "1048577", 0}, {1572864, "1536", 1},  {10485760, "10", 2},     {10240000, "10000", 1},
        {5368709120ULL, "5120", 2}, {0xFFFFFFFFULL, "4294967295", 0},
    };
    for (const auto& c : cases) {
        WriteValueWithUnit(m_dialog, c.value, kEditId, kUnitId);
        EXPECT_EQ(editText(), c.text) << c.value;
        EXPECT_EQ(unit(), c.unit) << c.value;
    }
}

// An OK that touched nothing must store what the field was given, however often it is repeated.
TEST_F(ValueWithUnitTest, UntouchedFieldReadsBackWhatItWasGiven) {
    for (ULONGLONG given : {10000ULL, 1536ULL, 1048577ULL, 20000ULL, 102400ULL, 1024000ULL, 123456789ULL,
                            0xFFFFFFFFULL, 0x7FFFFFFFULL}) {
        ULONGLONG value = given;
        // Each pass writes what the pass before read back, so a byte lost in the text would be
        // carried on instead of being hidden by a fresh start.
        for (int ok = 0; ok < 3; ++ok) {
            WriteValueWithUnit(m_dialog, value, kEditId, kUnitId);
            ASSERT_EQ(ReadValueWithUnit(m_dialog, kEditId, kUnitId, &value), 1) << given;
            EXPECT_EQ(value, given) << "after OK " << ok + 1;
        }
    }
    EXPECT_TRUE(plat::MessageBoxResponder::calls().empty());
}

// A value a shorter combo cannot name is shown in the largest unit it has.
TEST_F(ValueWithUnitTest, StaysWithinTheUnitsTheComboOffers) {
    // Index 3 is GB, so the list now ends at MB. The value of 20 GB then has to appear as 20 *
    // 1024 = 20480 at index 2.
    SendDlgItemMessage(m_dialog, kUnitId, CB_DELETESTRING, 3, 0);
    const ULONGLONG value = 20ULL << 30;
    WriteValueWithUnit(m_dialog, value, kEditId, kUnitId);
    EXPECT_EQ(editText(), "20480");
    EXPECT_EQ(unit(), 2);
}

// Reading stops at the first character that cannot continue the number, so 2.5.1 KB is 2.5 * 1024
// = 2560 and abc is 0. Halves round up: 9.77 KB is 10004.48 bytes and gives 10004, while 0.5 B
// gives 1. The rows with 26 decimals check that long fractions are neither refused nor cut short
// of the right result.
TEST_F(ValueWithUnitTest, ReadsTheTypedDecimalTimesTheUnitRoundedToWholeBytes) {
    const struct {
        LPCTSTR text;
        int unit;
        ULONGLONG value;
    } cases[] = {
        {u"12abc", 2, 12582912}, {u"  7", 1, 7168},       {u"+3", 0, 3},           {u"abc", 3, 0},
        {u"1024", 1, 1048576},   {u"4", 3, 4294967296ULL}, {u"1.5", 2, 1572864},   {u"9.77", 1, 10004},
        {u"0.0009765625", 1, 1}, {u"0.5", 0, 1},          {u"0.4", 0, 0},          {u"2.5.1", 1, 2560},
        {u"-0", 1, 0},           {u".25", 1, 256},        {u"1.99999999999999999999999999", 1, 2048},
        {u"0.50000000000000000000000001", 0, 1},
    };
    for (const auto& c : cases) {
        enter(c.text, c.unit);
        // No row expects 99, so a read that reports success without storing anything is caught.
        ULONGLONG value = 99;
        EXPECT_EQ(ReadValueWithUnit(m_dialog, kEditId, kUnitId, &value), 1) << plat::toUtf8(c.text);
        EXPECT_EQ(value, c.value) << plat::toUtf8(c.text);
    }
    EXPECT_TRUE(plat::MessageBoxResponder::calls().empty());
}

TEST_F(ValueWithUnitTest, EmptyTextLeavesTheValueWithoutAWord) {
    enter(u"", 1);
    // The error is set beforehand so that the zero checked below proves the read cleared it. That
    // zero is what tells an empty field from a refused one, as both return 0.
    SetLastError(ERROR_INVALID_DATA);
    ULONGLONG value = 42;
    EXPECT_EQ(ReadValueWithUnit(m_dialog, kEditId, kUnitId, &value), 0);
    EXPECT_EQ(value, 42u);
    EXPECT_EQ(GetLastError(), 0u);
    EXPECT_TRUE(plat::MessageBoxResponder::calls().empty());
}

// A missing unit names the unit; a count out of range names the range in the chosen unit, as every number
// field does.
TEST_F(ValueWithUnitTest, RefusesAMissingUnitOrACountTheFieldCannotHold) {
    // The number in an upper-limit message is the limit divided by the unit's size, rounded down:
    // 0xFFFFFFFF / 1024 gives 4194303, and 0xFFFFFFFE in GB gives 3. A value below zero is refused
    // even when it is a fraction such as -0.5, although -0 is read as 0.
    const struct {
        LPCTSTR text;
        int unit;  // -1: none selected
        ULONGLONG limit;
        const char* message;
    } cases[] = {
        {u"12", -1, ULLONG_MAX, "Unit selection error"},
        {u"-5", 1, ULLONG_MAX, "Enter a number greater than -1"},
        {u"-0.5", 0, ULLONG_MAX, "Enter a number greater than -1"},
        {u"5000000", 1, 0xFFFFFFFFu, "Enter a number less than 4194303"},
        {u"5000", 2, 0x7FFFFFFFu, "Enter a number less than 2047"},
        {u"5", 3, 0xFFFFFFFEu, "Enter a number less than 3"},
        {u"4294967296", 0, 0xFFFFFFFEu, "Enter a number less than 4294967294"},
        {u"4096", 2, 0xFFFFFFFEu, "Enter a number less than 4095"},
        {u"99999999999", 3, ULLONG_MAX, "Enter a number less than 17179869183"},
        {u"99999999999999999999999", 0, ULLONG_MAX, "Enter a number less than 18446744073709551615"},
    };
    for (const auto& c : cases) {
        // Cleared for each row, so that the count of one below belongs to this row alone.
        plat::MessageBoxResponder::clearCalls();
        enter(c.text, c.unit);
        ULONGLONG value = 42;
        EXPECT_EQ(ReadValueWithUnit(m_dialog, kEditId, kUnitId, &value, c.limit), 0) << plat::toUtf8(c.text);
        EXPECT_EQ(value, 42u) << plat::toUtf8(c.text);
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_DATA));
        const auto calls = plat::MessageBoxResponder::calls();
        // Fatal, because the lines below index the first call.
        ASSERT_EQ(calls.size(), 1u) << plat::toUtf8(c.text);
        EXPECT_EQ(plat::toUtf8(calls[0].text), c.message) << plat::toUtf8(c.text);
        EXPECT_EQ(plat::toUtf8(calls[0].caption), "Vexo");
        // The type also holds the button bits, so the mask leaves just the icon to compare.
        EXPECT_EQ(calls[0].type & MB_ICONMASK, static_cast<UINT>(MB_ICONEXCLAMATION));
        // The focus must land on the control the user has to correct: the list when no unit was
        // chosen, otherwise the edit field.
        EXPECT_EQ(GetFocus(), GetDlgItem(m_dialog, c.unit < 0 ? kUnitId : kEditId)) << plat::toUtf8(c.text);
    }
}

}  // namespace
