// The reply fields the HTTP stream reads itself, and the texts it gives the download's log.
#include "HttpStream.h"

#include "plat/Text.h"

#include <gtest/gtest.h>

#include <string>

namespace {

std::string utf8(const CString& text) {
    return plat::toUtf8(text.str());
}

// RFC 9110's grammar and bounds, nothing more: every other form is refused, never read as some range.
TEST(HttpStreamHead, ContentRangeTakesOnlyTheRfcGrammarWithinItsBounds) {
    struct Case {
        const char16_t* text;
        ULONGLONG first, last, total;
        bool totalKnown, satisfied;
    };
    constexpr ULONGLONG kMax = 9223372036854775807ull;
    const Case taken[] = {
        {u"bytes 1000-1999/5000", 1000, 1999, 5000, true, true},
        {u"bytes 0-0/1", 0, 0, 1, true, true},
        {u"Bytes 1-2/3", 1, 2, 3, true, true},  // a unit is case-insensitive
        {u"bytes 5-10/*", 5, 10, 0, false, true},
        {u"bytes */0", 0, 0, 0, true, false},   // a 416's: the file is empty
        {u"bytes */5000", 0, 0, 5000, true, false},
        {u"bytes 4294967296-4294967297/8589934592", 4294967296ull, 4294967297ull, 8589934592ull, true, true},
        {u"bytes 0-9223372036854775806/9223372036854775807", 0, kMax - 1, kMax, true, true},
    };
    for (const Case& c : taken) {
        CHttpStream::ContentRange range;
        ASSERT_TRUE(CHttpStream::ParseContentRange(c.text, &range)) << plat::toUtf8(c.text);
        EXPECT_EQ(range.first, c.first) << plat::toUtf8(c.text);
        EXPECT_EQ(range.last, c.last) << plat::toUtf8(c.text);
        EXPECT_EQ(range.total, c.total) << plat::toUtf8(c.text);
        EXPECT_EQ(range.totalKnown, c.totalKnown) << plat::toUtf8(c.text);
        EXPECT_EQ(range.satisfied, c.satisfied) << plat::toUtf8(c.text);
    }
    const char16_t* const refused[] = {
        // Numbers above the largest file size: never saturated, never cast to a negative size.
        u"bytes 0-1/18446744073709551615",
        u"bytes 0-1/9223372036854775808",
        u"bytes 99999999999999999999999-1/2",
        u"bytes */18446744073709551616",
        // Out of bounds: last at or past the total, first past last.
        u"bytes 0-100/100",
        u"bytes 5-4/10",
        u"bytes 0-0/0",
        // Anything between the unit and the range, or after it.
        u"bytes  7-9/10",
        u"bytes=7-9/10",
        u"bytes x7-9/10",
        u"bytes 7-9/10 ",
        u"bytes 7-9/10,11",
        u"bytes 7-9",
        u"bytes -7-9/10",
        u"bytes 7--9/10",
        u"bytes 7-9/-10",
        u"bytes */*",
        u"bytes */",
        u"bytes *-9/10",
        u"bytes 7-/10",
        u"bytes -9/10",
        u"bytesx 1-2/3",
        u"items 1-2/3",
        u"bytes",
        u"",
    };
    for (const char16_t* text : refused) {
        CHttpStream::ContentRange range;
        range.first = 77;
        EXPECT_FALSE(CHttpStream::ParseContentRange(text, &range)) << plat::toUtf8(text);
        EXPECT_EQ(range.first, 77u) << "a refused range leaves the result alone: " << plat::toUtf8(text);
    }
}

// Only a strong entity tag makes a range conditional; without one the date does.
TEST(HttpStreamHead, IfRangeTakesTheStrongTagElseTheDate) {
    struct Case {
        const char16_t* tag;
        const char16_t* date;
        const char* ifRange;
    };
    const Case cases[] = {
        {u"\"abc\"", u"Tue, 14 Mar 2023 10:15:00 GMT", "\"abc\""},
        {u"W/\"abc\"", u"Tue, 14 Mar 2023 10:15:00 GMT", "Tue, 14 Mar 2023 10:15:00 GMT"},
        {u"abc", u"Tue, 14 Mar 2023 10:15:00 GMT", "Tue, 14 Mar 2023 10:15:00 GMT"},
        {u"\"", u"", ""},
        {u"", u"", ""},
        {u"W/\"abc\"", u"", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(utf8(CHttpStream::ChooseIfRange(c.tag, c.date)), c.ifRange) << plat::toUtf8(c.tag);
}

TEST(HttpStreamHead, DispositionNameAsTheServerWroteIt) {
    struct Case {
        const char16_t* value;
        const char* name;
    };
    const Case cases[] = {
        {u"attachment; filename=\"report 2024.pdf\"", "report 2024.pdf"},
        {u"attachment; filename=plain.zip; size=10", "plain.zip"},
        {u"attachment; FileName = 'single.txt'", "single.txt"},
        {u"inline; filename=\"a.zip\"; creation-date=x", "a.zip"},
        {u"attachment; filename=..\\..\\evil.exe", "..\\..\\evil.exe"},  // raw: reducing it is the caller's job
        {u"attachment; filename", ""},
        {u"attachment; filename*=UTF-8''x.bin", ""},
        {u"attachment", ""},
        {u"attachment; filename=\"\"", ""},
        {u"filename=\"", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(utf8(CHttpStream::ParseDispositionName(c.value)), c.name) << plat::toUtf8(c.value);
}

TEST(HttpStreamHead, RequestReportLeavesOutLogInsAndCookies) {
    const CString report = CHttpStream::BuildRequestReport(
        u"GET", u"/dir/file.bin", u"HTTP/1.1", nullptr,
        u"Range: bytes=1000-\r\nCookie: session=abc\r\nAuthorization: Basic dXNlcjpzZWNyZXQ=\r\n", u"example.org",
        nullptr);
    EXPECT_EQ(utf8(report), "GET /dir/file.bin HTTP/1.1\r\nReferer: -\r\nRange: bytes=1000-\r\nHost: example.org");
}

TEST(HttpStreamHead, RequestReportWithOnlySecretHeadersHasNoEmptyLine) {
    const CString report = CHttpStream::BuildRequestReport(u"GET", u"/", u"HTTP/1.0", u"http://a/",
                                                           u"authorization: Basic eDp5\r\n", u"a", nullptr);
    EXPECT_EQ(utf8(report), "GET / HTTP/1.0\r\nReferer: http://a/\r\nHost: a");
}

TEST(HttpStreamHead, RequestReportGivesOnlyTheLengthOfAPostBody) {
    const CString report = CHttpStream::BuildRequestReport(u"POST", u"/login", u"HTTP/1.0", nullptr, u"", u"h",
                                                           u"user=me&pass=secret");
    EXPECT_EQ(utf8(report), "POST /login HTTP/1.0\r\nReferer: -\r\nHost: h\r\n[POST data: 19 characters]");
}

TEST(HttpStreamHead, ReplyHeadForTheLogDropsSetCookie) {
    const CString report = CHttpStream::RedactReplyHead(
        u"HTTP/1.1 200 OK\r\nSet-Cookie: id=token; Path=/\r\nContent-Length: 3\r\nset-cookie2: x=y\r\n\r\n");
    EXPECT_EQ(utf8(report), "HTTP/1.1 200 OK\r\nContent-Length: 3\r\n");
}

}  // namespace
