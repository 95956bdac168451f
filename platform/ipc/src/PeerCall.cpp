// Requests to the window servers of other processes.
#include "PeerCall.h"

#include "WorkerPool.h"

#include "plat/Errors.h"
#include "plat/Ipc.h"
#include "plat/LastError.h"
#include "plat/Messages.h"
#include "plat/Sync.h"

#include <cerrno>
#include <cstdlib>
#include <unistd.h>

namespace plat::ipc {
namespace {

CallResult exchange(const WindowDirectory& directory, DWORD pid, Op op, const std::string& payload,
                    uint64_t deadline, DWORD silenceLimitMs) {
    CallResult result;
    Socket socket = connectTo(directory.socketOf(pid));
    if (!socket) {
        result.status = (errno == ENOENT || errno == ECONNREFUSED) ? CallStatus::Dead : CallStatus::Lost;
        return result;
    }
    if (!peerIsSameUser(socket.fd())) {
        result.status = CallStatus::Stranger;
        return result;
    }
    if (!writeFrame(socket.fd(), op, payload, deadline)) {
        // A receiver that refuses the connection answers at once and closes it, maybe before the request went.
        const bool refused = readFrame(socket.fd(), nowMs(), result.op, result.payload) == ReadStatus::Ok;
        result.status = refused ? CallStatus::Ok : CallStatus::Lost;
        return result;
    }
    uint64_t lastWord = nowMs();
    for (;;) {
        const uint64_t until = silenceLimitMs == INFINITE ? deadline : std::min(deadline, lastWord + silenceLimitMs);
        switch (readFrame(socket.fd(), until, result.op, result.payload)) {
            case ReadStatus::Ok:
                if (result.op == Op::Heartbeat) {
                    lastWord = nowMs();
                    continue;
                }
                result.status = CallStatus::Ok;
                return result;
            case ReadStatus::Timeout:
                result.status = CallStatus::TimedOut;
                return result;
            case ReadStatus::Closed:
            case ReadStatus::Bad:
                result.status = CallStatus::Lost;
                return result;
        }
    }
}

// Threads that watch the sockets of calls whose callers go on handling their own messages meanwhile.
constexpr size_t kMaxCallWatchers = 256;
WorkerPool& callWatchers() {
    static WorkerPool* pool = new WorkerPool(kMaxCallWatchers);  // lives to the end: its threads may outlast main
    return *pool;
}

// The connection closed under a call: the process's lock goes with its other descriptors as it ends, maybe a moment
// after the socket did.
bool endedMeanwhile(const WindowDirectory& directory, DWORD pid) {
    constexpr int kLooks = 40;
    for (int look = 0; look < kLooks; ++look) {
        if (directory.removeIfGone(pid)) return true;
        ::usleep(5000);
    }
    return false;
}

}  // namespace

CallResult quickCall(const WindowDirectory& directory, DWORD pid, Op op, const std::string& payload) {
    const DWORD limit = remoteTimeouts().quickCallMs;
    return exchange(directory, pid, op, payload, nowMs() + limit, INFINITE);
}

CallResult longCall(const WindowDirectory& directory, DWORD pid, Op op, const std::string& payload, DWORD timeoutMs,
                    bool pump) {
    const RemoteTimeouts limits = remoteTimeouts();
    const uint64_t deadline = timeoutMs == INFINITE ? UINT64_MAX : nowMs() + timeoutMs;
    if (!pump) return exchange(directory, pid, op, payload, deadline, limits.silenceLimitMs);
    CallResult result;
    HANDLE done = CreateEvent(nullptr, TRUE, FALSE, nullptr);
    if (!done) return result;
    // The socket is watched by a pooled thread so that this thread can go on handling what is sent to it.
    callWatchers().submit([&] {
        result = exchange(directory, pid, op, payload, deadline, limits.silenceLimitMs);
        SetEvent(done);
    });
    MsgWaitForMultipleObjects(1, &done, FALSE, INFINITE, 0);
    CloseHandle(done);
    return result;
}

bool readCallResult(const CallResult& call, const WindowDirectory& directory, DWORD pid, LRESULT& result,
                    std::string* extra) {
    switch (call.status) {
        case CallStatus::Ok: break;
        case CallStatus::Dead:
            directory.removeIfGone(pid);
            SetLastError(ERROR_INVALID_WINDOW_HANDLE);
            return false;
        case CallStatus::Stranger:
            SetLastError(ERROR_ACCESS_DENIED);
            return false;
        case CallStatus::Lost:
            // A receiver that died during the call is gone, not slow.
            SetLastError(endedMeanwhile(directory, pid) ? ERROR_INVALID_WINDOW_HANDLE : ERROR_TIMEOUT);
            return false;
        case CallStatus::TimedOut:
            SetLastError(ERROR_TIMEOUT);
            return false;
    }
    Reader in(call.payload);
    const bool ok = in.u8() != 0;
    result = static_cast<LRESULT>(in.i64());
    const DWORD error = in.u32();
    std::string bytes = in.blob();
    if (!in.ok() || call.op != Op::Result) {
        SetLastError(ERROR_INVALID_DATA);
        return false;
    }
    if (!ok) {
        SetLastError(error);
        return false;
    }
    if (extra) *extra = std::move(bytes);
    return true;
}

std::vector<DWORD> peerProcesses(const WindowDirectory& directory) {
    std::vector<DWORD> pids;
    if (directory.runtime().empty()) return pids;
    std::error_code ec;
    for (auto it = std::filesystem::directory_iterator(directory.runtime() / "ipc", ec);
         !ec && it != std::filesystem::directory_iterator(); it.increment(ec)) {
        const auto path = it->path();
        if (path.extension() != ".sock") continue;
        const DWORD pid = static_cast<DWORD>(std::strtoul(path.stem().c_str(), nullptr, 10));
        if (pid && pid != static_cast<DWORD>(::getpid())) pids.push_back(pid);
    }
    return pids;
}

std::optional<WindowSummary> describeRemote(const WindowDirectory& directory, HWND hwnd) {
    const DWORD pid = processIdOfWindowHandle(hwnd);
    // An ended process is found by the connection it refuses; the lock then tells whether it is gone.
    Writer request;
    request.u64(reinterpret_cast<uintptr_t>(hwnd));
    const CallResult call = quickCall(directory, pid, Op::Describe, request.bytes());
    if (call.status == CallStatus::Dead) {
        directory.removeIfGone(pid);
        return std::nullopt;
    }
    if (call.status == CallStatus::TimedOut) {
        auto entry = directory.read(hwnd);
        return entry ? std::optional<WindowSummary>(entry->window) : std::nullopt;
    }
    if (call.status != CallStatus::Ok || call.op != Op::Summary) return std::nullopt;
    Reader in(call.payload);
    if (!in.u8()) {
        directory.remove(hwnd);
        return std::nullopt;
    }
    WindowSummary summary;
    summary.hwnd = hwnd;
    summary.processId = pid;
    summary.threadId = in.u32();
    summary.visible = in.u8() != 0;
    summary.className = in.text();
    summary.title = in.text();
    if (!in.ok()) return std::nullopt;
    return summary;
}

}  // namespace plat::ipc
