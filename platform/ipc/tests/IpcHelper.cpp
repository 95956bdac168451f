// A second process for the cross-process tests: serves a window, or uses the clipboard, as its arguments say,
// and reports on its standard output one line at a time.
//
//   serve <class> <title> [hung-ms]   a visible top-level window; reports what reaches it. WM_COPYDATA "second"
//                                     makes a second top-level window (class and title "Second") and answers its
//                                     handle; "drop-second" destroys it, the program going on
//   serve-held <class> <title>        the same, its start held at each step of taking its socket: it reports
//                                     "step N" and goes on at the next line of input ("fail" fails the step)
//   serve-patient <class> <title> [silent-ms]
//                                     the same, waiting long for the requests of the connections it takes (but
//                                     silent-ms for a first byte, when given)
//   clip-set <text> | clip-get | clip-hold | clip-loop <tag> <count> | clip-forever <tag> | message <name> |
//   find <class> <title>
//   hold <pid> <count>                <count> connections to process <pid> that send nothing, until its input ends;
//                                     says "held" once one past them was refused
//   instance <name> <wait-ms>         a program with one instance: "claim ours|shown|unreachable"; the instance
//                                     says "ready", ends at the line "end" ("ending") and is gone at the next line
//   serve-ending <how>                a window that ends its program at the first WM_COPYDATA or WM_GETTEXT:
//                                     "inside" calls exit(3) in the procedure; "return" answers, then main returns;
//                                     "exit-process" answers, then ExitProcess. Its answers are held back until the
//                                     exit waits for them ("answered", "exit waits")
#include "plat/AddressMessages.h"
#include "plat/Clipboard.h"
#include "plat/DeviceRoot.h"
#include "plat/Format.h"
#include "plat/Gui.h"
#include "plat/Ipc.h"
#include "plat/Process.h"
#include "plat/Today.h"
#include "plat/gfx/Screen.h"
#include "WindowServer.h"
#include "Wire.h"

#include "plat/SingleInstance.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sched.h>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

namespace {

void say(const std::string& line) {
    std::printf("%s\n", line.c_str());
    std::fflush(stdout);
}

std::string hex(uintptr_t value) {
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%llx", static_cast<unsigned long long>(value));
    return buffer;
}

uint32_t checksum(const void* data, size_t size) {
    uint32_t h = 2166136261u;
    for (size_t i = 0; i < size; ++i) h = (h ^ static_cast<const unsigned char*>(data)[i]) * 16777619u;
    return h & 0x7FFFFFFF;
}

constexpr UINT_PTR kAnswerTimer = 7;
constexpr UINT kLentAddress = WM_APP + 3;  // as a program's own message that lends a pointer
constexpr UINT kOwnNotice = WM_APP + 4;    // as a worker's "done", posted only within the program
constexpr UINT kScreenAsked = WM_APP + 9;  // answered with the screen's width << 16 | height

// Messages that carry an address of this process: each one that reaches the window is reported.
bool carriesAddressHere(UINT message) {
    for (UINT m : {kLentAddress, UINT(WM_COMMAND), UINT(WM_NOTIFY), UINT(WM_HELP), UINT(WM_INITDIALOG),
                   UINT(WM_TODAYCUSTOM_QUERYREFRESHCACHE), UINT(TODAYM_DRAWWATERMARK)})
        if (message == m) return true;
    return false;
}

HWND g_second = nullptr;  // the window "second" made; only touched on the window's thread

LRESULT helperProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    if (carriesAddressHere(message)) {
        say("reached " + std::to_string(message) + " " + std::to_string(wParam) + " " + std::to_string(lParam));
        return 0;
    }
    switch (message) {
        case WM_COPYDATA: {
            auto* data = reinterpret_cast<const COPYDATASTRUCT*>(lParam);
            if (data->dwData == 1) {
                const uint32_t sum = checksum(data->lpData, data->cbData);
                say("copydata-bytes " + std::to_string(data->cbData) + " " + std::to_string(sum));
                return sum;
            }
            plat::wstring text(static_cast<const char16_t*>(data->lpData), data->cbData / sizeof(char16_t));
            while (!text.empty() && text.back() == 0) text.pop_back();
            const std::string utf8 = plat::toUtf8(text);
            say("copydata " + std::to_string(data->dwData) + " " + utf8 + " from " + hex(wParam));
            if (utf8 == "modal") {
                // A box that stays open until a timer of this thread answers it: the send waits meanwhile.
                plat::MessageBoxResponder::install([](const plat::MessageBoxCall&) { return 0; });
                SetTimer(hwnd, kAnswerTimer, 100, nullptr);
                say("box-open");
                const int answer = MessageBox(hwnd, u"Add the download?", u"Vexo", MB_YESNO);
                say("box-closed " + std::to_string(answer));
                return 200 + answer;
            }
            if (utf8 == "second") {
                WNDCLASS wc{};
                wc.lpfnWndProc = DefWindowProc;
                wc.lpszClassName = u"Second";
                RegisterClass(&wc);
                g_second = CreateWindowEx(0, u"Second", u"Second", WS_OVERLAPPED | WS_VISIBLE, 0, 0, 10, 10, nullptr,
                                          nullptr, nullptr, nullptr);
                return reinterpret_cast<LRESULT>(g_second);
            }
            if (utf8 == "drop-second") return DestroyWindow(g_second);
            if (utf8 == "block") {
                say("blocking");
                std::string line;
                std::getline(std::cin, line);  // not looking at the queue meanwhile
                say("unblocked");
                return 1;
            }
            return static_cast<LRESULT>(text.size() + 100);
        }
        case WM_TIMER:
            if (wParam == kAnswerTimer) {
                KillTimer(hwnd, kAnswerTimer);
                auto calls = plat::MessageBoxResponder::calls();
                if (!calls.empty()) plat::MessageBoxResponder::answer(calls.back().box, IDYES);
            }
            return 0;
        case WM_APP + 1:
            say("posted " + std::to_string(wParam) + " " + std::to_string(lParam));
            return 0;
        case kScreenAsked: {
            const plat::gfx::ScreenMode mode = plat::gfx::screenMode();
            return static_cast<LRESULT>(mode.width) << 16 | mode.height;
        }
        case kOwnNotice:
        case WM_NCDESTROY:
        case WM_QUERYENDSESSION:
        case WM_ENDSESSION:
            say("reached " + std::to_string(message));
            break;
        case WM_SETTINGCHANGE:
            say("setting " + std::to_string(wParam) + " " +
                (lParam ? plat::toUtf8(plat::view(reinterpret_cast<LPCWSTR>(lParam))) : std::string("-")));
            return 0;
        case WM_ACTIVATE:
            if (LOWORD(wParam) != WA_INACTIVE) say("activated");
            break;
        case WM_DESTROY:
            say("reached " + std::to_string(message));
            PostQuitMessage(0);
            return 0;
        default:
            break;
    }
    return DefWindowProc(hwnd, message, wParam, lParam);
}

// Goes on at the next line of input; the line "fail" fails the step.
bool holdAtStep(plat::ipc::ListenStep step) {
    say("step " + std::to_string(static_cast<int>(step)));
    std::string line;
    std::getline(std::cin, line);
    return line != "fail";
}

int serve(const std::string& className, const std::string& title, DWORD hungMs) {
    if (hungMs) {
        plat::RemoteTimeouts timeouts;
        timeouts.hungAfterMs = hungMs;
        timeouts.heartbeatMs = std::max<DWORD>(20, hungMs / 5);
        plat::setRemoteTimeouts(timeouts);
    }
    const plat::wstring wideClass = plat::fromUtf8(className), wideTitle = plat::fromUtf8(title);
    plat::declareAddressMessages({kLentAddress});
    plat::declareOwnMessages({kOwnNotice});
    WNDCLASS wc{};
    wc.lpfnWndProc = helperProc;
    wc.lpszClassName = wideClass.c_str();
    RegisterClass(&wc);
    HWND hwnd = CreateWindowEx(0, wideClass.c_str(), wideTitle.c_str(), WS_OVERLAPPED | WS_VISIBLE, CW_USEDEFAULT,
                               CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, nullptr, nullptr, nullptr, nullptr);
    if (!hwnd) return 2;
    say("ready " + hex(reinterpret_cast<uintptr_t>(hwnd)));
    MSG msg;
    while (GetMessage(&msg, nullptr, 0, 0) > 0) {
        TranslateMessage(&msg);
        DispatchMessage(&msg);
    }
    say("loop ended");
    return 0;
}

bool putText(const plat::wstring& text) {
    if (!OpenClipboard(nullptr)) return false;
    EmptyClipboard();
    HLOCAL block = LocalAlloc(LMEM_FIXED, (text.size() + 1) * sizeof(char16_t));
    std::memcpy(block, text.c_str(), (text.size() + 1) * sizeof(char16_t));
    SetClipboardData(CF_UNICODETEXT, block);
    return CloseClipboard() != FALSE;
}

int clipboard(const std::string& mode, int argc, char** argv) {
    if (mode == "clip-set" && argc > 2) {
        say(putText(plat::fromUtf8(argv[2])) ? "set" : "busy");
    } else if (mode == "clip-get") {
        if (!OpenClipboard(nullptr)) {
            say("busy");
            return 0;
        }
        HANDLE data = GetClipboardData(CF_UNICODETEXT);
        say(data ? "text " + plat::toUtf8(plat::view(static_cast<LPCWSTR>(LocalLock(data)))) : "none");
        CloseClipboard();
    } else if (mode == "clip-hold") {
        say(OpenClipboard(nullptr) ? "held" : "busy");
        std::string line;
        std::getline(std::cin, line);
        CloseClipboard();
        say("released");
    } else if (mode == "clip-loop" && argc > 3) {
        // Long texts, rewritten many times while others read and write.
        const int count = std::atoi(argv[3]);
        for (int i = 0; i < count;) {
            const plat::wstring text = plat::fromUtf8(std::string(4000, argv[2][0]) + "#" + std::to_string(i));
            if (putText(text)) ++i;
            else sched_yield();
        }
        say("done");
    } else if (mode == "clip-forever" && argc > 2) {
        // The same until killed; says "writing" once its first text is there.
        for (int i = 0;; ++i) {
            while (!putText(plat::fromUtf8(std::string(4000, argv[2][0]) + "#" + std::to_string(i)))) sched_yield();
            if (i == 0) say("writing");
        }
    } else {
        return 1;
    }
    return 0;
}

std::atomic<bool> g_instanceEnding{false};
constexpr UINT kInstanceEnd = WM_APP + 5;

LRESULT instanceProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == plat::instanceQuestion()) {
        say("asked");
        return plat::answerInstanceQuestion(hwnd, g_instanceEnding.load());
    }
    if (message == WM_ACTIVATE && LOWORD(wParam) != WA_INACTIVE) say("activated");
    if (message == kInstanceEnd) {
        // As a program's end that takes a while: its window answers meanwhile, it still holds its claim.
        g_instanceEnding = true;
        say("ending");
        return 0;
    }
    if (message == WM_DESTROY) PostQuitMessage(0);
    return DefWindowProc(hwnd, message, wParam, lParam);
}

int instance(const std::string& name, DWORD waitMs) {
    plat::SingleInstance claim(name);
    const plat::wstring title = plat::fromUtf8(name);
    const auto result = claim.claim([&] { return FindWindow(u"InstanceHelper", title.c_str()); }, waitMs);
    say(result == plat::InstanceClaim::Ours            ? "claim ours"
        : result == plat::InstanceClaim::ShownRunning ? "claim shown"
                                                       : "claim unreachable");
    if (result != plat::InstanceClaim::Ours) return 0;
    WNDCLASS wc{};
    wc.lpfnWndProc = instanceProc;
    wc.lpszClassName = u"InstanceHelper";
    RegisterClass(&wc);
    HWND hwnd = CreateWindowEx(0, u"InstanceHelper", title.c_str(), WS_OVERLAPPED | WS_VISIBLE, 0, 0, 100, 100,
                               nullptr, nullptr, nullptr, nullptr);
    if (!hwnd) return 2;
    std::thread([hwnd] {
        std::string line;
        if (std::getline(std::cin, line)) PostMessage(hwnd, kInstanceEnd, 0, 0);
        if (std::getline(std::cin, line)) {
        }
        PostMessage(hwnd, WM_CLOSE, 0, 0);
    }).detach();
    say("ready");
    MSG msg;
    while (GetMessage(&msg, nullptr, 0, 0) > 0) {
        TranslateMessage(&msg);
        DispatchMessage(&msg);
    }
    return 0;
}

// Connections that send nothing, as a stuck or hostile peer leaves them; one more is refused at once, which shows
// that the receiver has taken all those before it.
int holdConnections(pid_t pid, int count) {
    const auto socket = plat::runtimeFolder() / "ipc" / (std::to_string(pid) + ".sock");
    std::vector<plat::ipc::Socket> held;
    for (int i = 0; i < count; ++i) held.push_back(plat::ipc::connectTo(socket));
    plat::ipc::Socket extra = plat::ipc::connectTo(socket);
    plat::ipc::Op op;
    std::string payload;
    if (plat::ipc::readFrame(extra.fd(), plat::ipc::nowMs() + 30000, op, payload) != plat::ipc::ReadStatus::Ok) return 1;
    say("held");
    std::string line;
    std::getline(std::cin, line);
    return 0;
}

// Never destroyed: a held worker still waits on them while the program ends.
std::mutex& g_endingLock = *new std::mutex;
std::condition_variable& g_exitWaitsCame = *new std::condition_variable;  // and the answer's coming
bool g_answered = false;
bool g_exitWaits = false;
std::string g_endingHow;

void holdAnswerUntilExitWaits(plat::ipc::AnswerStep step) {
    std::unique_lock<std::mutex> g(g_endingLock);
    if (step == plat::ipc::AnswerStep::ExitWaits) {
        say("exit waits");
        g_exitWaits = true;
        g_exitWaitsCame.notify_all();
        return;
    }
    say("answered");
    g_answered = true;
    g_exitWaitsCame.notify_all();
    g_exitWaitsCame.wait(g, [] { return g_exitWaits; });
}

LRESULT endingProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message != WM_COPYDATA && message != WM_GETTEXT) return DefWindowProc(hwnd, message, wParam, lParam);
    if (g_endingHow == "inside") {
        say("exiting inside");
        std::exit(3);
    }
    PostQuitMessage(0);
    if (message == WM_COPYDATA) return 42;
    // A text larger than a socket takes unread.
    auto* text = reinterpret_cast<char16_t*>(lParam);
    std::fill(text, text + wParam - 1, u'x');
    text[wParam - 1] = 0;
    return static_cast<LRESULT>(wParam - 1);
}

int serveEnding(const std::string& how) {
    g_endingHow = how;
    // Long enough that an exit held by a write's own limit would show.
    plat::RemoteTimeouts patient;
    patient.quickCallMs = 120000;
    plat::setRemoteTimeouts(patient);
    plat::ipc::setAnswerStepHook(holdAnswerUntilExitWaits);
    WNDCLASS wc{};
    wc.lpfnWndProc = endingProc;
    wc.lpszClassName = u"EndingHelper";
    RegisterClass(&wc);
    HWND hwnd = CreateWindowEx(0, u"EndingHelper", u"Ending", WS_OVERLAPPED | WS_VISIBLE, 0, 0, 100, 100, nullptr,
                               nullptr, nullptr, nullptr);
    if (!hwnd) return 2;
    say("ready " + hex(reinterpret_cast<uintptr_t>(hwnd)));
    MSG msg;
    while (GetMessage(&msg, nullptr, 0, 0) > 0) DispatchMessage(&msg);
    {
        // Ends only once the answer is held between the procedure's return and its writing.
        std::unique_lock<std::mutex> g(g_endingLock);
        g_exitWaitsCame.wait(g, [] { return g_answered; });
    }
    if (how == "exit-process") ExitProcess(0);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) return 1;
    const std::string mode = argv[1];
    if (mode == "serve" && argc > 3) return serve(argv[2], argv[3], argc > 4 ? static_cast<DWORD>(std::atoi(argv[4])) : 0);
    if (mode == "serve-held" && argc > 3) {
        plat::ipc::setListenStepHook(holdAtStep);
        return serve(argv[2], argv[3], 0);
    }
    if (mode == "serve-patient" && argc > 3) {
        plat::RemoteTimeouts patient;
        patient.quickCallMs = 120000;
        patient.silentConnectionMs = argc > 4 ? static_cast<DWORD>(std::atoi(argv[4])) : 120000;
        plat::setRemoteTimeouts(patient);
        return serve(argv[2], argv[3], 0);
    }
    if (mode == "message" && argc > 2) {
        say("number " + std::to_string(RegisterWindowMessage(plat::fromUtf8(argv[2]).c_str())));
        return 0;
    }
    if (mode == "hold" && argc > 3) return holdConnections(static_cast<pid_t>(std::atoi(argv[2])), std::atoi(argv[3]));
    if (mode == "serve-ending" && argc > 2) return serveEnding(argv[2]);
    if (mode == "instance" && argc > 3) return instance(argv[2], static_cast<DWORD>(std::atoi(argv[3])));
    if (mode == "find" && argc > 3) {
        HWND found = FindWindow(plat::fromUtf8(argv[2]).c_str(), plat::fromUtf8(argv[3]).c_str());
        say(found ? "found " + hex(reinterpret_cast<uintptr_t>(found)) : "none");
        return 0;
    }
    return clipboard(mode, argc, argv);
}
