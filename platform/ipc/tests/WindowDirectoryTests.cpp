// The window directory: entries that any process of the device root may leave behind, taken only when they name a
// window as a process writes it.
#include "WindowDirectory.h"

#include "plat/DeviceRoot.h"
#include "testsupport/TempDeviceRoot.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <vector>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

namespace fs = std::filesystem;

HWND handleOf(uint64_t pid, uint64_t serial) { return reinterpret_cast<HWND>((pid << 32) | serial); }

// Vexo's window (handle 0x2a of process 4242) as its process writes it; the entry's file.
fs::path writeVexoEntry(const plat::ipc::WindowDirectory& directory, HWND window) {
    plat::WindowSummary written;
    written.hwnd = window;
    written.processId = 4242;
    written.threadId = 7;
    written.className = u"WCE_VEXO2_CLASS";
    written.title = u"Vexo";
    directory.write(written);
    return plat::runtimeFolder() / "windows" / "4242-10920000002a";
}

TEST(WindowDirectory, AnEntryIsTakenOnlyWithAHandleOfTheProcessItNames) {
    testsupport::TempDeviceRoot root;
    const plat::ipc::WindowDirectory directory(plat::runtimeFolder());
    const HWND window = handleOf(4242, 0x2a);
    const fs::path entry = writeVexoEntry(directory, window);
    ASSERT_TRUE(fs::exists(entry));

    struct Case {
        const char* name;
        std::string handleLine;
        bool taken;
    };
    const Case cases[] = {
        {"as a process writes it", "hwnd=10920000002a", true},
        {"a null handle", "hwnd=0", false},
        {"no number", "hwnd=\xF0\x9F\x98\x80", false},
        {"a number with more after it", "hwnd=10920000002a;x", false},
        {"a handle of another process", "hwnd=10930000002a", false},
    };
    for (const Case& c : cases) {
        std::ofstream(entry, std::ios::trunc) << c.handleLine << "\npid=4242\ntid=7\nvisible=1\nclass=WCE_VEXO2_CLASS\n"
                                                                 "title=Vexo\n";
        EXPECT_EQ(directory.list().size(), c.taken ? 1u : 0u) << c.name;
        EXPECT_EQ(directory.read(window).has_value(), c.taken) << c.name;
    }
}

// Any process may leave a file there: one past the bound is not read, whatever it begins with.
TEST(WindowDirectory, AnEntryPastTheBoundIsNotRead) {
    testsupport::TempDeviceRoot root;
    const plat::ipc::WindowDirectory directory(plat::runtimeFolder());
    const HWND window = handleOf(4242, 0x2a);
    const fs::path entry = writeVexoEntry(directory, window);
    const std::string lines = "hwnd=10920000002a\npid=4242\ntid=7\nvisible=1\nclass=C\ntitle=Vexo\n";
    for (const size_t bytes : {plat::ipc::kMaxEntryBytes, plat::ipc::kMaxEntryBytes + 1}) {
        // The entry's lines, then a line of no value that fills the file up to its size.
        std::ofstream(entry, std::ios::binary | std::ios::trunc)
            << lines << std::string(bytes - lines.size() - 1, 'x') << '\n';
        ASSERT_EQ(fs::file_size(entry), bytes);
        const bool taken = bytes <= plat::ipc::kMaxEntryBytes;
        EXPECT_EQ(directory.list().size(), taken ? 1u : 0u) << bytes;
        EXPECT_EQ(directory.read(window).has_value(), taken) << bytes;
    }
}

// A look-up takes the newest of the windows that match: entries come newest first by their files' last write,
// to the nanosecond, whatever their names' order or their other times.
TEST(WindowDirectory, EntriesComeNewestFirstByTheirFilesLastWrite) {
    testsupport::TempDeviceRoot root;
    const plat::ipc::WindowDirectory directory(plat::runtimeFolder());
    const struct {
        uint64_t serial;
        long secondsLater;
        long nanosecondsLater;
        long accessedSecondsLater;  // the other way round, so that no other time orders them alike
    } entries[] = {{0x2a, 0, 1, 3}, {0x2b, 2, 0, 1}, {0x2c, 0, 0, 5}, {0x29, 2, 1, 0}};
    const time_t base = 1700000000;
    for (const auto& e : entries) {
        plat::WindowSummary window;
        window.hwnd = handleOf(4242, e.serial);
        window.processId = 4242;
        window.className = u"C";
        window.title = u"T";
        directory.write(window);
        char name[64];
        std::snprintf(name, sizeof name, "4242-%llx",
                      static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(window.hwnd)));
        const timespec times[2] = {{base + e.accessedSecondsLater, 0}, {base + e.secondsLater, e.nanosecondsLater}};
        ASSERT_EQ(::utimensat(AT_FDCWD, (plat::runtimeFolder() / "windows" / name).c_str(), times, 0), 0);
    }
    const std::vector<plat::ipc::DirectoryEntry> listed = directory.list();
    std::vector<uint64_t> order;
    for (const auto& entry : listed) order.push_back(reinterpret_cast<uintptr_t>(entry.window.hwnd) & 0xFFFFFFFFu);
    EXPECT_EQ(order, (std::vector<uint64_t>{0x29, 0x2b, 0x2a, 0x2c}));
    for (const auto& e : entries) {
        const auto entry = directory.read(handleOf(4242, e.serial));
        ASSERT_TRUE(entry.has_value());
        EXPECT_EQ(entry->written, std::chrono::seconds(base + e.secondsLater) + std::chrono::nanoseconds(e.nanosecondsLater));
    }
}

}  // namespace
