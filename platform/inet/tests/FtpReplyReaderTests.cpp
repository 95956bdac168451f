// The FTP reply reader on replies cut at every byte, as a control connection may deliver them.
#include "FtpReplyReader.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace plat::inet;

namespace {

// What a stream gave: the replies taken before the end or the first error, and whether there was
// an error.
struct Outcome {
    std::vector<std::string> replies;  // "code|text" of each reply taken
    bool invalid = false;
};

// Feeds the stream in two pieces cut at `cut` and takes every reply that arrives.
Outcome readInPieces(const std::string& stream, size_t cut) {
    // One reader takes both pieces, so a line or reply cut in two has to be kept inside it until
    // the rest arrives.
    FtpReplyReader reader;
    Outcome outcome;
    for (const std::string& piece : {stream.substr(0, cut), stream.substr(cut)}) {
        reader.append(piece.data(), piece.size());
        FtpReply reply;
        // One piece may complete several replies, so next is called until it asks for more bytes.
        for (FtpReplyStatus status; (status = reader.next(reply)) != FtpReplyStatus::NeedMore;) {
            if (status == FtpReplyStatus::Invalid) {
                outcome.invalid = true;
                // Nothing is read past an invalid reply, but the replies taken before it stay in
                // the outcome.
                return outcome;
            }
            outcome.replies.push_back(std::to_string(reply.code) + "|" + reply.text);
        }
    }
    return outcome;
}

}  // namespace

TEST(FtpReplyReader, TakesEachReplyWholeWhereverTheStreamWasCut) {
    struct Case {
        std::string stream;
        std::vector<std::string> replies;
        bool invalid;
    };
    // The code and the blank take four bytes, so this line has exactly kMaxReplyLine bytes without
    // its line end.
    const std::string longest = "200 " + std::string(kMaxReplyLine - 4, 'x');
    // A reply opened by 230- ends only at a line starting with 230 and a blank, or holding the
    // bare code, so 231 other belongs to the text. A lone LF comes out as CRLF. The unfinished 150
    // yields no reply and no error.
    const Case cases[] = {
        {longest + "\r\n", {"200|" + longest + "\r\n"}, false},
        {"220 ready\r\n331 password\r\n", {"220|220 ready\r\n", "331|331 password\r\n"}, false},
        {"230-Welcome\r\n 230 inside\r\n230-still\r\n231 other\r\n230 done\r\n150",
         {"230|230-Welcome\r\n 230 inside\r\n230-still\r\n231 other\r\n230 done\r\n"}, false},
        {"211-Features:\n MDTM\n211\n", {"211|211-Features:\r\n MDTM\r\n211\r\n"}, false},
        {"200\r\n", {"200|200\r\n"}, false},
        {"200 ok\r\n20x bad\r\n", {"200|200 ok\r\n"}, true},
        {"hello\r\n", {}, true},
        {"2000 four digits\r\n", {}, true},
        {"", {}, false},
    };
    for (const Case& c : cases) {
        // Cuts at 0 and at the full length deliver the stream in one piece.
        for (size_t cut = 0; cut <= c.stream.size(); ++cut) {
            const Outcome outcome = readInPieces(c.stream, cut);
            EXPECT_EQ(outcome.replies, c.replies) << c.stream.substr(0, 40) << " cut at " << cut;
            EXPECT_EQ(outcome.invalid, c.invalid) << c.stream.substr(0, 40) << " cut at " << cut;
        }
    }
}

TEST(FtpReplyReader, RefusesALineOrAReplyBeyondTheLimits) {
    struct Case {
        const char* what;
        std::string stream;
        bool invalid;
    };
    const std::string longLine(kMaxReplyLine - 4, 'x');
    // Filled with continuation lines up to kMaxReplySize, so the reply is over the limit before
    // its closing line.
    std::string longReply = "250-start\r\n";
    while (longReply.size() < kMaxReplySize) longReply += "250-" + std::string(1000, 'y') + "\r\n";
    // The row without a line end shows that an overlong line is refused while it is still
    // arriving, so the buffer cannot grow without bound.
    const Case cases[] = {
        {"the longest line", "200 " + longLine + "\r\n", false},
        {"a line one byte longer", "200 " + longLine + "x\r\n", true},
        {"a line that never ends", "200 " + longLine + "xx", true},
        {"a reply longer than the limit", longReply + "250 end\r\n", true},
    };
    for (const Case& c : cases) {
        FtpReplyReader reader;
        reader.append(c.stream.data(), c.stream.size());
        FtpReply reply;
        EXPECT_EQ(reader.next(reply) == FtpReplyStatus::Invalid, c.invalid) << c.what;
    }
}
