/*
 * Pins the tables that turn system errors, internet errors and HTTP statuses into one set of
 * result codes, and the texts shown for those codes and for file errors. The mappers come in two
 * kinds: some take the number as an argument, others read the thread's last error, which the tests
 * set directly or through a failing CreateFile. The same number can mean different things to
 * different mappers, so each table is checked by itself.
 */
#include "ResultCodes.h"

#include "plat/Errors.h"
#include "plat/Files.h"
#include "plat/LastError.h"

#include "testsupport/TempDeviceRoot.h"

#include <gtest/gtest.h>

namespace {

TEST(ResultCodes, Win32ErrorsMapToNotFoundOrUnknown) {
    struct Case {
        DWORD error;
        InetResult result;
    };
    // Four errors give 12 and the rest fall to 3. Even 0 gives 3 here, so this mapper is for use
    // after a failure, not as a test for success.
    const Case cases[] = {{2, 12}, {3, 12}, {53, 12}, {1168, 12}, {0, 3}, {5, 3}, {87, 3}, {12002, 3}};
    for (const Case& c : cases) EXPECT_EQ(MapWin32Error(c.error), c.result) << c.error;
    SetLastError(ERROR_PATH_NOT_FOUND);
    EXPECT_EQ(MapLastWin32Error(), 12);
}

TEST(ResultCodes, InetErrorsMapByTheTable) {
    struct Case {
        DWORD error;
        InetResult result;
    };
    // Unlike the Win32 mapper, 0 is success here and 87 has a code of its own, 8. Timeout 12002
    // gives 10, where the Win32 mapper gives 3. Numbers outside the table, such as 99999, give 3.
    const Case cases[] = {
        {0, 0},      {87, 8},     {2, 12},     {1168, 12},  {12002, 10}, {12003, 19}, {12005, 7},
        {12006, 7},  {12007, 14}, {12013, 26}, {12014, 25}, {12015, 5},  {12017, 22}, {12023, 27},
        {12028, 12}, {12029, 11}, {12030, 22}, {12031, 13}, {12044, 5},  {12111, 22}, {12152, 21},
        {12153, 33}, {12163, 28}, {12001, 3},  {5, 3},      {99999, 3},
        // The refused certificates, each with its own code.
        {12045, 40}, {12037, 41}, {12038, 42}, {12169, 43}, {12170, 43},
        // A proxy that is down.
        {12165, 11},
    };
    for (const Case& c : cases) EXPECT_EQ(MapInetError(c.error), c.result) << c.error;
    SetLastError(12029);
    EXPECT_EQ(MapLastInetError(), 11);
}

TEST(ResultCodes, HttpStatusesMapByTheTable) {
    struct Case {
        DWORD status;
        InetResult result;
    };
    // Only 200 is success; 201 and 206 give 3. Within a class single statuses stand out: 500, 502
    // and 599 give 21, but 503 gives 64 together with 429, and 505 gives 29. Statuses outside the
    // known classes, 99 and 600, give 3.
    const Case cases[] = {
        {200, 0},  {206, 3},  {201, 3},  {204, 47}, {205, 47}, {301, 18}, {302, 18}, {303, 18}, {304, 48},
        {307, 18}, {308, 18}, {300, 49}, {305, 49}, {101, 49}, {400, 20}, {401, 5},  {403, 5},  {404, 12},
        {410, 12}, {407, 16}, {408, 21}, {429, 64}, {416, 15}, {405, 49}, {418, 49}, {500, 21}, {503, 64},
        {502, 21}, {599, 21}, {505, 29}, {600, 3},  {99, 3},
    };
    for (const Case& c : cases) EXPECT_EQ(MapHttpStatus(c.status), c.result) << c.status;
    // The final ones end a download at its first try.
    for (InetResult final : {47, 48, 49, 20}) EXPECT_TRUE(IsPermanentFailure(final)) << final;
    // A missing file is not final: 404 maps to 12, which may be tried again, and so may the
    // refused log-ins 5 and 16.
    for (InetResult retried : {21, 5, 12, 16, 29, 15, 3}) EXPECT_FALSE(IsPermanentFailure(retried)) << retried;
}

TEST(ResultCodes, AnyLastErrorIsOtherError) {
    SetLastError(0);
    // Zero stays zero here, while any other last error is meant to give the single code 9,
    // whatever its number.
    EXPECT_EQ(MapAnyLastError(), 0);
    SetLastError(ERROR_ACCESS_DENIED);
    EXPECT_EQ(MapAnyLastError(), 9);
}

TEST(ResultCodes, EveryCodeHasItsText) {
    struct Case {
        InetResult result;
        const char16_t* text;
    };
    // Codes 18 and 26 are produced by the mappers but share the text of an unknown error, as does
    // a value outside the set such as -4. Codes 13 and 31 share a text as well.
    const Case cases[] = {
        {0, u"Internet operation: Success"},
        {1, u"Internet operation: Unknown Error"},
        {5, u"Internet operation: Login Failure"},
        {7, u"Internet operation: Bad URL"},
        {10, u"Internet operation: Time out"},
        {11, u"Internet operation: can not connect"},
        {12, u"Internet operation: File not found"},
        {13, u"Internet operation: Connection Lost"},
        {14, u"Internet operation: Name not resolved"},
        {15, u"Internet operation: Range not available"},
        {16, u"Internet operation: Proxy Authentication required"},
        {18, u"Internet operation: Unknown Error"},
        {19, u"Internet operation: Server error"},
        {20, u"Internet operation: Server Bad Req."},
        {21, u"Internet operation: Server Unknown Error"},
        {22, u"Internet operation: Connection aborted"},
        {40, u"Internet operation: Certificate not trusted"},
        {41, u"Internet operation: Certificate expired or not yet valid"},
        {42, u"Internet operation: Certificate is for another host"},
        {43, u"Internet operation: Invalid certificate"},
        {44, u"Internet operation: Too many redirects"},
        {25, u"Internet operation: Wrong Password"},
        {26, u"Internet operation: Unknown Error"},
        {28, u"Internet operation: No Internet Connection"},
        {29, u"Internet operation: HTTP Vers. Not supported"},
        {31, u"Internet operation: Connection Lost"},
        {30, u"Internet operation: The file changed on the server"},
        {60, u"Internet operation: Malformed reply: bad Content-Range"},
        {61, u"Internet operation: Malformed reply: unknown transfer coding"},
        {62, u"Internet operation: The server sends the file only in a content coding"},
        {63, u"Internet operation: Proxy log-in asked, none set"},
        {64, u"Internet operation: Server busy"},
        {-4, u"Internet operation: Unknown Error"},
    };
    // The code is added to the message because one loop checks all rows and the line number alone
    // would not tell which one failed.
    for (const Case& c : cases) EXPECT_EQ(GetResultText(c.result), CString(c.text)) << c.result;
}

TEST(ResultCodes, FileErrorsHaveTheirTexts) {
    struct Case {
        DWORD error;
        const char16_t* text;
    };
    // Errors without a text of their own show their number in brackets, 0 included. The spelling
    // of the texts is compared exactly, so a changed letter in the program has to be changed here
    // too.
    const Case cases[] = {
        {2, u"Error: File not found"},         {3, u"Error: Path not found"},
        {11, u"Error: Bad file format"},       {32, u"Error: Sharing violation"},
        {5, u"Error: Access denied"},          {21, u"Error: Device not ready"},
        {112, u"Error: Disk full"},            {123, u"Error: Bad File Name"},
        {183, u"Error: File alrady exist"},    {267, u"Error: Invalid directory name"},
        {1450, u"Error: Unknown error - [1450]"}, {0, u"Error: Unknown error - [0]"},
        // The file system's other errors take the text that fits them.
        {19, u"Error: Access denied"},         {65, u"Error: Access denied"},
        {53, u"Error: Path not found"},        {33, u"Error: Sharing violation"},
        {39, u"Error: Disk full"},             {206, u"Error: Bad File Name"},
        {80, u"Error: File alrady exist"},     {145, u"Error: Folder not empty"},
        {223, u"Error: File too large"},       {4, u"Error: Too many open files"},
        {8, u"Error: Not enough memory"},      {31, u"Error: Device failure"},
        {17, u"Error: Not on the same storage"},
    };
    for (const Case& c : cases) EXPECT_EQ(GetFileErrorText(c.error), CString(c.text)) << c.error;
}

TEST(ResultCodes, RealFileFailuresGiveTheirTexts) {
    testsupport::TempDeviceRoot root;
    // The folder is missing, not just the file, so the error is path not found; the second open
    // below fails on the file alone.
    HANDLE file = CreateFile(u"\\no such folder\\file", GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_EQ(file, INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetFileErrorText(), CString(u"Error: Path not found"));
    file = CreateFile(u"\\missing.bin", GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_EQ(file, INVALID_HANDLE_VALUE);
    // This call and the next both read the thread's last error, so the first must leave it as
    // CreateFile set it.
    EXPECT_EQ(MapLastWin32Error(), 12);
    EXPECT_EQ(GetFileErrorText(), CString(u"Error: File not found"));
}

}  // namespace
