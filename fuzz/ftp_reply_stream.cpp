// Any bytes as what an FTP server sends on the control connection, arriving in pieces whose sizes the first bytes
// of the input choose: the reply reader must take the same replies, in the same order, as from the whole stream
// at once, and each reply must start and end on its code and keep the limits.
#include "../platform/inet/src/FtpReplyReader.h"

#include <cstddef>
#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

namespace {

using plat::inet::FtpReply;
using plat::inet::FtpReplyReader;
using plat::inet::FtpReplyStatus;

struct Outcome {
    std::vector<FtpReply> replies;
    bool invalid = false;
};

void checkReply(const FtpReply& reply) {
    const std::string& text = reply.text;
    if (text.size() < 5 || text.size() > plat::inet::kMaxReplySize) __builtin_trap();
    if (text.compare(text.size() - 2, 2, "\r\n") != 0) __builtin_trap();
    const size_t lastLine = text.rfind("\r\n", text.size() - 3);
    const size_t lastStart = lastLine == std::string::npos ? 0 : lastLine + 2;
    if (text.compare(lastStart, 3, text, 0, 3) != 0) __builtin_trap();
    if (std::to_string(reply.code + 1000).substr(1) != text.substr(0, 3)) __builtin_trap();
}

// Takes every reply the reader holds; false once it found the bytes invalid.
bool takeAll(FtpReplyReader& reader, Outcome& outcome) {
    FtpReply reply;
    for (FtpReplyStatus status; (status = reader.next(reply)) != FtpReplyStatus::NeedMore;) {
        if (status == FtpReplyStatus::Invalid) {
            outcome.invalid = true;
            return false;
        }
        checkReply(reply);
        outcome.replies.push_back(reply);
    }
    return true;
}

Outcome readInPieces(const std::string& stream, const std::vector<size_t>& sizes) {
    FtpReplyReader reader;
    Outcome outcome;
    size_t at = 0;
    for (size_t i = 0; at < stream.size(); ++i) {
        const size_t piece = sizes.empty() ? stream.size() : sizes[i % sizes.size()];
        reader.append(stream.data() + at, std::min(piece, stream.size() - at));
        at += piece;
        if (!takeAll(reader, outcome)) break;
    }
    return outcome;
}

bool same(const Outcome& a, const Outcome& b) {
    if (a.invalid != b.invalid || a.replies.size() != b.replies.size()) return false;
    for (size_t i = 0; i < a.replies.size(); ++i)
        if (a.replies[i].code != b.replies[i].code || a.replies[i].text != b.replies[i].text) return false;
    return true;
}

}  // namespace

// The first byte counts the piece sizes that follow (two bytes each, little-endian, one more than given); the
// rest is the stream.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const size_t count = std::min<size_t>(data[0] % 8, (size - 1) / 2);
    std::vector<size_t> sizes;
    for (size_t i = 0; i < count; ++i) sizes.push_back(1 + (data[1 + 2 * i] | data[2 + 2 * i] << 8));
    const size_t head = 1 + 2 * count;
    const std::string stream(reinterpret_cast<const char*>(data + head), size - head);
    if (!same(readInPieces(stream, sizes), readInPieces(stream, {}))) __builtin_trap();
    return 0;
}
