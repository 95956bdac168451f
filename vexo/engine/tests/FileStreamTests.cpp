// The local-file stream on real files of a fresh device root.
#include "FileStream.h"

#include "testsupport/TempDeviceRoot.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <thread>

namespace {

std::string pattern(size_t size) {
    std::string bytes(size, '\0');
    for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 7 + i / 251) & 0xFF);
    return bytes;
}

class FileStreamTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::filesystem::create_directories(m_root.device() / "Data");
        m_content = pattern(70000);
        std::ofstream(m_root.device() / "Data" / "source.bin", std::ios::binary) << m_content;
    }

    // Reads until a count of 0, with a buffer smaller than the file.
    static std::string readToEnd(CNetStream& stream, InetResult* result) {
        std::string bytes;
        char buffer[4096];
        for (;;) {
            DWORD count = 0;
            *result = stream.Read(buffer, sizeof buffer, &count);
            if (*result != INET_SUCCESS || count == 0) return bytes;
            bytes.append(buffer, count);
        }
    }

    testsupport::TempDeviceRoot m_root;
    std::string m_content;
};

TEST_F(FileStreamTest, ReadsTheExactBytesFromEachOffset) {
    struct Case {
        LONGLONG start;
    };
    const Case cases[] = {{0}, {1}, {4096}, {69999}, {70000}};
    for (const Case& c : cases) {
        CFileStream stream;
        ASSERT_EQ(stream.Open(u"\\Data\\source.bin", c.start), INET_SUCCESS) << c.start;
        EXPECT_EQ(stream.GetSize(), 70000) << c.start;
        EXPECT_EQ(stream.GetRangeSupport(), RANGES_SUPPORTED);
        InetResult result = INET_UNKNOWN;
        const std::string read = readToEnd(stream, &result);
        EXPECT_EQ(result, INET_SUCCESS) << c.start;
        EXPECT_EQ(read, m_content.substr(static_cast<size_t>(c.start))) << c.start;
    }
}

TEST_F(FileStreamTest, QuerySizeLeavesNoFileOpen) {
    CFileStream stream;
    ASSERT_EQ(stream.QuerySize(u"/Data/source.bin"), INET_SUCCESS);
    EXPECT_EQ(stream.GetSize(), 70000);
    char byte = 0;
    DWORD count = 1;
    EXPECT_NE(stream.Read(&byte, 1, &count), INET_SUCCESS);
    EXPECT_EQ(count, 0u);
}

TEST_F(FileStreamTest, MissingFilesAndNetworkPathsAreNotFound) {
    struct Case {
        const char16_t* server;
        const char16_t* path;
    };
    const Case cases[] = {
        {u"", u"\\Data\\missing.bin"},
        {u"", u"\\NoFolder\\source.bin"},
        {u"fileserver", u"\\share\\source.bin"},  // a network share: refused by the device's file system
    };
    for (const Case& c : cases) {
        CFileStream stream;
        stream.SetServer(c.server);
        EXPECT_EQ(stream.QuerySize(c.path), INET_NOT_FOUND) << plat::toUtf8(c.path);
        EXPECT_EQ(stream.Open(c.path, 0), INET_NOT_FOUND) << plat::toUtf8(c.path);
    }
}

TEST_F(FileStreamTest, PathsDoNotLeaveTheDeviceRoot) {
    const auto outside = m_root.device().parent_path() / "outside.bin";
    std::ofstream(outside, std::ios::binary) << "secret";
    CFileStream stream;
    EXPECT_NE(stream.Open(u"\\..\\outside.bin", 0), INET_SUCCESS);
    std::filesystem::remove(outside);
}

TEST_F(FileStreamTest, UploadsAreRefused) {
    CFileStream stream;
    EXPECT_EQ(stream.OpenRange(u"\\Data\\source.bin", 0, 10, 10), INET_OTHER_ERROR);
    DWORD count = 5;
    EXPECT_EQ(stream.Write("abc", 3, &count), INET_OTHER_ERROR);
    EXPECT_EQ(count, 0u);
}

TEST_F(FileStreamTest, EachSectionHasItsOwnHandleOnTheFile) {
    CFileStream first;
    CFileStream second;
    ASSERT_EQ(first.Open(u"\\Data\\source.bin", 0), INET_SUCCESS);
    ASSERT_EQ(second.Open(u"\\Data\\source.bin", 35000), INET_SUCCESS);
    char a[10], b[10];
    DWORD countA = 0, countB = 0;
    ASSERT_EQ(first.Read(a, sizeof a, &countA), INET_SUCCESS);
    ASSERT_EQ(second.Read(b, sizeof b, &countB), INET_SUCCESS);
    EXPECT_EQ(std::string(a, countA), m_content.substr(0, 10));
    EXPECT_EQ(std::string(b, countB), m_content.substr(35000, 10));
}

}  // namespace
