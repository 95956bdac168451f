// Internal: the window server of this process. It listens on the process's socket in the runtime folder,
// keeps this process's top-level windows in the window directory, and runs what other processes ask of
// those windows.
#pragma once

#include "WindowDirectory.h"
#include "Wire.h"
#include "WorkerPool.h"

#include <atomic>
#include <condition_variable>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <sys/types.h>
#include <vector>

namespace plat::ipc {

class WindowServer {
public:
    static WindowServer& instance();

    // Serves the current device root (moving there if a test switched roots) and returns its directory.
    WindowDirectory ensureRunning();
    // No longer reachable (until the next ensureRunning): the socket and the lock go.
    void stop();
    // A top-level window appeared or its title changed: its entry is written, unless it already holds that title
    // (again).
    void publish(HWND hwnd, bool again = false);
    void withdraw(HWND hwnd);
    void withdrawAllAtExit();
    // The process ends: answers whose window procedure has returned are written first, for at most
    // kOwedAnswersAtExitMs (a peer that stopped reading cannot hold the end longer).
    void writeOwedAnswersAtExit();
    static constexpr DWORD kOwedAnswersAtExitMs = 2000;
    bool isPublished(HWND hwnd);

    // What one peer process may make this server hold: connections open with it (coming in, waiting or being
    // answered), and requests being answered at once. A connection past the first bound is refused at once.
    static constexpr int kHeldPerPeer = 32;
    static constexpr int kRunningPerPeer = 8;
    // What all peers together may make it hold; the last kKeptForNewPeers go only to peers that hold none, so that
    // a few busy processes cannot shut out the next one.
    static constexpr int kHeldInAll = 256;
    static constexpr int kKeptForNewPeers = 64;
    static constexpr size_t kMaxWorkers = 64;
    // The bytes of requests taken in and not yet answered, coming in or waiting: one largest frame for each peer,
    // two in all. A request past them is refused once its length is known, before any of it is read.
    static constexpr size_t kFrameBytesPerPeer = kMaxFrameBytes;
    static constexpr size_t kFrameBytesInAll = 2 * kMaxFrameBytes;
    // The largest answer the loop writes itself: far below what any socket takes unread.
    static constexpr size_t kAnsweredAtOnceBytes = 4096;

private:
    struct Connection {
        Socket socket;
        std::mutex writeLock;  // serialises heartbeats and the answer
        explicit Connection(Socket s) : socket(std::move(s)) {}
        bool write(Op op, const std::string& payload);
    };
    struct InFlight {
        std::shared_ptr<Connection> connection;
        std::atomic<HWND> target{nullptr};
    };
    // A connection whose request is still coming in; only the server's loop touches it.
    struct Incoming {
        std::shared_ptr<Connection> connection;
        pid_t peer = 0;
        uint64_t deadline = 0;
        uint64_t silentUntil = 0;  // a connection that has sent nothing by then is closed
        size_t bytes = 0;          // taken from the budgets once the frame's length is known
        FrameAssembler frame;
    };
    struct Request {
        std::shared_ptr<Connection> connection;
        pid_t peer = 0;
        size_t bytes = 0;
        Op op = Op::Ping;
        std::string payload;
    };
    struct PeerLoad {
        int held = 0;
        int running = 0;
        size_t bytes = 0;
        std::deque<Request> waiting;  // complete requests past kRunningPerPeer
    };

    static constexpr char kWakeToStop = 1;
    static constexpr char kWakeForFlight = 2;

    WindowServer() = default;
    void startLocked(const std::filesystem::path& runtime);
    void stopLocked();
    // The server's loop: it listens (again, while it cannot), takes connections, reads their requests and hands
    // each complete one to a worker.
    void run(Socket listener, std::filesystem::path socketPath, int wakeFd);
    static Socket listenAgain(const std::filesystem::path& socketPath, int wakeFd);
    static void takeTheDevicesSide();
    void acceptOne(int listener, std::vector<Incoming>& incoming, uint64_t& pausedUntil);
    bool advance(Incoming& in, bool readable, uint64_t now);
    // The loop answers a complete request itself when that cannot hold it up; false leaves it to a worker.
    bool answerAtOnce(Incoming& in);
    static std::string describeAnswer(const std::string& request);
    int pollTimeout(const std::vector<Incoming>& incoming, DWORD beatMs);
    bool admit(pid_t peer);
    void dispatch(Request request);
    bool takeBytes(pid_t peer, size_t bytes);
    void release(pid_t peer, bool wasRunning, size_t bytes);
    bool hasFlights();
    static bool stopRequested(int wakeFd);
    void wakeForFlight();
    void sendHeartbeats();
    void serve(const Request& request);
    // owed is set on the receiving thread as the procedure whose answer this is returns.
    std::string runSend(const std::string& request, const std::shared_ptr<Connection>& connection, bool broadcast,
                        bool& owed);
    void owe(bool& owed);
    void paid(const bool& owed);
    std::string runSettle(const std::string& request, const std::shared_ptr<Connection>& connection);
    // The caller hears heartbeats while the flight's target thread keeps working, until the flight lands.
    std::shared_ptr<InFlight> takeOff(const std::shared_ptr<Connection>& connection);
    void land(const std::shared_ptr<InFlight>& flight);

    std::mutex m_lock;                      // guards everything below
    std::filesystem::path m_runtime;        // the runtime folder served; empty when stopped
    int m_claimFd = -1;                     // this process's lock in the runtime folder, held while serving
    bool m_claimReported = false;           // a lock that could not be taken was said once
    int m_wakeFd = -1;                      // write end of the loop's wake pipe
    std::map<HWND, wstring> m_published;   // the title each entry was written with
    // Lock order: m_peerLock before the pool's own lock; m_peerLock and m_lock are never held together.
    std::mutex m_peerLock;                  // guards m_peers, m_heldInAll and m_bytesInAll
    std::map<pid_t, PeerLoad> m_peers;
    int m_heldInAll = 0;
    size_t m_bytesInAll = 0;
    WorkerPool m_workers{kMaxWorkers};
    std::mutex m_inFlightLock;              // guards m_inFlight (taken alone, never with m_lock)
    std::vector<std::shared_ptr<InFlight>> m_inFlight;
    std::mutex m_owedLock;                  // guards m_owed and its marks (taken last: alone or in the kernel's)
    std::condition_variable m_owedWritten;
    int m_owed = 0;                         // answers whose procedure returned, not yet written
};

// For tests: Answered runs on the worker between a procedure's return and the writing of its answer, ExitWaits on
// the ending thread as the exit starts waiting for such answers; a test holds the worker in the first until the
// second, as the worst order of threads would.
enum class AnswerStep { Answered, ExitWaits };
void setAnswerStepHook(void (*hook)(AnswerStep));

// The answer to a request: success, the result, the error on failure and any extra bytes.
std::string resultPayload(bool ok, LRESULT result, DWORD error, const std::string& extra = {});

// The lParam of a message as it crosses: what Marshal kind it needs, and the bytes.
std::string marshalSend(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam, UINT flags, UINT timeoutMs,
                        bool& supported);

}  // namespace plat::ipc
