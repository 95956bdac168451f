// "vxScheduler.dat": any bytes through the task and schedule-log readers; what was loaded must save and load
// back with the same tasks and lines.
#include "EventList.h"
#include "Scheduler.h"

#include "plat/DevicePath.h"

#include "FuzzDeviceRoot.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>
#include <tuple>
#include <vector>

namespace {

using TaskRow = std::tuple<DWORD, DWORD, DWORD, int, bool, bool>;

std::vector<TaskRow> rowsOf(CScheduler& scheduler) {
    std::vector<TaskRow> rows;
    for (int i = 0; i < scheduler.GetTaskCount(); ++i) {
        const auto task = scheduler.GetTask(i);
        rows.emplace_back(task->dwAction, task->dwOccurrence, task->dwFlags, task->ids ? task->ids->GetCount() : -1,
                          task->program.has_value(), task->arguments.has_value());
    }
    return rows;
}

std::vector<std::u16string> linesOf(CEventList& log) {
    std::vector<std::u16string> lines;
    for (int i = 0; i < log.GetCount(); ++i) {
        EventEntry entry;
        log.CopyAt(i, entry);
        lines.push_back(entry.GetText() ? std::u16string(entry.GetText()) : u"(null)");
    }
    return lines;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool ready = fuzz::makeDeviceRoot("scheduler");
    (void)ready;
    std::filesystem::path host;
    if (plat::mapPath(u"\\vxScheduler.dat", host) != 0) std::abort();
    {
        std::ofstream out(host, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }
    CScheduler scheduler;
    CEventList log;
    LoadSchedulerFile(scheduler, log, u"\\vxScheduler.dat");
    SYSTEMTIME wake;
    scheduler.GetNextWakeTime(wake);
    for (int i = 0; i < scheduler.GetTaskCount(); ++i) {
        FormatTaskOccurrence(*scheduler.GetTask(i));
        FormatTaskNextRun(*scheduler.GetTask(i));
    }
    if (!SaveSchedulerFile(scheduler, log, u"\\saved.dat")) __builtin_trap();
    CScheduler back;
    CEventList backLog;
    if (LoadSchedulerFile(back, backLog, u"\\saved.dat") != SCHEDULER_FILE_LOADED) __builtin_trap();
    if (rowsOf(scheduler) != rowsOf(back) || linesOf(log) != linesOf(backLog)) __builtin_trap();
    return 0;
}
