// Response heads, chunked bodies, caller header text and dates: what is accepted, what is refused.
#include "ChunkedDecoder.h"
#include "HttpBody.h"
#include "HttpMessage.h"

#include "plat/HttpFraming.h"

#include <gtest/gtest.h>

#include <string>

using namespace plat::inet;

namespace {

ResponseHeadParser::State parseWhole(const std::string& bytes, ResponseHeadParser* parser, size_t* used = nullptr) {
    size_t consumed = 0;
    auto state = parser->feed(bytes, &consumed);
    if (used) *used = consumed;
    return state;
}

// Decodes all of `input`, `split` bytes at a time; the decoded body and the final state.
std::pair<std::string, ChunkedDecoder::State> decodeChunked(const std::string& input, size_t split = 0) {
    ChunkedDecoder decoder;
    std::string body;
    char out[7];  // small on purpose: output that does not fit must wait for the next call
    size_t at = 0;
    auto state = ChunkedDecoder::State::Running;
    while (at < input.size() && state == ChunkedDecoder::State::Running) {
        std::string_view piece = std::string_view(input).substr(at, split ? split : input.size());
        size_t consumed = 0, produced = 0;
        state = decoder.decode(piece, &consumed, out, sizeof out, &produced);
        body.append(out, produced);
        at += consumed;
        if (consumed == 0 && produced == 0) break;
    }
    return {body, state};
}

}  // namespace

TEST(ResponseHeadParser, ReadsStatusAndFieldsFromPiecesAndStopsAtTheBody) {
    const std::string head =
        "HTTP/1.1 206 Partial Content\r\nContent-Range: bytes 0-9/100\r\nSet-Cookie: a=1\r\n"
        "Set-Cookie: b=2\r\nX-Spaces:   padded value  \r\n\r\nBODY";
    ResponseHeadParser parser;
    size_t total = 0;
    ResponseHeadParser::State state = ResponseHeadParser::State::NeedMore;
    for (size_t i = 0; i < head.size() && state == ResponseHeadParser::State::NeedMore; i += 5) {
        size_t used = 0;
        state = parser.feed(std::string_view(head).substr(i, 5), &used);
        total += used;
    }
    ASSERT_EQ(state, ResponseHeadParser::State::Done);
    EXPECT_EQ(head.substr(total), "BODY");
    const auto& h = parser.head();
    EXPECT_EQ(h.status, 206);
    EXPECT_EQ(h.reason, "Partial Content");
    EXPECT_EQ(h.version, "HTTP/1.1");
    EXPECT_EQ(h.headers.count("set-cookie"), 2u);
    EXPECT_EQ(h.headers.find("SET-COOKIE", 1)->value, "b=2");
    EXPECT_EQ(h.headers.find("x-spaces")->value, "padded value");
}

TEST(ResponseHeadParser, RefusesMalformedAndOversizedHeadsSayingWhy) {
    struct Case {
        const char* name;
        std::string bytes;
        DWORD fault;
    };
    std::string manyFields = "HTTP/1.1 200 OK\r\n";
    for (size_t i = 0; i <= kMaxHeaderCount; ++i) manyFields += "X-" + std::to_string(i) + ": v\r\n";
    std::string bigFields;  // each line and the count within limits, the whole over them
    for (int i = 0; i < 100; ++i) bigFields += "X-" + std::to_string(i) + ": " + std::string(1000, 'v') + "\r\n";
    const Case cases[] = {
        {"no status line", "<html>hello</html>\r\n\r\n", HTTP_REPLY_NOT_HTTP},
        {"status without code", "HTTP/1.1 OK\r\n\r\n", HTTP_REPLY_NOT_HTTP},
        {"two-digit code", "HTTP/1.1 20 OK\r\n\r\n", HTTP_REPLY_NOT_HTTP},
        {"fold before any field", "HTTP/1.1 200 OK\r\n  continued\r\n\r\n", HTTP_REPLY_BAD_HEADER_LINE},
        {"field without colon", "HTTP/1.1 200 OK\r\nNoColon\r\n\r\n", HTTP_REPLY_BAD_HEADER_LINE},
        {"space before colon", "HTTP/1.1 200 OK\r\nX-A : 1\r\n\r\n", HTTP_REPLY_BAD_HEADER_LINE},
        {"stray CR in value", "HTTP/1.1 200 OK\r\nX-A: 1\r2\r\n\r\n", HTTP_REPLY_CONTROL_CHARACTER},
        {"NUL in value", std::string("HTTP/1.1 200 OK\r\nX-A: 1\0" "2\r\n\r\n", 29), HTTP_REPLY_CONTROL_CHARACTER},
        {"escape in value", "HTTP/1.1 200 OK\r\nX-A: 1\x1b[2J\r\n\r\n", HTTP_REPLY_CONTROL_CHARACTER},
        {"control character in a fold", "HTTP/1.1 200 OK\r\nX-A: 1\r\n \x07\r\n\r\n", HTTP_REPLY_CONTROL_CHARACTER},
        {"line too long", "HTTP/1.1 200 OK\r\nX-A: " + std::string(kMaxHeaderLine, 'a') + "\r\n\r\n",
         HTTP_REPLY_HEAD_TOO_LARGE},
        {"too many fields", manyFields + "\r\n", HTTP_REPLY_HEAD_TOO_LARGE},
        {"head too large", "HTTP/1.1 200 OK\r\n" + bigFields + "\r\n", HTTP_REPLY_HEAD_TOO_LARGE},
    };
    for (const auto& c : cases) {
        ResponseHeadParser parser;
        EXPECT_EQ(parseWhole(c.bytes, &parser), ResponseHeadParser::State::Invalid) << c.name;
        EXPECT_FALSE(parser.problem().empty()) << c.name;
        EXPECT_EQ(parser.fault(), c.fault) << c.name;
    }
}

TEST(ResponseHeadParser, JoinsFoldedLinesToTheFieldBeforeWithASpace) {
    ResponseHeadParser parser;
    ASSERT_EQ(parseWhole("HTTP/1.1 200 OK\r\nX-A: one\r\n  two\r\n\tthree \r\nX-B: b\r\n\r\n", &parser),
              ResponseHeadParser::State::Done);
    EXPECT_EQ(parser.head().headers.find("X-A")->value, "one two three");
    EXPECT_EQ(parser.head().headers.find("X-B")->value, "b");
}

TEST(ResponseHeadParser, TakesAReplyWithNoHeaderFields) {
    ResponseHeadParser parser;
    ASSERT_EQ(parseWhole("HTTP/1.0 200 OK\r\n\r\n", &parser), ResponseHeadParser::State::Done);
    EXPECT_TRUE(parser.head().headers.empty());
}

// The message-length rules: one case per rule, the body length the transport reads by and the size callers get.
TEST(BodyFraming, FollowsTheMessageLengthRules) {
    using Framing = BodyReader::Framing;
    struct Case {
        const char* name;
        const char* verb;
        std::string head;
        Framing framing;
        uint64_t length;
        DWORD fault;
    };
    const Case cases[] = {
        {"length", "GET", "HTTP/1.1 200 OK\r\nContent-Length: 1000\r\n", Framing::Length, 1000, 0},
        {"chunked overrides a smaller length", "GET",
         "HTTP/1.1 200 OK\r\nContent-Length: 5\r\nTransfer-Encoding: chunked\r\n", Framing::Chunked, 0, 0},
        {"chunked overrides a larger length, named second", "GET",
         "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\nContent-Length: 5000\r\n", Framing::Chunked, 0, 0},
        {"coding overrides a malformed length", "GET",
         "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\nContent-Length: -1\r\n", Framing::Chunked, 0, 0},
        // Codings the transport cannot undo are refused, never read as the body, whatever length comes beside.
        {"chunked not last", "GET", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked, gzip\r\n", Framing::None, 0,
         HTTP_REPLY_UNKNOWN_CODING},
        {"gzip before chunks", "GET", "HTTP/1.1 200 OK\r\nTransfer-Encoding: gzip, chunked\r\n", Framing::None, 0,
         HTTP_REPLY_UNKNOWN_CODING},
        {"gzip in a field of its own", "GET",
         "HTTP/1.1 200 OK\r\nTransfer-Encoding: gzip\r\nTransfer-Encoding: chunked\r\n", Framing::None, 0,
         HTTP_REPLY_UNKNOWN_CODING},
        {"gzip beside a length", "GET", "HTTP/1.1 200 OK\r\nContent-Length: 293\r\nTransfer-Encoding: gzip\r\n",
         Framing::None, 0, HTTP_REPLY_UNKNOWN_CODING},
        {"deflate", "GET", "HTTP/1.1 200 OK\r\nTransfer-Encoding: deflate\r\n", Framing::None, 0,
         HTTP_REPLY_UNKNOWN_CODING},
        {"chunked twice", "GET", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked, chunked\r\n", Framing::None, 0,
         HTTP_REPLY_UNKNOWN_CODING},
        {"chunked in capitals", "GET", "HTTP/1.1 200 OK\r\nTransfer-Encoding: Chunked\r\n", Framing::Chunked, 0, 0},
        {"identity beside chunked", "GET", "HTTP/1.1 200 OK\r\nTransfer-Encoding: identity, chunked\r\n",
         Framing::Chunked, 0, 0},
        {"identity alone: to the close", "GET", "HTTP/1.1 200 OK\r\nTransfer-Encoding: identity\r\n",
         Framing::UntilClose, 0, 0},
        {"no length: to the close", "GET", "HTTP/1.0 200 OK\r\n", Framing::UntilClose, 0, 0},
        {"equal lengths in a list", "GET", "HTTP/1.1 200 OK\r\nContent-Length: 7, 7\r\n", Framing::Length, 7, 0},
        {"equal lengths twice", "GET", "HTTP/1.1 200 OK\r\nContent-Length: 7\r\nContent-Length: 7\r\n",
         Framing::Length, 7, 0},
        {"two lengths", "GET", "HTTP/1.1 200 OK\r\nContent-Length: 7\r\nContent-Length: 8\r\n", Framing::None, 0,
         HTTP_REPLY_LENGTHS_DIFFER},
        {"two lengths in a list", "GET", "HTTP/1.1 200 OK\r\nContent-Length: 7,8\r\n", Framing::None, 0,
         HTTP_REPLY_LENGTHS_DIFFER},
        {"negative length", "GET", "HTTP/1.1 200 OK\r\nContent-Length: -5\r\n", Framing::None, 0,
         HTTP_REPLY_BAD_LENGTH},
        {"length in words", "GET", "HTTP/1.1 200 OK\r\nContent-Length: many\r\n", Framing::None, 0,
         HTTP_REPLY_BAD_LENGTH},
        {"empty length", "GET", "HTTP/1.1 200 OK\r\nContent-Length:\r\n", Framing::None, 0, HTTP_REPLY_BAD_LENGTH},
        {"204 has no body", "GET", "HTTP/1.1 204 No Content\r\nContent-Length: 9\r\n", Framing::None, 0, 0},
        {"304 has no body", "GET", "HTTP/1.1 304 Not Modified\r\n", Framing::None, 0, 0},
        {"HEAD has no body", "HEAD", "HTTP/1.1 200 OK\r\nContent-Length: 9\r\n", Framing::None, 0, 0},
    };
    for (const auto& c : cases) {
        ResponseHeadParser parser;
        ASSERT_EQ(parseWhole(c.head + "\r\n", &parser), ResponseHeadParser::State::Done) << c.name;
        Framing framing = Framing::None;
        uint64_t length = 99;
        DWORD fault = 99;
        const DWORD error = BodyReader::framingFor(c.verb, parser.head(), &framing, &length, &fault);
        EXPECT_EQ(error, c.fault ? DWORD(ERROR_HTTP_INVALID_SERVER_RESPONSE) : 0u) << c.name;
        EXPECT_EQ(fault, c.fault) << c.name;
        if (error) continue;
        EXPECT_EQ(framing, c.framing) << c.name;
        EXPECT_EQ(length, c.length) << c.name;
    }
}

TEST(ChunkedDecoder, DecodesWhateverTheInputSplits) {
    const std::string input = "5\r\nhello\r\n1;ext=1\r\n \r\nA\r\n0123456789\r\n0\r\nTrailer: x\r\n\r\n";
    for (size_t split : {1u, 2u, 3u, 7u, 100u}) {
        auto [body, state] = decodeChunked(input, split);
        EXPECT_EQ(state, ChunkedDecoder::State::Done) << split;
        EXPECT_EQ(body, "hello 0123456789") << split;
    }
}

TEST(ChunkedDecoder, RefusesBrokenFraming) {
    struct Case {
        const char* name;
        std::string input;
    };
    const Case cases[] = {
        {"size overflows 64 bits", "10000000000000000\r\n"},
        {"seventeen digits with leading zeros", "00000000000000001\r\nx\r\n"},
        {"negative size", "-5\r\nhello\r\n"},
        {"no size", "\r\nhello\r\n"},
        {"data longer than its size", "3\r\nhello\r\n0\r\n\r\n"},
        {"size line ended by LF alone", "5\nhello\r\n"},
        {"garbage in size", "5x\r\nhello\r\n"},
    };
    for (const auto& c : cases) EXPECT_EQ(decodeChunked(c.input).second, ChunkedDecoder::State::Invalid) << c.name;
}

TEST(ChunkedDecoder, AnUnfinishedBodyIsStillRunningNotDone) {
    auto [body, state] = decodeChunked("5\r\nhello\r\n5\r\nwor");
    EXPECT_EQ(body, "hellowor");
    EXPECT_EQ(state, ChunkedDecoder::State::Running);
}

TEST(CallerHeaders, SplitsLinesAndRefusesInjection) {
    struct Case {
        std::u16string text;
        bool accepted;
        size_t fields;
    };
    const Case cases[] = {
        {u"Range: bytes=10-\r\nCookie: a=b\r\n", true, 2},
        {u"X-One: 1", true, 1},
        {u"\r\n\r\nX-One: 1\r\n\r\n", true, 1},
        {u"X-A: 1\nX-Injected: 2\r\n", false, 0},
        {u"X-A: 1\rX-Injected: 2\r\n", false, 0},
        {std::u16string(u"X-A: 1\0X: 2\r\n", 13), false, 0},
        {u"X-A: 1\r\n X-Folded: 2\r\n", false, 0},
        {u"Bad Name: 1\r\n", false, 0},
        {u": no name\r\n", false, 0},
        {u"NoColon\r\n", false, 0},
    };
    for (const auto& c : cases) {
        std::vector<HeaderField> fields;
        EXPECT_EQ(parseHeaderLines(c.text, &fields), c.accepted) << std::string(c.text.begin(), c.text.end());
        EXPECT_EQ(fields.size(), c.fields);
    }
}

TEST(HttpDate, ReadsTheThreeHttpFormsAndCookieForms) {
    struct Case {
        const char* text;
        WORD year, month, day, hour, minute, second, dayOfWeek;
    };
    const Case cases[] = {
        {"Sun, 06 Nov 1994 08:49:37 GMT", 1994, 11, 6, 8, 49, 37, 0},
        {"Sunday, 06-Nov-94 08:49:37 GMT", 1994, 11, 6, 8, 49, 37, 0},
        {"Sun Nov  6 08:49:37 1994", 1994, 11, 6, 8, 49, 37, 0},
        {"Wed, 09 Jun 2021 10:18:14 GMT", 2021, 6, 9, 10, 18, 14, 3},
        {"Thu, 29-Feb-24 23:59:59 GMT", 2024, 2, 29, 23, 59, 59, 4},
    };
    for (const auto& c : cases) {
        auto t = parseHttpDate(c.text);
        ASSERT_TRUE(t) << c.text;
        EXPECT_EQ(t->wYear, c.year) << c.text;
        EXPECT_EQ(t->wMonth, c.month) << c.text;
        EXPECT_EQ(t->wDay, c.day) << c.text;
        EXPECT_EQ(t->wHour, c.hour) << c.text;
        EXPECT_EQ(t->wMinute, c.minute) << c.text;
        EXPECT_EQ(t->wSecond, c.second) << c.text;
        EXPECT_EQ(t->wDayOfWeek, c.dayOfWeek) << c.text;
    }
    for (const char* bad : {"", "yesterday", "Fri, 30 Feb 2024 00:00:00 GMT", "Mon, 01 Jan 2024 24:00:00 GMT",
                            "Mon, 01 Foo 2024 10:00:00 GMT"})
        EXPECT_FALSE(parseHttpDate(bad)) << bad;
    EXPECT_EQ(toUnixSeconds(*parseHttpDate("Thu, 01 Jan 1970 00:00:10 GMT")), 10);
}

TEST(Decimal, RefusesSignsGarbageAndOverflow) {
    EXPECT_EQ(parseDecimal(" 52428800 "), 52428800u);
    EXPECT_EQ(parseDecimal("18446744073709551615"), UINT64_MAX);
    for (const char* bad : {"", "-1", "+1", "1e3", "12 34", "18446744073709551616", "0x10"})
        EXPECT_FALSE(parseDecimal(bad)) << bad;
}
