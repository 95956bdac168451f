#include "testsupport/PlatctlSession.h"

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <optional>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

extern char** environ;

namespace testsupport {
namespace {

struct Session {
    std::string key;  // the program and the environment it was started with
    std::unique_ptr<ChildProcess> process;
};

// Sessions are kept per program and environment: a test that changes $DEVICE_ROOT or the screen between steps
// gets a platctl that sees the change, as a new run would.
std::string currentKey(const std::filesystem::path& platctl) {
    std::string key = platctl.string();
    for (char** variable = environ; *variable; ++variable) {
        key += '\0';
        key += *variable;
    }
    return key;
}

std::string escaped(const std::string& word) {
    std::string out;
    for (char c : word) {
        if (c == '\\') out += "\\\\";
        else if (c == '\n') out += "\\n";
        else out += c;
    }
    return out;
}

int64_t nowMs() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

// A write to a session that has ended fails instead of ending the test with SIGPIPE.
bool sent(ChildProcess& process, const std::string& request) {
    sigset_t pipe, old;
    sigemptyset(&pipe);
    sigaddset(&pipe, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipe, &old);
    const bool written = process.writeLine(request);
    if (!written) {
        const timespec none{};
        sigtimedwait(&pipe, nullptr, &none);
    }
    pthread_sigmask(SIG_SETMASK, &old, nullptr);
    return written;
}

class Sessions {
public:
    ~Sessions() {
        // Sessions a test did not end: a bad end still fails the run.
        if (const int code = endAll(); code != 0) {
            std::fprintf(stderr, "a platctl session ended with %d\n", code);
            std::fflush(stderr);
            ::_exit(1);
        }
    }

    Session take(const std::filesystem::path& platctl) {
        const std::string key = currentKey(platctl);
        std::vector<Session> others;
        std::optional<Session> found;
        {
            std::lock_guard<std::mutex> lock(m_lock);
            std::vector<Session> kept;
            for (Session& session : m_idle) {
                if (session.key != key) others.push_back(std::move(session));
                else if (!found) found = std::move(session);
                else kept.push_back(std::move(session));
            }
            m_idle.swap(kept);
        }
        // Those of an environment gone by end now: the test has moved on to another device root or screen.
        if (const int code = end(others); code != 0) {
            std::lock_guard<std::mutex> lock(m_lock);
            if (m_failure == 0) m_failure = code;
        }
        if (found) return std::move(*found);
        return start(platctl);
    }

    Session start(const std::filesystem::path& platctl) {
        return {currentKey(platctl), std::make_unique<ChildProcess>(platctl, std::vector<std::string>{"session"})};
    }

    void giveBack(Session session) {
        std::lock_guard<std::mutex> lock(m_lock);
        m_idle.push_back(std::move(session));
    }

    int endAll() {
        std::vector<Session> all;
        int failure = 0;
        {
            std::lock_guard<std::mutex> lock(m_lock);
            all.swap(m_idle);
            std::swap(failure, m_failure);
        }
        const int code = end(all);
        return failure != 0 ? failure : code;
    }

private:
    // The first exit code that is not 0, else 0.
    static int end(std::vector<Session>& sessions) {
        int first = 0;
        for (Session& session : sessions) {
            session.process->closeInput();
            const int code = session.process->wait(30000);
            if (code != 0 && first == 0) first = code;
        }
        return first;
    }

    std::mutex m_lock;
    std::vector<Session> m_idle;
    int m_failure = 0;  // of sessions ended on the way; under m_lock
};

Sessions& sessions() {
    static Sessions all;
    return all;
}

}  // namespace

ProgramRun runPlatctl(const std::filesystem::path& platctl, const std::vector<std::string>& args, int timeoutMs) {
    ProgramRun run;
    if (args.empty()) return run;
    std::string request = std::to_string(args.size());
    for (const std::string& word : args) request += "\n" + escaped(word);
    Session session = sessions().take(platctl);
    if (!sent(*session.process, request)) {
        // A waiting session something else ended: a new one, as a run of its own would start.
        session = sessions().start(platctl);
        if (!sent(*session.process, request)) return run;
    }
    const int64_t deadline = nowMs() + timeoutMs;
    for (;;) {
        const auto line = session.process->readLine(static_cast<int>(std::max<int64_t>(0, deadline - nowMs())));
        if (!line) {
            // Ended or hung within the verb: what a run of its own that ended so would give.
            session.process->kill(SIGKILL);
            run.exitCode = session.process->wait(timeoutMs);
            if (run.exitCode == -SIGKILL) run.exitCode = -1;
            return run;
        }
        if (!line->empty() && (*line)[0] == '\0') {
            run.exitCode = std::atoi(line->c_str() + 1);
            break;
        }
        run.lines.push_back(*line);
    }
    sessions().giveBack(std::move(session));
    return run;
}

int endPlatctlSessions() { return sessions().endAll(); }

}  // namespace testsupport
