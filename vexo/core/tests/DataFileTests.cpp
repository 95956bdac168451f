#include "DataFile.h"
#include "DataFolderFault.h"

#include "plat/FileFaults.h"
#include "plat/Files.h"

#include "testsupport/TempDeviceRoot.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace {

using Bytes = std::vector<BYTE>;

Bytes u32le(DWORD v) { return {BYTE(v), BYTE(v >> 8), BYTE(v >> 16), BYTE(v >> 24)}; }

Bytes operator+(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

Bytes utf16le(std::u16string_view text) {
    Bytes bytes;
    for (char16_t c : text) {
        bytes.push_back(BYTE(c));
        bytes.push_back(BYTE(c >> 8));
    }
    return bytes;
}

class DataFileTest : public ::testing::Test {
protected:
    std::filesystem::path host(const char* name) const { return root.device() / name; }
    void writeBytes(const Bytes& bytes) {
        std::ofstream(host("data.bin"), std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }
    Bytes readBytes(const char* name = "data.bin") {
        std::ifstream in(host(name), std::ios::binary);
        return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    HANDLE openForRead() {
        return CreateFile(u"\\data.bin", GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    }
    HANDLE openForWrite() {
        return CreateFile(u"\\data.bin", GENERIC_WRITE | GENERIC_READ, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    }

    testsupport::TempDeviceRoot root;
};

TEST_F(DataFileTest, NullAndEmptyTextsAreStoredApart) {
    HANDLE file = openForWrite();
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    EXPECT_TRUE(WriteLenString(nullptr, file));
    EXPECT_TRUE(WriteLenString(u"", file));
    EXPECT_TRUE(WriteLenCString(CString(), file));
    EXPECT_TRUE(WriteLenString(u"ab", file));
    EXPECT_TRUE(WriteLenCString(CString(u"\u00e9"), file));
    CloseHandle(file);
    EXPECT_EQ(readBytes(), u32le(0xFFFFFFFFu) + u32le(0) + u32le(0) + u32le(2) + utf16le(u"ab") + u32le(1) +
                               utf16le(u"\u00e9"));
}

TEST_F(DataFileTest, TextsReadBackByBothReaders) {
    writeBytes(u32le(0xFFFFFFFFu) + u32le(0) + u32le(3) + utf16le(u"abc") + u32le(0xFFFFFFFFu) + u32le(0) +
               u32le(3) + utf16le(u"xyz"));
    HANDLE file = openForRead();
    LPWSTR text = reinterpret_cast<LPWSTR>(1);
    EXPECT_TRUE(ReadLenStringAlloc(&text, file));
    EXPECT_EQ(text, nullptr);
    EXPECT_TRUE(ReadLenStringAlloc(&text, file));
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(std::u16string(text), u"");
    free(text);
    EXPECT_TRUE(ReadLenStringAlloc(&text, file));
    EXPECT_EQ(std::u16string(text), u"abc");
    free(text);
    CString framework(u"old");
    EXPECT_TRUE(ReadLenCString(framework, file));
    EXPECT_TRUE(framework.IsEmpty());
    framework = u"old";
    EXPECT_TRUE(ReadLenCString(framework, file));
    EXPECT_TRUE(framework.IsEmpty());
    EXPECT_TRUE(ReadLenCString(framework, file));
    EXPECT_EQ(framework, CString(u"xyz"));
    CloseHandle(file);
}

TEST_F(DataFileTest, DamagedTextsFailBothReaders) {
    struct Case {
        const char* name;
        Bytes bytes;
        bool accepted;
    };
    const Case cases[] = {
        {"count of exactly 100000", u32le(100000) + Bytes(200000, 'a'), true},
        {"count of 100001", u32le(100001) + Bytes(200002, 'a'), false},
        {"count of 0xFFFFFFFE", u32le(0xFFFFFFFEu), false},
        {"short body", u32le(4) + utf16le(u"abc"), false},
        {"odd byte at the end", u32le(2) + Bytes{'a', 0, 'b'}, false},
        {"count cut short", Bytes{2, 0}, false},
        {"nothing", Bytes{}, false},
    };
    for (const Case& c : cases) {
        writeBytes(c.bytes);
        HANDLE file = openForRead();
        LPWSTR text = nullptr;
        EXPECT_EQ(ReadLenStringAlloc(&text, file), c.accepted ? TRUE : FALSE) << c.name;
        EXPECT_EQ(text != nullptr, c.accepted) << c.name;
        free(text);
        CloseHandle(file);

        file = openForRead();
        CString framework;
        EXPECT_EQ(ReadLenCString(framework, file), c.accepted ? TRUE : FALSE) << c.name;
        if (c.accepted) {
            EXPECT_EQ(framework.GetLength(), 100000) << c.name;
        }
        CloseHandle(file);
    }
}

TEST_F(DataFileTest, TextTooLongForTheReadersIsNotWritten) {
    HANDLE file = openForWrite();
    std::u16string tooLong(kMaxTextCount + 1, u'x');
    EXPECT_FALSE(WriteLenString(tooLong.c_str(), file));
    EXPECT_FALSE(WriteLenCString(CString(tooLong), file));
    CloseHandle(file);
    EXPECT_TRUE(readBytes().empty());
}

TEST_F(DataFileTest, HeaderRoundTripsAndComparesOnlyTheNameText) {
    HANDLE file = openForWrite();
    EXPECT_TRUE(WriteDataFileHeader(file, u"Vexo URLS", 44, 2));
    CloseHandle(file);
    Bytes expected = utf16le(u"Vexo URLS") + Bytes(42 - 18, 0) + Bytes{2, 0};
    EXPECT_EQ(readBytes(), expected);

    // A writer may leave anything after the NUL; readers ignore it.
    Bytes noisy = expected;
    noisy[30] = 'z';
    writeBytes(noisy);
    file = openForRead();
    CString name;
    WORD version = 0;
    EXPECT_TRUE(ReadDataFileHeader(file, 44, name, version));
    CloseHandle(file);
    EXPECT_EQ(name, CString(u"Vexo URLS"));
    EXPECT_EQ(version, 2);
}

TEST_F(DataFileTest, BadHeadersFail) {
    struct Case {
        const char* name;
        Bytes bytes;
        DWORD headerBytes;
    };
    const Case cases[] = {
        {"truncated", utf16le(u"Vexo"), 44},
        {"odd width", utf16le(u"Vexo") + Bytes(40, 0), 43},
        {"absurd width", Bytes(64, 0), 0x7FFFFFFF},
    };
    for (const Case& c : cases) {
        writeBytes(c.bytes);
        HANDLE file = openForRead();
        CString name;
        WORD version = 7;
        EXPECT_FALSE(ReadDataFileHeader(file, c.headerBytes, name, version)) << c.name;
        EXPECT_EQ(version, 0) << c.name;
        CloseHandle(file);
    }
}

TEST_F(DataFileTest, HeaderNameTooLongForItsFieldIsRefused) {
    HANDLE file = openForWrite();
    EXPECT_FALSE(WriteDataFileHeader(file, u"0123456789", 22, 1));  // 10 characters and a NUL need 22 + 2
    EXPECT_TRUE(WriteDataFileHeader(file, u"012345678", 22, 1));
    CloseHandle(file);
    EXPECT_EQ(readBytes().size(), 22u);
}

TEST_F(DataFileTest, SeekBeyondFourGigabytesLandsWhereAsked) {
    HANDLE file = openForWrite();
    ASSERT_TRUE(SeekFile64(file, 0x1'0000'0005ull, FILE_BEGIN));
    const BYTE mark = 0x5A;
    DWORD written = 0;
    ASSERT_TRUE(WriteFile(file, &mark, 1, &written, nullptr));
    LARGE_INTEGER size;
    ASSERT_TRUE(GetFileSizeEx(file, &size));
    EXPECT_EQ(size.QuadPart, 0x1'0000'0006ll);
    ASSERT_TRUE(SeekFile64(file, 0x1'0000'0005ull, FILE_BEGIN));
    BYTE back = 0;
    DWORD read = 0;
    ASSERT_TRUE(ReadFile(file, &back, 1, &read, nullptr));
    EXPECT_EQ(back, mark);
    CloseHandle(file);
    std::filesystem::remove(host("data.bin"));
}

TEST_F(DataFileTest, SeekThatCannotBeMadeFails) {
    HANDLE file = openForWrite();
    EXPECT_FALSE(SeekFile64(file, 0x8000'0000'0000'0000ull, FILE_BEGIN));
    CloseHandle(file);
    EXPECT_FALSE(SeekFile64(file, 1, FILE_BEGIN));  // a closed handle
}

class SafeFileWriterTest : public DataFileTest {
protected:
    void SetUp() override { writeBytes({'o', 'l', 'd'}); }
};

TEST_F(SafeFileWriterTest, CommitReplacesTheFile) {
    CSafeFileWriter writer;
    ASSERT_TRUE(writer.Open(u"\\data.bin"));
    EXPECT_EQ(readBytes(), (Bytes{'o', 'l', 'd'}));  // untouched until the commit
    ASSERT_TRUE(WriteU32(writer.GetHandle(), 0x04030201));
    EXPECT_TRUE(writer.Commit());
    EXPECT_EQ(readBytes(), (Bytes{1, 2, 3, 4}));
    EXPECT_FALSE(std::filesystem::exists(host("data.bin.tmp")));
}

// A save that writes what the file already holds leaves the file itself alone (no new file is renamed over it);
// other bytes, or the same bytes with other attributes, replace it.
TEST_F(SafeFileWriterTest, OnlyACommitThatChangesTheFileReplacesIt) {
    struct Case {
        const char* what;
        Bytes bytes;
        DWORD attributes;
        bool replaced;
    };
    const Case cases[] = {
        {"the same bytes", {'o', 'l', 'd'}, FILE_ATTRIBUTE_NORMAL, false},
        {"one byte other", {'o', 'l', 'D'}, FILE_ATTRIBUTE_NORMAL, true},
        {"a byte more", {'o', 'l', 'd', '!'}, FILE_ATTRIBUTE_NORMAL, true},
        {"a byte less", {'o', 'l'}, FILE_ATTRIBUTE_NORMAL, true},
        {"the same bytes, hidden", {'o', 'l', 'd'}, FILE_ATTRIBUTE_HIDDEN, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Bytes first{'o', 'l', 'd'};
        {
            CSafeFileWriter earlier;
            ASSERT_TRUE(earlier.Open(u"\\data.bin"));
            ASSERT_TRUE(WriteExact(earlier.GetHandle(), first.data(), static_cast<DWORD>(first.size())));
            ASSERT_TRUE(earlier.Commit());
        }
        struct stat old{};
        ASSERT_EQ(::stat(host("data.bin").c_str(), &old), 0);
        CSafeFileWriter writer;
        ASSERT_TRUE(writer.Open(u"\\data.bin", c.attributes));
        ASSERT_TRUE(WriteExact(writer.GetHandle(), c.bytes.data(), static_cast<DWORD>(c.bytes.size())));
        ASSERT_TRUE(writer.Commit());
        struct stat now{};
        ASSERT_EQ(::stat(host("data.bin").c_str(), &now), 0);
        EXPECT_EQ(now.st_ino != old.st_ino, c.replaced);
        EXPECT_EQ(readBytes(), c.bytes);
        EXPECT_EQ((GetFileAttributes(u"\\data.bin") & FILE_ATTRIBUTE_HIDDEN) != 0,
                  c.attributes == FILE_ATTRIBUTE_HIDDEN);
        EXPECT_FALSE(std::filesystem::exists(host("data.bin.tmp")));
    }
}

TEST_F(SafeFileWriterTest, WithoutCommitTheOldFileStays) {
    {
        CSafeFileWriter writer;
        ASSERT_TRUE(writer.Open(u"\\data.bin"));
        WriteU32(writer.GetHandle(), 1);
    }
    EXPECT_EQ(readBytes(), (Bytes{'o', 'l', 'd'}));
    EXPECT_FALSE(std::filesystem::exists(host("data.bin.tmp")));
}

TEST_F(SafeFileWriterTest, NewFileKeepsItsAttributes) {
    CSafeFileWriter writer;
    ASSERT_TRUE(writer.Open(u"\\hidden.dat", FILE_ATTRIBUTE_HIDDEN));
    ASSERT_TRUE(WriteU16(writer.GetHandle(), 1));
    ASSERT_TRUE(writer.Commit());
    DWORD attributes = GetFileAttributes(u"\\hidden.dat");
    ASSERT_NE(attributes, INVALID_FILE_ATTRIBUTES);
    EXPECT_TRUE(attributes & FILE_ATTRIBUTE_HIDDEN);
}

TEST_F(SafeFileWriterTest, FileThatCannotBeReplacedStaysAndTheFailureIsReported) {
    HANDLE held = CreateFile(u"\\data.bin", GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    CSafeFileWriter writer;
    ASSERT_TRUE(writer.Open(u"\\data.bin"));
    WriteU32(writer.GetHandle(), 1);
    EXPECT_FALSE(writer.Commit());
    CloseHandle(held);
    EXPECT_EQ(readBytes(), (Bytes{'o', 'l', 'd'}));
    EXPECT_FALSE(std::filesystem::exists(host("data.bin.tmp")));
}

// Each call of a commit made to fail in turn, the folder's sync after the rename among them: a commit reports every
// failure (a file not known to outlive a power cut is not saved), and the file then holds the old bytes or the new.
TEST_F(SafeFileWriterTest, EachFailingCallOfACommitIsReported) {
    const Bytes next{'n', 'e', 'w', '!'};
    bool syncFailed = false;
    for (size_t call = 0;; ++call) {
        SCOPED_TRACE("call " + std::to_string(call));
        writeBytes({'o', 'l', 'd'});
        plat::failFileCallForTesting(root.device(), plat::kFileCallAll, call, ERROR_DISK_FULL);
        bool committed = false;
        {
            CSafeFileWriter writer;
            committed = writer.Open(u"\\data.bin") &&
                        WriteExact(writer.GetHandle(), next.data(), static_cast<DWORD>(next.size())) &&
                        writer.Commit();
        }
        const bool failed = plat::fileCallFailedForTesting();
        plat::stopFileFaultsForTesting();
        if (!failed) {
            EXPECT_TRUE(committed);
            break;
        }
        EXPECT_FALSE(committed);
        EXPECT_TRUE(readBytes() == Bytes({'o', 'l', 'd'}) || readBytes() == next);
        EXPECT_FALSE(std::filesystem::exists(host("data.bin.tmp")));
        syncFailed = syncFailed || readBytes() == next;
    }
    EXPECT_TRUE(syncFailed) << "no call after the rename: the folder is not synced";
}

// Why the folder takes no writes, as the user is told: a folder where a small write fails for want of room is full,
// though a file can still be made there.
TEST_F(DataFileTest, AFolderWhereWritesFailForWantOfRoomIsFull) {
    struct Case {
        const char* what;
        unsigned calls;
        DWORD error;
        DataFolderFault fault;
    };
    const Case cases[] = {
        {"writes fail: no room", plat::kFileCallWrite, ERROR_DISK_FULL, DataFolderFault::Full},
        {"files cannot be made: no room", plat::kFileCallOpen, ERROR_DISK_FULL, DataFolderFault::Full},
        {"files cannot be made: denied", plat::kFileCallOpen, ERROR_ACCESS_DENIED, DataFolderFault::ReadOnly},
        {"writes fail otherwise", plat::kFileCallWrite, ERROR_GEN_FAILURE, DataFolderFault::Unwritable},
    };
    std::filesystem::create_directories(host("Data"));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        plat::failFileCallForTesting(host("Data"), c.calls, 0, c.error);
        const DataFolderFault fault = FindDataFolderFault(u"\\Data");
        plat::stopFileFaultsForTesting();
        EXPECT_EQ(fault, c.fault);
    }
}

}  // namespace
