// The manager's questions as dialogs on the asking thread, and their closing at exit.
#include "ManagerQuestions.h"

#include "ConfirmDialogs.h"
#include "HashDialogs.h"

#include "plat/Messages.h"
#include "plat/Threads.h"

#include <mutex>
#include <set>

namespace {

std::mutex g_questionsLock;     // guards g_questionsClosed and g_askingThreads
bool g_questionsClosed = false;
std::multiset<DWORD> g_askingThreads;  // the threads with a question open

// Runs the question unless the questions are closed. Closing posts WM_QUIT to the asking thread: its dialog's
// modal loop ends with no answer, also when the message comes before the dialog is up.
template <class Answer, class Question>
Answer ask(const Answer& cancelled, Question&& question) {
    const DWORD thread = GetCurrentThreadId();
    MSG queueMade;
    PeekMessage(&queueMade, nullptr, 0, 0, PM_NOREMOVE);  // a thread message needs the thread's queue
    {
        std::lock_guard<std::mutex> hold(g_questionsLock);
        if (g_questionsClosed) return cancelled;
        g_askingThreads.insert(thread);
    }
    Answer answer = question();
    std::lock_guard<std::mutex> hold(g_questionsLock);
    g_askingThreads.erase(g_askingThreads.find(thread));
    return answer;
}

}  // namespace

void SetManagerDialogHooks(ManagerUi& ui) {
    ui.waitForConfirmation = [](const ConfirmationRequest& request) {
        return ask(ConfirmationAnswer{}, [&] { return RunWaitForConfirmation(request); });
    };
    ui.confirmDelete = [](LPCTSTR address) {
        return ask(DeleteAnswer{}, [&] { return RunConfirmDelete(address); });
    };
    ui.hashResult = [](const HashResultTexts& texts) {
        return ask(static_cast<int>(IDCANCEL), [&] { return RunHashResult(texts); });
    };
}

void OpenManagerQuestions() {
    std::lock_guard<std::mutex> hold(g_questionsLock);
    g_questionsClosed = false;
}

void CloseManagerQuestions() {
    const DWORD self = GetCurrentThreadId();
    std::lock_guard<std::mutex> hold(g_questionsLock);
    g_questionsClosed = true;
    // The closing thread's own question, if any, is further up its stack and ends with it.
    for (auto it = g_askingThreads.begin(); it != g_askingThreads.end(); it = g_askingThreads.upper_bound(*it))
        if (*it != self) PostThreadMessage(*it, WM_QUIT, 0, 0);
}
