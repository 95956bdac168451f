// The manager's hooks into the main view and the dialogs, with message-box fallbacks until the dialogs exist.
#include "ManagerUi.h"

#include "TextIds.h"

#include "plat/Errors.h"
#include "plat/Format.h"
#include "plat/LastError.h"
#include "plat/MessageBox.h"
#include "plat/Process.h"

#include <mutex>

namespace {

std::mutex g_uiLock;  // guards g_ui
// Starts as a ManagerUi with no hooks set, not as a null pointer, so callers can dereference the
// snapshot at once and need to test only the single hook.
std::shared_ptr<const ManagerUi> g_ui = std::make_shared<ManagerUi>();

CString loadString(UINT id) {
    CString text;
    text.LoadString(id);
    return text;
}

// A message box without owner; the dialogs it stands in for have none when the manager shows them.
int box(LPCTSTR text, UINT type) {
    return MessageBox(nullptr, text, u"Vexo", type);
}

}  // namespace

// Replaces the whole set of hooks, so one left empty in ui goes back to its fallback. The new
// object is built before the lock is taken, which keeps the allocation outside it.
void SetManagerUi(ManagerUi ui) {
    auto fresh = std::make_shared<const ManagerUi>(std::move(ui));
    std::lock_guard<std::mutex> hold(g_uiLock);
    g_ui = std::move(fresh);
}

// The lock covers only the copy of the pointer. Hooks then run unlocked, so one may call
// SetManagerUi without deadlock, and the caller's snapshot keeps the old hooks alive until it
// returns.
std::shared_ptr<const ManagerUi> GetManagerUi() {
    std::lock_guard<std::mutex> hold(g_uiLock);
    return g_ui;
}

HWND ManagerMainView() {
    const auto ui = GetManagerUi();
    return ui->mainView ? ui->mainView() : nullptr;
}

ConfirmationAnswer AskConfirmation(const ConfirmationRequest& request) {
    const auto ui = GetManagerUi();
    if (ui->waitForConfirmation) return ui->waitForConfirmation(request);
    // The box's default button stands for the end of the countdown.
    UINT type = MB_YESNO | MB_ICONQUESTION;
    // A negative countdownSeconds means no countdown, while 0 still counts as one. With 10 and
    // endMeansCancel set, No is the default; with -1 it stays Yes.
    if (request.countdownSeconds >= 0 && request.endMeansCancel) type |= MB_DEFBUTTON2;
    ConfirmationAnswer answer;
    // Anything but IDYES counts as cancelled, including the 0 that MessageBox returns on failure.
    answer.result = box(request.message, type) == IDYES ? kDialogConfirmed : kDialogCancelled;
    return answer;
}

DeleteAnswer AskDeleteConfirmation(LPCTSTR address) {
    const auto ui = GetManagerUi();
    if (ui->confirmDelete) return ui->confirmDelete(address);
    DeleteAnswer answer;
    const CString text = plat::format(loadString(IDS_ABOUT_TO_DELETE).GetString(), address ? address : u"").c_str();
    // No is the default, so a stray Enter deletes nothing.
    answer.result = box(text, MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2) == IDYES ? kDialogConfirmed
                                                                                      : kDialogCancelled;
    return answer;
}

int ShowHashResult(const HashResultTexts& texts) {
    const auto ui = GetManagerUi();
    if (ui->hashResult) return ui->hashResult(texts);
    CString text = loadString(IDS_INTEGRITY_FAILED);
    text += u"\n";
    text += texts.fileName;
    text += u"\n";
    text += texts.address;
    text += u"\n";
    text += texts.expected;
    text += u"\n";
    text += texts.computed;
    text += u"\n\nDelete and Restart Download?";
    // Only an explicit Yes asks for the restart; No or a failed box gives IDCANCEL.
    return box(text, MB_YESNO | MB_ICONEXCLAMATION | MB_DEFBUTTON2) == IDYES ? kHashResultRestart : IDCANCEL;
}

void RefreshGroupCounts() {
    const auto ui = GetManagerUi();
    if (ui->refreshGroupCounts) ui->refreshGroupCounts();
}

void ShowManagerWarning(LPCTSTR text) {
    const auto ui = GetManagerUi();
    if (ui->showWarning) {
        ui->showWarning(text);
        return;
    }
    box(text, MB_OK | MB_ICONEXCLAMATION);
}

// Has no message-box fallback: without the hook the call does nothing.
void ShowMovedToEnd(const CRefPtr& download) {
    const auto ui = GetManagerUi();
    if (ui->showMovedToEnd) ui->showMovedToEnd(download);
}

BOOL OpenDownloadedFile(LPCTSTR path) {
    if (!path || !*path) {
        // Sets the error itself so that callers can use GetLastError after any FALSE, as with a
        // failed ShellExecuteEx.
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    SHELLEXECUTEINFO info{};
    info.cbSize = sizeof info;
    info.hwnd = ManagerMainView();
    info.lpVerb = u"open";
    info.lpFile = path;
    info.nShow = 1;  // SW_SHOWNORMAL
    return ShellExecuteEx(&info);
}
