// A stand-in for Vexo's main window: it reports each hand-over signal and the clipboard's text on its standard
// output, and ends after the first one. With --hold it answers the signal only once a line comes on its standard
// input, so that the browser stays in the hand-over meanwhile.
#include "plat/Clipboard.h"
#include "plat/Display.h"
#include "plat/Gui.h"
#include "plat/Ipc.h"
#include "plat/Text.h"

#include <cstdio>
#include <cstring>
#include <string>

namespace {

bool g_holdAnswer = false;

std::string clipboardText() {
    if (!OpenClipboard(nullptr)) return "<busy>";
    std::string text;
    if (HANDLE data = GetClipboardData(CF_UNICODETEXT)) text = plat::toUtf8(static_cast<const char16_t*>(data));
    CloseClipboard();
    return text;
}

LRESULT CALLBACK vexoProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_COPYDATA) {
        auto data = reinterpret_cast<const COPYDATASTRUCT*>(lParam);
        std::u16string text(static_cast<const char16_t*>(data->lpData), data->cbData / sizeof(char16_t));
        while (!text.empty() && text.back() == 0) text.pop_back();
        std::printf("signal %u %s\nclipboard %s\n", static_cast<unsigned>(data->cbData), plat::toUtf8(text).c_str(),
                    clipboardText().c_str());
        std::fflush(stdout);
        if (g_holdAnswer) {
            char line[64];
            [[maybe_unused]] const char* got = std::fgets(line, sizeof line, stdin);
        }
        PostQuitMessage(0);
        return TRUE;
    }
    return DefWindowProc(hwnd, message, wParam, lParam);
}

}  // namespace

int main(int argc, char** argv) {
    g_holdAnswer = argc == 2 && !std::strcmp(argv[1], "--hold");
    plat::startDisplay();
    WNDCLASS wc{};
    wc.lpfnWndProc = &vexoProc;
    wc.lpszClassName = u"WCE_VEXO2_CLASS";
    RegisterClass(&wc);
    HWND window = CreateWindowExW(0, u"WCE_VEXO2_CLASS", u"Vexo", WS_POPUP | WS_VISIBLE, 0, 0, 100, 100, nullptr,
                                  nullptr, nullptr, nullptr);
    std::printf("ready\n");
    std::fflush(stdout);
    MSG msg;
    while (GetMessage(&msg, nullptr, 0, 0) > 0) DispatchMessage(&msg);
    DestroyWindow(window);
    return 0;
}
