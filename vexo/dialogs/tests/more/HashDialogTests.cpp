// The hash check against real files with known digests (every function, a valid id typed loosely, a wrong one),
// what it stores in the download, the clipboard filter, cancel in the middle and the window closed while the
// worker hashes; the result dialog's texts and answers.
#include "HashDialogs.h"
#include "ModalDialog.h"

#include "ClipboardText.h"
#include "DownloadEntry.h"
#include "Settings.h"
#include "vxD.h"

#include "plat/controls/ProgressBar.h"
#include "plat/Files.h"
#include "testsupport/DeviceFiles.h"
#include "testsupport/Wait.h"

#include <atomic>
#include <condition_variable>
#include <cstring>
#include <fstream>
#include <mutex>

namespace {

// The digests in the tests below belong to exactly these 43 bytes, without a line end. A change
// here makes those expected values wrong.
constexpr const char* kFox = "The quick brown fox jumps over the lazy dog";

// Holds the worker inside its first progress step until the test lets it go.
class HeldHashCheck : public CHashCheckDlg {
public:
    using CHashCheckDlg::CHashCheckDlg;
    // Called on the worker's thread. It reports that hashing has begun and then blocks until
    // release() is called, so a test that uses this class must call it or the worker never
    // finishes. The flag stays set afterwards, and later progress steps pass straight through.
    int OnProgress(double percent) override {
        std::unique_lock<std::mutex> guard(lock);
        entered = true;
        changed.notify_all();
        changed.wait(guard, [this] { return released; });
        // Let go before the base method runs, so that its work is not done while holding a lock
        // the test thread also takes.
        guard.unlock();
        return CHashCheckDlg::OnProgress(percent);
    }
    // False after 30 seconds without a progress step, so a worker that never started fails the
    // test instead of hanging it.
    bool waitEntered() {
        std::unique_lock<std::mutex> guard(lock);
        return changed.wait_for(guard, std::chrono::seconds(30), [this] { return entered; });
    }
    void release() {
        std::lock_guard<std::mutex> guard(lock);
        released = true;
        changed.notify_all();
    }
    // Posted behind what the test sent: once handled, the window's thread has come back to its loop.
    static constexpr UINT kMarker = WM_APP + 0x3E;
    // Whether the window's thread has handled WM_CLOSE or the marker last.
    bool handled(UINT message) { return m_handled.load() == message; }

protected:
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
        // The base handles the message first and the note is made afterwards. handled() is
        // therefore true only once the dialog has finished with the message, not merely received
        // it.
        const LRESULT result = CHashCheckDlg::WindowProc(message, wParam, lParam);
        if (message == WM_CLOSE || message == kMarker) m_handled = message;
        return result;
    }

private:
    // Written on the window's thread and polled from the test thread, hence atomic. It keeps just
    // the latest of the two messages.
    std::atomic<UINT> m_handled{0};
    // Guards entered and released, which the worker and the test thread share.
    std::mutex lock;
    std::condition_variable changed;
    bool entered = false;
    bool released = false;
};

class HashCheck : public MoreDialogTest {
protected:
    void SetUp() override {
        MoreDialogTest::SetUp();
        // An empty clipboard keeps the dialog from filling the id field by itself when it opens.
        PutClipboardText(u"");
        g_Settings.Downloads.strHash = u"CRC 32";
        CreateNewDownload(entry);
        writeFile(u"\\fox.txt", kFox);
    }
    // Binary, so that the bytes on disk are the ones hashed. The stream is a temporary and is
    // closed at the end of the statement, before a dialog can open the file.
    void writeFile(LPCTSTR path, const std::string& bytes) {
        std::ofstream(testsupport::hostPath(path), std::ios::binary) << bytes;
    }
    // A reference into the download itself: the tests see through it what the dialog stored, and
    // can change it before the next dialog opens.
    DownloadOptions& options() { return EntryOf(entry)->GetHandle()->GetDownload()->GetOptions(); }
    template <class Dialog = CHashCheckDlg>
    bool open(LPCTSTR path, Dialog** shown = nullptr) {
        return dialog.open(u"Hash Check", [this, path, shown] {
            Dialog check(path, entry, nullptr);
            // Set before DoModal, so the pointer is ready when open() returns with the window
            // shown. It points to a local of the dialog's thread and must not be used after the
            // dialog has ended.
            if (shown) *shown = &check;
            const int result = static_cast<int>(check.DoModal());
            match = check.IsMatch();
            computed = plat::toUtf8(check.GetComputedId().GetString());
            return result;
        });
    }
    void choose(const char16_t* function) {
        // The search starts at -1 to cover the whole list. Setting the selection by message sends
        // the dialog no change notification, so it has to read the choice when OK is pressed.
        const LRESULT index = ::SendMessage(dialog.item(IDC_HASH_FUNCTION), CB_FINDSTRINGEXACT, -1,
                                            reinterpret_cast<LPARAM>(function));
        ::SendMessage(dialog.item(IDC_HASH_FUNCTION), CB_SETCURSEL, index, 0);
    }
    std::string chosen() const { return dialog.text(IDC_HASH_FUNCTION); }

    CRefPtr entry;
    BOOL match = FALSE;
    std::string computed;
};

// The second row writes the digest in capitals with a dash and spaces and still matches. The third
// differs only in its last digit, 7 against 6, and must not. The computed id is given in either
// case, in small letters without separators.
TEST_F(HashCheck, ComputesEachFunctionAndComparesOnlyTheDigits) {
    struct Case {
        const char16_t* function;
        const char16_t* validId;
        BOOL match;
        const char* digest;
    } cases[] = {
        {u"CRC 32", u"414fa339", TRUE, "414fa339"},
        {u"MD5", u"9E107D9D-372BB682 6BD81D35 42A419D6", TRUE, "9e107d9d372bb6826bd81d3542a419d6"},
        {u"MD5", u"9e107d9d372bb6826bd81d3542a419d7", FALSE, "9e107d9d372bb6826bd81d3542a419d6"},
        {u"SHA-1", u"2fd4e1c67a2d28fced849ee1bb76e7391b93eb12", TRUE, "2fd4e1c67a2d28fced849ee1bb76e7391b93eb12"},
        {u"SHA-2 256", u"d7a8fbb307d7809469ca9abcb0082e4f8d5651e46d3cdb762d02d0bf37c9e592", TRUE,
         "d7a8fbb307d7809469ca9abcb0082e4f8d5651e46d3cdb762d02d0bf37c9e592"},
        {u"SHA-2 384",
         u"ca737f1014a48f4c0b6dd43cb177b0afd9e5169367544c494011e3317dbf9a509cb1e5dc1e85a941bbee3d7f2afbc9b1", TRUE,
         "ca737f1014a48f4c0b6dd43cb177b0afd9e5169367544c494011e3317dbf9a509cb1e5dc1e85a941bbee3d7f2afbc9b1"},
        {u"SHA-2 512",
         u"07e547d9586f6a73f73fbac0435ed76951218fb7d0c8d788a309d785436bbb642e93a252a954f23912547d1e8a3b5ed6e1bfd7097821"
         u"233fa0538f3db854fee6",
         TRUE,
         "07e547d9586f6a73f73fbac0435ed76951218fb7d0c8d788a309d785436bbb642e93a252a954f23912547d1e8a3b5ed6e1bfd7097821"
         "233fa0538f3db854fee6"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(plat::toUtf8(c.function));
        ASSERT_TRUE(open(u"\\fox.txt"));
        dialog.type(IDC_HASH_VALID_ID, c.validId);
        choose(c.function);
        dialog.command(IDOK);
        EXPECT_EQ(dialog.result(), IDOK);
        EXPECT_EQ(match, c.match);
        EXPECT_EQ(computed, c.digest);
    }
}

// With no thread for the hasher the user is told and the dialog stays for another try, which checks the file.
TEST_F(HashCheck, WithoutAThreadTheUserIsToldAndTheNextOkChecks) {
    ASSERT_TRUE(dialog.open(u"Hash Check", [this] {
        plat::failThreadCreationForTesting(1);  // the first start of this thread finds no thread
        CHashCheckDlg check(u"\\fox.txt", entry, nullptr);
        const int result = static_cast<int>(check.DoModal());
        // Takes the setting back on the same thread, in case the dialog ended without trying to
        // start a worker.
        plat::failThreadCreationForTesting(0);
        match = check.IsMatch();
        return result;
    }));
    dialog.type(IDC_HASH_VALID_ID, u"414fa339");
    choose(u"CRC 32");
    dialog.command(IDOK);
    EXPECT_EQ(boxes(), std::vector<std::string>{"Error: Not enough memory"});
    EXPECT_FALSE(dialog.ended()) << "the dialog stays";
    // The forced failure was for one start only. This second OK gets its thread, with the id and
    // function still in the fields.
    dialog.command(IDOK);
    EXPECT_EQ(dialog.result(), IDOK);
    EXPECT_TRUE(match);
}

TEST_F(HashCheck, AnUnreadableFileNeverMatches) {
    ASSERT_TRUE(open(u"\\missing.bin"));
    dialog.type(IDC_HASH_VALID_ID, u"not a digest");  // no digits at all: the same as an empty digest
    dialog.command(IDOK);
    // The check ends with IDOK even though the file could not be read. IDOK means only that the
    // check is over; whether the file is right is told by IsMatch().
    EXPECT_EQ(dialog.result(), IDOK);
    EXPECT_FALSE(match);
}

TEST_F(HashCheck, AnEmptyValidIdStartsNothing) {
    ASSERT_TRUE(open(u"\\fox.txt"));
    dialog.type(IDC_HASH_VALID_ID, u"");
    dialog.command(IDOK);
    // -2 means that the dialog is still open after the wait. The 100 ms give it time to end if OK
    // had been accepted.
    EXPECT_EQ(dialog.result(std::chrono::milliseconds(100)), -2) << "stays open";
    EXPECT_EQ(plat::toUtf8(options().strHashId.GetOrEmpty()), "");
}

// OK stores the choice twice: in the download, split into function and variant, and in the
// settings as the name shown. For "SHA-2 384" the download gets HASH_SHA2 with variant 1. The id
// is stored as typed, even though "abc" is no full digest.
TEST_F(HashCheck, TheChoiceIsStoredAndWinsOverTheLastFunctionName) {
    ASSERT_TRUE(open(u"\\fox.txt"));
    dialog.type(IDC_HASH_VALID_ID, u"abc");
    choose(u"SHA-2 384");
    dialog.command(IDOK);
    EXPECT_EQ(dialog.result(), IDOK);
    EXPECT_EQ(options().wHashFunction, HASH_SHA2);
    EXPECT_EQ(options().wHashVariant, 1);
    EXPECT_EQ(plat::toUtf8(options().strHashId.GetOrEmpty()), "abc");
    EXPECT_EQ(plat::toUtf8(g_Settings.Downloads.strHash.Get().GetString()), "SHA-2 384");

    // Now the two places disagree, MD5 in the settings and SHA-2 384 in the download, which shows
    // which one the dialog follows.
    g_Settings.Downloads.strHash = u"MD5";
    ASSERT_TRUE(open(u"\\fox.txt"));
    EXPECT_EQ(chosen(), "SHA-2 384");
    EXPECT_EQ(dialog.text(IDC_HASH_VALID_ID), "abc");
    dialog.close();

    // Only the id is removed; function and variant remain in the download. The stored id is thus
    // what decides whether they are used.
    options().strHashId.Free();
    ASSERT_TRUE(open(u"\\fox.txt"));
    EXPECT_EQ(chosen(), "MD5") << "without a stored id the last function name chooses";
}

// "9E10-7d9d 37" holds only hex digits and separators, so it is taken on opening, unchanged.
// "ghost" has letters that are no hex digits and is left out until the Paste button is clicked,
// which does not filter.
TEST_F(HashCheck, OnlyADigestIsPastedWhenItOpensButTheButtonPastesAnything) {
    struct Case {
        const char16_t* clipboard;
        const char* onOpening;
    } cases[] = {{u"9E10-7d9d 37", "9E10-7d9d 37"}, {u"ghost", ""}};
    for (const Case& c : cases) {
        PutClipboardText(c.clipboard);
        ASSERT_TRUE(open(u"\\fox.txt"));
        EXPECT_EQ(dialog.text(IDC_HASH_VALID_ID), c.onOpening);
        dialog.click(IDC_HASH_PASTE);
        EXPECT_EQ(dialog.text(IDC_HASH_VALID_ID), plat::toUtf8(c.clipboard));
        dialog.close();
    }
}

TEST_F(HashCheck, CancelStopsTheHasherInTheMiddle) {
    writeFile(u"\\big.bin", std::string(4 << 20, 'v'));
    HeldHashCheck* check = nullptr;
    ASSERT_TRUE(open<HeldHashCheck>(u"\\big.bin", &check));
    dialog.type(IDC_HASH_VALID_ID, u"00");
    choose(u"MD5");
    dialog.command(IDOK);
    // Cancel has to meet a running worker. Sent earlier, it could close the dialog before hashing
    // began, and the test would show nothing.
    ASSERT_TRUE(check->waitEntered());
    dialog.command(IDCANCEL);
    ::PostMessage(dialog.window(), HeldHashCheck::kMarker, 0, 0);
    // The marker is queued behind Cancel. Once it is handled, the dialog has dealt with Cancel, so
    // finding it still open means that it is waiting for the worker.
    ASSERT_TRUE(testsupport::waitUntil([&] { return check->handled(HeldHashCheck::kMarker) || dialog.ended(); }));
    EXPECT_FALSE(dialog.ended()) << "ends only when the worker stopped";
    // Must come before result(): the worker is blocked in OnProgress, and the dialog does not end
    // until it has stopped.
    check->release();
    EXPECT_EQ(dialog.result(), IDCANCEL);
    EXPECT_FALSE(match);
    // The part hashed before Cancel must not show up as a digest.
    EXPECT_EQ(computed, "");
}

TEST_F(HashCheck, ClosingTheWindowWhileHashingWaitsForTheWorker) {
    writeFile(u"\\big.bin", std::string(4 << 20, 'v'));
    HeldHashCheck* check = nullptr;
    ASSERT_TRUE(open<HeldHashCheck>(u"\\big.bin", &check));
    dialog.type(IDC_HASH_VALID_ID, u"00");
    dialog.command(IDOK);
    ASSERT_TRUE(check->waitEntered());
    // Kept so that the same handle can be tested after the dialog has ended.
    HWND window = dialog.window();
    ::PostMessage(window, WM_CLOSE, 0, 0);
    // The worker is let go only once the close has reached the window, so the close meets a worker still hashing.
    ASSERT_TRUE(testsupport::waitUntil([&] { return check->handled(WM_CLOSE) || dialog.ended(); }));
    check->release();
    // Any result will do as long as the dialog has ended; -2 would mean that it is still open.
    EXPECT_NE(dialog.result(), -2);
    EXPECT_FALSE(::IsWindow(window));
}

// SHA-512 ids, the longest the dialog shows.
constexpr const char16_t* kSha512Expected =
    u"07e547d9586f6a73f73fbac0435ed76951218fb7d0c8d788a309d785436bbb642e93a252a954f23912547d1e8a3b5ed6e1bfd7097821233fa0538f3db854fee6";
// Differs from the expected id in the last digit only, 7 instead of 6, so a display that cuts the
// end would make the two look the same.
constexpr const char16_t* kSha512Computed =
    u"07e547d9586f6a73f73fbac0435ed76951218fb7d0c8d788a309d785436bbb642e93a252a954f23912547d1e8a3b5ed6e1bfd7097821233fa0538f3db854fee7";

class HashResult : public MoreDialogTest {
protected:
    bool open(BOOL success, int* result, const char16_t* expected = u"9e107d9d372bb6826bd81d3542a419d7",
              const char16_t* computed = u"9e107d9d372bb6826bd81d3542a419d6") {
        HashResultTexts texts;
        texts.fileName = u"holiday-video.mp4";
        texts.address = u"http://www.example.com/files/holiday-video.mp4";
        texts.expected = expected;
        texts.computed = computed;
        // The texts are captured by copy because they are locals of open(). The result goes
        // through a pointer to the fixture's member, which outlives the dialog.
        return dialog.open(u"Hash Result", [texts, success, result] { return *result = RunHashResult(texts, success); });
    }
    int result = 0;
};

// Success shows just the address and the file name and hides the restart box. Failure adds both
// ids, so that the user can compare them, and offers the restart.
TEST_F(HashResult, ReportsTheOutcomeWithItsDetails) {
    struct Case {
        BOOL success;
        const char* text;
        const char* details;
        bool restartShown;
    } cases[] = {
        {TRUE,
         "Integrity Check Succeeded. You can check the button below if you do not want this message to display.",
         "URL: http://www.example.com/files/holiday-video.mp4\r\nfile: holiday-video.mp4\r\n", false},
        {FALSE,
         "Integrity Check Failed. The checksum ID you have provided does not match with the ID generated from this "
         "file.",
         "URL: http://www.example.com/files/holiday-video.mp4\r\nfile: holiday-video.mp4\r\nvalid id:: "
         "9e107d9d372bb6826bd81d3542a419d7\r\ncurrent id: 9e107d9d372bb6826bd81d3542a419d6",
         true},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(open(c.success, &result));
        EXPECT_EQ(dialog.text(IDC_HASH_RESULT_TEXT), c.text);
        EXPECT_EQ(dialog.text(IDC_HASH_RESULT_DETAILS), c.details);
        EXPECT_EQ(::IsWindowVisible(dialog.item(IDC_HASH_RESTART)) != FALSE, c.restartShown);
        dialog.close();
    }
}

// The boxes count only together with OK: restart ticked and then cancelled gives plain IDCANCEL.
// Ticking "don't show" does not change the result but sets the setting to 1.
TEST_F(HashResult, AnswersRestartOrRemembersSuccess) {
    struct Case {
        int click;
        UINT key;
        int result;
        DWORD dontShow;
    } cases[] = {
        {IDC_HASH_RESTART, IDOK, kHashResultRestart, 0},
        {0, IDOK, IDOK, 0},
        {IDC_HASH_DONT_SHOW, IDOK, IDOK, 1},
        {IDC_HASH_RESTART, IDCANCEL, IDCANCEL, 0},
    };
    for (const Case& c : cases) {
        // The third row sets it to 1, so each row starts from 0 again.
        g_Settings.Downloads.bDSHROS = 0;
        ASSERT_TRUE(open(FALSE, &result));
        if (c.click) dialog.click(c.click);
        dialog.command(c.key);
        EXPECT_EQ(dialog.result(), c.result);
        EXPECT_EQ(g_Settings.Downloads.bDSHROS.load(), c.dontShow);
    }
}

TEST_F(HashCheck, Looks) {
    ASSERT_TRUE(open(u"\\fox.txt"));
    dialog.type(IDC_HASH_VALID_ID, u"9e107d9d372bb6826bd81d3542a419d6");
    choose(u"MD5");
    ::SendMessage(dialog.item(IDC_HASH_PROGRESS), PBM_SETPOS, 40, 0);
    dialog.expectLooks("hash-check");
}

// Every line of the details fits the field's width, the lines hold the whole text, and what does not fit its
// height is reached by scrolling.
TEST_F(HashResult, EveryCharacterOfALongDigestCanBeRead) {
    ASSERT_TRUE(open(FALSE, &result, kSha512Expected, kSha512Computed));
    HWND details = dialog.item(IDC_HASH_RESULT_DETAILS);
    RECT client{};
    ::GetClientRect(details, &client);
    HDC dc = ::GetDC(details);
    // A device context starts with the default font. The field's own font is needed, or the
    // measured widths would not be those on screen. The old one is put back before the context is
    // released.
    HGDIOBJ oldFont = ::SelectObject(dc, reinterpret_cast<HGDIOBJ>(::SendMessage(details, WM_GETFONT, 0, 0)));
    const std::u16string text = plat::fromUtf8(dialog.text(IDC_HASH_RESULT_DETAILS));
    std::u16string shown;
    const int lines = static_cast<int>(::SendMessage(details, EM_GETLINECOUNT, 0, 0));
    for (int line = 0; line < lines; ++line) {
        const int start = static_cast<int>(::SendMessage(details, EM_LINEINDEX, line, 0));
        // EM_LINELENGTH takes the index of a character in the line, not the line's number, hence
        // start. Line breaks are not counted in the length.
        const int length = static_cast<int>(::SendMessage(details, EM_LINELENGTH, start, 0));
        SIZE size{};
        ::GetTextExtentPoint32(dc, text.c_str() + start, length, &size);
        EXPECT_LE(size.cx, client.right) << "line " << line << " is cut";
        // Joins the lines without their breaks. An id of 128 digits wrapped over several lines
        // becomes one piece again and can be searched for below.
        shown += text.substr(start, length);
    }
    ::SelectObject(dc, oldFont);
    ::ReleaseDC(details, dc);
    for (const char16_t* id : {kSha512Expected, kSha512Computed})
        EXPECT_NE(shown.find(id), std::u16string::npos) << plat::toUtf8(id);
    ::SendMessage(details, WM_VSCROLL, SB_BOTTOM, 0);
    // The first visible line moves off 0 only if there are more lines than the field can show at
    // once, and scrolling reaches them.
    EXPECT_GT(::SendMessage(details, EM_GETFIRSTVISIBLELINE, 0, 0), 0) << "the last lines scroll into view";
    dialog.close();
}

TEST_F(HashResult, Looks) {
    // Uses the longest ids, so that the picture shows the field with its text wrapped.
    ASSERT_TRUE(open(FALSE, &result, kSha512Expected, kSha512Computed));
    dialog.expectLooks("hash-result");
}

}  // namespace
