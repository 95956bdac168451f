// Internal: the frames that processes of one device root exchange over Unix-domain sockets, and the socket
// plumbing under them.
#pragma once

#include "plat/Text.h"
#include "plat/Types.h"

#include <cstdint>
#include <filesystem>
#include <string>
#include <sys/types.h>

namespace plat::ipc {

enum class Op : uint8_t {
    Ping = 1,
    Pong,
    Describe,
    Summary,
    Send,
    Heartbeat,
    Result,
    Post,
    Show,
    Foreground,
    BroadcastSend,
    BroadcastPost,
    // What platctl asks of a process: its windows, their texts, input in them and pictures of them.
    ListWindows,
    Children,
    WindowText,
    Input,
    Shot,
    // The device screen turns: every process of the root is asked in turn.
    Turn,
    // A tool waits until a window's thread has handled everything posted to it.
    Settle,
    // What the shell's title bar and soft-key bar show.
    Bars,
};

// How the lParam of a sent message crosses: as a number, or as the data it points to.
enum class Marshal : uint8_t { Number = 0, CopyData, String, GetText };

constexpr size_t kMaxFrameBytes = 64u << 20;

class Writer {
public:
    Writer& u8(uint8_t v) { return raw(&v, sizeof v); }
    Writer& u32(uint32_t v) { return raw(&v, sizeof v); }
    Writer& u64(uint64_t v) { return raw(&v, sizeof v); }
    Writer& i64(int64_t v) { return raw(&v, sizeof v); }
    Writer& blob(const void* data, size_t size) {
        u64(size);
        return raw(data, size);
    }
    Writer& text(wstring_view s) { return blob(s.data(), s.size() * sizeof(char16_t)); }
    const std::string& bytes() const { return m_bytes; }

private:
    Writer& raw(const void* data, size_t size) {
        m_bytes.append(static_cast<const char*>(data), size);
        return *this;
    }
    std::string m_bytes;
};

// Reads what a Writer wrote; any short or oversized field makes ok() false and yields zeros.
class Reader {
public:
    explicit Reader(const std::string& bytes) : m_at(bytes.data()), m_end(bytes.data() + bytes.size()) {}
    uint8_t u8() { return scalar<uint8_t>(); }
    uint32_t u32() { return scalar<uint32_t>(); }
    uint64_t u64() { return scalar<uint64_t>(); }
    int64_t i64() { return scalar<int64_t>(); }
    std::string blob();
    wstring text();
    bool ok() const { return m_ok; }

private:
    template <class T>
    T scalar() {
        T v{};
        if (!take(&v, sizeof v)) return T{};
        return v;
    }
    bool take(void* out, size_t size);
    const char* m_at;
    const char* m_end;
    bool m_ok = true;
};

uint64_t nowMs();

// Owns a socket descriptor.
class Socket {
public:
    Socket() = default;
    explicit Socket(int fd) : m_fd(fd) {}
    ~Socket();
    Socket(Socket&& other) noexcept : m_fd(other.release()) {}
    Socket& operator=(Socket&& other) noexcept;
    Socket(const Socket&) = delete;
    Socket& operator=(const Socket&) = delete;
    int fd() const { return m_fd; }
    explicit operator bool() const { return m_fd >= 0; }
    int release() {
        int fd = m_fd;
        m_fd = -1;
        return fd;
    }

private:
    int m_fd = -1;
};

// Both fail with errno set. Paths longer than a socket address holds are reached through the folder.
Socket connectTo(const std::filesystem::path& socketPath);
// The socket is bound, given its mode and listened on under a private name beside socketPath, and only then
// renamed into place: a peer never finds the public name on a socket that does not take connections yet.
// The socket does not block: accept returns at once when nobody waits.
Socket listenAt(const std::filesystem::path& socketPath);
// The private name listenAt binds first (never ending in ".sock").
std::filesystem::path listeningName(const std::filesystem::path& socketPath);

// For tests: called between the steps of listenAt, so that a test can hold a start between them, or fail the
// step (false) as a failing disk would.
enum class ListenStep { Bound, ModeSet, Listening, Publishing };
void setListenStepHook(bool (*hook)(ListenStep));
// Only the same user may talk to us, and we only to the same user. pid, when given, gets the peer's process.
bool peerIsSameUser(int fd, pid_t* pid = nullptr);

enum class ReadStatus { Ok, Timeout, Closed, Bad };
bool writeFrame(int fd, Op op, const std::string& payload, uint64_t deadlineMs);
ReadStatus readFrame(int fd, uint64_t deadlineMs, Op& op, std::string& payload);

// A frame read a piece at a time from a non-blocking socket, as an event loop gets it. The body grows with what
// arrives, so a peer that announces a large frame and sends little holds little.
class FrameAssembler {
public:
    enum class State { Partial, Complete, Closed, Bad };
    State readFrom(int fd);
    Op op() const { return static_cast<Op>(static_cast<uint8_t>(m_body[0])); }
    std::string payload() const { return m_body.substr(1); }
    bool started() const { return m_headGot > 0; }
    // The frame's length once its head is in (readFrom returns after the head, before any of the body), else 0.
    size_t announced() const { return m_headGot == sizeof m_head ? m_length : 0; }

private:
    char m_head[sizeof(uint32_t)] = {};
    size_t m_headGot = 0;
    uint32_t m_length = 0;
    std::string m_body;
};

}  // namespace plat::ipc
