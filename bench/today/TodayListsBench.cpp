// bench_today: the Today item's appointment and task lists over a large store. Fills a fresh volume with 5,000
// appointments (one in twenty a daily series) and 5,000 tasks (unless told otherwise), all inside the lists'
// windows, then times what the item does with them: the first load of both lists with their preview lines (what
// the first draw waits for; the goal is under a second), the refresh of each clock minute, and closing. Each is
// run in several rounds, a fresh set of lists for each load; medians of wall time and of the process's CPU time
// are printed.
//
//   bench_today [appointments] [tasks] [rounds]
//   bench_today --seed DEVICE_ROOT [appointments] [tasks]
// --seed only fills the store of that device root and leaves it there (bench/idle_wakeups starts the Today host on
// it).
#include "tessera/PimLists.h"

#include "plat/DevicePath.h"
#include "plat/DeviceRoot.h"
#include "plat/FileTimeMath.h"
#include "plat/PimRecurrence.h"
#include "plat/PimStore.h"
#include "plat/Time.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <functional>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
namespace pim = plat::pim;

constexpr DWORD kShowDays = 21;

struct Cost {
    double wallMs = 0;
    double cpuMs = 0;
};

double cpuMsNow() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

Cost measure(const std::function<void()>& work) {
    const double cpu = cpuMsNow();
    const auto start = Clock::now();
    work();
    return {std::chrono::duration<double, std::milli>(Clock::now() - start).count(), cpuMsNow() - cpu};
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

uint64_t utcNow() {
    FILETIME now{};
    GetSystemTimeAsFileTime(&now);
    return plat::toU64(now);
}

// Appointments spread over the next days, one in twenty a daily series; tasks due over the next days.
bool fillStore(pim::PimStore& store, int appointments, int tasks) {
    CEOID appointmentDb = 0, taskDb = 0, made = 0;
    if (store.findDatabase(pim::kAppointmentsDatabase, appointmentDb) != ERROR_SUCCESS ||
        store.findDatabase(pim::kTasksDatabase, taskDb) != ERROR_SUCCESS)
        return false;
    const uint64_t now = utcNow(), span = (kShowDays - 1) * tessera::kDay;
    for (int i = 0; i < appointments; ++i) {
        const uint64_t start = now + span / appointments * i;
        pim::PropSet props{{tessera::kPropSubject, plat::wstring(u"Appointment ") + plat::fromUtf8(std::to_string(i))},
                           {tessera::kPropAppointmentStart, int64_t(start)},
                           {tessera::kPropAppointmentDuration, int64_t(30)},
                           {tessera::kPropAppointmentAllDay, int64_t(0)},
                           {tessera::kPropAppointmentRecurring, int64_t(i % 20 == 0)}};
        if (i % 20 == 0) {
            pim::RecurrencePattern daily;
            daily.seriesStart = start;
            props[tessera::kPropRecurrencePattern] = pim::writeRecurrencePattern(daily);
        }
        if (store.addRecord(appointmentDb, props, made) != ERROR_SUCCESS) return false;
    }
    for (int i = 0; i < tasks; ++i) {
        pim::PropSet props{{tessera::kPropSubject, plat::wstring(u"Task ") + plat::fromUtf8(std::to_string(i))},
                           {tessera::kPropTaskDueDate, int64_t(now + span / tasks * i)},
                           {tessera::kPropTaskStartDate, int64_t(tessera::kNoDate)},
                           {tessera::kPropTaskDateCompleted, int64_t(tessera::kNoDate)}};
        if (store.addRecord(taskDb, props, made) != ERROR_SUCCESS) return false;
    }
    return true;
}

uint64_t localNow() {
    SYSTEMTIME local{};
    GetLocalTime(&local);
    FILETIME time{};
    SystemTimeToFileTime(&local, &time);
    return plat::toU64(time);
}

}  // namespace

// Fills the store of an existing device root and leaves it.
int seed(const char* deviceRoot, int appointments, int tasks) {
    plat::setDeviceRoot(deviceRoot);
    std::filesystem::path volume;
    DWORD error = pim::volumeFile(u"\\pim.vol", volume);
    auto store = error == ERROR_SUCCESS ? pim::PimStore::open(volume, true, error) : nullptr;
    if (!store || error != ERROR_SUCCESS || !fillStore(*store, appointments, tasks)) {
        std::fprintf(stderr, "cannot fill the store in %s\n", deviceRoot);
        return 1;
    }
    return 0;
}

int main(int argc, char** argv) {
    if (argc >= 3 && !std::strcmp(argv[1], "--seed"))
        return seed(argv[2], argc > 3 ? std::atoi(argv[3]) : 5000, argc > 4 ? std::atoi(argv[4]) : 5000);
    const int appointments = argc > 1 ? std::atoi(argv[1]) : 5000;
    const int tasks = argc > 2 ? std::atoi(argv[2]) : 5000;
    const int rounds = argc > 3 ? std::atoi(argv[3]) : 5;
    if (appointments <= 0 || tasks <= 0 || rounds <= 0) {
        std::fprintf(stderr, "usage: %s [appointments] [tasks] [rounds]\n", argv[0]);
        return 2;
    }
    const auto root = std::filesystem::temp_directory_path() / ("bench-today-" + std::to_string(::getpid()));
    std::filesystem::create_directories(root);
    plat::setDeviceRoot(root);
    std::filesystem::path volume;
    DWORD error = pim::volumeFile(u"\\pim.vol", volume);
    auto store = error == ERROR_SUCCESS ? pim::PimStore::open(volume, true, error) : nullptr;
    const Cost fill = store ? measure([&] { error = fillStore(*store, appointments, tasks) ? 0 : 1; }) : Cost{};
    if (!store || error != ERROR_SUCCESS) {
        std::fprintf(stderr, "cannot make the store in %s\n", root.c_str());
        return 1;
    }
    store.reset();
    std::printf("%d appointments and %d tasks in the store (filled in %.0f ms); %d rounds\n", appointments, tasks,
                fill.wallMs, rounds);

    const tessera::PimSettings settings{kShowDays, kShowDays, 1, 1};
    std::vector<double> loadWall, loadCpu, minuteWall, minuteCpu, closeWall, closeCpu;
    size_t lines = 0;
    for (int round = 0; round < rounds; ++round) {
        tessera::CPimLists lists;
        const Cost load = measure([&] {
            lists.Open(nullptr);
            lists.RefreshAppointments(TRUE, settings, localNow());
            lists.RefreshTasks(TRUE, settings, utcNow(), localNow());
        });
        const Cost minute = measure([&] {
            lists.RefreshAppointments(FALSE, settings, localNow());
            lists.RefreshTasks(FALSE, settings, utcNow(), localNow());
        });
        {
            auto lock = lists.Lock();
            lines = lists.AppointmentLines().size() + lists.TaskLines().size();
        }
        const Cost close = measure([&] { lists.Close(); });
        loadWall.push_back(load.wallMs), loadCpu.push_back(load.cpuMs);
        minuteWall.push_back(minute.wallMs), minuteCpu.push_back(minute.cpuMs);
        closeWall.push_back(close.wallMs), closeCpu.push_back(close.cpuMs);
    }
    std::printf("  %-40s %10s %10s\n", "median of the rounds", "wall ms", "CPU ms");
    std::printf("  %-40s %10.1f %10.1f\n", "first load of both lists and their lines", median(loadWall), median(loadCpu));
    std::printf("  %-40s %10.2f %10.2f\n", "refresh of a clock minute", median(minuteWall), median(minuteCpu));
    std::printf("  %-40s %10.2f %10.2f\n", "close", median(closeWall), median(closeCpu));
    std::printf("preview lines shown: %zu; first load under a second: %s\n", lines,
                median(loadWall) < 1000 ? "yes" : "NO");
    std::filesystem::remove_all(root);
    return 0;
}
