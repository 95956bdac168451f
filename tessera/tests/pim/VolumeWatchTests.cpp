// The wait for a volume the item could not open: tried again when the volume's file changes, never because of what
// a failed open itself leaves in the folder, so a damaged store costs nothing while it stays as it is.
#include "tessera/VolumeWatch.h"

#include "plat/Sync.h"
#include "testsupport/TempDeviceRoot.h"
#include "testsupport/Wait.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <thread>

namespace {

bool waitFor(const std::atomic<int>& tries, int atLeast) {
    return testsupport::waitUntil([&] { return tries.load() >= atLeast; });
}

TEST(VolumeWatch, ADamagedVolumeIsTriedAgainOnlyWhenItsFileChanges) {
    testsupport::TempDeviceRoot root;
    const auto volume = root.device() / "pim.vol";
    std::ofstream(volume) << "not a database";
    HANDLE stop = CreateEvent(nullptr, TRUE, FALSE, nullptr);
    std::atomic<int> tries{0};
    tessera::CVolumeWatch watch;
    // Each failed open leaves a file beside the volume, as a database engine's journal does.
    watch.Start(stop, [&] {
        std::ofstream(root.device() / ("pim.vol-journal" + std::to_string(++tries))) << "x";
        return false;
    });
    ASSERT_TRUE(waitFor(tries, 1));
    // A spinning watch would have tried hundreds of times by now.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(tries.load(), 1) << "the watch tries again after its own failed open";

    std::ofstream(volume, std::ios::app) << " repaired";
    EXPECT_TRUE(waitFor(tries, 2)) << "a change of the volume's file is not tried";
    SetEvent(stop);
    watch.Stop();
    CloseHandle(stop);
}

}  // namespace
