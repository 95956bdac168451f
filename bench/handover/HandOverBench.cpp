// bench_handover: hands every address of a list to the running Vexo of $DEVICE_ROOT one after another, as the
// browser add-on does (the address on the clipboard, WM_COPYDATA to Vexo's main window, which returns once its Add
// Download dialog is closed), all from this one process; a second thread is the user who presses Return in each
// dialog. The user looks for the dialog when an entry appears in the window directory, not on a clock, so that
// looking does not take the processor from Vexo. Prints the hand-overs made, the wall time they took and this
// process's CPU time.
//
//   bench_handover LIST
#include "HandOver.h"

#include "plat/DeviceRoot.h"
#include "plat/Input.h"
#include "plat/Ipc.h"
#include "plat/Text.h"
#include "plat/WindowControl.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <fstream>
#include <filesystem>
#include <mutex>
#include <poll.h>
#include <string>
#include <sys/inotify.h>
#include <sys/resource.h>
#include <unistd.h>
#include <thread>
#include <vector>

namespace {

constexpr LPCWSTR kAddDownloadCaption = u"Add Download";
// The user looks again at least this often, should the directory's news not come (or not be watchable).
constexpr int kLookAtLeastEveryMs = 50;
constexpr auto kDialogPatience = std::chrono::seconds(60);

double cpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// The user answers one dialog per hand-over: the main thread names the hand-over it is in, the user answers it
// once and waits for the next.
class User {
public:
    User() {
        // Entries are renamed into place once written whole.
        const std::filesystem::path windows = plat::runtimeFolder() / "windows";
        std::error_code ec;
        std::filesystem::create_directories(windows, ec);
        m_watch = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        if (m_watch >= 0 && inotify_add_watch(m_watch, windows.c_str(), IN_MOVED_TO) < 0) {
            ::close(m_watch);
            m_watch = -1;
        }
    }
    ~User() {
        if (m_watch >= 0) ::close(m_watch);
    }

    void expect(size_t handOver) {
        std::lock_guard<std::mutex> g(m_lock);
        m_current = handOver;
        m_changed.notify_all();
    }
    void stop() {
        std::lock_guard<std::mutex> g(m_lock);
        m_stopped = true;
        m_changed.notify_all();
    }
    bool failed() const { return m_failed.load(); }

    void run() {
        size_t answered = 0;
        for (;;) {
            {
                std::unique_lock<std::mutex> g(m_lock);
                m_changed.wait(g, [&] { return m_stopped || m_current > answered; });
                if (m_stopped) return;
                answered = m_current;
            }
            const auto deadline = std::chrono::steady_clock::now() + kDialogPatience;
            HWND dialog = nullptr;
            // The dialog comes only after the hand-over began, so the user looks once something appeared (news
            // kept since the last dialog's Return, or new), and again at each news until the dialog is there.
            do {
                if (std::chrono::steady_clock::now() >= deadline) {
                    std::fprintf(stderr, "bench_handover: no Add Download dialog for hand-over %zu\n", answered);
                    m_failed = true;
                    return;
                }
                waitForNews();
            } while (!(dialog = FindWindow(nullptr, kAddDownloadCaption)));
            // What appeared with this dialog is no news of the next one, which cannot come before the Return: so
            // this takes in no news of it.
            drainNews();
            if (!plat::control::key(dialog, VK_RETURN)) {
                std::fprintf(stderr, "bench_handover: Return did not reach the dialog of hand-over %zu\n", answered);
                m_failed = true;
                return;
            }
        }
    }

private:
    void drainNews() {
        alignas(inotify_event) char buffer[4096];
        if (m_watch >= 0)
            while (::read(m_watch, buffer, sizeof buffer) > 0) {
            }
    }
    // Waits for news at most the look's interval and takes it in, so that news that comes after it wakes the next.
    void waitForNews() {
        if (m_watch < 0) {
            std::this_thread::sleep_for(std::chrono::milliseconds(kLookAtLeastEveryMs));
            return;
        }
        pollfd news{m_watch, POLLIN, 0};
        ::poll(&news, 1, kLookAtLeastEveryMs);
        drainNews();
    }

    int m_watch = -1;  // inotify on the window directory; -1 when it cannot be watched
    std::mutex m_lock;  // guards m_current and m_stopped
    std::condition_variable m_changed;
    size_t m_current = 0;  // hand-overs begun, counted from 1
    bool m_stopped = false;
    std::atomic<bool> m_failed{false};
};

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: bench_handover LIST\n");
        return 2;
    }
    std::vector<plat::wstring> addresses;
    std::ifstream list(argv[1]);
    for (std::string line; std::getline(list, line);)
        if (!line.empty()) addresses.push_back(plat::fromUtf8(line));
    if (addresses.empty()) {
        std::fprintf(stderr, "bench_handover: no addresses in %s\n", argv[1]);
        return 2;
    }
    User user;
    std::thread userThread(&User::run, &user);
    const auto start = std::chrono::steady_clock::now();
    size_t handed = 0;
    for (const plat::wstring& address : addresses) {
        user.expect(handed + 1);
        if (!HandOverToMainProgram(address.c_str()) || user.failed()) {
            std::fprintf(stderr, "bench_handover: hand-over %zu (%s) failed\n", handed + 1,
                         plat::toUtf8(address).c_str());
            break;
        }
        ++handed;
    }
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    user.stop();
    userThread.join();
    std::printf("handed %zu wall %.3f cpu %.3f\n", handed, wall, cpuSeconds());
    return handed == addresses.size() ? 0 : 1;
}
