// The confirmations: the countdown on the key it will answer, its time-out answering as asked (No for the
// callers that run files), the check box, and the delete confirmation's question and answers.
#include "ConfirmDialogs.h"
#include "ModalDialog.h"

#include "plat/Tick.h"

namespace {

class Confirmation : public MoreDialogTest {
protected:
    // The countdown test removes its clock after each row, the others leave theirs to this. The
    // check also covers a test that never installed one, or that stopped halfway at an assertion.
    void TearDown() override {
        MoreDialogTest::TearDown();
        if (plat::TestClock::installed()) plat::TestClock::uninstall();
    }
    // The answer outlives the test's body: a dialog still open is closed after it.
    bool openWait(ConfirmationRequest request) {
        // The request is captured by copy because the dialog's thread may outlive the test's local
        // variable.
        return dialog.open(u"Confirmation Dialog", [this, request] {
            answer = RunWaitForConfirmation(request);
            return answer.result;
        });
    }
    ConfirmationAnswer answer;
    // Moves the test clock a second on: true when the key then shows the expected text.
    bool tickUntil(int key, const std::string& expected) {
        dialog.advanceClock(1000);
        // ended() is asked first so that the key of a closed dialog is not read.
        return !dialog.ended() && dialog.softKey(key).first == expected;
    }
};

// Key 0 is No and key 1 is Yes. The seconds appear on the key whose answer the time-out gives, and
// endMeansCancel moves both the count and the result from Yes to No. The other key keeps its plain
// word.
TEST_F(Confirmation, TheCountdownShowsOnTheKeyItAnswersAndEndsAfterItsSeconds) {
    struct Case {
        BOOL endMeansCancel;
        int countingKey;
        const char* word;
        int otherKey;
        const char* otherWord;
        int result;
    } cases[] = {
        {FALSE, 1, "Yes", 0, "No", kDialogConfirmed},
        {TRUE, 0, "No", 1, "Yes", kDialogCancelled},  // running a finished file: a time-out is a No
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.word);
        // Installed before the dialog opens, so that the countdown begins on the test's time and
        // not on the real clock.
        plat::TestClock::install(100000);
        ConfirmationRequest request;
        request.message = u"\"movie.mp4\" has been scheduled to launch.";
        request.countdownSeconds = 3;
        request.endMeansCancel = c.endMeansCancel;
        ASSERT_TRUE(openWait(request));
        EXPECT_EQ(dialog.softKey(c.countingKey).first, std::string(c.word) + " (3)");
        EXPECT_EQ(dialog.softKey(c.otherKey).first, c.otherWord);
        EXPECT_TRUE(tickUntil(c.countingKey, std::string(c.word) + " (2)"));
        EXPECT_TRUE(tickUntil(c.countingKey, std::string(c.word) + " (1)"));
        // With three seconds from 100000, the key shows (2) at 101000 and (1) at 102000. This step
        // reaches 102999, still one millisecond short of the end at 103000.
        dialog.advanceClock(999);
        EXPECT_FALSE(dialog.ended()) << "not before the third second";
        plat::TestClock::advance(1);
        EXPECT_EQ(dialog.result(), c.result);
        // The next row installs its own clock, starting from 100000 again.
        plat::TestClock::uninstall();
    }
}

TEST_F(Confirmation, WithoutACountdownItWaitsForTheUser) {
    plat::TestClock::install(100000);
    ConfirmationRequest request;
    request.message = u"Old Data Too Large. Do you want to delete it?";
    ASSERT_TRUE(openWait(request));
    EXPECT_EQ(dialog.softKey(0).first, "No");
    EXPECT_EQ(dialog.softKey(1).first, "Yes");
    EXPECT_FALSE(::IsWindowVisible(dialog.item(IDC_CONFIRM_SKIP))) << "the box shows only when asked for";
    // Ten minutes pass at once. A dialog without a countdown must not end by itself, however late
    // it is.
    dialog.advanceClock(600000);
    EXPECT_FALSE(dialog.ended());
    dialog.command(IDCANCEL);
    EXPECT_EQ(dialog.result(), kDialogCancelled);
}

// Two clicks take the tick away again, so that row expects FALSE. The last row shows that the
// state of the box is reported with No too, so a caller has to look at the result before acting on
// the tick.
TEST_F(Confirmation, TheCheckBoxAnswersWithTheQuestion) {
    struct Case {
        int clicks;
        UINT key;
        int result;
        BOOL checked;
    } cases[] = {{1, IDOK, kDialogConfirmed, TRUE}, {2, IDOK, kDialogConfirmed, FALSE}, {1, IDCANCEL, kDialogCancelled, TRUE}};
    for (const Case& c : cases) {
        ConfirmationRequest request;
        request.message = u"Old Data Too Large. Do you want to delete it?";
        request.showCheckBox = TRUE;
        request.checkBoxCaption = u"Don't Ask Again";
        ASSERT_TRUE(openWait(request));
        EXPECT_EQ(dialog.text(IDC_CONFIRM_SKIP), "Don't Ask Again");
        for (int i = 0; i < c.clicks; ++i) dialog.click(IDC_CONFIRM_SKIP);
        dialog.command(c.key);
        EXPECT_EQ(dialog.result(), c.result);
        EXPECT_EQ(answer.checked, c.checked);
    }
}

TEST_F(Confirmation, DeleteNamesTheDownloadAndAnswersWithItsFile) {
    struct Case {
        UINT key;
        int result;
    } cases[] = {{IDOK, kDialogConfirmed}, {IDCANCEL, kDialogCancelled}};
    for (const Case& c : cases) {
        DeleteAnswer deleted;
        ASSERT_TRUE(dialog.open(u"Confirmation Dialog", [&deleted] {
            deleted = RunConfirmDelete(u"http://example.com/file.zip");
            return deleted.result;
        }));
        EXPECT_EQ(dialog.text(IDC_CONFIRM_MESSAGE),
                  "You are about to delete http://example.com/file.zip, tap No to cancel.");
        EXPECT_EQ(dialog.softKey(0).first, "No");
        EXPECT_EQ(dialog.softKey(1).first, "Yes");
        dialog.command(c.key);
        // The lambda fills deleted on the dialog's thread, so the result is waited for before its
        // fields are read.
        EXPECT_EQ(dialog.result(), c.result);
        // The same answer is expected after No. It does not say that the file may be deleted; only
        // the result does.
        EXPECT_EQ(deleted.answer, kDeleteFile);
        EXPECT_FALSE(deleted.remember);
    }
}

TEST_F(Confirmation, Looks) {
    // The clock stands still, so the key keeps showing the full 30 seconds while the picture is
    // taken.
    plat::TestClock::install(100000);
    ConfirmationRequest request;
    request.message = u"\"holiday-video.mp4\" (MP4 Video) has been scheduled to launch.\r\nTap Cancel to abort.";
    request.countdownSeconds = 30;
    request.endMeansCancel = TRUE;
    request.showCheckBox = TRUE;
    request.checkBoxCaption = u"Don't Ask Again";
    ASSERT_TRUE(openWait(request));
    dialog.expectLooks("wait-for-confirmation");
}

}  // namespace
