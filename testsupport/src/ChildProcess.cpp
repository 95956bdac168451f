// Helper programs for multi-process tests.
#include "testsupport/ChildProcess.h"

#include <cerrno>
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

// Runs a helper program with its standard input and output on two pipes and lets a test talk to it
// line by line. The constructor spawns it, reads collect in m_buffer until a whole line is there,
// and wait() reaps it while it keeps emptying the output pipe into the same buffer. m_pid,
// m_reaped and m_status hold the child's state, and the destructor kills and reaps a child that is
// still running. runToEnd() ties these together for a program that needs no conversation.
extern char** environ;

namespace testsupport {
namespace {

// Steady time, so that a change of the wall clock can neither stretch nor cut a deadline.
int64_t nowMs() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

}  // namespace

ChildProcess::ChildProcess(const std::filesystem::path& program, const std::vector<std::string>& args,
                           ChildOutput output) {
    int toChild[2], fromChild[2];
    // Close-on-exec keeps these descriptors out of every other program started meanwhile; a stray
    // copy of a write end would hide the end of input or output. The dup2 copies below do not
    // inherit the flag, so the child keeps just its standard streams.
    if (::pipe2(toChild, O_CLOEXEC) != 0) return;
    if (::pipe2(fromChild, O_CLOEXEC) != 0) {
        ::close(toChild[0]);
        ::close(toChild[1]);
        return;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, toChild[0], STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, fromChild[1], STDOUT_FILENO);
    if (output == ChildOutput::WithErrors) posix_spawn_file_actions_adddup2(&actions, fromChild[1], STDERR_FILENO);
    std::vector<std::string> argv{program.string()};
    argv.insert(argv.end(), args.begin(), args.end());
    std::vector<char*> raw;
    // The pointers lead into the strings of argv, so argv must be complete before this loop and
    // stay unchanged until the spawn.
    for (auto& a : argv) raw.push_back(a.data());
    raw.push_back(nullptr);
    // The end signals as a program started from a terminal has them, however the tests were started (a shell's
    // background job ignores SIGINT, nohup SIGHUP).
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t endSignals;
    sigemptyset(&endSignals);
    for (const int signal : {SIGTERM, SIGINT, SIGHUP, SIGQUIT}) sigaddset(&endSignals, signal);
    posix_spawnattr_setsigdefault(&attributes, &endSignals);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF);
    if (posix_spawn(&m_pid, program.c_str(), &actions, &attributes, raw.data(), environ) != 0) m_pid = -1;
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    ::close(toChild[0]);
    ::close(fromChild[1]);
    // The child's ends are closed in this process by now; with fromChild[1] still open here,
    // reading would never see the end of the output.
    m_in = toChild[1];
    m_out = fromChild[0];
}

ChildProcess::~ChildProcess() {
    if (m_pid > 0 && !m_reaped) {
        ::kill(m_pid, SIGKILL);
        // Reaps the killed child, so that no zombie is left behind.
        wait();
    }
    if (m_in >= 0) ::close(m_in);
    if (m_out >= 0) ::close(m_out);
}

std::optional<std::string> ChildProcess::readLine(int timeoutMs) {
    // One deadline for the whole line: a child that sends it in small pieces gets no extra time.
    const int64_t deadline = nowMs() + timeoutMs;
    for (;;) {
        // Lines already read come first, even with no time left. With "a\nb\nc" in the buffer two
        // calls give "a" and "b" without reading, and "c" stays until its newline arrives.
        if (auto end = m_buffer.find('\n'); end != std::string::npos) {
            std::string line = m_buffer.substr(0, end);
            m_buffer.erase(0, end + 1);
            return line;
        }
        if (m_out < 0) return std::nullopt;
        // Never below 0, since poll takes a negative time as no limit.
        const int64_t left = std::max<int64_t>(0, deadline - nowMs());
        pollfd p{m_out, POLLIN, 0};
        const int r = ::poll(&p, 1, static_cast<int>(left));
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) return std::nullopt;
        char chunk[4096];
        const ssize_t n = ::read(m_out, chunk, sizeof chunk);
        if (n <= 0) return std::nullopt;
        m_buffer.append(chunk, static_cast<size_t>(n));
    }
}

// Lines with another start are dropped on the way and cannot be read again. The deadline covers
// the whole search.
std::optional<std::string> ChildProcess::lineStartingWith(const std::string& prefix, int timeoutMs) {
    const int64_t deadline = nowMs() + timeoutMs;
    for (;;) {
        auto line = readLine(static_cast<int>(std::max<int64_t>(0, deadline - nowMs())));
        if (!line || line->rfind(prefix, 0) == 0) return line;
    }
}

bool ChildProcess::writeLine(const std::string& line) { return write(line + "\n"); }

bool ChildProcess::write(const std::string& bytes) {
    if (m_in < 0) return false;
    // A partial write counts as failure too, though the child may then read the part that went
    // out.
    return ::write(m_in, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
}

size_t ChildProcess::unreadInput() const {
    // Both ends of a pipe see the same buffer.
    int unread = 0;
    if (m_in < 0) return 0;
    // Unknown counts as unread, so that no test goes on as if the child had it.
    if (::ioctl(m_in, FIONREAD, &unread) != 0) return SIZE_MAX;
    return static_cast<size_t>(unread);
}

void ChildProcess::closeInput() {
    if (m_in >= 0) ::close(m_in);
    // Later writes return false, and the destructor cannot close a descriptor that has since been
    // given to something else.
    m_in = -1;
}

void ChildProcess::kill(int signal) {
    // Once the child is reaped, the system may give its process id to another process.
    if (m_pid > 0 && !m_reaped) ::kill(m_pid, signal);
}

int ChildProcess::wait(int timeoutMs) {
    if (m_pid <= 0) return -1;  // never started: there is no child to wait for
    const int64_t deadline = nowMs() + timeoutMs;
    while (!m_reaped) {
        // WNOHANG returns at once while the child runs, leaving the loop to empty the pipe and
        // watch the deadline. A child blocked on a full output pipe could otherwise never end.
        const pid_t r = ::waitpid(m_pid, &m_status, WNOHANG);
        if (r == m_pid) {
            m_reaped = true;
            break;
        }
        if (r < 0 || nowMs() > deadline) return -1;
        // The child's output pipe closes when it ends; waiting on it avoids spinning.
        pollfd p{m_out, POLLIN, 0};
        ssize_t n = 0;
        if (::poll(&p, 1, 20) > 0) {
            char chunk[4096];
            n = ::read(m_out, chunk, sizeof chunk);
            // Kept for readLine(), which can still return this output after the wait.
            if (n > 0) m_buffer.append(chunk, static_cast<size_t>(n));
        }
        if (n <= 0) ::poll(nullptr, 0, 20);  // output closed: the child is on its way out
    }
    if (WIFEXITED(m_status)) return WEXITSTATUS(m_status);
    // Death by a signal is negative, so SIGKILL (9) gives -9. A repeated call gives the same
    // answer from the stored status.
    if (WIFSIGNALED(m_status)) return -WTERMSIG(m_status);
    return -1;
}

ProgramRun runToEnd(const std::filesystem::path& program, const std::vector<std::string>& args, int timeoutMs,
                    ChildOutput output) {
    ChildProcess process(program, args, output);
    ProgramRun run;
    while (auto line = process.readLine(timeoutMs)) run.lines.push_back(*line);
    // timeoutMs applies to each line and then again to this wait, so a silent child that never
    // ends takes about twice that. The result is then -1, and the destructor of process kills it.
    run.exitCode = process.wait(timeoutMs);
    return run;
}

}  // namespace testsupport
