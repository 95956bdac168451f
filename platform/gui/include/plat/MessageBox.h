// Message boxes. A box is a real (owned, modal) window on the calling thread, with its text and its buttons as
// child windows; it waits for its user (the stylus, the keys, or platctl from another process) on every display,
// unless an in-process test scripted its answer. Every call is recorded.
#pragma once

#include "plat/GuiTypes.h"
#include "plat/Text.h"

#include <functional>
#include <vector>

#define MB_OK 0x00000000L
#define MB_OKCANCEL 0x00000001L
#define MB_ABORTRETRYIGNORE 0x00000002L
#define MB_YESNOCANCEL 0x00000003L
#define MB_YESNO 0x00000004L
#define MB_RETRYCANCEL 0x00000005L
#define MB_ICONHAND 0x00000010L
#define MB_ICONQUESTION 0x00000020L
#define MB_ICONEXCLAMATION 0x00000030L
#define MB_ICONASTERISK 0x00000040L
#define MB_ICONSTOP MB_ICONHAND
#define MB_ICONERROR MB_ICONHAND
#define MB_ICONWARNING MB_ICONEXCLAMATION
#define MB_ICONINFORMATION MB_ICONASTERISK
#define MB_DEFBUTTON1 0x00000000L
#define MB_DEFBUTTON2 0x00000100L
#define MB_DEFBUTTON3 0x00000200L
#define MB_DEFBUTTON4 0x00000300L
#define MB_APPLMODAL 0x00000000L
#define MB_SYSTEMMODAL 0x00001000L
#define MB_TASKMODAL 0x00002000L
#define MB_NOFOCUS 0x00008000L
#define MB_SETFOREGROUND 0x00010000L
#define MB_DEFAULT_DESKTOP_ONLY 0x00020000L
#define MB_TOPMOST 0x00040000L
#define MB_RIGHT 0x00080000L
#define MB_RTLREADING 0x00100000L
#define MB_TYPEMASK 0x0000000FL
#define MB_ICONMASK 0x000000F0L
#define MB_DEFMASK 0x00000F00L
#define MB_MODEMASK 0x00003000L
#define MB_MISCMASK 0x0000C000L

#define IDOK 1
#define IDCANCEL 2
#define IDABORT 3
#define IDRETRY 4
#define IDIGNORE 5
#define IDYES 6
#define IDNO 7

// Blocks the calling thread only, pumping its messages, until the box is answered. 0 on failure.
int MessageBox(HWND owner, LPCWSTR text, LPCWSTR caption, UINT type);
inline auto& MessageBoxW = MessageBox;

namespace plat {

struct MessageBoxCall {
    HWND owner = nullptr;
    wstring text;
    wstring caption;
    UINT type = 0;
    DWORD threadId = 0;
    HWND box = nullptr;         // the box window; valid while the box is open
    int answer = 0;             // 0 while the box is open
    bool answeredByDefault = false;  // answerWithDefaultButtons answered it
};

// The buttons of a type (MB_OK ... MB_RETRYCANCEL), and the one MB_DEFBUTTONn picks.
std::vector<int> messageBoxButtons(UINT type);
int messageBoxDefaultButton(UINT type);

// The scripted answers for message boxes, process-wide, for in-process tests. Queued answers are used first,
// one per box; then the answerer function or the default buttons; with neither, the box waits for its user.
class MessageBoxResponder {
public:
    // Returns the answer, or 0 to leave the box open (answer it later with answer()).
    using Answerer = std::function<int(const MessageBoxCall&)>;

    static void install(Answerer answerer);
    // For tests that let boxes pass unseen: each box is answered at once by its default button (MB_DEFBUTTONn).
    // Replaces an installed answerer, as install replaces this.
    static void answerWithDefaultButtons();
    static void queueAnswers(std::vector<int> answers);
    // Removes the answerer, the default buttons and the queued answers; the record stays.
    static void uninstall();

    static std::vector<MessageBoxCall> calls();
    static void clearCalls();
    // Blocks until at least count calls were recorded (boxes opened); false after the time-out.
    static bool waitForCalls(size_t count, DWORD timeoutMs);
    // Answers an open box, from any thread.
    static BOOL answer(HWND box, int answer);
};

}  // namespace plat
