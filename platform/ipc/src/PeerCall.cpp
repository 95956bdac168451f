// Requests to the window servers of other processes.
#include "PeerCall.h"

#include "plat/Ipc.h"
#include "plat/Messages.h"
#include "plat/Sync.h"

#include <cerrno>
#include <signal.h>
#include <thread>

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
        result.status = CallStatus::Lost;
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

}  // namespace

CallResult quickCall(const WindowDirectory& directory, DWORD pid, Op op, const std::string& payload) {
    const DWORD limit = remoteTimeouts().quickCallMs;
    return exchange(directory, pid, op, payload, nowMs() + limit, INFINITE);
}

CallResult longCall(const WindowDirectory& directory, DWORD pid, Op op, const std::string& payload, DWORD timeoutMs,
                    bool pump) {
    const RemoteTimeouts limits = remoteTimeouts();
    const uint64_t deadline = timeoutMs == INFINITE ? UINT64_MAX : nowMs() + timeoutMs;
    CallResult result;
    HANDLE done = CreateEvent(nullptr, TRUE, FALSE, nullptr);
    if (!done) return result;
    // The socket is watched on a helper thread so that this thread can go on handling what is sent to it.
    std::thread watcher([&] {
        result = exchange(directory, pid, op, payload, deadline, limits.silenceLimitMs);
        SetEvent(done);
    });
    if (pump) MsgWaitForMultipleObjects(1, &done, FALSE, INFINITE, 0);
    else WaitForSingleObject(done, INFINITE);
    watcher.join();
    CloseHandle(done);
    return result;
}

bool processAlive(const WindowDirectory& directory, DWORD pid) {
    if (::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH) {
        directory.removeProcess(pid);
        return false;
    }
    const CallResult pong = quickCall(directory, pid, Op::Ping, {});
    if (pong.status == CallStatus::Dead) {
        directory.removeProcess(pid);
        return false;
    }
    // A stranger's socket proves nothing about our windows; a slow answer still means a live process.
    return pong.status == CallStatus::Ok || pong.status == CallStatus::TimedOut;
}

}  // namespace plat::ipc
