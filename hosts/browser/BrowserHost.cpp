// The stand-in device browser: it loads the helper objects registered for the browser, gives each its site, and
// for every address on its command line, then on its standard input (one per line) or sent to its window
// ("platctl navigate URL"), fires the navigation and the file download, printing whether a helper took the
// download ("cancelled") or the browser kept it ("kept"). It ends when its input ends, its window is closed or an
// end signal comes (SIGTERM, SIGINT, SIGHUP); an address taken but not yet opened then is named on standard error,
// at once for a signal, even while a hand-over holds the browser.
//   browser [URL...]
//   browser --register LIBRARY   registers a helper object's library, as the device's cabinet installer does
#include "WebBrowserObject.h"

#include "plat/AddressMessages.h"
#include "plat/Com.h"
#include "plat/Display.h"
#include "plat/Errors.h"
#include "plat/Gui.h"
#include "plat/KernelObject.h"
#include "plat/Ipc.h"
#include "plat/Module.h"
#include "plat/Registry.h"
#include "plat/TerminationSignal.h"
#include "plat/Text.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr LPCWSTR kBrowserClass = u"IExplore";
constexpr UINT WM_OPEN_TAKEN = WM_APP + 1;  // one for each address taken: open the next
constexpr UINT WM_INPUT_ENDED = WM_APP + 2;

struct Browser {
    WebBrowserObject object;
    std::vector<IObjectWithSite*> helpers;  // held
};
Browser* g_browser = nullptr;

void tellNotOpened(const plat::wstring& url) {
    std::fprintf(stderr, "browser: closed before opening %s\n", plat::toUtf8(url).c_str());
}

// The addresses taken (the command line, input lines, navigations sent to the window) and not opened yet, in the
// order they came. Held here rather than in the window's queue, so that an end signal can name them while a
// hand-over holds the window thread.
class Taken {
public:
    // Any thread. Once the browser ends, an address is named instead of kept.
    void add(HWND window, plat::wstring url) {
        if (url.empty()) return;
        bool kept = false;
        {
            std::lock_guard<std::mutex> hold(m_lock);
            kept = !m_ending;
            if (kept) m_urls.push_back(std::move(url));
        }
        if (kept) PostMessage(window, WM_OPEN_TAKEN, 0, 0);
        else tellNotOpened(url);
    }
    // Window thread: the next to open; nothing once the browser ends.
    std::optional<plat::wstring> next() {
        std::lock_guard<std::mutex> hold(m_lock);
        if (m_urls.empty()) return std::nullopt;
        plat::wstring url = std::move(m_urls.front());
        m_urls.pop_front();
        return url;
    }
    // Any thread: nothing more is opened; what waits is named now.
    void end() {
        std::lock_guard<std::mutex> hold(m_lock);
        m_ending = true;
        for (const plat::wstring& url : m_urls) tellNotOpened(url);
        m_urls.clear();
    }

private:
    std::mutex m_lock;
    std::deque<plat::wstring> m_urls;
    bool m_ending = false;
};
Taken g_taken;

void loadHelpers(Browser& browser) {
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, kBrowserHelperObjectsKey, 0, KEY_READ, &key) != ERROR_SUCCESS) return;
    for (DWORD index = 0;; ++index) {
        WCHAR name[256];
        DWORD chars = 256;
        if (RegEnumKeyExW(key, index, name, &chars, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
        CLSID clsid{};
        IObjectWithSite* helper = nullptr;
        HRESULT result = CLSIDFromString(name, &clsid);
        if (SUCCEEDED(result))
            result = CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IObjectWithSite,
                                      reinterpret_cast<void**>(&helper));
        if (FAILED(result)) {
            std::fprintf(stderr, "browser: helper %s not loaded (0x%08X)\n", plat::toUtf8(name).c_str(),
                         static_cast<unsigned>(result));
            continue;
        }
        helper->SetSite(static_cast<IWebBrowser2*>(&browser.object));
        browser.helpers.push_back(helper);
    }
    RegCloseKey(key);
}

void unloadHelpers(Browser& browser) {
    for (auto* helper : browser.helpers) {
        helper->SetSite(nullptr);
        helper->Release();
    }
    browser.helpers.clear();
}

void navigate(const plat::wstring& url) {
    if (url.empty()) return;
    bool cancelled = g_browser->object.navigateAndDownload(url.c_str());
    std::printf("%s %s\n", cancelled ? "cancelled" : "kept", plat::toUtf8(url).c_str());
    std::fflush(stdout);
}

LRESULT CALLBACK browserProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_OPEN_TAKEN:
        if (auto url = g_taken.next()) navigate(*url);
        return 0;
    case WM_COPYDATA: {
        // Taken at once and fired afterwards, so the sender is not held while a helper hands the download over.
        const auto* data = reinterpret_cast<const COPYDATASTRUCT*>(lParam);
        if (!data || !data->lpData || data->cbData < sizeof(WCHAR)) return FALSE;
        plat::wstring text(static_cast<const WCHAR*>(data->lpData), data->cbData / sizeof(WCHAR));
        if (const size_t end = text.find(u'\0'); end != plat::wstring::npos) text.resize(end);
        g_taken.add(hwnd, std::move(text));
        return TRUE;
    }
    case WM_INPUT_ENDED:
    case WM_DESTROY:
        PostQuitMessage(0);
        return 0;
    default:
        return DefWindowProc(hwnd, message, wParam, lParam);
    }
}

void takeLine(HWND window, std::string line) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    g_taken.add(window, plat::fromUtf8(line));
}

// Standard input, one address a line, until it ends or the browser does (a byte on stopFd; the start of a line
// read by then is named with the rest).
void readInput(HWND window, int stopFd) {
    std::string pending;
    pollfd watched[] = {{STDIN_FILENO, POLLIN, 0}, {stopFd, POLLIN, 0}};
    for (;;) {
        if (::poll(watched, 2, -1) < 0) {
            if (errno == EINTR) continue;
            break;
        }
        if (watched[1].revents) {
            takeLine(window, pending);
            return;
        }
        char chunk[4096];
        const ssize_t got = ::read(STDIN_FILENO, chunk, sizeof chunk);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) break;
        pending.append(chunk, size_t(got));
        for (size_t end; (end = pending.find('\n')) != std::string::npos; pending.erase(0, end + 1))
            takeLine(window, pending.substr(0, end));
    }
    takeLine(window, pending);
    PostMessage(window, WM_INPUT_ENDED, 0, 0);
}

void stopReading(int stopFd) {
    const char stop = 1;
    [[maybe_unused]] const ssize_t written = ::write(stopFd, &stop, 1);
}

int registerLibrary(const plat::wstring& path) {
    HMODULE library = LoadLibraryW(path.c_str());
    auto registerServer =
        library ? reinterpret_cast<HRESULT (*)()>(GetProcAddress(library, "DllRegisterServer")) : nullptr;
    HRESULT result = registerServer ? registerServer() : E_FAIL;
    if (FAILED(result)) std::fprintf(stderr, "browser: %s not registered\n", plat::toUtf8(path).c_str());
    return FAILED(result) ? 1 : 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 3 && !std::strcmp(argv[1], "--register")) return registerLibrary(plat::fromUtf8(argv[2]));
    plat::startDisplay();
    CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    WNDCLASS wc{};
    wc.lpfnWndProc = &browserProc;
    wc.lpszClassName = kBrowserClass;
    RegisterClass(&wc);
    // The end of the input is the reader thread's to tell, never another program's; so is each address taken.
    plat::declareOwnMessages({WM_INPUT_ENDED, WM_OPEN_TAKEN});
    HWND window = CreateWindowExW(0, kBrowserClass, u"Internet Explorer", WS_POPUP | WS_VISIBLE, 0, 0,
                                  GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN), nullptr, nullptr,
                                  nullptr, nullptr);
    int stopFds[2] = {-1, -1};
    const bool canStop = ::pipe2(stopFds, O_CLOEXEC) == 0;
    const DWORD loopThread = GetCurrentThreadId();
    // Made before anything is taken, so that no address is lost to a signal's default end.
    auto termination = std::make_unique<plat::TerminationSignal>([window, loopThread, stopFd = stopFds[1]] {
        g_taken.end();
        if (stopFd >= 0) stopReading(stopFd);
        if (!PostMessage(window, WM_INPUT_ENDED, 0, 0)) PostThreadMessage(loopThread, WM_QUIT, 0, 0);
    });
    auto browser = std::make_unique<Browser>();
    g_browser = browser.get();
    loadHelpers(*browser);
    for (int i = 1; i < argc; ++i) g_taken.add(window, plat::fromUtf8(argv[i]));
    // A terminal given addresses on the command line is not read from.
    std::thread reader;
    if (canStop && !(argc > 1 && isatty(STDIN_FILENO))) reader = std::thread(readInput, window, stopFds[0]);
    else PostMessage(window, WM_INPUT_ENDED, 0, 0);
    MSG msg;
    while (GetMessage(&msg, nullptr, 0, 0) > 0) {
        TranslateMessage(&msg);
        DispatchMessage(&msg);
    }
    g_taken.end();
    if (reader.joinable()) {
        stopReading(stopFds[1]);
        reader.join();
    }
    termination.reset();
    for (int fd : stopFds)
        if (fd >= 0) ::close(fd);
    unloadHelpers(*browser);
    DestroyWindow(window);
    CoUninitialize();
    return 0;
}
