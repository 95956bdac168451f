// FTP servers for tests, on 127.0.0.1 only:
//   FtpServer          a real server (pyftpdlib) serving a folder the test fills, with a user and anonymous access,
//                      passive and active data connections and restart offsets;
//   ScriptedFtpServer  a control connection that answers from a script, for replies no real server sends
//                      (foreign PASV addresses, huge or endless replies, silence).
#pragma once

#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <sys/types.h>
#include <thread>
#include <vector>

namespace testsupport {

class FtpServer {
public:
    static constexpr uint64_t kNoStall = UINT64_MAX;
    struct Options {
        std::string user = "vexo";
        std::string password = "open sesame";
        bool anonymous = true;
        // When set, PASV replies announce this address instead of the server's own.
        std::string masqueradeAddress;
        // False: ABOR is taken and never answered, and the transfer it was to end goes on, as with a server that
        // stopped serving the control connection.
        bool answersAbort = true;
        // A transfer that starts before this file offset sends the bytes up to it, then nothing, its data
        // connection left open; one that starts there or later is sent whole.
        uint64_t stallAt = kNoStall;
    };

    FtpServer();
    explicit FtpServer(Options options);
    ~FtpServer();
    FtpServer(const FtpServer&) = delete;
    FtpServer& operator=(const FtpServer&) = delete;

    // False when the server could not be started; error() says why (tests skip only when python3 or
    // pyftpdlib is missing).
    bool running() const { return m_port != 0; }
    const std::string& error() const { return m_error; }
    bool missingTools() const { return m_missingTools; }

    uint16_t port() const { return m_port; }
    const std::string& user() const { return m_options.user; }
    const std::string& password() const { return m_options.password; }
    // The folder the server serves; "/" of the FTP names.
    const std::filesystem::path& root() const { return m_root; }
    // Writes a file below root(), creating its folders.
    void writeFile(const std::string& relativePath, const std::string& content) const;
    // The server's log: every command received and every reply sent.
    std::string log() const;

private:
    void start();
    bool waitForPort(int readFd);
    bool answers() const;

    Options m_options;
    std::filesystem::path m_base;
    std::filesystem::path m_root;
    std::filesystem::path m_logFile;
    pid_t m_pid = -1;
    uint16_t m_port = 0;
    std::string m_error;
    bool m_missingTools = false;
};

class ScriptedFtpServer {
public:
    ScriptedFtpServer();
    ~ScriptedFtpServer();
    ScriptedFtpServer(const ScriptedFtpServer&) = delete;
    ScriptedFtpServer& operator=(const ScriptedFtpServer&) = delete;

    uint16_t port() const { return m_port; }

    // The text sent for a command verb (upper case: "PASV"); it is sent as given, so it carries its own CRLFs.
    // Defaults: greeting "220", USER "331", PASS "230", QUIT "221" (then the connection closes), others "500".
    void reply(const std::string& verb, std::string text);
    // Commands with this verb get no reply; the connection stays open until the client closes it.
    void stall(const std::string& verb);
    // Runs `wait` on the server's thread before each reply to this verb: a test's way to let something happen
    // elsewhere (on a data connection) before the client hears the reply.
    void beforeReply(const std::string& verb, std::function<void()> wait);
    // Command lines received so far, without their CRLF, in order.
    std::vector<std::string> commands() const;
    // Waits until a command with this verb has arrived.
    bool waitForCommand(const std::string& verb, int timeoutMs) const;

private:
    void serve();
    void serveConnection(int fd);
    std::string replyFor(const std::string& verb) const;

    int m_listenFd = -1;
    int m_wakeFd = -1;  // eventfd: readable once the server stops
    uint16_t m_port = 0;
    mutable std::mutex m_lock;
    mutable std::condition_variable m_commandArrived;  // with m_lock
    std::map<std::string, std::string> m_replies;     // under m_lock
    std::set<std::string> m_stalled;                  // under m_lock
    std::map<std::string, std::function<void()>> m_beforeReply;  // under m_lock
    std::vector<std::string> m_commands;              // under m_lock
    std::thread m_thread;
};

}  // namespace testsupport
