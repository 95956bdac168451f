// The wait for a volume the item could not open: tried again when the volume's file changes, never because of what
// a failed open itself leaves in the folder, so a damaged store costs nothing while it stays as it is.
#include "tessera/VolumeWatch.h"

#include "plat/Sync.h"
#include "testsupport/TempDeviceRoot.h"
#include "testsupport/Wait.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>

namespace {

bool waitFor(const std::atomic<int>& tries, int atLeast) {
    return testsupport::waitUntil([&] { return tries.load() >= atLeast; });
}

// A watch on a device root of its own, stopped before the test's state goes.
struct Watching {
    testsupport::TempDeviceRoot root;
    const std::filesystem::path volume = root.device() / "pim.vol";
    HANDLE stop = CreateEvent(nullptr, TRUE, FALSE, nullptr);
    tessera::CVolumeWatch watch;
    std::atomic<int> tries{0};
    ~Watching() { Stop(); }
    void Stop() {
        if (!stop) return;
        SetEvent(stop);
        watch.Stop();
        CloseHandle(stop);
        stop = nullptr;
    }
};

TEST(VolumeWatch, ADamagedVolumeIsTriedAgainOnlyWhenItsFileChanges) {
    Watching w;
    const auto& volume = w.volume;
    std::ofstream(volume) << "not a database";
    std::atomic<int>& tries = w.tries;
    // Each failed open leaves a file beside the volume, as a database engine's journal does.
    w.watch.Start(w.stop, [&] {
        std::ofstream(w.root.device() / ("pim.vol-journal" + std::to_string(++tries))) << "x";
        return false;
    });
    ASSERT_TRUE(waitFor(tries, 1));
    // The failed open's own file is a change of the folder: once the watch has looked at it, there was no second try.
    ASSERT_TRUE(testsupport::waitUntil([&] { return w.watch.GetLookCount() >= 2; }))
        << "the watch never looked at the folder's change";
    EXPECT_EQ(tries.load(), 1) << "the watch tries again after its own failed open";

    std::ofstream(volume, std::ios::app) << " repaired";
    EXPECT_TRUE(waitFor(tries, 2)) << "a change of the volume's file is not tried";
    w.Stop();
}

// A file's write time moves in clock ticks: a repair in the tick of the damage, to the same size, is still a change.
TEST(VolumeWatch, AVolumeRewrittenToTheSameSizeAndTimeIsTriedAgain) {
    Watching w;
    const auto& volume = w.volume;
    std::ofstream(volume) << "damaged: 0123456";
    const auto written = std::filesystem::last_write_time(volume);
    std::atomic<int>& tries = w.tries;
    w.watch.Start(w.stop, [&] {
        ++tries;
        return false;
    });
    ASSERT_TRUE(waitFor(tries, 1));

    std::ofstream(volume, std::ios::trunc) << "repaired: 012345";
    std::filesystem::last_write_time(volume, written);
    EXPECT_TRUE(waitFor(tries, 2)) << "a volume rewritten within one tick is not tried";
    w.Stop();
}

// A volume copied over the damaged one arrives in several writes; the watch opens what the copy ends with, not its
// first part, after which it would not look again.
TEST(VolumeWatch, AVolumeWrittenInPartsIsOpenedWhole) {
    Watching w;
    const auto& volume = w.volume;
    std::ofstream(volume) << "damaged";
    std::atomic<int>& tries = w.tries;
    std::string opened;
    w.watch.Start(w.stop, [&] {
        std::ifstream in(volume, std::ios::binary);
        const std::string seen((std::istreambuf_iterator<char>(in)), {});
        if (seen == "damaged" || seen.empty()) return ++tries, false;
        opened = seen;
        return ++tries, true;
    });
    ASSERT_TRUE(waitFor(tries, 1));

    {
        std::ofstream copy(volume, std::ios::binary | std::ios::trunc);
        copy << "first part " << std::flush;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        copy << "and the rest";
    }
    ASSERT_TRUE(waitFor(tries, 2));
    w.Stop();
    EXPECT_EQ(opened, "first part and the rest");
}

}  // namespace
