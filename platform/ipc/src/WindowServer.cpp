// This process's window server: its socket, its entries in the window directory, and the requests of
// other processes: one loop takes the connections and reads the requests, a few workers answer them.
#include "WindowServer.h"

#include "ControlRequests.h"

#include "plat/AddressMessages.h"
#include "plat/DeviceRoot.h"
#include "plat/Errors.h"
#include "plat/Input.h"
#include "plat/Ipc.h"
#include "plat/LastError.h"
#include "plat/Shell.h"
#include "plat/Threads.h"
#include "plat/Window.h"
#include "plat/WindowSystem.h"
#include "plat/gfx/Screen.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <utility>

namespace plat::ipc {
namespace {

namespace fs = std::filesystem;

constexpr size_t kMaxTextChars = 1u << 20;
// A loop out of descriptors stops taking connections for this long.
constexpr uint64_t kAcceptPauseMs = 100;
// A server that cannot listen tries again after this, twice as long each time up to the last.
constexpr DWORD kFirstListenRetryMs = 100;
constexpr DWORD kLastListenRetryMs = 5000;

DWORD ownPid() { return static_cast<DWORD>(::getpid()); }

bool isOurWindow(HWND hwnd) { return isLocalWindowHandle(hwnd) && IsWindow(hwnd); }

// How the data an lParam points to crosses for each message that has some; every other lParam is a number.
Marshal copiedKind(UINT message) {
    switch (message) {
        case WM_COPYDATA: return Marshal::CopyData;
        case WM_SETTEXT:
        case WM_SETTINGCHANGE: return Marshal::String;
        case WM_GETTEXT: return Marshal::GetText;
        default: return Marshal::Number;
    }
}

// Messages whose address would cross as a bare number: one process's address means nothing in another.
bool pointsToUncopiedData(UINT message, LPARAM lParam) {
    return carriesLocalAddress(message, lParam) && copiedKind(message) == Marshal::Number;
}

// The form a sent lParam must arrive in: anything else would reach a window procedure as a pointer into
// this process's memory, chosen by another process.
Marshal expectedKind(UINT message, LPARAM lParam) { return lParam ? copiedKind(message) : Marshal::Number; }

// A post from another process to windows of this one: 0, or the error of the last window that refused it.
DWORD postFromPeer(const std::vector<HWND>& targets, UINT message, WPARAM wParam, LPARAM lParam) {
    if (onlyFromOwnProcess(message)) return ERROR_ACCESS_DENIED;
    if (expectedKind(message, lParam) != Marshal::Number) return ERROR_MESSAGE_SYNC_ONLY;
    if (pointsToUncopiedData(message, lParam)) return ERROR_NOT_SUPPORTED;
    DWORD error = 0;
    for (HWND hwnd : targets) {
        if (!isLocalWindowHandle(hwnd)) error = ERROR_INVALID_WINDOW_HANDLE;
        else if (!PostMessage(hwnd, message, wParam, lParam)) error = GetLastError();
    }
    return error;
}

std::atomic<void (*)(AnswerStep)> g_answerStepHook{nullptr};

void reachedAnswerStep(AnswerStep step) {
    if (auto hook = g_answerStepHook.load()) hook(step);
}

void cleanUpAtExit() {
    WindowServer& server = WindowServer::instance();
    server.writeOwedAnswersAtExit();
    server.withdrawAllAtExit();
}

}  // namespace

void setAnswerStepHook(void (*hook)(AnswerStep)) { g_answerStepHook.store(hook); }

std::string resultPayload(bool ok, LRESULT result, DWORD error, const std::string& extra) {
    Writer w;
    w.u8(ok ? 1 : 0).i64(result).u32(ok ? 0 : error).blob(extra.data(), extra.size());
    return w.bytes();
}

std::string marshalSend(HWND, UINT message, WPARAM wParam, LPARAM lParam, UINT flags, UINT timeoutMs,
                        bool& supported) {
    const Marshal kind = expectedKind(message, lParam);
    supported = !pointsToUncopiedData(message, lParam);
    Writer w;
    w.u32(message).u64(wParam).i64(lParam).u32(flags).u32(timeoutMs).u8(static_cast<uint8_t>(kind));
    if (kind == Marshal::CopyData) {
        auto* data = reinterpret_cast<const COPYDATASTRUCT*>(lParam);
        w.u64(data->dwData).blob(data->lpData, data->lpData ? data->cbData : 0);
    } else if (kind == Marshal::String) {
        w.text(view(reinterpret_cast<LPCWSTR>(lParam)));
    }
    return w.bytes();
}

WindowServer& WindowServer::instance() {
    static WindowServer* server = new WindowServer;  // lives to the end: its threads may outlast main
    return *server;
}

bool WindowServer::Connection::write(Op op, const std::string& payload) {
    std::lock_guard<std::mutex> g(writeLock);
    return writeFrame(socket.fd(), op, payload, nowMs() + remoteTimeouts().quickCallMs);
}

WindowDirectory WindowServer::ensureRunning() {
    const fs::path runtime = runtimeFolder();
    std::vector<HWND> republish;
    {
        std::lock_guard<std::mutex> g(m_lock);
        if (runtime != m_runtime) {
            stopLocked();
            startLocked(runtime);
            for (const auto& published : m_published) republish.push_back(published.first);
        }
    }
    for (HWND hwnd : republish) publish(hwnd, true);
    return WindowDirectory(runtime);
}

void WindowServer::stop() {
    std::lock_guard<std::mutex> g(m_lock);
    stopLocked();
}

void WindowServer::startLocked(const fs::path& runtime) {
    static const bool cleanupRegistered = (std::atexit(cleanUpAtExit) == 0);
    (void)cleanupRegistered;
    if (runtime.empty()) return;  // no runtime folder that can be trusted: stay stopped
    const WindowDirectory directory(runtime);
    std::error_code ec;
    fs::create_directories(runtime / "ipc", ec);
    fs::create_directories(runtime / "windows", ec);
    // Stays stopped without its lock: every later use tries again.
    const int claimFd = directory.claim(ownPid());
    if (claimFd < 0) {
        if (!std::exchange(m_claimReported, true))
            std::fprintf(stderr, "plat: cannot lock %s/ipc/%u.lock (%s); other programs cannot reach this one yet\n",
                         runtime.c_str(), unsigned(ownPid()), std::strerror(errno));
        return;
    }
    int wake[2];
    if (::pipe2(wake, O_CLOEXEC) != 0) {
        directory.release(ownPid(), claimFd);
        return;
    }
    m_runtime = runtime;
    m_claimFd = claimFd;
    m_wakeFd = wake[1];
    directory.removeProcess(ownPid());  // what an earlier process with our id left
    // The first try is made here, so that a window is reachable once it exists; the loop tries again if need be.
    const fs::path socketPath = directory.socketOf(ownPid());
    Socket listener = listenAt(socketPath);
    if (!listener)
        std::fprintf(stderr, "plat: cannot listen at %s (%s); trying again\n", socketPath.c_str(),
                     std::strerror(errno));
    startDetachedThread([this, listener = std::make_shared<Socket>(std::move(listener)), socketPath, wakeFd = wake[0]] {
        run(std::move(*listener), socketPath, wakeFd);
    });
}

void WindowServer::stopLocked() {
    if (m_wakeFd >= 0) {
        (void)!::write(m_wakeFd, &kWakeToStop, 1);
        ::close(m_wakeFd);
        m_wakeFd = -1;
    }
    if (!m_runtime.empty()) WindowDirectory(m_runtime).release(ownPid(), m_claimFd);
    m_claimFd = -1;
    m_runtime.clear();
}

void WindowServer::publish(HWND hwnd, bool again) {
    auto summary = describeLocalWindow(hwnd);
    if (!summary) return;
    fs::path runtime;
    {
        std::lock_guard<std::mutex> g(m_lock);
        const auto [published, added] = m_published.try_emplace(hwnd, summary->title);
        if (!added && !again && published->second == summary->title) return;
        published->second = summary->title;
        runtime = m_runtime;
    }
    if (!runtime.empty()) WindowDirectory(runtime).write(*summary);
}

void WindowServer::withdraw(HWND hwnd) {
    std::lock_guard<std::mutex> g(m_lock);
    if (!m_published.erase(hwnd) || m_runtime.empty()) return;
    WindowDirectory(m_runtime).remove(hwnd);
}

// At exit the lock may be held by a thread that exit() stopped; then the files stay for lookups to clear.
void WindowServer::withdrawAllAtExit() {
    std::unique_lock<std::mutex> g(m_lock, std::try_to_lock);
    if (!g.owns_lock() || m_runtime.empty()) return;
    WindowDirectory(m_runtime).release(ownPid(), m_claimFd);
    m_claimFd = -1;
    m_published.clear();
}

// An exit from inside a procedure owes no answer: nothing is marked, so nothing holds it.
void WindowServer::writeOwedAnswersAtExit() {
    {
        std::lock_guard<std::mutex> g(m_owedLock);
        if (m_owed == 0) return;
    }
    reachedAnswerStep(AnswerStep::ExitWaits);
    std::unique_lock<std::mutex> g(m_owedLock);
    m_owedWritten.wait_for(g, std::chrono::milliseconds(kOwedAnswersAtExitMs), [this] { return m_owed == 0; });
}

// On the receiving thread, before it can go on to end the process.
void WindowServer::owe(bool& owed) {
    std::lock_guard<std::mutex> g(m_owedLock);
    owed = true;
    ++m_owed;
}

// The answer is written, or could not be: the exit need not wait for it any more.
void WindowServer::paid(const bool& owed) {
    std::lock_guard<std::mutex> g(m_owedLock);
    if (!owed) return;
    if (--m_owed == 0) m_owedWritten.notify_all();
}

bool WindowServer::isPublished(HWND hwnd) {
    std::lock_guard<std::mutex> g(m_lock);
    return m_published.count(hwnd) != 0;
}

void WindowServer::run(Socket listener, fs::path socketPath, int wakeFd) {
    std::vector<Incoming> incoming;
    uint64_t lastBeat = nowMs();
    uint64_t acceptPausedUntil = 0;
    bool sideTaken = false;
    for (;;) {
        if (!listener && !(listener = listenAgain(socketPath, wakeFd))) break;
        // On a worker: the windows are told on their own threads, and the loop goes on taking connections.
        if (!std::exchange(sideTaken, true)) m_workers.submit(&WindowServer::takeTheDevicesSide);
        const DWORD beat = remoteTimeouts().heartbeatMs;
        const bool accepting = nowMs() >= acceptPausedUntil;
        std::vector<pollfd> fds{{wakeFd, POLLIN, 0}, {listener.fd(), short(accepting ? POLLIN : 0), 0}};
        for (const Incoming& in : incoming) fds.push_back({in.connection->socket.fd(), POLLIN, 0});
        int timeout = pollTimeout(incoming, beat);
        if (!accepting) timeout = timeout < 0 ? int(kAcceptPauseMs) : std::min(timeout, int(kAcceptPauseMs));
        const int r = ::poll(fds.data(), fds.size(), timeout);
        if (r < 0 && errno != EINTR) break;
        if (fds[0].revents && stopRequested(wakeFd)) break;
        const uint64_t now = nowMs();
        // Backwards, so that the one moved into a finished one's place was looked at already.
        for (size_t i = incoming.size(); i-- > 0;) {
            if (!advance(incoming[i], fds[i + 2].revents != 0, now)) continue;
            std::swap(incoming[i], incoming.back());
            incoming.pop_back();
        }
        if (fds[1].revents & POLLIN) acceptOne(listener.fd(), incoming, acceptPausedUntil);
        if (nowMs() - lastBeat >= beat) {
            lastBeat = nowMs();
            sendHeartbeats();
        }
    }
    for (const Incoming& in : incoming) release(in.peer, false, in.bytes);
    ::close(wakeFd);
}

// A turn asks the programs that can be reached when it begins. One that started meanwhile may have read the device's
// side before the turn recorded it: once it can be reached, it takes the side recorded now.
void WindowServer::takeTheDevicesSide() {
    const std::optional<gfx::Orientation> side = gfx::deviceTurn();
    if (side && *side != gfx::orientationOf(gfx::screenMode())) turnScreen(*side);
}

// Until it listens, or the server stops (then an empty socket).
Socket WindowServer::listenAgain(const fs::path& socketPath, int wakeFd) {
    DWORD pause = kFirstListenRetryMs;
    for (;;) {
        pollfd wake{wakeFd, POLLIN, 0};
        if (::poll(&wake, 1, static_cast<int>(pause)) > 0 && stopRequested(wakeFd)) return Socket();
        if (Socket listener = listenAt(socketPath)) {
            std::fprintf(stderr, "plat: listening at %s\n", socketPath.c_str());
            return listener;
        }
        pause = std::min(pause * 2, kLastListenRetryMs);
    }
}

// One connection a turn: a listener with more waiting wakes the next poll at once, so no accept comes back
// empty. Its request, usually sent right behind the connect, is read at once.
void WindowServer::acceptOne(int listener, std::vector<Incoming>& incoming, uint64_t& pausedUntil) {
    Socket peer(::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK));
    if (!peer) {
        if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM)
            pausedUntil = nowMs() + kAcceptPauseMs;
        return;
    }
    pid_t peerPid = 0;
    if (!peerIsSameUser(peer.fd(), &peerPid)) return;
    if (!admit(peerPid)) {
        // Said at once, without reading the request: the caller fails with this error instead of waiting.
        writeFrame(peer.fd(), Op::Result, resultPayload(false, 0, ERROR_BUSY), nowMs());
        return;
    }
    const RemoteTimeouts limits = remoteTimeouts();
    const uint64_t now = nowMs();
    incoming.push_back(Incoming{std::make_shared<Connection>(std::move(peer)), peerPid, now + limits.quickCallMs,
                                now + limits.silentConnectionMs, 0, {}});
    if (advance(incoming.back(), true, now)) incoming.pop_back();
}

// Reads what a connection has sent and hands a complete request on; true when the loop is done with it.
bool WindowServer::advance(Incoming& in, bool readable, uint64_t now) {
    const int fd = in.connection->socket.fd();
    auto state = readable ? in.frame.readFrom(fd) : FrameAssembler::State::Partial;
    if (state == FrameAssembler::State::Partial && in.bytes == 0 && in.frame.announced() > 0) {
        if (!takeBytes(in.peer, in.frame.announced())) {
            // Said at once, as for a connection past the bounds: the caller fails with the reason.
            writeFrame(fd, Op::Result, resultPayload(false, 0, ERROR_BUSY), now);
            release(in.peer, false, 0);
            return true;
        }
        in.bytes = in.frame.announced();
        // The body is usually there with its length: read it now, not a poll later.
        state = in.frame.readFrom(fd);
    }
    const bool inTime = now < in.deadline && (in.frame.started() || now < in.silentUntil);
    if (state == FrameAssembler::State::Partial && inTime) return false;
    if (state == FrameAssembler::State::Complete && !answerAtOnce(in))
        dispatch(Request{std::move(in.connection), in.peer, in.bytes, in.frame.op(), in.frame.payload()});
    else
        release(in.peer, false, in.bytes);
    return true;
}

// Ping and Describe take no window procedure and only the window table's short lock, so the loop answers them
// itself and saves a worker's two thread switches. A fresh connection has nothing queued, so a small answer
// goes whole into its socket without a wait; a larger one goes to a worker, whose write may wait for the peer.
bool WindowServer::answerAtOnce(Incoming& in) {
    const Op op = in.frame.op();
    if (op != Op::Ping && op != Op::Describe) return false;
    const std::string answer = op == Op::Ping ? std::string() : describeAnswer(in.frame.payload());
    if (answer.size() > kAnsweredAtOnceBytes) return false;
    writeFrame(in.connection->socket.fd(), op == Op::Ping ? Op::Pong : Op::Summary, answer, nowMs());
    return true;
}

// Until the next heartbeat is owed or the first request still coming in runs out of time; -1 when neither.
int WindowServer::pollTimeout(const std::vector<Incoming>& incoming, DWORD beatMs) {
    int timeout = hasFlights() ? static_cast<int>(beatMs) : -1;
    const uint64_t now = nowMs();
    for (const Incoming& in : incoming) {
        const uint64_t until = in.frame.started() ? in.deadline : std::min(in.deadline, in.silentUntil);
        const int left = until > now ? static_cast<int>(until - now) : 0;
        timeout = timeout < 0 ? left : std::min(timeout, left);
    }
    return timeout;
}

bool WindowServer::admit(pid_t peer) {
    std::lock_guard<std::mutex> g(m_peerLock);
    PeerLoad& load = m_peers[peer];
    const int room = load.held == 0 ? kHeldInAll : kHeldInAll - kKeptForNewPeers;
    if (load.held >= kHeldPerPeer || m_heldInAll >= room) {
        if (load.held == 0) m_peers.erase(peer);
        return false;
    }
    ++load.held;
    ++m_heldInAll;
    return true;
}

void WindowServer::dispatch(Request request) {
    std::lock_guard<std::mutex> g(m_peerLock);
    PeerLoad& load = m_peers[request.peer];
    if (load.running >= kRunningPerPeer) {
        load.waiting.push_back(std::move(request));
        return;
    }
    ++load.running;
    m_workers.submit([this, request = std::move(request)]() mutable {
        const pid_t peer = request.peer;
        const size_t bytes = request.bytes;
        serve(request);
        request = Request{};  // the connection closes before the peer's next request is taken
        release(peer, true, bytes);
    });
}

bool WindowServer::takeBytes(pid_t peer, size_t bytes) {
    std::lock_guard<std::mutex> g(m_peerLock);
    PeerLoad& load = m_peers[peer];
    if (load.bytes + bytes > kFrameBytesPerPeer || m_bytesInAll + bytes > kFrameBytesInAll) return false;
    load.bytes += bytes;
    m_bytesInAll += bytes;
    return true;
}

void WindowServer::release(pid_t peer, bool wasRunning, size_t bytes) {
    Request next;
    {
        std::lock_guard<std::mutex> g(m_peerLock);
        PeerLoad& load = m_peers[peer];
        --load.held;
        --m_heldInAll;
        load.bytes -= bytes;
        m_bytesInAll -= bytes;
        if (wasRunning) --load.running;
        if (load.held == 0) {
            m_peers.erase(peer);
            return;
        }
        if (!wasRunning || load.waiting.empty()) return;
        next = std::move(load.waiting.front());
        load.waiting.pop_front();
    }
    dispatch(std::move(next));
}

bool WindowServer::hasFlights() {
    std::lock_guard<std::mutex> g(m_inFlightLock);
    return !m_inFlight.empty();
}

// The wake pipe carries kWakeForFlight when a message took off and kWakeToStop (or its end) when the server stops.
bool WindowServer::stopRequested(int wakeFd) {
    char marks[16];
    const ssize_t got = ::read(wakeFd, marks, sizeof marks);
    if (got < 0) return errno != EINTR;
    return got == 0 || std::memchr(marks, kWakeToStop, size_t(got)) != nullptr;
}

void WindowServer::wakeForFlight() {
    std::lock_guard<std::mutex> g(m_lock);
    if (m_wakeFd >= 0) (void)!::write(m_wakeFd, &kWakeForFlight, 1);
}

// A receiver whose window thread keeps looking at its queue is working on the message, however long it takes.
void WindowServer::sendHeartbeats() {
    std::vector<std::shared_ptr<InFlight>> flights;
    {
        std::lock_guard<std::mutex> g(m_inFlightLock);
        flights = m_inFlight;
    }
    const DWORD hungAfter = remoteTimeouts().hungAfterMs;
    for (auto& flight : flights) {
        const HWND target = flight->target.load();
        if (target && isWindowThreadResponsive(target, hungAfter)) flight->connection->write(Op::Heartbeat, {});
    }
}

std::string WindowServer::describeAnswer(const std::string& request) {
    Reader in(request);
    const auto hwnd = reinterpret_cast<HWND>(static_cast<uintptr_t>(in.u64()));
    auto summary = isLocalWindowHandle(hwnd) ? describeLocalWindow(hwnd) : std::nullopt;
    Writer w;
    w.u8(summary ? 1 : 0);
    if (summary) w.u32(summary->threadId).u8(summary->visible ? 1 : 0).text(summary->className).text(summary->title);
    return w.bytes();
}

void WindowServer::serve(const Request& request) {
    const std::shared_ptr<Connection>& connection = request.connection;
    const std::string& payload = request.payload;
    const Op op = request.op;
    Reader in(payload);
    switch (op) {
        case Op::Describe:  // one whose answer is too long for the loop
            connection->write(Op::Summary, describeAnswer(payload));
            break;
        case Op::Post: {
            const auto hwnd = reinterpret_cast<HWND>(static_cast<uintptr_t>(in.u64()));
            const UINT message = in.u32();
            const WPARAM wParam = in.u64();
            const LPARAM lParam = in.i64();
            const DWORD error = in.ok() ? postFromPeer({hwnd}, message, wParam, lParam) : ERROR_INVALID_PARAMETER;
            connection->write(Op::Result, resultPayload(error == 0, 0, error));
            break;
        }
        case Op::BroadcastPost: {
            const UINT message = in.u32();
            const WPARAM wParam = in.u64();
            const LPARAM lParam = in.i64();
            const DWORD error =
                in.ok() ? postFromPeer(localTopLevelHandles(), message, wParam, lParam) : ERROR_INVALID_PARAMETER;
            connection->write(Op::Result, resultPayload(error == 0, 0, error));
            break;
        }
        case Op::Show: {
            const auto hwnd = reinterpret_cast<HWND>(static_cast<uintptr_t>(in.u64()));
            const int cmd = static_cast<int>(in.u32());
            const bool ok = in.ok() && isOurWindow(hwnd);
            const BOOL wasVisible = ok ? ShowWindow(hwnd, cmd) : FALSE;
            connection->write(Op::Result, resultPayload(ok, wasVisible, ERROR_INVALID_WINDOW_HANDLE));
            break;
        }
        case Op::Foreground: {
            const auto hwnd = reinterpret_cast<HWND>(static_cast<uintptr_t>(in.u64()));
            const bool ok = in.ok() && isOurWindow(hwnd) && SetForegroundWindow(hwnd);
            connection->write(Op::Result, resultPayload(ok, ok, ERROR_INVALID_WINDOW_HANDLE));
            break;
        }
        case Op::Send:
        case Op::BroadcastSend: {
            bool owed = false;
            const std::string answer = runSend(payload, connection, op == Op::BroadcastSend, owed);
            if (owed) reachedAnswerStep(AnswerStep::Answered);
            connection->write(Op::Result, answer);
            paid(owed);
            break;
        }
        case Op::ListWindows:
        case Op::Children:
        case Op::WindowText:
        case Op::Input:
        case Op::Shot:
            connection->write(Op::Result, answerControlRequest(op, payload));
            break;
        case Op::Turn:
            connection->write(Op::Result, answerTurn(payload));
            break;
        case Op::Bars:
            connection->write(Op::Result, answerBars());
            break;
        case Op::Settle:
            connection->write(Op::Result, runSettle(payload, connection));
            break;
        default:
            break;
    }
}

std::string WindowServer::runSend(const std::string& request, const std::shared_ptr<Connection>& connection,
                                  bool broadcast, bool& owed) {
    Reader in(request);
    const auto hwnd = broadcast ? nullptr : reinterpret_cast<HWND>(static_cast<uintptr_t>(in.u64()));
    const UINT message = in.u32();
    const WPARAM wParam = in.u64();
    LPARAM lParam = in.i64();
    const UINT flags = in.u32();
    const UINT timeoutMs = in.u32();
    const auto kind = static_cast<Marshal>(in.u8());
    if (onlyFromOwnProcess(message)) return resultPayload(false, 0, ERROR_ACCESS_DENIED);
    if (pointsToUncopiedData(message, lParam)) return resultPayload(false, 0, ERROR_NOT_SUPPORTED);
    if (kind != expectedKind(message, lParam)) return resultPayload(false, 0, ERROR_INVALID_PARAMETER);

    // The copies live in the receiver until the window procedure is done with them, even if this wait ends first.
    struct Copies {
        COPYDATASTRUCT copyData{};
        std::string bytes;
        wstring text;
        std::vector<char16_t> buffer;
    };
    auto copies = std::make_shared<Copies>();
    switch (kind) {
        case Marshal::CopyData:
            copies->copyData.dwData = static_cast<ULONG_PTR>(in.u64());
            copies->bytes = in.blob();
            copies->copyData.cbData = static_cast<DWORD>(copies->bytes.size());
            copies->copyData.lpData = copies->bytes.empty() ? nullptr : copies->bytes.data();
            lParam = reinterpret_cast<LPARAM>(&copies->copyData);
            break;
        case Marshal::String:
            copies->text = in.text();
            lParam = reinterpret_cast<LPARAM>(copies->text.c_str());
            break;
        case Marshal::GetText:
            copies->buffer.assign(std::clamp<size_t>(wParam, 1, kMaxTextChars), u'\0');
            lParam = reinterpret_cast<LPARAM>(copies->buffer.data());
            break;
        case Marshal::Number:
            break;
    }
    if (!in.ok()) return resultPayload(false, 0, ERROR_INVALID_PARAMETER);
    if (!broadcast && !isOurWindow(hwnd)) return resultPayload(false, 0, ERROR_INVALID_WINDOW_HANDLE);

    const auto flight = takeOff(connection);
    bool ok = true;
    DWORD error = 0;
    DWORD_PTR result = 0;
    const WPARAM sentWParam = kind == Marshal::GetText ? copies->buffer.size() : wParam;
    const std::vector<HWND> targets = broadcast ? localTopLevelHandles() : std::vector<HWND>{hwnd};
    for (size_t i = 0; i < targets.size(); ++i) {
        const HWND target = targets[i];
        flight->target = target;
        LRESULT answer = 0;
        // The caller's answer is owed once the last procedure has returned; the receiver calls this before the
        // send returns, never after, so owed outlives it.
        std::function<void()> onAnswered;
        if (i + 1 == targets.size()) onAnswered = [this, &owed] { owe(owed); };
        const bool sent = sendMessageHolding(target, message, sentWParam, lParam, flags & ~SMTO_BLOCK, timeoutMs,
                                             copies, answer, std::move(onAnswered));
        if (broadcast) continue;
        ok = sent;
        error = sent ? 0 : GetLastError();
        result = static_cast<DWORD_PTR>(answer);
    }
    land(flight);
    std::string extra;
    if (kind == Marshal::GetText && ok) {
        const size_t chars = std::min<size_t>(static_cast<size_t>(result), copies->buffer.size());
        extra.assign(reinterpret_cast<const char*>(copies->buffer.data()), chars * sizeof(char16_t));
    }
    return resultPayload(ok, static_cast<LRESULT>(result), error, extra);
}

std::string WindowServer::runSettle(const std::string& request, const std::shared_ptr<Connection>& connection) {
    Reader in(request);
    const auto hwnd = reinterpret_cast<HWND>(static_cast<uintptr_t>(in.u64()));
    const DWORD timeoutMs = in.u32();
    if (!in.ok()) return resultPayload(false, 0, ERROR_INVALID_PARAMETER);
    if (!isOurWindow(hwnd)) return resultPayload(false, 0, ERROR_INVALID_WINDOW_HANDLE);
    const auto flight = takeOff(connection);
    flight->target = hwnd;
    const bool settled = waitForWindowThreadToSettle(hwnd, timeoutMs);
    const DWORD error = settled ? 0 : GetLastError();
    land(flight);
    return resultPayload(settled, 0, error);
}

std::shared_ptr<WindowServer::InFlight> WindowServer::takeOff(const std::shared_ptr<Connection>& connection) {
    auto flight = std::make_shared<InFlight>();
    flight->connection = connection;
    {
        std::lock_guard<std::mutex> g(m_inFlightLock);
        m_inFlight.push_back(flight);
    }
    wakeForFlight();
    return flight;
}

void WindowServer::land(const std::shared_ptr<InFlight>& flight) {
    std::lock_guard<std::mutex> g(m_inFlightLock);
    std::erase(m_inFlight, flight);
}

}  // namespace plat::ipc
