// Several processes on one store: concurrent writers, a writer killed mid-run, and notifications of changes
// made by another process. The other process is plat_registry_helper, built beside this test.
#include "RegistryTestSupport.h"

#include "plat/DeviceRoot.h"
#include "plat/Errors.h"
#include "plat/RegistryState.h"
#include "plat/Sync.h"

#include "testsupport/TempDeviceRoot.h"

#include <gtest/gtest.h>

#include <sqlite3.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <fcntl.h>
#include <mutex>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <utility>

extern char** environ;

using namespace regtest;

namespace {

constexpr DWORD kPatienceMs = 10000;

// A helper process whose stdin and stdout are pipes to the test.
class Helper {
public:
    explicit Helper(std::vector<std::string> args) {
        int in[2], out[2];
        if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0) {
            ADD_FAILURE() << "pipe failed";
            return;
        }
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, in[0], 0);
        posix_spawn_file_actions_adddup2(&actions, out[1], 1);
        std::string program = (testsupport::testBinaryDir() / "plat_registry_helper").string();
        std::vector<char*> argv{program.data()};
        for (auto& arg : args) argv.push_back(arg.data());
        argv.push_back(nullptr);
        int rc = ::posix_spawn(&m_pid, program.c_str(), &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        ::close(in[0]);
        ::close(out[1]);
        m_stdin = in[1];
        m_stdout = out[0];
        if (rc != 0) {
            ADD_FAILURE() << "cannot start " << program << ": " << rc;
            m_pid = -1;
        }
    }
    ~Helper() {
        closeStdin();
        if (m_stdout >= 0) ::close(m_stdout);
        if (m_pid > 0) {
            ::kill(m_pid, SIGKILL);
            ::waitpid(m_pid, nullptr, 0);
        }
    }
    void closeStdin() {
        if (m_stdin >= 0) ::close(std::exchange(m_stdin, -1));
    }
    // Blocks until the helper prints a line.
    std::string readLine() {
        std::string line;
        char c;
        while (::read(m_stdout, &c, 1) == 1 && c != '\n') line += c;
        return line;
    }
    int wait() {
        int status = 0;
        ::waitpid(std::exchange(m_pid, -1), &status, 0);
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    void kill() {
        ::kill(m_pid, SIGKILL);
        int status = 0;
        ::waitpid(std::exchange(m_pid, -1), &status, 0);
        EXPECT_TRUE(WIFSIGNALED(status));
    }

private:
    pid_t m_pid = -1;
    int m_stdin = -1;
    int m_stdout = -1;
};

class RegistryProcesses : public ::testing::Test {
protected:
    testsupport::TempDeviceRoot m_root;
};

TEST_F(RegistryProcesses, TwoWritersAtOnceLoseNoValue) {
    constexpr int kEach = 1000;
    // Both wait for their stdin to close, so they write at the same time.
    Helper first({"write", "Software\\Race", "a", std::to_string(kEach)});
    Helper second({"write", "Software\\Race", "b", std::to_string(kEach)});
    first.closeStdin();
    second.closeStdin();
    ASSERT_EQ(first.wait(), 0);
    ASSERT_EQ(second.wait(), 0);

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
        Helper churn({"churn", "Software\\Churn"});
        ASSERT_EQ(churn.readLine(), "ready");
        churn.kill();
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

    Helper writer({"set-dword", "System\\State\\Messages\\SMS\\Unread", "Count", "7"});
    ASSERT_EQ(writer.wait(), 0);
    EXPECT_EQ(WaitForSingleObject(event, kPatienceMs), WAIT_OBJECT_0);
    std::unique_lock<std::mutex> g(lock);
    EXPECT_TRUE(arrived.wait_for(g, std::chrono::milliseconds(kPatienceMs), [&] { return !seen.empty(); }));
    EXPECT_EQ(seen, std::vector<BYTE>({7, 0, 0, 0}));
    g.unlock();
    CloseHandle(event);
}

}  // namespace
