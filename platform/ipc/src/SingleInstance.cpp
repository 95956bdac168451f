// One instance per device: the lock decides between starts, the running window's answer between a program that
// stays and one that is ending.
#include "plat/SingleInstance.h"

#include "plat/DeviceRoot.h"
#include "plat/Gui.h"
#include "plat/Ipc.h"
#include "plat/Messages.h"

#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <sys/file.h>
#include <thread>
#include <unistd.h>

namespace plat {
namespace {

// Between looks at the lock while the running one ends.
constexpr auto kLookAgain = std::chrono::milliseconds(20);
// A running instance's window answers within this, unless its thread is hung.
constexpr UINT kAnswerMs = 3000;

}  // namespace

UINT instanceQuestion() {
    static const UINT message = RegisterWindowMessage(u"plat.InstanceQuestion");
    return message;
}

LRESULT answerInstanceQuestion(HWND window, bool ending) {
    if (ending) return 0;
    SetForegroundWindow(window);
    return kInstanceStays;
}

SingleInstance::~SingleInstance() {
    if (m_fd >= 0) ::close(m_fd);  // the lock goes with its descriptor
}

bool SingleInstance::tryLock() {
    if (m_fd >= 0) return true;
    const std::filesystem::path folder = runtimeFolder();
    if (folder.empty()) return false;
    const int fd = ::open((folder / (m_name + ".instance.lock")).c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    int r;
    while ((r = ::flock(fd, LOCK_EX | LOCK_NB)) != 0 && errno == EINTR) {
    }
    if (r != 0) {
        ::close(fd);
        return false;
    }
    m_fd = fd;
    return true;
}

InstanceClaim SingleInstance::claim(const std::function<HWND()>& findRunning, DWORD waitMs) {
    // The real clock: a test clock that stands still must not hold a start for good.
    using Clock = std::chrono::steady_clock;
    auto end = Clock::now() + std::chrono::milliseconds(waitMs);
    for (;;) {
        if (tryLock()) return InstanceClaim::Ours;
        // Only an answer from the running window's own procedure counts: a window that exists while its program
        // ends would leave no instance once it is gone.
        if (HWND running = findRunning()) {
            DWORD_PTR answer = 0;
            if (SendMessageTimeout(running, instanceQuestion(), 0, 0, SMTO_ABORTIFHUNG, kAnswerMs, &answer)) {
                if (answer == static_cast<DWORD_PTR>(kInstanceStays)) return InstanceClaim::ShownRunning;
                // Ending, and saying so: its end may ask the user first, however long that takes.
                end = Clock::now() + std::chrono::milliseconds(waitMs);
            }
        }
        if (Clock::now() >= end) return InstanceClaim::RunningUnreachable;
        std::this_thread::sleep_for(kLookAgain);
    }
}

}  // namespace plat
