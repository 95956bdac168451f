// The bars verb: what the shell's title bar and soft-key bar show a program's user, as they read them: the window
// in front with the title above it, then the texts of the soft keys below.
#include "Command.h"

#include "plat/WindowControl.h"
#include "plat/WindowSystem.h"

#include <cstdio>

namespace platctl {

int barsVerb(const Args& args) {
    if (args.size() > 1) return usage("bars", "[HWND]");
    DWORD pid = 0;
    if (args.empty()) {
        const auto shown = screenProcess();
        if (!shown) return fail("no program of this device root is running");
        pid = *shown;
    } else if (auto hwnd = parseHandle(args[0])) {
        pid = plat::processIdOfWindowHandle(*hwnd);
    } else {
        return usage("bars", "[HWND]");
    }
    plat::control::BarsShown shown;
    if (!plat::control::barsShown(pid, shown)) return failWithLastError("bars");
    std::printf("%s %s\n", handleText(shown.front).c_str(), quoted(shown.title).c_str());
    std::string keys;
    for (const wstring& key : shown.softKeys) keys += (keys.empty() ? "" : " ") + quoted(key);
    std::printf("%s\n", keys.c_str());
    return kOk;
}

}  // namespace platctl
