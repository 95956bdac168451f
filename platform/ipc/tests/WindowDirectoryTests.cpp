// The window directory: entries that any process of the device root may leave behind, taken only when they name a
// window as a process writes it.
#include "WindowDirectory.h"

#include "plat/DeviceRoot.h"
#include "testsupport/TempDeviceRoot.h"

#include <gtest/gtest.h>

#include <cstdint>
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

}  // namespace
