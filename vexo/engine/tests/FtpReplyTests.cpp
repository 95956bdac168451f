// The FTP replies the stream reads itself: SIZE and PASV.
#include "FtpStream.h"

#include "plat/Text.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>

#include <string>

namespace {

TEST(FtpReply, SizeIsTheNumberBeforeTheFinalLineBreak) {
    struct Case {
        const char16_t* reply;
        bool parsed;
        ULONGLONG size;
    };
    const Case cases[] = {
        {u"213 4096\r\n", true, 4096},
        {u"213 0\r\n", true, 0},
        {u"213 5368709120\r\n", true, 5368709120ull},
        {u"213-Status\r\n213 77\r\n", true, 77},
        {u"4096\r\n", false, 0},                 // digits only: the number starts the text
        {u"213 4096", true, 40},                 // the last two characters are taken as the line break
        {u"213 size\r\n", false, 0},
        {u"213 1073741824001\r\n", false, 0},    // above 250 times 2^32
        {u"213 1073741824000\r\n", true, 1073741824000ull},
        {u"\r\n", false, 0},
        {u"", false, 0},
    };
    for (const Case& c : cases) {
        ULONGLONG size = 12345;
        EXPECT_EQ(CFtpStream::ParseSizeReply(c.reply, &size), c.parsed) << plat::toUtf8(c.reply);
        const ULONGLONG expected = c.parsed ? c.size : 12345u;
        EXPECT_EQ(size, expected) << plat::toUtf8(c.reply);
    }
}

TEST(FtpReply, PasvGivesAddressAndPort) {
    struct Case {
        const char16_t* reply;
        bool parsed;
        const char* address;
        WORD port;
    };
    const Case cases[] = {
        {u"227 Entering Passive Mode (127,0,0,1,4,1).\r\n", true, "127.0.0.1", 1025},
        {u"227 Entering Passive Mode (192,168,1,20,195,80)\r\n", true, "192.168.1.20", 50000},
        {u"227 =10,0,0,9,0,21", true, "10.0.0.9", 21},
        {u"227 ok 1,2,3,4,256,257\r\n", true, "1.2.3.4", 1},  // each number keeps its low byte
        {u"227 Entering Passive Mode (127,0,0,1,4)\r\n", false, "", 0},
        {u"227 Entering Passive Mode\r\n", false, "", 0},
        {u"227 (,,,,,)\r\n", false, "", 0},
        {u"", false, "", 0},
    };
    for (const Case& c : cases) {
        in_addr address{};
        WORD port = 0;
        EXPECT_EQ(CFtpStream::ParsePasvReply(c.reply, &address, &port), c.parsed) << plat::toUtf8(c.reply);
        if (!c.parsed) continue;
        char text[INET_ADDRSTRLEN] = {};
        inet_ntop(AF_INET, &address, text, sizeof text);
        EXPECT_STREQ(text, c.address) << plat::toUtf8(c.reply);
        EXPECT_EQ(port, c.port) << plat::toUtf8(c.reply);
    }
}

TEST(FtpReply, TransferTypeTakesBinaryOrAscii) {
    CFtpStream stream;
    EXPECT_EQ(stream.GetTransferType(), FTP_KIND_BINARY);
    EXPECT_EQ(stream.SetTransferType(FTP_KIND_ASCII), INET_SUCCESS);
    EXPECT_EQ(stream.GetTransferType(), FTP_KIND_ASCII);
    EXPECT_EQ(stream.SetTransferType(2), INET_INVALID_PARAMETER);
    EXPECT_EQ(stream.GetTransferType(), FTP_KIND_ASCII);
}

}  // namespace
