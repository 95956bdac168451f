// Cutting FTP replies, single- or multi-line, off the front of the bytes a control connection has received.
#pragma once

#include <cstddef>
#include <string>

namespace plat::inet {

// Limits on what a server may send.
constexpr size_t kMaxReplyLine = 8 * 1024;
constexpr size_t kMaxReplySize = 64 * 1024;

struct FtpReply {
    int code = 0;
    std::string text;  // every line, each ending in CRLF

    bool preliminary() const { return code >= 100 && code < 200; }
    bool positive() const { return code >= 100 && code < 400; }
};

enum class FtpReplyStatus {
    Complete,  // a whole reply was taken
    NeedMore,  // the next reply has not fully arrived
    Invalid,   // the bytes are no reply, or one beyond the limits; the reader must be cleared before reuse
};

// Replies are "ddd text" alone, or "ddd-text" up to the line that starts with the same code and a blank
// (RFC 959, 4.2); lines end in LF, with or without CR. Each byte is looked at once, however the bytes were cut
// into pieces on their way, and the replies do not depend on that cut.
class FtpReplyReader {
public:
    void append(const char* bytes, size_t count) { m_received.append(bytes, count); }
    // The next reply, once all of it has arrived; bytes after it stay for the next call.
    FtpReplyStatus next(FtpReply& reply);
    // Whether bytes arrived that no reply has taken yet.
    bool holdsBytes() const { return !m_received.empty(); }
    void clear();

private:
    std::string m_received;  // from the start of the reply being read
    size_t m_lineStart = 0;  // in m_received: the first line not yet looked at
    std::string m_text;      // the reply's lines so far
    std::string m_code;      // the reply's code, once its first line came
};

}  // namespace plat::inet
