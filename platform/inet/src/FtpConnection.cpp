// The FTP control connection: log-in, one command exchange at a time, multi-line replies, and setting up the
// data connection of a transfer.
#include "FtpConnection.h"

#include "plat/Text.h"
#include "plat/Tick.h"
#include "plat/Winsock.h"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <algorithm>
#include <cstring>

namespace plat::inet {
namespace {

// What anonymous log-ins give as their password.
constexpr const char* kAnonymousPassword = "anonymous@";
// A cut transfer's replies come at once from a server that answers at all; the connection is given up after
// this rather than held for the whole receive time-out.
constexpr DWORD kAbortRepliesMs = 5000;
// "Data connection open; no transfer in progress": the ABOR's reply when nothing of the transfer had been sent.
constexpr int kAbortAloneReply = 225;

bool hasLineBreakOrNul(const std::string& line) {
    // The explicit length 3 puts the NUL into the set; without it the string would stop before it.
    // A line break would let one line carry two commands.
    return line.find_first_of(std::string("\r\n\0", 3)) != std::string::npos;
}

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// A reply's own time-out, shortened to what is left until the deadline (at least a millisecond: 0 would wait
// for ever).
DWORD boundedBy(DWORD ownMs, uint64_t deadline) {
    if (deadline == UINT64_MAX) return ownMs;
    const uint64_t now = tickCount64();
    // With 30000 ms of its own and 1200 ms left, a reply gets 1200; past the deadline it gets 1.
    const uint64_t left = deadline > now ? deadline - now : 1;
    // The reply has no limit of its own here, so the time left is used alone, kept below INFINITE
    // so that it is not read as "no limit".
    if (ownMs == 0 || ownMs == INFINITE) return static_cast<DWORD>(std::min<uint64_t>(left, INFINITE - 1));
    return static_cast<DWORD>(std::min<uint64_t>(left, ownMs));
}

bool isAnonymous(const std::u16string& user) {
    // No user name means an anonymous log-in; "FTP" and "Anonymous" count as well, since case is
    // ignored.
    if (user.empty()) return true;
    std::string lower = toUtf8(user);
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return lower == "anonymous" || lower == "ftp";
}

std::string portCommand(const sockaddr_storage& listening) {
    if (listening.ss_family == AF_INET) {
        const auto& v4 = reinterpret_cast<const sockaddr_in&>(listening);
        // The address is in network order in memory, so a[0] is its first number on any machine.
        const auto* a = reinterpret_cast<const unsigned char*>(&v4.sin_addr.s_addr);
        uint16_t port = ntohs(v4.sin_port);
        // The port goes out as two bytes: 50000 becomes "195,80", as 195 * 256 + 80 = 50000.
        return "PORT " + std::to_string(a[0]) + "," + std::to_string(a[1]) + "," + std::to_string(a[2]) + "," +
               std::to_string(a[3]) + "," + std::to_string(port >> 8) + "," + std::to_string(port & 0xFF);
    }
    const auto& v6 = reinterpret_cast<const sockaddr_in6&>(listening);
    char text[INET6_ADDRSTRLEN] = {};
    ::inet_ntop(AF_INET6, &v6.sin6_addr, text, sizeof text);
    // PORT has no room for an IPv6 address, so EPRT is used; its 2 names the IPv6 family.
    return "EPRT |2|" + std::string(text) + "|" + std::to_string(ntohs(v6.sin6_port)) + "|";
}

// Treats any family other than IPv4 as IPv6, so the address must already hold one of the two.
void setPort(sockaddr_storage& address, uint16_t port) {
    if (address.ss_family == AF_INET) {
        reinterpret_cast<sockaddr_in&>(address).sin_port = htons(port);
    } else {
        reinterpret_cast<sockaddr_in6&>(address).sin6_port = htons(port);
    }
}

}  // namespace

std::u16string replyText(const std::string& bytes) {
    std::u16string asUtf8 = fromUtf8(bytes);
    // Bytes that are not valid UTF-8 do not survive the round trip and are read as ANSI instead.
    return toUtf8(asUtf8) == bytes ? asUtf8 : fromAnsi(bytes);
}

bool parsePasvReply(const std::string& text, sockaddr_in& announced) {
    // Six comma-separated numbers anywhere in the text: h1,h2,h3,h4,p1,p2.
    for (size_t start = 0; start < text.size(); ++start) {
        // Tries each number once, from its first digit. The reply code 227 is tried too, but no
        // comma follows it, so the search moves on.
        if (!isDigit(text[start]) || (start > 0 && isDigit(text[start - 1]))) continue;
        unsigned values[6];
        size_t i = start;
        int found = 0;
        for (; found < 6; ++found) {
            size_t digits = 0;
            unsigned value = 0;
            // Reads up to four digits on purpose: "1234" is then seen as too long and rejected,
            // not split after "123".
            while (i < text.size() && isDigit(text[i]) && digits <= 3) {
                value = value * 10 + static_cast<unsigned>(text[i++] - '0');
                ++digits;
            }
            if (digits == 0 || digits > 3 || value > 255) break;
            values[found] = value;
            if (found < 5) {
                if (i >= text.size() || text[i] != ',') break;
                ++i;
            }
        }
        if (found != 6) continue;
        announced = sockaddr_in{};
        announced.sin_family = AF_INET;
        auto* a = reinterpret_cast<unsigned char*>(&announced.sin_addr.s_addr);
        for (int k = 0; k < 4; ++k) a[k] = static_cast<unsigned char>(values[k]);
        // The reverse of portCommand: 195 and 80 give 50000, and 255 and 255 give 65535, which
        // still fits.
        announced.sin_port = htons(static_cast<uint16_t>(values[4] * 256 + values[5]));
        return true;
    }
    return false;
}

bool parseEpsvReply(const std::string& text, uint16_t& port) {
    size_t open = text.find('(');
    // "(|||50000|)" is the expected shape: three equal delimiters after the parenthesis, digits
    // from open + 4, one more delimiter. The delimiter may be any character.
    if (open == std::string::npos || open + 4 >= text.size()) return false;
    char delimiter = text[open + 1];
    if (text[open + 2] != delimiter || text[open + 3] != delimiter) return false;
    size_t i = open + 4;
    unsigned value = 0;
    size_t digits = 0;
    // Stops after six digits, so the value stays at or below 999999 and the range check sees it
    // without overflow.
    while (i < text.size() && isDigit(text[i]) && digits <= 5) {
        value = value * 10 + static_cast<unsigned>(text[i++] - '0');
        ++digits;
    }
    if (digits == 0 || i >= text.size() || text[i] != delimiter || value == 0 || value > 65535) return false;
    port = static_cast<uint16_t>(value);
    return true;
}

FtpConnection::FtpConnection(const std::shared_ptr<SessionHandle>& session, const ConnectParams& params)
    : ConnectHandle(INTERNET_HANDLE_TYPE_CONNECT_FTP, session, params),
      m_user(params.user),
      m_password(params.password),
      m_winsockStarted([] {
          WSADATA data;
          return WSAStartup(MAKEWORD(2, 2), &data) == 0;
      }()) {}

FtpConnection::~FtpConnection() {
    // Pairs with a successful WSAStartup in the constructor; cleaning up after a failed one would
    // upset the process-wide count.
    if (m_winsockStarted) WSACleanup();
}

DWORD FtpConnection::open() {
    HandleOptions o = options();
    // Held through the log-in, so no other thread's command can slip in before the connection is
    // logged in.
    std::lock_guard<std::mutex> hold(m_exchangeLock);
    std::unique_ptr<Socket> control;
    INTERNET_PORT serverPort = port() ? port() : INTERNET_DEFAULT_FTP_PORT;
    if (DWORD error = Socket::connect(toUtf8(server()), serverPort, cancelToken(), o.timeouts.connectMs,
                                      o.connectRetries, &control)) {
        return error;
    }
    {
        // The addresses have a lock of their own because openDataLocked reads them while
        // m_exchangeLock is held. The order is m_exchangeLock first, then this one.
        std::lock_guard<std::mutex> addressHold(m_addressLock);
        socklen_t length = sizeof m_local;
        ::getsockname(control->fd(), reinterpret_cast<sockaddr*>(&m_local), &length);
        length = sizeof m_peer;
        ::getpeername(control->fd(), reinterpret_cast<sockaddr*>(&m_peer), &length);
    }
    // Must come before logIn, which sends through m_control and is refused without it.
    m_control = std::move(control);
    return logIn();
}

DWORD FtpConnection::logIn() {
    FtpReply reply;
    // A server may greet with a 1xx reply such as 120 before the real greeting.
    do {
        if (DWORD error = readReplyLocked(reply)) return error;
    } while (reply.preliminary());
    if (reply.code / 100 != 2) return ERROR_INTERNET_EXTENDED_ERROR;

    bool anonymous = isAnonymous(m_user);
    std::string user = m_user.empty() ? "anonymous" : toUtf8(m_user);
    std::string password = anonymous && m_password.empty() ? kAnonymousPassword : toUtf8(m_password);
    if (DWORD error = commandLocked("USER " + user, reply)) return error;
    // The server wanted no password, so PASS is not sent.
    if (reply.code / 100 == 2) return 0;
    // 331 asks for a password. 332 asks for an account, which is not supplied here, so it counts
    // as a failed log-in; other codes are blamed on the user name.
    if (reply.code != 331) return reply.code == 332 ? ERROR_INTERNET_LOGIN_FAILURE : ERROR_INTERNET_INCORRECT_USER_NAME;
    if (DWORD error = commandLocked("PASS " + password, reply)) return error;
    return reply.code / 100 == 2 ? 0 : ERROR_INTERNET_LOGIN_FAILURE;
}

// After a broken exchange, replies could no longer be matched to commands, so the socket and
// buffered bytes go and later commands get ERROR_FTP_DROPPED. The error is handed back so that
// callers can return it directly.
DWORD FtpConnection::dropLocked(DWORD error) {
    m_dropped = true;
    m_control.reset();
    m_replies.clear();
    return error;
}

DWORD FtpConnection::readReplyLocked(FtpReply& reply, DWORD timeoutMs) {
    reply = FtpReply{};
    // The time-out holds for the whole reply, however it is cut into pieces.
    const uint64_t deadline = timeoutMs == 0 || timeoutMs == INFINITE ? UINT64_MAX : tickCount64() + timeoutMs;
    for (;;) {
        // Asked before reading from the socket: an earlier receive may have brought this reply
        // along with the one before it.
        const FtpReplyStatus status = m_replies.next(reply);
        if (status == FtpReplyStatus::Complete) break;
        if (status == FtpReplyStatus::Invalid) return dropLocked(ERROR_HTTP_INVALID_SERVER_RESPONSE);
        char buffer[4096];
        size_t received = 0;
        DWORD error =
            m_control->receiveSome(buffer, sizeof buffer, &received, cancelToken(), boundedBy(timeoutMs, deadline));
        if (error) return dropLocked(error);
        // The server closed the connection in the middle of, or instead of, a reply.
        if (received == 0) return dropLocked(ERROR_FTP_DROPPED);
        m_replies.append(buffer, received);
    }
    // Done for each complete reply, refusals included, so the server's text is there when a call
    // fails with ERROR_INTERNET_EXTENDED_ERROR.
    setLastResponseInfo(0, replyText(reply.text));
    return 0;
}

DWORD FtpConnection::commandLocked(const std::string& line, FtpReply& reply) {
    if (hasLineBreakOrNul(line)) return ERROR_INVALID_PARAMETER;
    if (m_dropped || !m_control) return ERROR_FTP_DROPPED;
    // An outstanding final reply is read first; otherwise it would be taken for the answer to this
    // command, and later answers would be off by one. Its code is not looked at: a failed earlier
    // transfer does not fail this command.
    if (m_finalReplyPending) {
        FtpReply pending;
        if (DWORD error = readPendingRepliesLocked(pending)) return error;
    }
    std::string wire = line + "\r\n";
    if (DWORD error = m_control->sendAll(wire.data(), wire.size(), cancelToken(), options().timeouts.sendMs)) {
        return dropLocked(error);
    }
    return readReplyLocked(reply);
}

// Succeeds once a reply has arrived, even a refusal; callers judge reply themselves. While a
// transfer is open the call is refused, so it cannot take that transfer's final reply.
DWORD FtpConnection::command(const std::string& line, FtpReply& reply) {
    std::lock_guard<std::mutex> hold(m_exchangeLock);
    if (m_transferOpen.load()) return ERROR_FTP_TRANSFER_IN_PROGRESS;
    if (DWORD error = commandLocked(line, reply)) return error;
    // A transfer the caller runs itself: its final reply comes when the data connection ends.
    if (reply.preliminary()) m_finalReplyPending = true;
    return 0;
}

// Fills `data` in passive mode, where this side connects, or `listener` in active mode, where the
// server will. The caller holds m_exchangeLock.
DWORD FtpConnection::openDataLocked(std::unique_ptr<FtpDataSocket>* data, std::unique_ptr<FtpListener>* listener,
                                    FtpReply& reply) {
    sockaddr_storage local{}, peer{};
    addresses(local, peer);
    HandleOptions o = options();
    if (flags() & INTERNET_FLAG_PASSIVE) {
        bool announced = false;
        uint16_t port = 0;
        // A PASV reply can only carry an IPv4 address, so an IPv6 peer goes straight to EPSV. An
        // IPv4 peer gets EPSV too if PASV was refused or its reply could not be read.
        if (peer.ss_family == AF_INET) {
            if (DWORD error = commandLocked("PASV", reply)) return error;
            sockaddr_in pasv{};
            announced = reply.code == 227 && parsePasvReply(reply.text, pasv);
            port = ntohs(pasv.sin_port);
        }
        if (!announced) {
            if (DWORD error = commandLocked("EPSV", reply)) return error;
            announced = reply.code == 229 && parseEpsvReply(reply.text, port);
        }
        // Separates a server that agreed in an unreadable form from one that refused passive mode.
        if (!announced) return reply.positive() ? ERROR_HTTP_INVALID_SERVER_RESPONSE : ERROR_FTP_NO_PASSIVE_MODE;
        // Only ever the control connection's peer: an announced address elsewhere is not followed.
        setPort(peer, port);
        return FtpDataSocket::connect(peer, cancelToken(), o.timeouts.connectMs, data);
    }
    // The listener has to be open first, because PORT or EPRT announces the port it was given.
    if (DWORD error = FtpListener::open(local, listener)) return error;
    if (DWORD error = commandLocked(portCommand((*listener)->address()), reply)) return error;
    return reply.code / 100 == 2 ? 0 : ERROR_INTERNET_EXTENDED_ERROR;
}

DWORD FtpConnection::startTransfer(const std::string& typeCommand, const std::string& line,
                                   std::unique_ptr<FtpDataSocket>* data, FtpReply& reply) {
    // Checked here although commandLocked checks too, so that a bad line is refused before a data
    // connection is set up.
    if (hasLineBreakOrNul(line)) return ERROR_INVALID_PARAMETER;
    // Held over the whole sequence, so another thread's command cannot get between the set-up and
    // the transfer command.
    std::lock_guard<std::mutex> hold(m_exchangeLock);
    if (m_transferOpen.load()) return ERROR_FTP_TRANSFER_IN_PROGRESS;
    std::unique_ptr<FtpDataSocket> channel;
    std::unique_ptr<FtpListener> listener;
    if (DWORD error = openDataLocked(&channel, &listener, reply)) return error;
    // The type goes after the data connection is open: by its reply, a service that speaks first on a wrong
    // passive port has been heard.
    if (!typeCommand.empty()) {
        if (DWORD error = commandLocked(typeCommand, reply)) return error;
        if (!reply.positive()) return ERROR_INTERNET_EXTENDED_ERROR;
    }
    // No server sends on the data connection before it is asked to: such bytes are another service's.
    if (channel && channel->holdsBytes()) return ERROR_HTTP_INVALID_SERVER_RESPONSE;
    if (DWORD error = commandLocked(line, reply)) return error;
    if (!reply.positive()) return ERROR_INTERNET_EXTENDED_ERROR;
    // A 1xx reply promises a final one later. A direct 2xx is already final, and waiting for
    // another would block until the time-out.
    m_finalReplyPending = reply.preliminary();
    // In active mode the server connects only after the command, so accepting comes after it. If
    // that fails, m_finalReplyPending stays as it is and the next command reads the outstanding
    // reply first.
    if (listener) {
        sockaddr_storage local{}, peer{};
        addresses(local, peer);
        if (DWORD error = listener->accept(peer, cancelToken(), options().dataReceiveTimeoutMs, &channel)) {
            return error;
        }
    }
    // Set as the last step: the error returns above leave no open transfer that would block later
    // commands.
    m_transferOpen = true;
    *data = std::move(channel);
    return 0;
}

DWORD FtpConnection::readPendingRepliesLocked(FtpReply& reply, uint64_t deadline) {
    if (m_dropped || !m_control) return ERROR_FTP_DROPPED;
    // Cleared before reading, so replies are not waited for again after a failure.
    m_finalReplyPending = false;
    if (!m_abortReplyPending) return readReplyLocked(reply, boundedBy(options().timeouts.receiveMs, deadline));
    m_abortReplyPending = false;
    // 426 or 451 for a transfer the ABOR cut, 226 for one that had ended; either way the ABOR's reply follows.
    // A transfer that had sent nothing yet ends with the ABOR's 225 alone: no second reply comes.
    if (DWORD error = readReplyLocked(reply, boundedBy(kAbortRepliesMs, deadline))) return error;
    if (reply.code == kAbortAloneReply) return 0;
    // Both reads share one deadline, so the second gets only what the first left of it, and at
    // most kAbortRepliesMs.
    return readReplyLocked(reply, boundedBy(kAbortRepliesMs, deadline));
}

DWORD FtpConnection::finishTransfer(FtpReply& reply, DWORD waitMs) {
    // Fixed before the lock is taken, so time spent waiting for the lock counts against waitMs.
    const uint64_t deadline = waitMs == INFINITE ? UINT64_MAX : tickCount64() + waitMs;
    std::lock_guard<std::mutex> hold(m_exchangeLock);
    // The transfer counts as closed whatever the final reply says, so commands are allowed again.
    m_transferOpen = false;
    reply = FtpReply{};
    // The server had already answered with a final reply, or another command has read it; the
    // caller gets an empty reply and success.
    if (!m_finalReplyPending) return 0;
    if (DWORD error = readPendingRepliesLocked(reply, deadline)) return error;
    return reply.code / 100 == 2 ? 0 : ERROR_INTERNET_EXTENDED_ERROR;
}

DWORD FtpConnection::abortTransfer(bool* sent) {
    *sent = false;
    std::lock_guard<std::mutex> hold(m_exchangeLock);
    // With no final reply due there is nothing to cut, and a second ABOR would bring a reply that
    // readPendingRepliesLocked does not expect. `sent` stays false.
    if (!m_finalReplyPending || m_abortReplyPending) return 0;
    if (m_dropped || !m_control) return ERROR_FTP_DROPPED;
    // A final reply that has come says the transfer is over: nothing is left to abort.
    if (m_replies.holdsBytes() || !m_control->idleAndOpen()) return 0;
    static const std::string wire = "ABOR\r\n";
    if (DWORD error = m_control->sendAll(wire.data(), wire.size(), cancelToken(), options().timeouts.sendMs)) {
        return dropLocked(error);
    }
    // Set only after the send succeeded; it makes readPendingRepliesLocked expect the ABOR's reply
    // as well. This method does not wait for either.
    m_abortReplyPending = true;
    *sent = true;
    return 0;
}

// Lifts the block on commands without reading anything. m_finalReplyPending is left alone, so the
// next command or transfer first consumes the reply still due.
void FtpConnection::abandonTransfer() { m_transferOpen = false; }

bool FtpConnection::addresses(sockaddr_storage& local, sockaddr_storage& peer) const {
    std::lock_guard<std::mutex> hold(m_addressLock);
    local = m_local;
    peer = m_peer;
    // False while no peer of either family is recorded, as before open() has connected; the copies
    // are then not usable addresses.
    return m_peer.ss_family == AF_INET || m_peer.ss_family == AF_INET6;
}

}  // namespace plat::inet
