// The navigate verb: an address handed to the device browser's window, as a user would type it there.
#include "Command.h"

#include "plat/Ipc.h"
#include "plat/Messages.h"

#include <cstdio>

namespace platctl {

int navigateVerb(const Args& args) {
    if (args.size() != 1 || args[0].empty()) return usage("navigate", "URL");
    const HWND browser = FindWindow(u"IExplore", nullptr);
    if (!browser) return fail("no browser window");
    wstring url = plat::fromUtf8(args[0]);
    COPYDATASTRUCT data{0, static_cast<DWORD>((url.size() + 1) * sizeof(char16_t)), url.data()};
    DWORD_PTR taken = 0;
    if (!SendMessageTimeout(browser, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&data), SMTO_NORMAL, INFINITE, &taken))
        return failWithLastError("navigate in " + handleText(browser));
    return taken ? kOk : fail("the browser refused " + args[0]);
}

}  // namespace platctl
