// FTP servers for tests: pyftpdlib as a child process, and a scripted control connection of our own.
#include "testsupport/FtpServer.h"

#include "LoopbackListener.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <random>
#include <sstream>

namespace testsupport {
namespace {

// Runs pyftpdlib from a script written to a temporary folder, learns its port from a line on a
// pipe and accepts it once it greets; the destructor ends the child and then deletes the folder.
// The scripted server instead answers from a table of replies on its own thread, one connection at
// a time. m_lock guards the replies, stalls, hooks and recorded commands that the tests share with
// that thread, and an eventfd tells it to stop.
constexpr const char* kPython = "/usr/bin/python3";
// Allowed once for the PORT line and again for the greeting.
constexpr int kStartTimeoutMs = 20000;

// Run with: root user password anonymous(0/1) masquerade log-file first-passive-port last-passive-port
// answer-abort(0/1) stall-at (a file offset, -1 for none).
// Prints "PORT n" once it listens.
constexpr const char* kServerScript = R"PY(import logging, sys
try:
    from pyftpdlib.authorizers import DummyAuthorizer
    from pyftpdlib.handlers import FTPHandler
    from pyftpdlib.servers import FTPServer
except ImportError:
    sys.stdout.write("MISSING pyftpdlib\n")
    sys.stdout.flush()
    sys.exit(3)

# pyftpdlib keeps an active-mode connector after handing its socket to the transfer, and a later PORT, ABOR,
# QUIT or end of the session unregisters the connector's descriptor number, which by then may belong to another
# connection: that connection then goes unanswered. The connector is let go once its socket has been handed on.
from pyftpdlib.handlers import ActiveDTP
_hand_on = ActiveDTP.handle_connect
def handle_connect(self):
    _hand_on(self)
    if self.cmd_channel._dtp_connector is self:
        self.cmd_channel._dtp_connector = None
ActiveDTP.handle_connect = handle_connect

root, user, password, anonymous, masquerade, log_file, first, last, answer_abort, stall_at = sys.argv[1:11]
stall_at = int(stall_at)
logging.basicConfig(filename=log_file, level=logging.DEBUG, format="%(message)s")
authorizer = DummyAuthorizer()
authorizer.add_user(user, password, root, perm="elradfmw")
if anonymous == "1":
    authorizer.add_anonymous(root, perm="elr")
handler = FTPHandler
handler.authorizer = authorizer
handler.banner = "vexo test server ready"
handler.auth_failed_timeout = 0
handler.passive_ports = range(int(first), int(last) + 1)
handler.permit_foreign_addresses = False
if masquerade:
    handler.masquerade_address = masquerade
if answer_abort == "0":
    handler.ftp_ABOR = lambda self, line: None
if stall_at >= 0:
    # A transfer that starts before the offset sends up to it and then nothing, its data connection left open;
    # one that starts there or later is sent whole. The producer stops its reads at the offset, so that the
    # offset is reached exactly when every byte before it has been handed on.
    import pyftpdlib.handlers as handlers

    class StallingProducer(handlers.FileProducer):
        def __init__(self, file, type):
            super().__init__(file, type)
            self.start = file.tell()

        def stalls(self):
            return self.start < stall_at <= self.file.tell()

        def more(self):
            size = self.buffer_size
            if self.start < stall_at:
                size = min(size, max(stall_at - self.file.tell(), 0))
            return self.file.read(size) if size else b""

    class StallingDTP(handlers.DTPHandler):
        def initiate_send(self):
            fifo = self.producer_fifo
            if fifo and isinstance(fifo[0], StallingProducer) and fifo[0].stalls():
                # Nothing to write any more: only the client's close is heard.
                self.modify_ioloop_events(self.ioloop.READ)
                return
            handlers.DTPHandler.initiate_send(self)

    handlers.FileProducer = StallingProducer
    handler.dtp_handler = StallingDTP
    handler.use_sendfile = False
server = FTPServer(("127.0.0.1", 0), handler)
sys.stdout.write("PORT %d\n" % server.address[1])
sys.stdout.flush()
server.serve_forever(handle_exit=True)
)PY";

// mkdtemp() replaces the six X in place, so the pattern must be writable and holds the real name
// afterwards. An empty path means failure.
std::filesystem::path makeTempFolder(const char* prefix) {
    std::string pattern = (std::filesystem::temp_directory_path() / (std::string(prefix) + "XXXXXX")).string();
    if (!::mkdtemp(pattern.data())) return {};
    return pattern;
}

// A line from fd within the deadline, without its line end; false on time-out or end.
bool readLine(int fd, std::string& line, std::chrono::steady_clock::time_point deadline) {
    line.clear();
    for (;;) {
        // Worked out anew each round, so slow bytes share one deadline instead of getting a full
        // time-out each.
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        // Less than a millisecond truncates to 0 and counts as a time-out. A negative value must
        // not reach poll(), which would wait without limit.
        if (left.count() <= 0) return false;
        pollfd p{fd, POLLIN, 0};
        int ready = ::poll(&p, 1, static_cast<int>(left.count()));
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0) return false;
        char c;
        // One byte at a time, so that nothing after the line end is taken from the descriptor.
        ssize_t n = ::read(fd, &c, 1);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        if (c == '\n') {
            if (!line.empty() && line.back() == '\r') line.pop_back();
            return true;
        }
        line += c;
    }
}

int connectLoopback(uint16_t port) {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// send() may take only part of the text, hence the loop. MSG_NOSIGNAL turns a closed peer into a
// false return; without it SIGPIPE could end the test process.
bool sendText(int fd, const std::string& text) {
    size_t sent = 0;
    while (sent < text.size()) {
        ssize_t n = ::send(fd, text.data() + sent, text.size() - sent, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        sent += static_cast<size_t>(n);
    }
    return true;
}

// Without a space find() gives npos and the whole line is the verb: "user bob" gives "USER",
// "quit" gives "QUIT".
std::string verbOf(const std::string& line) {
    std::string verb = line.substr(0, line.find(' '));
    std::transform(verb.begin(), verb.end(), verb.begin(), [](unsigned char c) { return std::toupper(c); });
    return verb;
}

}  // namespace

// ---- FtpServer ----

FtpServer::FtpServer() : FtpServer(Options{}) {}

FtpServer::FtpServer(Options options) : m_options(std::move(options)) { start(); }

FtpServer::~FtpServer() {
    if (m_pid > 0) {
        ::kill(m_pid, SIGTERM);
        // Up to 200 checks 10 ms apart give the child about two seconds to end by itself. After
        // that SIGKILL and a blocking waitpid() make sure it is reaped.
        for (int i = 0; i < 200; ++i) {
            if (::waitpid(m_pid, nullptr, WNOHANG) == m_pid) {
                m_pid = -1;
                break;
            }
            ::usleep(10000);
        }
        if (m_pid > 0) {
            ::kill(m_pid, SIGKILL);
            ::waitpid(m_pid, nullptr, 0);
        }
    }
    // Removed only after the child has gone, since its log lies in this folder. The error code
    // keeps remove_all() from throwing out of the destructor.
    std::error_code ec;
    if (!m_base.empty()) std::filesystem::remove_all(m_base, ec);
}

void FtpServer::start() {
    if (::access(kPython, X_OK) != 0) {
        // Set apart from m_error, so that a missing tool can be told from a server that failed.
        m_missingTools = true;
        m_error = std::string(kPython) + " is not installed";
        return;
    }
    m_base = makeTempFolder("vexo-ftp-");
    if (m_base.empty()) {
        m_error = "no temporary folder";
        return;
    }
    m_root = m_base / "root";
    m_logFile = m_base / "server.log";
    std::filesystem::create_directories(m_root);
    std::filesystem::path script = m_base / "ftpserver.py";
    // The temporary stream is closed at the end of this statement, so the script is complete on
    // disk before the child reads it.
    std::ofstream(script) << kServerScript;

    // A window of passive ports of its own per server, so parallel tests rarely meet.
    std::random_device seed;
    // The remainder is 0 to 299, so windows start between 30000 and 59900 and are 100 ports wide:
    // a remainder of 7 gives 30700 to 30799.
    unsigned first = 30000 + (seed() % 300) * 100;
    // The order is that of sys.argv[1:11] in the script: after the interpreter and the script path
    // come exactly ten values.
    std::vector<std::string> args = {kPython,
                                     script.string(),
                                     m_root.string(),
                                     m_options.user,
                                     m_options.password,
                                     m_options.anonymous ? "1" : "0",
                                     m_options.masqueradeAddress,
                                     m_logFile.string(),
                                     std::to_string(first),
                                     std::to_string(first + 99),
                                     m_options.answersAbort ? "1" : "0",
                                     m_options.stallAt == kNoStall ? "-1" : std::to_string(m_options.stallAt)};
    std::vector<char*> argv;
    // argv points into the strings of args, so args must stay unchanged until the exec. Both are
    // built before the fork because the child may not allocate.
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);

    int pipeFds[2];
    // Close-on-exec drops both pipe ends in the child's new program. Only the copy that dup2()
    // puts on its standard output stays open.
    if (::pipe2(pipeFds, O_CLOEXEC) != 0) {
        m_error = "pipe failed";
        return;
    }
    pid_t parent = ::getpid();
    pid_t pid = ::fork();
    if (pid == 0) {
        // Only async-signal-safe calls between fork and exec: the test process has threads.
        ::prctl(PR_SET_PDEATHSIG, SIGTERM);
        // A parent that ended before prctl() took effect would never trigger the signal; the
        // changed parent id shows that case.
        if (::getppid() != parent) ::_exit(127);
        ::dup2(pipeFds[1], STDOUT_FILENO);
        int devNull = ::open("/dev/null", O_RDWR);
        if (devNull >= 0) {
            ::dup2(devNull, STDIN_FILENO);
            ::dup2(devNull, STDERR_FILENO);
        }
        ::execv(kPython, argv.data());
        ::_exit(127);
    }
    ::close(pipeFds[1]);
    // With the parent's own write end closed, a child that dies early gives end of file at once
    // instead of a full time-out.
    if (pid < 0) {
        ::close(pipeFds[0]);
        m_error = "fork failed";
        return;
    }
    m_pid = pid;
    bool started = waitForPort(pipeFds[0]);
    ::close(pipeFds[0]);
    // The PORT line shows only that the socket listens; the greeting shows that the server loop
    // runs. On failure m_pid stays set, so the destructor still ends the child.
    if (started && !answers()) {
        m_error = "the server does not greet";
        m_port = 0;
    }
}

// Turns the child's first output line into m_port: "PORT 40321" is cut after five characters and
// gives 40321. Any other line, or none in time, leaves the reason in m_error.
bool FtpServer::waitForPort(int readFd) {
    std::string line;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kStartTimeoutMs);
    if (!readLine(readFd, line, deadline)) {
        m_error = "the server did not start: " + log();
        return false;
    }
    if (line.rfind("MISSING", 0) == 0) {
        m_missingTools = true;
        m_error = "python3-pyftpdlib is not installed";
        return false;
    }
    if (line.rfind("PORT ", 0) != 0) {
        m_error = "unexpected server output: " + line;
        return false;
    }
    m_port = static_cast<uint16_t>(std::stoi(line.substr(5)));
    return true;
}

bool FtpServer::answers() const {
    int fd = connectLoopback(m_port);
    if (fd < 0) return false;
    std::string line;
    bool greeted = readLine(fd, line, std::chrono::steady_clock::now() + std::chrono::milliseconds(kStartTimeoutMs)) &&
                   line.rfind("220", 0) == 0;
    sendText(fd, "QUIT\r\n");
    ::close(fd);
    return greeted;
}

// Creates the parent folders as needed and replaces a file that is already there. Binary mode
// keeps the bytes as given.
void FtpServer::writeFile(const std::string& relativePath, const std::string& content) const {
    std::filesystem::path path = m_root / relativePath;
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << content;
}

// Read afresh on each call; a log that does not exist yet gives an empty string.
std::string FtpServer::log() const {
    std::ifstream in(m_logFile);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// ---- ScriptedFtpServer ----

ScriptedFtpServer::ScriptedFtpServer() {
    // The empty verb holds the greeting, which is sent on connecting, before any command.
    m_replies = {{"", "220 scripted server ready\r\n"},
                 {"USER", "331 Password required.\r\n"},
                 {"PASS", "230 Logged in.\r\n"},
                 {"QUIT", "221 Bye.\r\n"}};
    uint16_t port = 0;
    m_listenFd = listenOnLoopback(8, &port);
    m_wakeFd = ::eventfd(0, EFD_CLOEXEC);
    // Without both descriptors no thread starts and m_port is not set; the destructor copes with
    // either one missing.
    if (m_listenFd < 0 || m_wakeFd < 0) return;
    m_port = port;
    // Started last, because serve() uses the replies and both descriptors.
    m_thread = std::thread([this] { serve(); });
}

ScriptedFtpServer::~ScriptedFtpServer() {
    if (m_wakeFd >= 0) {
        // The count is never read back, so the eventfd stays readable and stops both the
        // connection loop and the accept loop.
        uint64_t one = 1;
        [[maybe_unused]] ssize_t n = ::write(m_wakeFd, &one, sizeof one);
    }
    // Joined before the descriptors are closed, as the thread still polls them. A beforeReply()
    // hook in progress must return first, or this waits on.
    if (m_thread.joinable()) m_thread.join();
    if (m_listenFd >= 0) ::close(m_listenFd);
    if (m_wakeFd >= 0) ::close(m_wakeFd);
}

void ScriptedFtpServer::reply(const std::string& verb, std::string text) {
    std::lock_guard<std::mutex> hold(m_lock);
    m_replies[verb] = std::move(text);
    // A new reply also lifts an earlier stall() of the same verb.
    m_stalled.erase(verb);
}

void ScriptedFtpServer::stall(const std::string& verb) {
    std::lock_guard<std::mutex> hold(m_lock);
    m_stalled.insert(verb);
}

// The hook runs on the server thread between recording the command and answering it, so it holds
// up everything else that thread does.
void ScriptedFtpServer::beforeReply(const std::string& verb, std::function<void()> wait) {
    std::lock_guard<std::mutex> hold(m_lock);
    m_beforeReply[verb] = std::move(wait);
}

std::vector<std::string> ScriptedFtpServer::commands() const {
    std::lock_guard<std::mutex> hold(m_lock);
    return m_commands;
}

bool ScriptedFtpServer::waitForCommand(const std::string& verb, int timeoutMs) const {
    std::unique_lock<std::mutex> hold(m_lock);
    // The whole history is searched, so a command that came before the call succeeds at once. Give
    // the verb in capitals, as verbOf() returns it.
    return m_commandArrived.wait_for(hold, std::chrono::milliseconds(timeoutMs), [&] {
        return std::any_of(m_commands.begin(), m_commands.end(),
                           [&](const std::string& line) { return verbOf(line) == verb; });
    });
}

// An empty string means that no answer is sent. A stall wins over a set reply, and an unknown verb
// gets the 500 line.
std::string ScriptedFtpServer::replyFor(const std::string& verb) const {
    std::lock_guard<std::mutex> hold(m_lock);
    if (m_stalled.count(verb)) return std::string();
    auto found = m_replies.find(verb);
    return found != m_replies.end() ? found->second : "500 Command not understood.\r\n";
}

void ScriptedFtpServer::serve() {
    for (;;) {
        pollfd fds[2] = {{m_listenFd, POLLIN, 0}, {m_wakeFd, POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0) {
            if (errno == EINTR) continue;
            return;
        }
        // Checked before accept4(), so a stop is obeyed even when a client is waiting.
        if (fds[1].revents) return;
        int connection = ::accept4(m_listenFd, nullptr, nullptr, SOCK_CLOEXEC);
        if (connection < 0) continue;
        serveConnection(connection);
        ::close(connection);
    }
}

void ScriptedFtpServer::serveConnection(int fd) {
    if (!sendText(fd, replyFor(""))) return;
    // Keeps what is left between reads: "US" and then "ER bob\r\n" make one command, and one read
    // may also bring several.
    std::string pending;
    for (;;) {
        pollfd fds[2] = {{fd, POLLIN, 0}, {m_wakeFd, POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0) {
            if (errno == EINTR) continue;
            return;
        }
        if (fds[1].revents) return;
        char buffer[4096];
        ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        if (n <= 0) return;
        pending.append(buffer, static_cast<size_t>(n));
        size_t end;
        while ((end = pending.find("\r\n")) != std::string::npos) {
            std::string line = pending.substr(0, end);
            pending.erase(0, end + 2);
            std::string verb = verbOf(line);
            std::function<void()> wait;
            {
                // Held only for the record and a copy of the hook. replyFor() takes the same
                // non-recursive lock, and a hook may call reply() or stall().
                std::lock_guard<std::mutex> hold(m_lock);
                m_commands.push_back(line);
                if (auto found = m_beforeReply.find(verb); found != m_beforeReply.end()) wait = found->second;
            }
            m_commandArrived.notify_all();
            if (wait) wait();
            // Looked up after the hook, so a reply changed while it waited is the one sent.
            std::string text = replyFor(verb);
            // A stalled verb leaves the connection open, and later commands are still read.
            if (!text.empty() && !sendText(fd, text)) return;
            if (verb == "QUIT") return;
        }
    }
}

}  // namespace testsupport
