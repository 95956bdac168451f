// Message boxes: a modal window drawn as the device's box, answered by the user (stylus, keys, or platctl from
// another process) or by the scripted responder of in-process tests.
#include "plat/MessageBox.h"

#include "look/DeviceLook.h"
#include "msgbox/MessageBoxParts.h"
#include "shell/ShellLayout.h"

#include "plat/Errors.h"
#include "plat/KernelObject.h"
#include "plat/Input.h"
#include "plat/LastError.h"
#include "plat/ModalLoop.h"
#include "plat/Paint.h"
#include "plat/Shell.h"
#include "plat/SystemMetrics.h"
#include "plat/Window.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>

namespace plat {
namespace {

constexpr LPCWSTR kBoxClass = u"plat.MessageBox";
constexpr UINT kScriptedAnswer = WM_USER + 1;  // private to the box class: ends the box with wParam

struct Responder {
    std::mutex lock;  // guards everything below
    std::condition_variable recorded;
    MessageBoxResponder::Answerer answerer;
    std::deque<int> queued;
    bool defaultButtons = false;  // answerWithDefaultButtons is in force
    std::vector<MessageBoxCall> calls;
};
Responder& responder() {
    static Responder* r = new Responder;
    return *r;
}

LRESULT boxProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);

bool isBox(HWND hwnd) {
    return IsWindow(hwnd) && GetClassLong(hwnd, GCL_WNDPROC) == reinterpret_cast<ULONG_PTR>(boxProc);
}
UINT boxType(HWND box) { return msgbox::lookOfBox(box) ? msgbox::lookOfBox(box)->type : 0; }

bool hasButton(UINT type, int id) {
    auto buttons = messageBoxButtons(type);
    return std::find(buttons.begin(), buttons.end(), id) != buttons.end();
}

// The soft keys under a box answer it: the left one as the box's refusing button (Cancel, else No), the right one
// as its first; a box with one button takes either for it.
int softKeyAnswer(UINT type, UINT vk) {
    const auto buttons = messageBoxButtons(type);
    if (buttons.empty()) return 0;
    if (vk == VK_TSOFT2) return buttons.front();
    for (int refusal : {IDCANCEL, IDNO})
        if (hasButton(type, refusal)) return refusal;
    return buttons.back();
}

// Over a window with soft keys the box shows keys of its own, named after the buttons they press (a lone button
// once, on the right); they go with the box.
void showOwnSoftKeys(HWND box, HWND owner, UINT type) {
    const HWND ownerBar = owner ? SHFindMenuBar(owner) : nullptr;
    if (!ownerBar || !IsWindowVisible(ownerBar)) return;
    const int left = softKeyAnswer(type, VK_TSOFT1), right = softKeyAnswer(type, VK_TSOFT2);
    const wstring leftText = left == right ? wstring() : wstring(msgbox::buttonText(left));
    shell::createSoftKeys(box, {{left, leftText}, {right, wstring(msgbox::buttonText(right))}});
}

// Escape closes the box as its close button would.
void handleKey(HWND box, msgbox::BoxLook& look, UINT vk) {
    const int count = static_cast<int>(look.buttons.size());
    switch (vk) {
        case VK_TSOFT1:
        case VK_TSOFT2:
            if (const int answer = softKeyAnswer(look.type, vk)) endModalLoop(box, answer);
            break;
        case VK_RETURN:
        case VK_SPACE: endModalLoop(box, look.buttons[look.focused].id); break;
        case VK_ESCAPE: PostMessage(box, WM_CLOSE, 0, 0); break;
        case VK_LEFT:
        case VK_UP:
            look.focused = (look.focused + count - 1) % count;
            msgbox::redrawBox(box);
            break;
        case VK_RIGHT:
        case VK_DOWN:
        case VK_TAB:
            look.focused = (look.focused + 1) % count;
            msgbox::redrawBox(box);
            break;
        default: break;
    }
}

LRESULT boxProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    msgbox::BoxLook* look = msgbox::lookOfBox(hwnd);
    switch (message) {
        case kScriptedAnswer:
            endModalLoop(hwnd, static_cast<INT_PTR>(wParam));
            return 0;
        case WM_COMMAND:
            if (hasButton(boxType(hwnd), LOWORD(wParam))) endModalLoop(hwnd, LOWORD(wParam));
            return 0;
        case WM_CLOSE: {
            // Closing counts as Cancel where the box has one; a lone OK box closes with OK.
            const UINT type = boxType(hwnd);
            if (hasButton(type, IDCANCEL)) endModalLoop(hwnd, IDCANCEL);
            else if ((type & MB_TYPEMASK) == MB_OK) endModalLoop(hwnd, IDOK);
            return 0;
        }
        case WM_ERASEBKGND: return 1;
        case WM_PAINT: {
            PAINTSTRUCT ps;
            const HDC dc = BeginPaint(hwnd, &ps);
            if (look) msgbox::paintBox(dc, *look);
            EndPaint(hwnd, &ps);
            return 0;
        }
        case WM_KEYDOWN:
            if (look) handleKey(hwnd, *look, static_cast<UINT>(wParam));
            return 0;
        case WM_SETTINGCHANGE:
            // The screen turned: the box is laid out for it again, so that it never reaches past an edge.
            if (look && wParam == SETTINGCHANGE_RESET) msgbox::layOutAgain(hwnd, *look);
            return 0;
        default:
            return DefWindowProc(hwnd, message, wParam, lParam);
    }
}

bool registerBoxClass() {
    static const bool registered = look::registerLayerClass(kBoxClass, boxProc);
    return registered;
}

// The record is found by its box (handles are never reused); it may have been cleared meanwhile.
void recordAnswer(HWND box, int answer, bool byDefault) {
    std::lock_guard<std::mutex> g(responder().lock);
    for (MessageBoxCall& call : responder().calls) {
        if (call.box != box) continue;
        call.answer = answer;
        call.answeredByDefault = byDefault;
        call.box = nullptr;
    }
}

// Records the call and picks its scripted answer: queued, from the answerer, or the default button (byDefault set)
// where a test asked for that; 0 leaves the box to its user. A queued answer is taken in the same step as the
// record, so that a test woken by the record and queueing answers for its next box never hands them to this one.
int recordAndChooseAnswer(const MessageBoxCall& call, bool& byDefault) {
    MessageBoxResponder::Answerer answerer;
    {
        std::lock_guard<std::mutex> g(responder().lock);
        responder().calls.push_back(call);
        responder().recorded.notify_all();
        if (!responder().queued.empty()) {
            const int answer = responder().queued.front();
            responder().queued.pop_front();
            return answer;
        }
        answerer = responder().answerer;
        byDefault = !answerer && responder().defaultButtons;
    }
    if (answerer) return answerer(call);
    return byDefault ? messageBoxDefaultButton(call.type) : 0;
}

}  // namespace

std::vector<int> messageBoxButtons(UINT type) {
    switch (type & MB_TYPEMASK) {
        case MB_OK: return {IDOK};
        case MB_OKCANCEL: return {IDOK, IDCANCEL};
        case MB_ABORTRETRYIGNORE: return {IDABORT, IDRETRY, IDIGNORE};
        case MB_YESNOCANCEL: return {IDYES, IDNO, IDCANCEL};
        case MB_YESNO: return {IDYES, IDNO};
        case MB_RETRYCANCEL: return {IDRETRY, IDCANCEL};
        default: return {};
    }
}

int messageBoxDefaultButton(UINT type) {
    const auto buttons = messageBoxButtons(type);
    if (buttons.empty()) return 0;
    const size_t index = (type & MB_DEFMASK) >> 8;
    return index < buttons.size() ? buttons[index] : buttons.front();
}

void MessageBoxResponder::install(Answerer answerer) {
    std::lock_guard<std::mutex> g(responder().lock);
    responder().answerer = std::move(answerer);
    responder().defaultButtons = false;
}

void MessageBoxResponder::answerWithDefaultButtons() {
    std::lock_guard<std::mutex> g(responder().lock);
    responder().answerer = nullptr;
    responder().defaultButtons = true;
}

void MessageBoxResponder::queueAnswers(std::vector<int> answers) {
    std::lock_guard<std::mutex> g(responder().lock);
    responder().queued.insert(responder().queued.end(), answers.begin(), answers.end());
}

void MessageBoxResponder::uninstall() {
    std::lock_guard<std::mutex> g(responder().lock);
    responder().answerer = nullptr;
    responder().defaultButtons = false;
    responder().queued.clear();
}

std::vector<MessageBoxCall> MessageBoxResponder::calls() {
    std::lock_guard<std::mutex> g(responder().lock);
    return responder().calls;
}

void MessageBoxResponder::clearCalls() {
    std::lock_guard<std::mutex> g(responder().lock);
    responder().calls.clear();
}

bool MessageBoxResponder::waitForCalls(size_t count, DWORD timeoutMs) {
    std::unique_lock<std::mutex> g(responder().lock);
    return responder().recorded.wait_for(g, std::chrono::milliseconds(timeoutMs),
                                         [&] { return responder().calls.size() >= count; });
}

BOOL MessageBoxResponder::answer(HWND box, int answer) {
    // A recorded box may not have started its loop yet; the answer waits in its queue.
    if (!isBox(box)) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    return PostMessage(box, kScriptedAnswer, static_cast<WPARAM>(answer), 0);
}

namespace msgbox {

BoxLook* lookOfBox(HWND box) {
    return isBox(box) ? reinterpret_cast<BoxLook*>(GetWindowLong(box, GWL_USERDATA)) : nullptr;
}

}  // namespace msgbox
}  // namespace plat

using namespace plat;

int MessageBox(HWND owner, LPCWSTR text, LPCWSTR caption, UINT type) {
    if (owner && !IsWindow(owner)) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return 0;
    }
    if (messageBoxButtons(type).empty() || !registerBoxClass()) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    MessageBoxCall call;
    call.owner = owner;
    call.text = wstring(view(text));
    call.caption = caption ? wstring(view(caption)) : wstring(u"Error");
    call.type = type;
    call.threadId = GetCurrentThreadId();

    msgbox::BoxLook look = msgbox::layOutBox(call.text, call.caption, type);
    const RECT& at = look.window;
    const HWND box = CreateWindowEx((type & MB_TOPMOST) ? WS_EX_TOPMOST : 0, kBoxClass, call.caption.c_str(), WS_POPUP,
                                    at.left, at.top, at.right - at.left, at.bottom - at.top,
                                    owner ? GetAncestor(owner, GA_ROOT) : nullptr, nullptr, nullptr, nullptr);
    if (!box) return 0;
    SetWindowLong(box, GWL_USERDATA, reinterpret_cast<LONG_PTR>(&look));
    if (!msgbox::createParts(box, look)) {
        DestroyWindow(box);
        return 0;
    }
    call.box = box;
    showOwnSoftKeys(box, owner, type);
    // Shown and holding the keys before anyone hears of it, so that a test's first key reaches it.
    if (type & MB_SETFOREGROUND) SetForegroundWindow(box);
    ShowWindow(box, SW_SHOW);
    SetFocus(box);
    bool byDefault = false;
    const int scripted = recordAndChooseAnswer(call, byDefault);
    if (scripted) PostMessage(box, kScriptedAnswer, static_cast<WPARAM>(scripted), 0);
    const INT_PTR answer = runModalLoop(box);
    DestroyWindow(box);
    const int result = answer > 0 ? static_cast<int>(answer) : 0;
    recordAnswer(box, result, byDefault && result == scripted);
    return result;
}
