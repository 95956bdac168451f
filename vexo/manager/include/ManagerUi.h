// What the download manager asks of the main view and the dialogs: the window that receives its messages, the
// confirmation, delete and hash-result dialogs, and the Groups page's counters. The main window fills these hooks
// when it is created; a hook left empty falls back to a plain message box (answered in tests by the layer's
// scripted responder) or to nothing, as its comment says.
#pragma once

#include "RefPtr.h"

#include "plat/AfxString.h"
#include "plat/GuiTypes.h"
#include "plat/Types.h"

#include <functional>
#include <memory>

// The main view's messages.
#define UM_DOWNLOAD_CHANGED 33768
#define UM_VIEW_NOTIFY 33769
// Sub-codes of UM_VIEW_NOTIFY.
#define NOTIFY_DOWNLOAD_EVENT 1001
#define NOTIFY_SAVE_STATE 1002
#define NOTIFY_EXECUTE_FILE 1003
#define NOTIFY_DELETE_GROUP 1004
#define NOTIFY_OPEN_FOLDER 1005
#define NOTIFY_REBUILD_LIST 1006
#define NOTIFY_HASH_RESULT 1007
#define NOTIFY_NEW_DOWNLOAD 1008
#define NOTIFY_SAVE_HEALTH 1009  // a file fell behind or all are saved again (SaveHealth.h)
#define NOTIFY_SAVE_RETRY 1010   // a file was saved again: the others try now
#define NOTIFY_SAVE_BOXES 1011   // the Add Download dialog closed: the boxes about saving held meanwhile show

// Results of the confirmation dialogs.
constexpr int kDialogConfirmed = 1;
constexpr int kDialogCancelled = 2;
// The hash result dialog's "Delete and Restart Download".
constexpr int kHashResultRestart = 1110;
// The delete answers: 0 ask, 2 delete the local file, any other value keep it.
constexpr DWORD kDeleteAsk = 0;
constexpr DWORD kDeleteFile = 2;

// The confirmation dialog with an optional countdown (CWaitForConfirmation).
struct ConfirmationRequest {
    CString message;
    int countdownSeconds = -1;  // -1: none
    BOOL showCheckBox = FALSE;
    BOOL endMeansCancel = FALSE;  // the countdown's end answers Cancel
    CString checkBoxCaption;      // empty: none
};
struct ConfirmationAnswer {
    int result = kDialogCancelled;  // kDialogConfirmed or kDialogCancelled
    BOOL checked = FALSE;           // the check box was ticked
};

// The delete confirmation (CConfirmDlg) for one download's address.
struct DeleteAnswer {
    int result = kDialogCancelled;  // kDialogCancelled: the user cancelled the deletion
    DWORD answer = kDeleteFile;     // kDeleteFile deletes the local file too
    BOOL remember = FALSE;          // the answer becomes the rule for the rest of the run
    BOOL applyToRest = FALSE;       // the answer applies to the rest of this deletion
};

// The hash result dialog's four texts.
struct HashResultTexts {
    CString fileName;
    CString address;  // without log-in
    CString expected;
    CString computed;
};

struct ManagerUi {
    // The main view; null: none yet (the messages are not sent).
    std::function<HWND()> mainView;
    std::function<ConfirmationAnswer(const ConfirmationRequest&)> waitForConfirmation;
    std::function<DeleteAnswer(LPCTSTR address)> confirmDelete;
    // The dialog's result: kHashResultRestart, or anything else.
    std::function<int(const HashResultTexts&)> hashResult;
    // The Groups page refreshes its download counts; empty: nothing.
    std::function<void()> refreshGroupCounts;
    // A message for the user with an exclamation icon; empty: a message box.
    std::function<void(LPCTSTR text)> showWarning;
    // Window thread: the Downloads list moves a download it shows to its end, as the manager's list did, and
    // brings it into view; empty: nothing.
    std::function<void(const CRefPtr& download)> showMovedToEnd;
};

// Replaces every hook at once; callable from any thread.
void SetManagerUi(ManagerUi ui);
std::shared_ptr<const ManagerUi> GetManagerUi();

// The hooks, each falling back as described above. They run on the calling thread and block it until answered.
HWND ManagerMainView();
ConfirmationAnswer AskConfirmation(const ConfirmationRequest& request);
DeleteAnswer AskDeleteConfirmation(LPCTSTR address);
int ShowHashResult(const HashResultTexts& texts);
void RefreshGroupCounts();
void ShowManagerWarning(LPCTSTR text);
void ShowMovedToEnd(const CRefPtr& download);

// Opens a finished file as the main view does for NOTIFY_EXECUTE_FILE: through the shell's "open" with the
// path as the only argument (never a command line). FALSE with the last error when nothing could start it.
BOOL OpenDownloadedFile(LPCTSTR path);
