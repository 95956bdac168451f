// The helpers of platctl's verbs: handles and numbers in, result lines and error messages out.
#include "Command.h"

#include "plat/Format.h"
#include "plat/LastError.h"
#include "plat/WindowControl.h"

#include <algorithm>
#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>

namespace platctl {

// Verbs read arguments through the two parsers, which accept a string only as a whole, and return
// the code that fail, failWithLastError or usage gives after printing to stderr. errno is zeroed
// before each conversion because the library sets it on overflow but never resets it; end must
// reach the terminator, so "12x" yields nothing.
std::optional<int64_t> parseNumber(const std::string& text) {
    if (text.empty()) return std::nullopt;
    errno = 0;
    char* end = nullptr;
    const long long value = std::strtoll(text.c_str(), &end, 0);
    if (errno != 0 || *end != '\0') return std::nullopt;
    return value;
}

std::optional<HWND> parseHandle(const std::string& text) {
    // strtoull accepts a minus sign and wraps the value, so "-1" would otherwise become a huge
    // handle.
    if (text.empty() || text[0] == '-') return std::nullopt;
    errno = 0;
    char* end = nullptr;
    const unsigned long long value = std::strtoull(text.c_str(), &end, 0);
    if (errno != 0 || *end != '\0' || value == 0) return std::nullopt;
    return reinterpret_cast<HWND>(static_cast<uintptr_t>(value));
}

std::string handleText(HWND hwnd) {
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "0x%" PRIxPTR, reinterpret_cast<uintptr_t>(hwnd));
    return buffer;
}

std::string quoted(wstring_view text) {
    std::string out = "\"";
    for (char c : plat::toUtf8(text)) {
        // Where char is signed, UTF-8 bytes from 0x80 up are negative and would pass for control
        // characters; as unsigned they go out unchanged, while a tab becomes \x09.
        const auto byte = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (c == '\n') {
            out += "\\n";
        } else if (byte < 0x20 || byte == 0x7F) {
            char buffer[8];
            std::snprintf(buffer, sizeof buffer, "\\x%02x", byte);
            out += buffer;
        } else {
            out += c;
        }
    }
    return out + "\"";
}

// Edges become a size: left 10, top 20, right 110, bottom 70 gives "10,20,100,50".
std::string rectText(const RECT& r) {
    return std::to_string(r.left) + "," + std::to_string(r.top) + "," + std::to_string(r.right - r.left) + "," +
           std::to_string(r.bottom - r.top);
}

std::optional<DWORD> screenProcess() {
    const auto windows = plat::control::topLevelWindows();
    // Must precede the fallback below, which takes front().
    if (windows.empty()) return std::nullopt;
    auto shown = std::find_if(windows.begin(), windows.end(), [](const auto& w) { return w.visible; });
    return (shown != windows.end() ? *shown : windows.front()).processId;
}

int fail(const std::string& message) {
    std::fprintf(stderr, "platctl: %s\n", message.c_str());
    return kFailed;
}

int failWithLastError(const std::string& what) {
    // Read before anything else, since later calls may overwrite the last error.
    const DWORD error = GetLastError();
    char16_t text[256] = {};
    const DWORD length = FormatMessage(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, error, 0,
                                       text, 256, nullptr);
    std::string reason = length ? plat::toUtf8(wstring_view(text, length)) : "error " + std::to_string(error);
    // System messages usually end in a full stop and a line break; stripping them keeps the error
    // on one line.
    while (!reason.empty() && (reason.back() == '\n' || reason.back() == '\r' || reason.back() == '.'))
        reason.pop_back();
    return fail(what + ": " + reason);
}

int usage(const std::string& verb, const std::string& synopsis) {
    std::fprintf(stderr, "usage: platctl %s %s\n", verb.c_str(), synopsis.c_str());
    return kUsage;
}

}  // namespace platctl
