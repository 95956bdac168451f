// Edit fields driven by keys, characters and the stylus: what ends up in the text and the selection, the
// notifications on the way, the selection messages, undo, and the clipboard.
#include "ControlTestSupport.h"

#include "plat/Caret.h"
#include "plat/Clipboard.h"
#include "plat/Format.h"
#include "plat/GdiText.h"
#include "plat/ScrollModel.h"
#include "plat/Tick.h"
#include "plat/controls/Edit.h"
#include "plat/controls/ScrollBar.h"

#include "testsupport/TempDeviceRoot.h"

#include <functional>
#include <vector>

using namespace controltest;

namespace {

constexpr RECT kField{10, 10, 200, 34};

// Characters as the keyboard's translation gives them to the focus window.
void type(std::u16string_view text) {
    // Posts WM_CHAR with no key press before it, so control codes such as \b and \r can be typed
    // too. The focus is read anew for each character and must already be on the field.
    for (char16_t c : text) PostMessage(GetFocus(), WM_CHAR, c, 0);
    Parent::pump();
}

// key() empties the queue while Shift is still down, so the field sees Shift held when it handles
// the key.
void shifted(UINT vk) {
    plat::injectKeyDown(VK_SHIFT);
    key(vk);
    plat::injectKeyUp(VK_SHIFT);
    Parent::pump();
}

// Uses the pointer form of EM_GETSEL, which gives both ends in full; the return value has just 16
// bits for each.
std::pair<DWORD, DWORD> selection(HWND edit) {
    DWORD start = 0, end = 0;
    SendMessage(edit, EM_GETSEL, reinterpret_cast<WPARAM>(&start), reinterpret_cast<LPARAM>(&end));
    return {start, end};
}

// The field has id 5, which the tests below pass to commands(), and is 190 by 70 so that several
// lines fit. Taking the focus already sends EN_SETFOCUS, so tests that count notifications have to
// allow for it.
HWND focusedEdit(Parent& parent, DWORD style, LPCWSTR text = u"") {
    HWND edit = parent.add(WC_EDIT, text, style | WS_BORDER, {10, 10, 200, 80}, 5);
    SetFocus(edit);
    Parent::pump();
    return edit;
}

// A step of input: characters to type, or a key (shifted or not).
struct Input {
    // Left empty when the step is a key, as in {{}, VK_LEFT, true} for Shift+Left.
    std::u16string_view chars;
    UINT vk = 0;
    bool shift = false;
};

void give(const Input& in) {
    // A vk of 0 means no key, so a step with characters alone ends after typing them.
    if (!in.chars.empty()) type(in.chars);
    if (in.vk) in.shift ? shifted(in.vk) : key(in.vk);
}

TEST(Edit, KeysAndCharactersEditTheText) {
    // Positions count UTF-16 units, and a line break counts as two. In the first row "hello"
    // leaves the caret at 5, two lefts bring it to 3, and X makes it 4. In the last row Up goes
    // from 8 to 3 and X moves the caret to column 4; the second line has just three characters, so
    // Down stops at its end, 9, and Y leaves the caret at 10.
    struct Case {
        const char* what;
        DWORD style;
        std::vector<Input> inputs;
        std::u16string text;
        std::pair<DWORD, DWORD> selection;
    } cases[] = {
        {"typing inserts at the caret", 0, {{u"hello"}, {{}, VK_LEFT}, {{}, VK_LEFT}, {u"X"}}, u"helXlo", {4, 4}},
        {"backspace removes before the caret", 0, {{u"abc\b"}}, u"ab", {2, 2}},
        {"delete removes after the caret", 0, {{u"abc"}, {{}, VK_HOME}, {{}, VK_DELETE}}, u"bc", {0, 0}},
        {"shift extends the selection", 0, {{u"abcd"}, {{}, VK_LEFT, true}, {{}, VK_LEFT, true}}, u"abcd", {2, 4}},
        {"typing replaces the selection", 0, {{u"abc"}, {{}, VK_HOME, true}, {u"z"}}, u"z", {1, 1}},
        {"a number field refuses other characters", ES_NUMBER, {{u"1a2-3"}}, u"123", {3, 3}},
        {"a read-only field keeps its text", ES_READONLY, {{u"abc"}}, u"", {0, 0}},
        {"upper case", ES_UPPERCASE, {{u"aB1"}}, u"AB1", {3, 3}},
        {"enter is ignored on one line", 0, {{u"a\rb"}}, u"ab", {2, 2}},
        {"enter breaks a multi-line field", ES_MULTILINE | ES_WANTRETURN, {{u"a\rb"}}, u"a\r\nb", {4, 4}},
        {"backspace takes a line break whole", ES_MULTILINE, {{u"a\r\b"}}, u"a", {1, 1}},
        {"up and down keep the column", ES_MULTILINE,
         {{u"abc\rdef"}, {{}, VK_UP}, {u"X"}, {{}, VK_DOWN}, {u"Y"}},
         u"abcX\r\ndefY",
         {10, 10}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh window for each case, so text, selection and undo start empty.
        Parent parent;
        HWND edit = focusedEdit(parent, c.style);
        for (const Input& in : c.inputs) give(in);
        EXPECT_EQ(textOf(edit), c.text);
        EXPECT_EQ(selection(edit), c.selection);
    }
}

TEST(Edit, SetSelHandlesReversedMissingAndOutOfRangeEnds) {
    // The text has 6 characters. An end of -1 means the text's end, reversed ends are sorted, and
    // 100 is cut to 6. A start of -1 drops the selection and leaves the caret where it was.
    struct Case {
        int start, end;
        std::pair<DWORD, DWORD> selection;
    } cases[] = {
        {0, -1, {0, 6}}, {4, 1, {1, 4}}, {2, 2, {2, 2}}, {3, 100, {3, 6}}, {-1, 0, {5, 5}},
    };
    Parent parent;
    HWND edit = parent.add(WC_EDIT, u"abcdef", 0, kField, 1);
    for (const Case& c : cases) {
        // Puts the caret at 5 before each case; the row {-1, 0} expects to find it there again.
        SendMessage(edit, EM_SETSEL, 5, 5);
        SendMessage(edit, EM_SETSEL, static_cast<WPARAM>(c.start), c.end);
        EXPECT_EQ(selection(edit), c.selection) << c.start << "," << c.end;
    }
    SendMessage(edit, EM_SETSEL, 0, -1);
    // Without pointers the result carries the start in the low word and the end in the high word.
    EXPECT_EQ(SendMessage(edit, EM_GETSEL, 0, 0), MAKELRESULT(0, 6));
}

TEST(Edit, ChangesNotifyTheParentAndMarkTheFieldModified) {
    Parent parent;
    HWND edit = focusedEdit(parent, 0);
    EXPECT_EQ(parent.commands(5), std::vector<int>{EN_SETFOCUS});
    // Drops what has been recorded so far, so that the next check sees just the codes of the step
    // between.
    parent.seen.clear();
    EXPECT_FALSE(SendMessage(edit, EM_GETMODIFY, 0, 0));
    type(u"ab");
    // Each typed character is a change of its own, with EN_UPDATE before EN_CHANGE, so two
    // characters give two pairs.
    EXPECT_EQ(parent.commands(5), (std::vector<int>{EN_UPDATE, EN_CHANGE, EN_UPDATE, EN_CHANGE}));
    EXPECT_TRUE(SendMessage(edit, EM_GETMODIFY, 0, 0));
    parent.seen.clear();
    key(VK_LEFT);
    EXPECT_TRUE(parent.commands(5).empty()) << "moving the caret changes nothing";
    // Setting the text from the program still notifies the parent, but it clears the modified mark
    // that typing had set.
    SetWindowText(edit, u"new");
    EXPECT_EQ(parent.commands(5), (std::vector<int>{EN_UPDATE, EN_CHANGE}));
    EXPECT_FALSE(SendMessage(edit, EM_GETMODIFY, 0, 0)) << "text set by the program is not the user's change";
    parent.seen.clear();
    SetFocus(parent.hwnd);
    EXPECT_EQ(parent.commands(5), std::vector<int>{EN_KILLFOCUS});
}

TEST(Edit, TheLimitCutsInputAndReportsIt) {
    Parent parent;
    HWND edit = focusedEdit(parent, 0);
    SendMessage(edit, EM_LIMITTEXT, 4, 0);
    type(u"abc");
    // Three characters stand and the limit is 4, so one of "xyz" fits and the rest is dropped.
    // That is the first EN_MAXTEXT; the "q" typed below, for which there is no room, causes the
    // second.
    SendMessage(edit, EM_REPLACESEL, TRUE, reinterpret_cast<LPARAM>(u"xyz"));
    EXPECT_EQ(textOf(edit), u"abcx");
    type(u"q");
    EXPECT_EQ(textOf(edit), u"abcx");
    const auto codes = parent.commands(5);
    EXPECT_EQ(std::count(codes.begin(), codes.end(), EN_MAXTEXT), 2);
    // The selected character is given back before the limit applies: 4 - 1 + 1 = 4, so the Z fits.
    SendMessage(edit, EM_SETSEL, 0, 1);
    type(u"Z");
    EXPECT_EQ(textOf(edit), u"Zbcx") << "replacing within the limit still works";
}

// A field that takes no input shows no caret, also when it is given the focus while disabled.
TEST(Edit, ADisabledFieldShowsNoCaret) {
    Parent parent;
    HWND edit = focusedEdit(parent, 0, u"text");
    RECT caret{};
    ASSERT_EQ(GetFocus(), edit);
    // Shows that the enabled field does have a caret, without which its absence at the end would
    // prove nothing.
    ASSERT_TRUE(plat::caretRect(edit, caret));
    EnableWindow(edit, FALSE);
    // Disabling a window may take the focus from it, so the focus is given back, and the assertion
    // below makes sure that it really arrived.
    SetFocus(edit);
    Parent::pump();
    ASSERT_EQ(GetFocus(), edit);
    EXPECT_FALSE(plat::caretRect(edit, caret));
}

TEST(Edit, UndoTakesBackTheLastChange) {
    Parent parent;
    HWND edit = focusedEdit(parent, 0, u"keep");
    // With the whole text selected, typing x both removes "keep" and inserts a character. One undo
    // has to take back both parts together.
    SendMessage(edit, EM_SETSEL, 0, -1);
    type(u"x");
    EXPECT_TRUE(SendMessage(edit, EM_CANUNDO, 0, 0));
    SendMessage(edit, WM_UNDO, 0, 0);
    EXPECT_EQ(textOf(edit), u"keep");
    // The undo is itself a change that can be undone, so a second one brings the x back.
    SendMessage(edit, WM_UNDO, 0, 0);
    EXPECT_EQ(textOf(edit), u"x") << "undoing again redoes";
}

TEST(Edit, StylusTapsPlaceTheCaretAndDragsSelect) {
    Parent parent;
    HWND edit = focusedEdit(parent, 0, u"wide text");
    RECT client;
    GetClientRect(edit, &client);
    // Near the right edge, well past the nine characters, so the position is taken as the end of
    // the text.
    tap(edit, client.right - 2, 5);
    EXPECT_EQ(selection(edit), (std::pair<DWORD, DWORD>{9, 9})) << "a tap after the text puts the caret at its end";
    // Close to the left edge, before the middle of the first letter, so the caret goes to 0. That
    // point then stays the fixed end of the drag.
    stylusDown(edit, 1, 5);
    EXPECT_EQ(selection(edit), (std::pair<DWORD, DWORD>{0, 0}));
    stylusMove(edit, client.right - 2, 5);
    stylusUp(edit, client.right - 2, 5);
    EXPECT_EQ(selection(edit), (std::pair<DWORD, DWORD>{0, 9}));
    EXPECT_EQ(GetCapture(), nullptr);
}

// A selection drag that loses the stylus to another window ends there: the field's own capture goes, and later
// moves over it, with the stylus down elsewhere, select nothing.
TEST(Edit, ASelectionDragEndsWhenTheFieldLosesTheCapture) {
    struct Case {
        const char* what;
        // A plain function pointer is enough because the lambdas below capture nothing.
        void (*loseCapture)(HWND edit, HWND other);
    };
    const Case cases[] = {
        {"another window takes the capture",
         [](HWND, HWND other) {
             // Taking the capture and releasing it at once leaves no window holding it, so the
             // later moves go to whichever window lies under the stylus.
             SetCapture(other);
             ReleaseCapture();
         }},
        {"the change arrives as a message",
         [](HWND edit, HWND other) { SendMessage(edit, WM_CAPTURECHANGED, 0, reinterpret_cast<LPARAM>(other)); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Parent parent;
        HWND edit = focusedEdit(parent, 0, u"wide text");
        RECT client;
        GetClientRect(edit, &client);
        stylusDown(edit, 1, 5);
        // A third of the way across selects some text while leaving the field's right part for a
        // drag that wrongly went on to reach.
        stylusMove(edit, client.right / 3, 5);
        const auto dragged = selection(edit);
        // An empty selection here would make the comparisons below meaningless.
        ASSERT_NE(dragged.first, dragged.second);
        c.loseCapture(edit, parent.hwnd);
        Parent::pump();
        // The stylus is still down, so a drag that had not ended would extend the selection
        // towards the end of the text.
        stylusMove(edit, client.right - 2, 5);
        EXPECT_EQ(selection(edit), dragged) << "the lost drag selects nothing more";
        stylusUp(edit, client.right - 2, 5);
        EXPECT_EQ(selection(edit), dragged);
    }
}

TEST(Edit, TheCaretFollowsTheText) {
    Parent parent;
    focusedEdit(parent, 0);
    POINT empty{}, typed{};
    // The caret's place in the empty field is the mark that the later position is measured
    // against.
    ASSERT_TRUE(GetCaretPos(&empty));
    type(u"some");
    GetCaretPos(&typed);
    EXPECT_GT(typed.x, empty.x);
    EXPECT_EQ(typed.y, empty.y);
    SetFocus(parent.hwnd);
    EXPECT_FALSE(GetCaretPos(&typed)) << "the caret goes with the focus";
}

// Measures with the stock system font, so the widths match the field only as long as no other font
// is set on it. The old font is selected back before the device context is deleted.
int editTextWidth(std::u16string_view text) {
    HDC dc = CreateCompatibleDC(nullptr);
    HGDIOBJ old = SelectObject(dc, GetStockObject(SYSTEM_FONT));
    SIZE size{};
    GetTextExtentPoint32(dc, text.data(), static_cast<int>(text.size()), &size);
    SelectObject(dc, old);
    DeleteDC(dc);
    return size.cx;
}

// A one-line field's caret stands after the text before it, measured from the side the field aligns its text to,
// and the field scrolls sideways so that the caret shows, back to the start when the caret goes there.
TEST(Edit, TheCaretOfAOneLineFieldStandsAfterTheTextBeforeIt) {
    const std::u16string shortText = u"abc def";
    std::u16string longText;
    // 20 times 5 characters makes 100, so caret position 100 in the cases below is the end of this
    // text.
    for (int i = 0; i < 20; ++i) longText += u"wide ";
    // The part of the client area where text may stand, with the margin already taken off on both
    // sides.
    struct Area {
        int left, right;
        int room() const { return right - left; }
    };
    struct Case {
        const char* name;
        DWORD style;
        std::u16string text;
        std::vector<int> carets;  // set in turn; the last one is looked at
        // Works out the x position from the area, which is known only once the field exists.
        std::function<int(const Area&)> expectedX;
    };
    // The lambdas below refer to these two widths, which live until the test ends.
    const int all = editTextWidth(shortText), abc = editTextWidth(u"abc");
    // With a room of 184 and a text 50 wide, the centred text starts (184 - 50) / 2 = 67 after the
    // left edge. A text too long for the room scrolls until its end stands a quarter of the room
    // from the right: 184 - 46 = 138 after the left edge.
    const std::vector<Case> cases = {
        {"left, at the start", ES_LEFT, shortText, {0}, [](const Area& a) { return a.left; }},
        {"left, inside", ES_LEFT, shortText, {3}, [&](const Area& a) { return a.left + abc; }},
        {"left, at the end", ES_LEFT, shortText, {7}, [&](const Area& a) { return a.left + all; }},
        {"centred, at the start", ES_CENTER, shortText, {0}, [&](const Area& a) { return a.left + (a.room() - all) / 2; }},
        {"centred, inside", ES_CENTER, shortText, {3},
         [&](const Area& a) { return a.left + (a.room() - all) / 2 + abc; }},
        {"right, at the start", ES_RIGHT, shortText, {0}, [&](const Area& a) { return a.right - all; }},
        {"right, at the end", ES_RIGHT, shortText, {7}, [](const Area& a) { return a.right; }},
        {"too long, at the end: scrolled to show it", ES_LEFT, longText, {100},
         [](const Area& a) { return a.left + a.room() - a.room() / 4; }},
        {"too long, back at the start: scrolled back", ES_LEFT, longText, {100, 0}, [](const Area& a) { return a.left; }},
        {"too long and right-aligned: from the left", ES_RIGHT, longText, {100, 0},
         [](const Area& a) { return a.left; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Parent parent;
        HWND edit = focusedEdit(parent, c.style | ES_AUTOHSCROLL, c.text.c_str());
        // The carets are set one after another, so {100, 0} first scrolls the field to the end and
        // then has to bring it back.
        for (int caret : c.carets) SendMessage(edit, EM_SETSEL, caret, caret);
        RECT client;
        GetClientRect(edit, &client);
        HDC screen = GetDC(nullptr);
        // Adding 48, half of 96, rounds to the nearest pixel: 96 dpi gives 2, 120 gives 3 and 192
        // gives 4.
        const int margin = (2 * GetDeviceCaps(screen, LOGPIXELSY) + 48) / 96;  // 2 pixels at 96 dpi
        ReleaseDC(nullptr, screen);
        POINT at{};
        ASSERT_TRUE(GetCaretPos(&at));
        EXPECT_EQ(at.x, c.expectedX(Area{client.left + margin, client.right - margin}));
    }
}

TEST(Edit, MultiLineFieldsWrapAtWordEnds) {
    Parent parent;
    // The width is scaled with the density so that the text needs more than two lines on each
    // screen.
    HWND edit = parent.add(WC_EDIT, u"one two three four five six seven eight", ES_MULTILINE,
                           {0, 0, scaled(80), 200}, 1);
    const LRESULT lines = SendMessage(edit, EM_GETLINECOUNT, 0, 0);
    EXPECT_GT(lines, 2);
    // Starts at 1 because the first line has no character before it.
    for (LRESULT i = 1; i < lines; ++i) {
        // EM_LINEINDEX gives the position of the line's first character. The one before it must be
        // the space, which stays at the end of the line above.
        const LRESULT start = SendMessage(edit, EM_LINEINDEX, static_cast<WPARAM>(i), 0);
        EXPECT_EQ(textOf(edit)[static_cast<size_t>(start) - 1], u' ') << "line " << i << " starts after a space";
    }
    // ES_AUTOHSCROLL lets the lines run on sideways instead of wrapping, so the same text stays on
    // one line.
    HWND sideways = parent.add(WC_EDIT, u"one two three four five six seven eight",
                               ES_MULTILINE | ES_AUTOHSCROLL, {0, 0, 80, 200}, 2);
    EXPECT_EQ(SendMessage(sideways, EM_GETLINECOUNT, 0, 0), 1);
}

TEST(Edit, ItsOwnBarScrollsTheLinesAndFollowsTheCaret) {
    Parent parent;
    HWND edit = parent.add(WC_EDIT, u"1\r\n2\r\n3\r\n4\r\n5\r\n6\r\n7\r\n8\r\n9\r\n10", ES_MULTILINE | WS_VSCROLL,
                           {0, 0, 120, 60}, 1);
    SendMessage(edit, EM_SCROLLCARET, 0, 0);
    SCROLLINFO info{sizeof info, SIF_ALL, 0, 0, 0, 0, 0};
    GetScrollInfo(edit, SB_VERT, &info);
    // The bar counts lines from 0, so ten lines give a maximum of 9.
    EXPECT_EQ(info.nMax, 9);
    EXPECT_GT(info.nPage, 0u);
    EXPECT_EQ(info.nPos, 0);
    RECT client;
    GetClientRect(edit, &client);
    // The bar lies outside the client area, directly right of it, so half its width past
    // client.right is its middle.
    const int barX = client.right + GetSystemMetrics(SM_CXVSCROLL) / 2;
    tap(edit, barX, client.bottom - 2);  // the down arrow
    EXPECT_EQ(SendMessage(edit, EM_GETFIRSTVISIBLELINE, 0, 0), 1);
    tap(edit, barX, client.bottom - 2);
    tap(edit, barX, 1);  // the up arrow
    EXPECT_EQ(SendMessage(edit, EM_GETFIRSTVISIBLELINE, 0, 0), 1);
    GetScrollInfo(edit, SB_VERT, &info);
    EXPECT_EQ(info.nPos, 1);
    SetFocus(edit);
    // The nine one-digit lines take 3 positions each, so the last line starts at 27 and ends at
    // 29; 30 is cut to that end.
    SendMessage(edit, EM_SETSEL, 30, 30);  // the last line
    GetScrollInfo(edit, SB_VERT, &info);
    // The first visible line plus the page is the line after the last visible one, so 10 means
    // that line index 9 is at the bottom.
    EXPECT_EQ(static_cast<UINT>(info.nPos) + info.nPage, 10u) << "the caret's line came into view";
}

TEST(Edit, AHeldBarLetsGoWhenAnotherWindowTakesTheStylus) {
    // The test clock is in place before the window exists, and the inner block destroys the window
    // before the clock is removed.
    plat::TestClock::install(7'000'000);
    {
        Parent parent;
        HWND edit = parent.add(WC_EDIT, u"1\r\n2\r\n3\r\n4\r\n5\r\n6\r\n7\r\n8\r\n9\r\n10",
                               ES_MULTILINE | WS_VSCROLL, {0, 0, 120, 60}, 1);
        RECT client;
        GetClientRect(edit, &client);
        const int barX = client.right + GetSystemMetrics(SM_CXVSCROLL) / 2;
        // One arrow's height plus 2 pixels from the top lies just below the up arrow.
        stylusDown(edit, barX, GetSystemMetrics(SM_CYVSCROLL) + 2);  // the thumb, at the top of its track
        stylusMove(edit, barX, client.bottom / 2);
        SetCapture(parent.hwnd);
        ReleaseCapture();
        Parent::pump();
        // Goes far past the repeat delay, so a repeat timer still running for the bar would fire
        // in the pump below.
        plat::TestClock::advance(10 * plat::kScrollRepeatDelayMs);
        Parent::pump();
        SCROLLINFO info{sizeof info, SIF_ALL, 0, 0, 0, 0, 0};
        GetScrollInfo(edit, SB_VERT, &info);
        EXPECT_EQ(info.nPos, SendMessage(edit, EM_GETFIRSTVISIBLELINE, 0, 0)) << "the bar shows where the text is";
        EXPECT_EQ(info.nTrackPos, info.nPos) << "no thumb is left held";
        stylusMove(edit, barX, client.bottom - 2);
        // `info` is not read again after the move: the position from before it is compared with
        // the first visible line after it, so any scrolling in between would show.
        EXPECT_EQ(info.nPos, SendMessage(edit, EM_GETFIRSTVISIBLELINE, 0, 0)) << "the lost drag moves nothing";
        stylusUp(edit, barX, client.bottom - 2);
    }
    plat::TestClock::uninstall();
}

TEST(Edit, ClipboardCutCopyAndPaste) {
    // Declared before the parent, so it goes away after the window has.
    testsupport::TempDeviceRoot root;
    Parent parent;
    HWND edit = focusedEdit(parent, 0, u"hello world");
    // Cutting "hello" leaves " world", 6 characters long, so the paste at 6 appends to it. The
    // second half copies those first 6 characters and pastes them at the front.
    SendMessage(edit, EM_SETSEL, 0, 5);
    SendMessage(edit, WM_CUT, 0, 0);
    EXPECT_EQ(textOf(edit), u" world");
    SendMessage(edit, EM_SETSEL, 6, 6);
    SendMessage(edit, WM_PASTE, 0, 0);
    EXPECT_EQ(textOf(edit), u" worldhello");
    SendMessage(edit, EM_SETSEL, 0, 6);
    type(u"\x03");  // Ctrl+C
    SendMessage(edit, EM_SETSEL, 0, 0);
    type(u"\x16");  // Ctrl+V
    EXPECT_EQ(textOf(edit), u" world worldhello");
}

TEST(Edit, PasswordsAreMaskedAndNeverCopied) {
    testsupport::TempDeviceRoot root;
    Parent parent;
    HWND source = focusedEdit(parent, 0, u"public");
    // Puts known text on the clipboard first, so that anything the password field copied would
    // replace it and be noticed.
    SendMessage(source, EM_SETSEL, 0, -1);
    SendMessage(source, WM_COPY, 0, 0);
    HWND secret = focusedEdit(parent, ES_PASSWORD, u"secret");
    EXPECT_EQ(SendMessage(secret, EM_GETPASSWORDCHAR, 0, 0), u'*');
    SendMessage(secret, EM_SETSEL, 0, -1);
    SendMessage(secret, WM_COPY, 0, 0);
    SendMessage(secret, WM_CUT, 0, 0);
    EXPECT_EQ(textOf(secret), u"secret") << "a cut that cannot copy removes nothing";
    ASSERT_TRUE(OpenClipboard(parent.hwnd));
    // The data belongs to the clipboard, so it is copied into a string while the clipboard is open
    // and is not freed here.
    EXPECT_EQ(std::u16string(static_cast<const char16_t*>(LocalLock(GetClipboardData(CF_UNICODETEXT)))), u"public");
    CloseClipboard();
}

TEST(Edit, DialogCodesAskForCharactersAndMultiLineForEveryKey) {
    Parent parent;
    HWND single = parent.add(WC_EDIT, u"", 0, kField, 1);
    HWND multi = parent.add(WC_EDIT, u"", ES_MULTILINE, kField, 2);
    // Both kinds must answer exactly these flags; the multi-line one adds DLGC_WANTALLKEYS, with
    // which a dialog leaves keys such as Enter and Tab to the field.
    const LRESULT base = DLGC_WANTCHARS | DLGC_HASSETSEL | DLGC_WANTARROWS;
    EXPECT_EQ(SendMessage(single, WM_GETDLGCODE, 0, 0), base);
    EXPECT_EQ(SendMessage(multi, WM_GETDLGCODE, 0, 0), base | DLGC_WANTALLKEYS);
}

}  // namespace
