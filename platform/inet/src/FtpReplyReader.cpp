// The FTP reply reader: a reply's lines, its code and its end.
#include "FtpReplyReader.h"

#include <string_view>

namespace plat::inet {
namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }

bool startsReply(std::string_view line) {
    return line.size() >= 3 && isDigit(line[0]) && isDigit(line[1]) && isDigit(line[2]) &&
           (line.size() == 3 || line[3] == ' ' || line[3] == '-');
}

// A line with the same code and a hyphen, such as "230-", does not end the reply.
bool endsReply(std::string_view line, std::string_view code) {
    return line.substr(0, 3) == code && (line.size() == 3 || line[3] == ' ');
}

}  // namespace

// Progress lives in the members, so after NeedMore a later call resumes at the unfinished line
// with the text and code gathered so far.
FtpReplyStatus FtpReplyReader::next(FtpReply& reply) {
    for (;;) {
        const size_t end = m_received.find('\n', m_lineStart);
        if (end == std::string::npos) {
            // The longest line may still wait for the LF after its CR.
            const size_t waiting = m_received.size() - m_lineStart;
            return waiting > kMaxReplyLine + 1 ? FtpReplyStatus::Invalid : FtpReplyStatus::NeedMore;
        }
        std::string_view line(m_received.data() + m_lineStart, end - m_lineStart);
        m_lineStart = end + 1;
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        // The 2 counts the CRLF appended below, whichever line ending was received.
        if (line.size() > kMaxReplyLine || m_text.size() + line.size() + 2 > kMaxReplySize) {
            return FtpReplyStatus::Invalid;
        }
        m_text.append(line).append("\r\n");
        bool last = false;
        if (m_code.empty()) {
            if (!startsReply(line)) return FtpReplyStatus::Invalid;
            m_code = line.substr(0, 3);
            last = line.size() == 3 || line[3] == ' ';
        } else {
            // Inside a multi-line reply other codes are mere text: after "230-Hello", a line "220
            // x" is kept and "230 OK" ends it.
            last = endsReply(line, m_code);
        }
        if (last) break;
    }
    reply.code = (m_code[0] - '0') * 100 + (m_code[1] - '0') * 10 + (m_code[2] - '0');
    reply.text = std::move(m_text);
    // Only the consumed lines go; bytes of a following reply stay for the next call.
    m_received.erase(0, m_lineStart);
    m_lineStart = 0;
    // A moved-from string has unspecified contents, so it is cleared explicitly before the next
    // reply.
    m_text.clear();
    m_code.clear();
    return FtpReplyStatus::Complete;
}

void FtpReplyReader::clear() { *this = FtpReplyReader(); }

}  // namespace plat::inet
