// This process's window server: its socket, its entries in the window directory, and the requests of
// other processes, each served on a thread of its own.
#include "WindowServer.h"

#include "ControlRequests.h"

#include "plat/AddressMessages.h"
#include "plat/DeviceRoot.h"
#include "plat/Errors.h"
#include "plat/Input.h"
#include "plat/Ipc.h"
#include "plat/LastError.h"
#include "plat/Window.h"
#include "plat/WindowSystem.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace plat::ipc {
namespace {

namespace fs = std::filesystem;

constexpr size_t kMaxTextChars = 1u << 20;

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

void cleanUpAtExit() { WindowServer::instance().withdrawAllAtExit(); }

}  // namespace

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
            republish.assign(m_published.begin(), m_published.end());
        }
    }
    for (HWND hwnd : republish) publish(hwnd);
    return WindowDirectory(runtime);
}

void WindowServer::startLocked(const fs::path& runtime) {
    static const bool cleanupRegistered = (std::atexit(cleanUpAtExit) == 0);
    (void)cleanupRegistered;
    if (runtime.empty()) return;  // no runtime folder that can be trusted: stay stopped
    m_runtime = runtime;
    const WindowDirectory directory(runtime);
    std::error_code ec;
    fs::create_directories(runtime / "ipc", ec);
    fs::create_directories(runtime / "windows", ec);
    directory.removeProcess(ownPid());  // what an earlier process with our id left
    Socket listener = listenAt(directory.socketOf(ownPid()));
    int wake[2];
    if (!listener || ::pipe2(wake, O_CLOEXEC) != 0) return;
    m_wakeFd = wake[1];
    std::thread(&WindowServer::acceptLoop, this, std::move(listener), wake[0]).detach();
}

void WindowServer::stopLocked() {
    if (m_wakeFd >= 0) {
        (void)!::write(m_wakeFd, &kWakeToStop, 1);
        ::close(m_wakeFd);
        m_wakeFd = -1;
    }
    if (!m_runtime.empty()) WindowDirectory(m_runtime).removeProcess(ownPid());
    m_runtime.clear();
}

void WindowServer::publish(HWND hwnd) {
    auto summary = describeLocalWindow(hwnd);
    if (!summary) return;
    fs::path runtime;
    {
        std::lock_guard<std::mutex> g(m_lock);
        m_published.insert(hwnd);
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
    WindowDirectory(m_runtime).removeProcess(ownPid());
    m_published.clear();
}

bool WindowServer::isPublished(HWND hwnd) {
    std::lock_guard<std::mutex> g(m_lock);
    return m_published.count(hwnd) != 0;
}

void WindowServer::acceptLoop(Socket listener, int wakeFd) {
    uint64_t lastBeat = nowMs();
    for (;;) {
        const DWORD beat = remoteTimeouts().heartbeatMs;
        pollfd fds[2] = {{listener.fd(), POLLIN, 0}, {wakeFd, POLLIN, 0}};
        // Heartbeats are owed only while a message is in flight; an idle server sleeps until a caller comes.
        const int r = ::poll(fds, 2, hasFlights() ? static_cast<int>(beat) : -1);
        if (r < 0 && errno != EINTR) break;
        if (fds[1].revents && stopRequested(wakeFd)) break;
        if (fds[0].revents & POLLIN) {
            Socket peer(::accept4(listener.fd(), nullptr, nullptr, SOCK_CLOEXEC));
            if (peer && peerIsSameUser(peer.fd()))
                std::thread(&WindowServer::serve, this, std::make_shared<Connection>(std::move(peer))).detach();
        }
        if (nowMs() - lastBeat >= beat) {
            lastBeat = nowMs();
            sendHeartbeats();
        }
    }
    ::close(wakeFd);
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

void WindowServer::serve(std::shared_ptr<Connection> connection) {
    Op op;
    std::string payload;
    if (readFrame(connection->socket.fd(), nowMs() + remoteTimeouts().quickCallMs, op, payload) != ReadStatus::Ok)
        return;
    Reader in(payload);
    switch (op) {
        case Op::Ping:
            connection->write(Op::Pong, {});
            break;
        case Op::Describe: {
            const auto hwnd = reinterpret_cast<HWND>(static_cast<uintptr_t>(in.u64()));
            auto summary = isLocalWindowHandle(hwnd) ? describeLocalWindow(hwnd) : std::nullopt;
            Writer w;
            w.u8(summary ? 1 : 0);
            if (summary)
                w.u32(summary->threadId).u8(summary->visible ? 1 : 0).text(summary->className).text(summary->title);
            connection->write(Op::Summary, w.bytes());
            break;
        }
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
            connection->write(Op::Result, runSend(payload, connection, false));
            break;
        case Op::BroadcastSend:
            connection->write(Op::Result, runSend(payload, connection, true));
            break;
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
                                  bool broadcast) {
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
    for (HWND target : broadcast ? localTopLevelHandles() : std::vector<HWND>{hwnd}) {
        flight->target = target;
        LRESULT answer = 0;
        const bool sent = sendMessageHolding(target, message, sentWParam, lParam, flags & ~SMTO_BLOCK, timeoutMs,
                                             copies, answer);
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
