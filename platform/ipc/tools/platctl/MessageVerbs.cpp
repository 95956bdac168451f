// Verbs that send or post messages and use the clipboard: command, post, send, copydata, clipboard.
#include "Command.h"

#include "plat/Clipboard.h"
#include "plat/Format.h"
#include "plat/Ipc.h"
#include "plat/Messages.h"
#include "plat/WindowControl.h"

#include <chrono>
#include <cstdio>
#include <cstring>
#include <thread>

namespace platctl {
namespace {

// Another program may hold the clipboard for a moment.
constexpr auto kClipboardPatience = std::chrono::seconds(2);
constexpr auto kClipboardRetry = std::chrono::milliseconds(20);

// Tries at once, then about every 20 ms until 2 seconds have passed. After true the caller must
// call CloseClipboard on each way out, since no other program can open the clipboard until then.
bool openClipboard() {
    const auto deadline = std::chrono::steady_clock::now() + kClipboardPatience;
    while (!OpenClipboard(nullptr)) {
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(kClipboardRetry);
    }
    return true;
}

struct NumericMessage {
    HWND hwnd;
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
};

// Takes exactly four numbers, or gives nothing. The message must fit 32 bits, since the cast would
// otherwise turn 0x100000001 into message 1. The parameters have no range check: a negative one is
// cast as it is, so a wParam of -1 arrives with all bits set.
std::optional<NumericMessage> parseMessage(const Args& args) {
    if (args.size() != 4) return std::nullopt;
    const auto hwnd = parseHandle(args[0]);
    const auto message = parseNumber(args[1]), wParam = parseNumber(args[2]), lParam = parseNumber(args[3]);
    if (!hwnd || !message || !wParam || !lParam || *message < 0 || *message > 0xFFFFFFFFll) return std::nullopt;
    return NumericMessage{*hwnd, static_cast<UINT>(*message), static_cast<WPARAM>(*wParam),
                          static_cast<LPARAM>(*lParam)};
}

}  // namespace

int commandVerb(const Args& args) {
    if (args.size() != 2) return usage("command", "HWND ID");
    const auto hwnd = parseHandle(args[0]);
    // A word that is no number becomes -1 and fails the range check. The upper limit matters
    // because MAKEWPARAM keeps 16 bits of the id: 0x10001 would arrive as 1.
    const int64_t id = parseNumber(args[1]).value_or(-1);
    if (!hwnd || id < 0 || id > 0xFFFF) return usage("command", "HWND ID");
    // As a menu item would: the id in the low word, no notification code, no control.
    if (!plat::control::postTo(*hwnd, WM_COMMAND, MAKEWPARAM(id, 0), 0))
        return failWithLastError("command to " + args[0]);
    return kOk;
}

int postVerb(const Args& args) {
    const auto m = parseMessage(args);
    if (!m) return usage("post", "HWND MSG WPARAM LPARAM");
    if (!plat::control::postTo(m->hwnd, m->message, m->wParam, m->lParam)) return failWithLastError("post to " + args[0]);
    return kOk;
}

int sendVerb(const Args& args) {
    const auto m = parseMessage(args);
    if (!m) return usage("send", "HWND MSG WPARAM LPARAM");
    // The receiver's answer goes to standard output and never into the exit code, so an answer of
    // 0 is not mistaken for failure.
    LRESULT result = 0;
    if (!plat::control::sendTo(m->hwnd, m->message, m->wParam, m->lParam, result))
        return failWithLastError("send to " + args[0]);
    std::printf("%lld\n", static_cast<long long>(result));
    return kOk;
}

int copydataVerb(const Args& args) {
    if (args.size() != 3) return usage("copydata", "CLASS|- TITLE|- TEXT");
    const wstring className = plat::fromUtf8(args[0]), title = plat::fromUtf8(args[1]);
    // "-" passes null, which FindWindow takes as any class or any title. The converted strings are
    // named variables so that their c_str() pointers stay valid during the call.
    const HWND hwnd = FindWindow(args[0] == "-" ? nullptr : className.c_str(), args[1] == "-" ? nullptr : title.c_str());
    if (!hwnd) return fail("no window " + args[0] + " " + quoted(title));
    wstring text = plat::fromUtf8(args[2]);
    // The size is in bytes and counts the closing NUL: "abc" gives (3 + 1) * 2 = 8. The data
    // points into text, which must stay alive and unchanged until the send returns.
    COPYDATASTRUCT data{0, static_cast<DWORD>((text.size() + 1) * sizeof(char16_t)), text.data()};
    DWORD_PTR result = 0;
    if (!SendMessageTimeout(hwnd, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&data), SMTO_NORMAL, INFINITE, &result))
        return failWithLastError("copydata to " + handleText(hwnd));
    std::printf("%lld\n", static_cast<long long>(result));
    return kOk;
}

int clipboardVerb(const Args& args) {
    if (args.size() > 1) return usage("clipboard", "[TEXT]");
    if (!openClipboard()) return fail("the clipboard is held by another program");
    if (args.empty()) {
        HANDLE data = GetClipboardData(CF_UNICODETEXT);
        // The text is copied out before CloseClipboard, because the block belongs to the clipboard
        // and may go once it is closed. A clipboard without text prints an empty line and still
        // counts as success.
        const std::string text = data ? plat::toUtf8(plat::view(static_cast<LPCWSTR>(LocalLock(data)))) : "";
        CloseClipboard();
        std::printf("%s\n", text.c_str());
        return kOk;
    }
    const wstring text = plat::fromUtf8(args[0]);
    EmptyClipboard();
    const size_t bytes = (text.size() + 1) * sizeof(char16_t);
    // The block has room for the closing NUL that CF_UNICODETEXT needs. Once SetClipboardData
    // succeeds the system owns it, so it must not be freed here.
    HLOCAL block = LocalAlloc(LMEM_FIXED, bytes);
    if (block) std::memcpy(block, text.c_str(), bytes);
    const bool set = block && SetClipboardData(CF_UNICODETEXT, block);
    CloseClipboard();
    return set ? kOk : fail("the clipboard did not take the text");
}

}  // namespace platctl
