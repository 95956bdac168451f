// The clipboard reader against the device's clipboard, with another program (vexo_clipboard_peer) writing it or
// holding it open, as the browser add-on does.
#include "ClipboardText.h"

#include "plat/Clipboard.h"

#include "testsupport/TempDeviceRoot.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fcntl.h>
#include <future>
#include <signal.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <utility>
#include <vector>

extern char** environ;

namespace {

// vexo_clipboard_peer with a pipe to its input and one from its output.
class Peer {
public:
    explicit Peer(std::vector<std::string> args) {
        int in[2], out[2];
        if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0) {
            ADD_FAILURE() << "pipe failed";
            return;
        }
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, in[0], 0);
        posix_spawn_file_actions_adddup2(&actions, out[1], 1);
        std::string program = (testsupport::testBinaryDir() / "vexo_clipboard_peer").string();
        std::vector<char*> argv{program.data()};
        for (std::string& arg : args) argv.push_back(arg.data());
        argv.push_back(nullptr);
        const int spawned = ::posix_spawn(&m_pid, program.c_str(), &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        ::close(in[0]);
        ::close(out[1]);
        m_input = in[1];
        m_output = out[0];
        if (spawned != 0) {
            ADD_FAILURE() << "cannot start " << program;
            m_pid = -1;
        }
    }
    ~Peer() {
        closeInput();
        if (m_output >= 0) ::close(m_output);
        if (m_pid > 0) {
            ::kill(m_pid, SIGKILL);
            ::waitpid(m_pid, nullptr, 0);
        }
    }
    Peer(const Peer&) = delete;
    Peer& operator=(const Peer&) = delete;

    // The next line the peer prints; empty when it ended without one.
    std::string readLine() {
        std::string line;
        char c;
        while (::read(m_output, &c, 1) == 1 && c != '\n') line += c;
        return line;
    }
    void closeInput() {
        if (m_input >= 0) ::close(std::exchange(m_input, -1));
    }
    int exitCode() {
        int status = 0;
        if (m_pid <= 0 || ::waitpid(std::exchange(m_pid, -1), &status, 0) < 0 || !WIFEXITED(status)) return -1;
        return WEXITSTATUS(status);
    }

private:
    pid_t m_pid = -1;
    int m_input = -1;
    int m_output = -1;
};

void leaveOnClipboard(std::vector<std::string> args) {
    Peer writer(std::move(args));
    EXPECT_EQ(writer.readLine(), "done");
    EXPECT_EQ(writer.exitCode(), 0);
}

// Whether another thread can open the clipboard, that is whether the reader closed it again.
bool clipboardIsFree() {
    return std::async(std::launch::async, [] {
               const BOOL opened = OpenClipboard(nullptr);
               if (opened) CloseClipboard();
               return opened != FALSE;
           }).get();
}

std::string utf8(LPCTSTR text) { return text ? plat::toUtf8(plat::view(text)) : std::string("(null)"); }

class ClipboardText : public ::testing::Test {
protected:
    testsupport::TempDeviceRoot m_root;
};

TEST_F(ClipboardText, GivesTheTextAnotherProgramLeftAndClosesTheClipboard) {
    struct Case {
        const char* name;
        std::vector<std::string> peer;  // empty: nothing was ever put on the clipboard
        const char* result;
    } cases[] = {
        {"an address", {"text", "http://example.com/files/big file.zip"}, "http://example.com/files/big file.zip"},
        {"text beyond Latin-1", {"text", "ftp://host/\xc3\xa4\xe2\x82\xac.txt"}, "ftp://host/\xc3\xa4\xe2\x82\xac.txt"},
        {"only a picture", {"image"}, "(null)"},
        {"an empty clipboard", {}, "(null)"},
    };
    for (const Case& c : cases) {
        testsupport::TempDeviceRoot root;
        if (!c.peer.empty()) leaveOnClipboard(c.peer);
        CClipboardText reader;
        EXPECT_EQ(utf8(reader.GetText()), c.result) << c.name;
        EXPECT_TRUE(clipboardIsFree()) << c.name;
    }
}

TEST_F(ClipboardText, ClipboardHeldByAnotherProgramGivesNullWithoutWaiting) {
    leaveOnClipboard({"text", "http://example.com/a.zip"});
    Peer holder({"hold"});
    ASSERT_EQ(holder.readLine(), "held");
    CClipboardText reader;
    const auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(reader.GetText(), nullptr);
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5));
    holder.closeInput();
    EXPECT_EQ(holder.exitCode(), 0);
    EXPECT_EQ(utf8(reader.GetText()), "http://example.com/a.zip");
}

TEST_F(ClipboardText, EachCallReplacesTheLastCopy) {
    CClipboardText reader;
    leaveOnClipboard({"text", "http://first.example/"});
    EXPECT_EQ(utf8(reader.GetText()), "http://first.example/");
    EXPECT_EQ(utf8(reader.GetText()), "http://first.example/");
    leaveOnClipboard({"text", "http://second.example/a/longer/address.zip"});
    const LPCTSTR second = reader.GetText();
    // The copy is the reader's own: it stays when the clipboard changes again.
    leaveOnClipboard({"image"});
    EXPECT_EQ(utf8(second), "http://second.example/a/longer/address.zip");
}

}  // namespace
