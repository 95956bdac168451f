// Several processes on one store: concurrent writers, a writer killed mid-run, and notifications of changes
// made by another process. The other process is plat_registry_helper, built beside this test.
#include "RegistryTestSupport.h"

#include "plat/DeviceRoot.h"
#include "plat/Errors.h"
#include "plat/RegistryState.h"
#include "plat/Sync.h"

#include "testsupport/ChildProcess.h"
#include "testsupport/SmallDisk.h"
#include "testsupport/TempDeviceRoot.h"

#include <gtest/gtest.h>

#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <mutex>
#include <string>

using namespace regtest;
using testsupport::ChildProcess;

namespace {

constexpr DWORD kPatienceMs = 10000;

// A run of plat_registry_helper may take a while under the sanitizers; it must not hang.
constexpr int kHelperLimitMs = 60000;

ChildProcess registryHelper(const std::vector<std::string>& args) {
    return ChildProcess(testsupport::testBinaryDir() / "plat_registry_helper", args);
}

class RegistryProcesses : public ::testing::Test {
protected:
    testsupport::TempDeviceRoot m_root;
};

TEST_F(RegistryProcesses, TwoWritersAtOnceLoseNoValue) {
    constexpr int kEach = 1000;
    // Both wait for their stdin to close, so they write at the same time.
    ChildProcess first = registryHelper({"write", "Software\\Race", "a", std::to_string(kEach)});
    ChildProcess second = registryHelper({"write", "Software\\Race", "b", std::to_string(kEach)});
    first.closeInput();
    second.closeInput();
    ASSERT_EQ(first.wait(kHelperLimitMs), 0);
    ASSERT_EQ(second.wait(kHelperLimitMs), 0);

    auto key = openKey(HKEY_CURRENT_USER, u"Software\\Race", KEY_READ);
    DWORD values = 0;
    ASSERT_EQ(RegQueryInfoKeyW(key.get(), nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &values, nullptr,
                               nullptr, nullptr, nullptr),
              ERROR_SUCCESS);
    EXPECT_EQ(values, 2u * kEach);
    for (const char* prefix : {"a", "b"}) {
        for (int i = 0; i < kEach; ++i) {
            auto name = plat::fromUtf8(prefix + std::to_string(i));
            Stored stored = readValue(key.get(), name.c_str());
            ASSERT_EQ(stored.result, ERROR_SUCCESS) << prefix << i;
            ASSERT_EQ(stored.data, std::vector<BYTE>({BYTE(i & 0xFF), BYTE(i >> 8), 0, 0})) << prefix << i;
        }
    }
}

TEST_F(RegistryProcesses, AWriterKilledMidRunLeavesAReadableStore) {
    {
        ChildProcess churn = registryHelper({"churn", "Software\\Churn"});
        ASSERT_EQ(churn.readLine(), "ready");
        churn.kill(SIGKILL);
        EXPECT_EQ(churn.wait(), -SIGKILL);
    }
    auto file = plat::runtimeFolder() / "registry.db";
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr), SQLITE_OK);
    sqlite3_stmt* check = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(db, "PRAGMA integrity_check", -1, &check, nullptr), SQLITE_OK);
    ASSERT_EQ(sqlite3_step(check), SQLITE_ROW);
    EXPECT_STREQ(reinterpret_cast<const char*>(sqlite3_column_text(check, 0)), "ok");
    sqlite3_finalize(check);
    sqlite3_close(db);

    // Every value is whole: one byte repeated, of one of the lengths the writer uses.
    auto key = openKey(HKEY_CURRENT_USER, u"Software\\Churn");
    for (int i = 0; i < 64; ++i) {
        auto name = plat::fromUtf8("v" + std::to_string(i));
        Stored stored = readValue(key.get(), name.c_str());
        ASSERT_EQ(stored.result, ERROR_SUCCESS) << i;
        ASSERT_EQ((stored.data.size() - 256) % 512, 0u) << i;
        EXPECT_EQ(std::count(stored.data.begin(), stored.data.end(), stored.data[0]),
                  static_cast<std::ptrdiff_t>(stored.data.size()))
            << i;
    }
    // And the store takes writes again: the dead writer holds no lock.
    EXPECT_EQ(setDword(key.get(), u"after", 1), ERROR_SUCCESS);
}

// The store's folder on a disk of 256 KiB: writes fill it until one fails, and that one says why.
TEST_F(RegistryProcesses, AWriteToAFullDiskSaysTheDiskIsFull) {
    if (!testsupport::smallDisksWork()) GTEST_SKIP() << "no unshare --user --mount here";
    const std::filesystem::path folder = m_root.device() / ".plat";
    std::filesystem::create_directories(folder);
    std::vector<std::string> args = testsupport::smallDiskLauncher(folder, 256 * 1024);
    const std::string launcher = args.front();
    args.erase(args.begin());
    args.push_back((testsupport::testBinaryDir() / "plat_registry_helper").string());
    args.insert(args.end(), {"fill", "Software\\Full"});
    const testsupport::ProgramRun run = testsupport::runToEnd(launcher, args, kHelperLimitMs);
    ASSERT_EQ(run.exitCode, 0);
    ASSERT_EQ(run.lines.size(), 1u);
    EXPECT_EQ(run.lines[0], "failed " + std::to_string(ERROR_DISK_FULL));
}

// A batch's changes come together: nothing of them shows before its commit, a writer killed before it leaves
// none of them, and the commit brings them all at once.
TEST_F(RegistryProcesses, ABatchShowsAllItsChangesAtItsCommitAndNoneWhenItsWriterDies) {
    constexpr int kCount = 500;
    const auto valueCount = [] {
        HKEY key = nullptr;
        DWORD values = 0;
        if (RegOpenKeyExW(HKEY_CURRENT_USER, u"Software\\Batch", 0, KEY_READ, &key) != ERROR_SUCCESS) return values;
        RegQueryInfoKeyW(key, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &values, nullptr, nullptr,
                         nullptr, nullptr);
        RegCloseKey(key);
        return values;
    };
    {
        ChildProcess killed = registryHelper({"batch", "Software\\Batch", "k", std::to_string(kCount)});
        ASSERT_EQ(killed.readLine(), "written");
        EXPECT_EQ(valueCount(), 0u) << "uncommitted changes are the writer's own";
        killed.kill(SIGKILL);
        EXPECT_EQ(killed.wait(kHelperLimitMs), -SIGKILL);
    }
    EXPECT_EQ(valueCount(), 0u);

    ChildProcess committed = registryHelper({"batch", "Software\\Batch", "c", std::to_string(kCount)});
    ASSERT_EQ(committed.readLine(), "written");
    EXPECT_EQ(valueCount(), 0u);
    committed.writeLine("go");
    ASSERT_EQ(committed.wait(kHelperLimitMs), 0);
    EXPECT_EQ(valueCount(), DWORD(kCount));
}

TEST_F(RegistryProcesses, ChangesByAnotherProcessReachWatchers) {
    auto key = createKey(HKEY_CURRENT_USER, u"System\\State\\Messages\\SMS\\Unread");
    HANDLE event = CreateEvent(nullptr, TRUE, FALSE, nullptr);
    ASSERT_EQ(RegNotifyChangeKeyValue(key.get(), FALSE, REG_NOTIFY_CHANGE_LAST_SET, event, TRUE), ERROR_SUCCESS);

    std::mutex lock;
    std::condition_variable arrived;
    std::vector<BYTE> seen;  // under lock
    plat::RegistryWatch watch;
    ASSERT_EQ(watch.start(HKEY_CURRENT_USER, u"System\\State\\Messages\\SMS\\Unread", u"Count", nullptr, 2,
                          [&](const plat::RegistryNotice& notice) {
                              std::lock_guard<std::mutex> g(lock);
                              seen.assign(notice.data, notice.data + notice.size);
                              arrived.notify_all();
                          }),
              S_OK);

    ChildProcess writer = registryHelper({"set-dword", "System\\State\\Messages\\SMS\\Unread", "Count", "7"});
    ASSERT_EQ(writer.wait(kHelperLimitMs), 0);
    EXPECT_EQ(WaitForSingleObject(event, kPatienceMs), WAIT_OBJECT_0);
    std::unique_lock<std::mutex> g(lock);
    EXPECT_TRUE(arrived.wait_for(g, std::chrono::milliseconds(kPatienceMs), [&] { return !seen.empty(); }));
    EXPECT_EQ(seen, std::vector<BYTE>({7, 0, 0, 0}));
    g.unlock();
    CloseHandle(event);
}

}  // namespace
