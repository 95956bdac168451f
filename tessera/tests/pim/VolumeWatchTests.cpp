// The wait for a volume the item could not open: tried again when the volume's file changes, never because of what
// a failed open itself leaves in the folder, so a damaged store costs nothing while it stays as it is.
#include "tessera/VolumeWatch.h"

#include "plat/Sync.h"
#include "testsupport/TempDeviceRoot.h"
#include "testsupport/Wait.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>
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

// Whether another process finds the first byte of the file locked, as a database's connection locks it.
bool LockedForAnotherProcess(const std::filesystem::path& file) {
    const pid_t child = ::fork();
    if (child == 0) {
        const int fd = ::open(file.c_str(), O_RDWR);
        struct flock probe {};
        probe.l_type = F_WRLCK;
        probe.l_whence = SEEK_SET;
        probe.l_len = 1;
        ::_exit(fd >= 0 && ::fcntl(fd, F_GETLK, &probe) == 0 && probe.l_type != F_UNLCK ? 0 : 1);
    }
    int status = 0;
    return child > 0 && ::waitpid(child, &status, 0) == child && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// The locks of a file belong to the process: closing any descriptor of it lets go of all of them, those of a
// database open in this process among them, which another process may then take its journal away from. The watch
// looks at the volume without opening it.
TEST(VolumeWatch, ALockHeldOnTheVolumeInThisProcessStaysWhileTheWatchLooks) {
    Watching w;
    std::ofstream(w.volume) << "not a database";
    const int held = ::open(w.volume.c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(held, 0);
    struct flock lock {};
    lock.l_type = F_RDLCK;
    lock.l_whence = SEEK_SET;
    lock.l_len = 1;
    ASSERT_EQ(::fcntl(held, F_SETLK, &lock), 0);
    ASSERT_TRUE(LockedForAnotherProcess(w.volume));
    std::atomic<int>& tries = w.tries;
    w.watch.Start(w.stop, [&] { return ++tries, false; });
    ASSERT_TRUE(waitFor(tries, 1));
    // Written through the descriptor that holds the lock: a file of its own opened and closed would let go of it.
    ASSERT_EQ(::pwrite(held, " changed", 8, 14), 8);
    ASSERT_TRUE(waitFor(tries, 2));
    EXPECT_TRUE(LockedForAnotherProcess(w.volume)) << "the watch let go of this process's lock on the volume";
    w.Stop();
    ::close(held);
}

}  // namespace
