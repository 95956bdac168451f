// Verbs that look at windows or wait for them: windows, wait, settle, children, text.
#include "Command.h"

#include "plat/Ipc.h"
#include "plat/WindowControl.h"

#include <chrono>
#include <cstdio>
#include <thread>

namespace platctl {
namespace {

constexpr int kDefaultWaitSeconds = 10;
constexpr auto kWaitPoll = std::chrono::milliseconds(50);

// "-" stands for any.
std::optional<wstring> pattern(const std::string& arg) {
    // waitVerb turns the empty optional into a null pointer for FindWindow.
    if (arg == "-") return std::nullopt;
    return plat::fromUtf8(arg);
}

// An optional last argument of seconds to wait, up to a day.
std::optional<int64_t> waitSeconds(const Args& args, size_t at) {
    // The default of 10 applies when the argument is missing. One that is there but does not parse
    // is refused, not replaced by the default.
    const auto seconds = args.size() > at ? parseNumber(args[at]) : std::optional<int64_t>(kDefaultWaitSeconds);
    if (!seconds || *seconds < 0 || *seconds > 86400) return std::nullopt;
    return seconds;
}

}  // namespace

int windowsVerb(const Args& args) {
    if (!args.empty()) return usage("windows", "");
    // Receives the processes that gave no answer. The windows of the others are still printed, and
    // the verb then fails, so a script can tell a partial list from a whole one.
    std::vector<DWORD> unanswered;
    for (const auto& w : plat::control::topLevelWindows(&unanswered))
        std::printf("%s %u %s %s %s %s\n", handleText(w.hwnd).c_str(), w.processId, plat::toUtf8(w.className).c_str(),
                    quoted(w.text).c_str(), rectText(w.rect).c_str(), w.visible ? "visible" : "hidden");
    if (unanswered.empty()) return kOk;
    std::string pids;
    for (DWORD pid : unanswered) pids += (pids.empty() ? "" : ", ") + std::to_string(pid);
    return fail("process " + pids + " did not answer; its windows are not listed");
}

int waitVerb(const Args& args) {
    if (args.size() < 2 || args.size() > 3) return usage("wait", "CLASS|- TITLE|- [SECONDS]");
    const auto seconds = waitSeconds(args, 2);
    if (!seconds) return usage("wait", "CLASS|- TITLE|- [SECONDS]");
    const auto className = pattern(args[0]), title = pattern(args[1]);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(*seconds);
    // The search comes before the deadline check, so 0 seconds still makes one look, and a window
    // that appears during the last sleep is still found.
    for (;;) {
        if (HWND hwnd = FindWindow(className ? className->c_str() : nullptr, title ? title->c_str() : nullptr)) {
            std::printf("%s\n", handleText(hwnd).c_str());
            return kOk;
        }
        if (std::chrono::steady_clock::now() >= deadline) break;
        std::this_thread::sleep_for(kWaitPoll);
    }
    return fail("no window " + args[0] + " " + quoted(plat::fromUtf8(args[1])) + " within " +
                std::to_string(*seconds) + " s");
}

int settleVerb(const Args& args) {
    // A wrong number of arguments leaves hwnd empty without touching args[0], so the one check
    // below covers both the count and the handle.
    const auto hwnd = args.size() == 1 || args.size() == 2 ? parseHandle(args[0]) : std::nullopt;
    const auto seconds = waitSeconds(args, 1);
    if (!hwnd || !seconds) return usage("settle", "HWND [SECONDS]");
    // The wait is passed in milliseconds. The limit of a day in waitSeconds keeps it within a
    // DWORD: 86400 * 1000 is 86,400,000.
    if (!plat::control::settle(*hwnd, static_cast<DWORD>(*seconds * 1000)))
        return failWithLastError("settle " + args[0]);
    return kOk;
}

int childrenVerb(const Args& args) {
    const auto hwnd = args.size() == 1 ? parseHandle(args[0]) : std::nullopt;
    if (!hwnd) return usage("children", "HWND");
    std::vector<plat::control::WindowInfo> children;
    // The list is gathered in full before the first line is printed, so a failure here leaves no
    // partial output.
    if (!plat::control::children(*hwnd, children)) return failWithLastError("children of " + args[0]);
    for (const auto& w : children)
        std::printf("%s %lld %s %s %s\n", handleText(w.hwnd).c_str(), static_cast<long long>(w.id),
                    plat::toUtf8(w.className).c_str(), quoted(w.text).c_str(), rectText(w.rect).c_str());
    return kOk;
}

int textVerb(const Args& args) {
    const auto hwnd = args.size() == 1 ? parseHandle(args[0]) : std::nullopt;
    if (!hwnd) return usage("text", "HWND");
    wstring text;
    // Success is told apart from the text itself, so a window with an empty text prints an empty
    // line and returns kOk.
    if (!plat::control::windowText(*hwnd, text)) return failWithLastError("text of " + args[0]);
    std::printf("%s\n", plat::toUtf8(text).c_str());
    return kOk;
}

}  // namespace platctl
