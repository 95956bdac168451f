// What every verb of platctl shares: its arguments, how it reads handles and numbers from them, how it prints a
// result line, and how it fails.
#pragma once

#include "plat/GuiTypes.h"
#include "plat/Text.h"

#include <optional>
#include <string>
#include <vector>

namespace platctl {

using Args = std::vector<std::string>;
using plat::wstring;
using plat::wstring_view;

// A verb's outcome: 0 when it did what was asked; otherwise the message has been printed to stderr.
constexpr int kOk = 0;
constexpr int kFailed = 1;
constexpr int kUsage = 2;

// "0x1a2b" or decimal; nothing for anything else.
std::optional<HWND> parseHandle(const std::string& text);
// Decimal, 0x hex or a leading minus; nothing for anything else or out of range.
std::optional<int64_t> parseNumber(const std::string& text);
std::string handleText(HWND hwnd);
// In double quotes with \ " and control characters escaped, so one result stays one line.
std::string quoted(wstring_view text);
std::string rectText(const RECT& r);  // x,y,w,h
// The program whose screen the user sees: the one that shows a window, or any program when none does; nothing when
// no program runs.
std::optional<DWORD> screenProcess();

// Prints "platctl: what: <the last error's text>" and returns kFailed.
int failWithLastError(const std::string& what);
int fail(const std::string& message);
int usage(const std::string& verb, const std::string& synopsis);

int windowsVerb(const Args& args);
int waitVerb(const Args& args);
int settleVerb(const Args& args);
int childrenVerb(const Args& args);
int textVerb(const Args& args);
int commandVerb(const Args& args);
int postVerb(const Args& args);
int sendVerb(const Args& args);
int copydataVerb(const Args& args);
int clipboardVerb(const Args& args);
int tapVerb(const Args& args);
int holdVerb(const Args& args);
int keyVerb(const Args& args);
int shotVerb(const Args& args);
int navigateVerb(const Args& args);
int screenVerb(const Args& args);
int turnVerb(const Args& args);
int barsVerb(const Args& args);

}  // namespace platctl
