// Helpers for the tests of the appointment and task volume: a fresh device root with its "\pim.vol", records
// written straight into the store, pimctl run as a process, and a window that collects change notifications.
#pragma once

#include "plat/DevicePath.h"
#include "plat/FileTimeMath.h"
#include "plat/Gui.h"
#include "plat/PimDatabase.h"
#include "plat/PimOutlook.h"
#include "plat/PimStore.h"
#include "plat/Time.h"
#include "testsupport/TempDeviceRoot.h"
#include "testsupport/Wait.h"

#include <gtest/gtest.h>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

// Sets up a device root with its volume, fills it, runs pimctl on it and collects change
// notifications. PimRoot opens the store and writes records with known properties, so a test can
// compare what other code makes of them. runPimctl hands this process's environment to the child,
// which is how pimctl finds the same device root. NotificationWindow receives messages only while
// the test pumps them on the thread that made the window.
extern char** environ;

namespace pimtest {

// These ids have the same values as the constants in pimctl, so a record written by one side can
// be checked by the other.
inline constexpr CEPROPID kApptStart = 0x10420040;
inline constexpr CEPROPID kApptDuration = 0x10400013;
inline constexpr CEPROPID kApptRecurring = 0x0022000B;
inline constexpr CEPROPID kApptAllDay = 0x0044000B;
inline constexpr CEPROPID kSubject = 0x0020001F;
inline constexpr CEPROPID kTaskStart = 0x00620040;
inline constexpr CEPROPID kTaskDue = 0x00630040;
inline constexpr CEPROPID kTaskCompleted = 0x00640040;

// The result is the wall-clock time packed as a FILETIME number, with no time zone applied. Task
// dates are stored in this form; appointment starts go through toUtc first.
inline uint64_t localTime(WORD year, WORD month, WORD day, WORD hour = 0, WORD minute = 0) {
    SYSTEMTIME st{};
    st.wYear = year;
    st.wMonth = month;
    st.wDay = day;
    st.wHour = hour;
    st.wMinute = minute;
    FILETIME ft{};
    EXPECT_TRUE(SystemTimeToFileTime(&st, &ft));
    return plat::toU64(ft);
}

inline uint64_t toUtc(uint64_t local) {
    FILETIME in = plat::toFileTime(local), out{};
    LocalFileTimeToFileTime(&in, &out);
    return plat::toU64(out);
}

// A device root of its own with an empty volume in it.
class PimRoot {
public:
    // The path is resolved against the device root, so m_root must already exist; it does, because
    // it is declared first. The true argument lets open make the volume.
    PimRoot() {
        DWORD error = ERROR_SUCCESS;
        EXPECT_EQ(plat::pim::volumeFile(u"\\pim.vol", m_file), static_cast<DWORD>(ERROR_SUCCESS));
        m_store = plat::pim::PimStore::open(m_file, true, error);
        EXPECT_TRUE(m_store) << error;
        m_store->findDatabase(plat::pim::kAppointmentsDatabase, m_appointments);
        m_store->findDatabase(plat::pim::kTasksDatabase, m_tasks);
    }

    plat::pim::PimStore& store() { return *m_store; }
    const std::filesystem::path& file() const { return m_file; }
    const testsupport::TempDeviceRoot& root() const { return m_root; }

    CEOID addAppointment(const std::u16string& subject, uint64_t localStart, int64_t minutes,
                         plat::pim::PropSet more = {}, CEOID oid = 0) {
        // The subject, start and duration replace the same properties in the caller's set, while
        // the two flags below are filled in only when absent. A test can therefore pass
        // kApptRecurring as 1 together with a pattern.
        more[kSubject] = subject;
        more[kApptStart] = static_cast<int64_t>(toUtc(localStart));
        more[kApptDuration] = minutes;
        if (!more.count(kApptRecurring)) more[kApptRecurring] = int64_t(0);
        if (!more.count(kApptAllDay)) more[kApptAllDay] = int64_t(0);
        return add(m_appointments, more, oid);
    }

    CEOID addTask(const std::u16string& subject, uint64_t due, uint64_t completed = plat::pim::kNoDate,
                  uint64_t start = plat::pim::kNoDate, CEOID oid = 0) {
        // Integer properties are held as int64_t, so kNoDate is stored through a cast and must be
        // cast back to uint64_t before it is compared.
        plat::pim::PropSet props{{kSubject, subject},
                                 {kTaskDue, static_cast<int64_t>(due)},
                                 {kTaskCompleted, static_cast<int64_t>(completed)},
                                 {kTaskStart, static_cast<int64_t>(start)}};
        return add(m_tasks, props, oid);
    }

    // An oid of 0 lets the store choose the id; any other value asks for exactly that one.
    CEOID add(CEOID database, const plat::pim::PropSet& props, CEOID oid = 0) {
        CEOID made = 0;
        EXPECT_EQ(m_store->addRecord(database, props, made, oid), static_cast<DWORD>(ERROR_SUCCESS));
        return made;
    }

    CEOID appointments() const { return m_appointments; }
    CEOID tasks() const { return m_tasks; }

private:
    // Members are destroyed in reverse order, so the store closes its files before the device root
    // goes away.
    testsupport::TempDeviceRoot m_root;
    std::filesystem::path m_file;
    std::unique_ptr<plat::pim::PimStore> m_store;
    CEOID m_appointments = 0;
    CEOID m_tasks = 0;
};

struct RunResult {
    // Stays -1 when pimctl could not be started or did not exit by itself, so it never looks like
    // one of pimctl's own codes.
    int exitCode = -1;
    std::string out;
    std::string err;
};

// Runs pimctl (built beside the test binaries' tree) in the current device root and collects what it prints.
inline RunResult runPimctl(const std::vector<std::string>& args) {
    std::filesystem::path program = testsupport::testBinaryDir();
    // Climbs from the test binary's directory until a parent holds platform/pim/pimctl, so the
    // depth of the build tree does not matter. If none does, program remains a directory and
    // cannot be run.
    for (auto dir = program; !dir.empty() && dir != dir.root_path(); dir = dir.parent_path())
        if (std::filesystem::exists(dir / "platform/pim/pimctl")) {
            program = dir / "platform/pim/pimctl";
            break;
        }
    int outPipe[2], errPipe[2];
    RunResult result;
    if (::pipe(outPipe) != 0 || ::pipe(errPipe) != 0) return result;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The child's output and error streams become the write ends of the two pipes.
    posix_spawn_file_actions_adddup2(&actions, outPipe[1], 1);
    posix_spawn_file_actions_adddup2(&actions, errPipe[1], 2);
    posix_spawn_file_actions_addclose(&actions, outPipe[0]);
    posix_spawn_file_actions_addclose(&actions, errPipe[0]);
    std::vector<std::string> words{program.string()};
    words.insert(words.end(), args.begin(), args.end());
    std::vector<char*> argv;
    // The pointers lead into the strings of words, so words must not change or go away before the
    // spawn.
    for (auto& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);
    pid_t pid = -1;
    int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(outPipe[1]);
    ::close(errPipe[1]);
    // A read reports the end only when no write end is open any more. That is why the parent
    // closes its own copies first; otherwise this loop would wait forever.
    auto drain = [](int fd, std::string& into) {
        char buffer[4096];
        ssize_t n;
        while ((n = ::read(fd, buffer, sizeof buffer)) > 0) into.append(buffer, static_cast<size_t>(n));
        ::close(fd);
    };
    drain(outPipe[0], result.out);
    drain(errPipe[0], result.err);
    int status = 0;
    // Waits only for a child that was started. One ended by a signal leaves exitCode at -1.
    if (spawned == 0 && ::waitpid(pid, &status, 0) == pid && WIFEXITED(status)) result.exitCode = WEXITSTATUS(status);
    return result;
}

// A window on the test's thread that keeps every WM_DBNOTIFICATION it receives (and frees it).
class NotificationWindow {
public:
    NotificationWindow() {
        // A window class name can be registered once per process, so the static makes later
        // windows reuse the first registration.
        static const bool registered = [] {
            WNDCLASS wc{};
            wc.lpfnWndProc = proc;
            wc.lpszClassName = u"PimTestNotifications";
            return RegisterClass(&wc) != 0;
        }();
        (void)registered;
        m_hwnd = CreateWindowEx(0, u"PimTestNotifications", u"", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr,
                                nullptr);
        // Messages sent while the window is being created arrive before this pointer is set; proc
        // finds null then and leaves them to DefWindowProc.
        SetWindowLong(m_hwnd, GWL_USERDATA, reinterpret_cast<LONG_PTR>(this));
    }
    ~NotificationWindow() { DestroyWindow(m_hwnd); }

    HWND hwnd() const { return m_hwnd; }
    const std::vector<CENOTIFICATION>& received() const { return m_received; }

    // Pumps this thread's messages until the condition holds; false after the time limit.
    bool pumpUntil(const std::function<bool()>& done) {
        // The last argument is the step that runs while waiting. Without it no posted notification
        // would reach proc and the condition could not come true.
        return testsupport::waitUntil(done, testsupport::kPatience, [] {
            MSG msg;
            while (PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessage(&msg);
        });
    }

private:
    static LRESULT proc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
        auto self = reinterpret_cast<NotificationWindow*>(GetWindowLong(hwnd, GWL_USERDATA));
        if (message == WM_DBNOTIFICATION && self) {
            auto notification = reinterpret_cast<CENOTIFICATION*>(lParam);
            // The structure is copied first because the block behind lParam belongs to the
            // receiver and is freed on the next line.
            self->m_received.push_back(*notification);
            CeFreeNotification(nullptr, notification);
            return 0;
        }
        return DefWindowProc(hwnd, message, wParam, lParam);
    }

    HWND m_hwnd = nullptr;
    std::vector<CENOTIFICATION> m_received;
};

}  // namespace pimtest
