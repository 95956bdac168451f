// CFile on real files of a temporary device root, CMemFile, and archives over both.
#include "plat/AfxArchive.h"
#include "plat/AfxFile.h"
#include "plat/AfxMemFile.h"
#include "plat/Errors.h"
#include "plat/LastError.h"

#include "testsupport/TempDeviceRoot.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace {

namespace fs = std::filesystem;

// Exercises files through two views of the same data: the code under test opens device paths such
// as \f.bin, while the host helpers read and write the same file through the standard library, so
// a result never rests on CFile alone. The test framework builds a new fixture, and with it a new
// root, for each fixture test, so files do not carry over between them. Errors are followed along
// one path: a failed call records a code in the object, later calls leave it there, and Close
// reports it. The archive tests run on top of an open file, and the memory file tests need no
// root.
class CFileTest : public ::testing::Test {
protected:
    // A file that cannot be opened reads as an empty string, so an empty result alone does not
    // prove that the file exists. Binary mode keeps line-end translation from changing the bytes.
    std::string hostRead(const char* name) const {
        std::ifstream in(root.device() / name, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    // The stream is a temporary that closes at the end of the statement, so the data is on disk
    // before a test opens the file. An existing file is replaced.
    void hostWrite(const char* name, const std::string& data) const {
        std::ofstream(root.device() / name, std::ios::binary) << data;
    }

    testsupport::TempDeviceRoot root;
};

TEST_F(CFileTest, OpenFlagsDecideCreationAndTruncation) {
    struct Case {
        const char* name;
        UINT flags;
        bool exists;
        BOOL opens;
        std::string contentAfterOpen;
    };
    // modeWrite alone neither creates nor empties a file. modeCreate does both, and adding
    // modeNoTruncate takes away the emptying but keeps the creating.
    const Case cases[] = {
        {"read existing", CFile::modeRead, true, TRUE, "old data"},
        {"read missing", CFile::modeRead, false, FALSE, ""},
        {"write existing keeps data", CFile::modeWrite, true, TRUE, "old data"},
        {"create truncates", CFile::modeCreate | CFile::modeWrite, true, TRUE, ""},
        {"create makes a new file", CFile::modeCreate | CFile::modeReadWrite, false, TRUE, ""},
        {"no-truncate keeps data", CFile::modeCreate | CFile::modeNoTruncate | CFile::modeWrite, true, TRUE,
         "old data"},
        {"no-truncate creates", CFile::modeCreate | CFile::modeNoTruncate | CFile::modeWrite, false, TRUE, ""},
    };
    for (const Case& c : cases) {
        // Each row must start from its own state, since the row before may have left the file
        // behind. Removing a missing file is no error here.
        fs::remove(root.device() / "f.bin");
        if (c.exists) hostWrite("f.bin", "old data");
        CFile file;
        CFileException error;
        EXPECT_EQ(file.Open(u"\\f.bin", c.flags | CFile::typeBinary, &error), c.opens) << c.name;
        // A refused open leaves no length or content to compare, so the content column of such a
        // row is not used.
        if (!c.opens) continue;
        EXPECT_EQ(file.GetLength(), c.contentAfterOpen.size()) << c.name;
        EXPECT_TRUE(file.Close()) << c.name;
        EXPECT_EQ(hostRead("f.bin"), c.contentAfterOpen) << c.name;
    }
}

TEST_F(CFileTest, OpenFailureFillsTheException) {
    CFile file;
    CFileException error;
    EXPECT_FALSE(file.Open(u"\\missing.dat", CFile::modeRead, &error));
    // Read straight after Open, before another call can replace the thread's last error.
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
    EXPECT_EQ(error.m_cause, CFileException::fileNotFound);
    EXPECT_EQ(error.m_lOsError, ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(plat::toUtf8(error.m_strFileName.str()), "\\missing.dat");

    // Reuses both objects: a failed Open leaves the file ready for another try, and the new cause
    // replaces the old one. modeCreate makes the file but not a missing folder.
    EXPECT_FALSE(file.Open(u"\\no such folder\\x.dat", CFile::modeCreate | CFile::modeWrite, &error));
    EXPECT_EQ(error.m_cause, CFileException::badPath);
    EXPECT_EQ(file.m_hFile, CFile::hFileNull);
}

TEST_F(CFileTest, SharingModesAreEnforcedBetweenOpens) {
    hostWrite("shared.bin", "x");
    struct Case {
        const char* name;
        UINT first;
        UINT second;
        BOOL secondOpens;
    };
    // The second open denies nothing in each row, so the outcome depends only on what the first
    // open shares and what access the second one asks for.
    const Case cases[] = {
        {"deny none lets a writer in", CFile::modeRead | CFile::shareDenyNone, CFile::modeWrite | CFile::shareDenyNone,
         TRUE},
        {"deny write keeps a writer out", CFile::modeRead | CFile::shareDenyWrite,
         CFile::modeWrite | CFile::shareDenyNone, FALSE},
        {"deny write lets a reader in", CFile::modeRead | CFile::shareDenyWrite, CFile::modeRead | CFile::shareDenyNone,
         TRUE},
        {"exclusive keeps a reader out", CFile::modeRead | CFile::shareExclusive,
         CFile::modeRead | CFile::shareDenyNone, FALSE},
        {"compat is exclusive", CFile::modeRead | CFile::shareCompat, CFile::modeRead | CFile::shareDenyNone, FALSE},
    };
    for (const Case& c : cases) {
        // Declared inside the loop so that both handles are released before the next row. A handle
        // left from a reader row would make the following exclusive open fail.
        CFile first, second;
        ASSERT_TRUE(first.Open(u"\\shared.bin", c.first)) << c.name;
        CFileException error;
        EXPECT_EQ(second.Open(u"\\shared.bin", c.second, &error), c.secondOpens) << c.name;
        if (!c.secondOpens) {
            EXPECT_EQ(error.m_cause, CFileException::sharingViolation) << c.name;
        }
    }
}

TEST_F(CFileTest, ReadsWritesAndSeeksBeyondFourGigabytes) {
    CFile file;
    ASSERT_TRUE(file.Open(u"\\big.bin", CFile::modeCreate | CFile::modeReadWrite));
    // This is 4 GiB + 5. An offset cut to 32 bits would become 5, so a lost high half shows in the
    // checks below.
    const ULONGLONG farOffset = 0x100000005ull;
    // The file is still empty, so this also shows that seeking past the end is allowed. The write
    // then makes the length 4294967301 + 2 = 4294967303.
    EXPECT_EQ(file.Seek(static_cast<LONGLONG>(farOffset), CFile::begin), farOffset);
    file.Write("AB", 2);
    EXPECT_EQ(file.GetPosition(), farOffset + 2);
    EXPECT_EQ(file.GetLength(), farOffset + 2);
    EXPECT_EQ(file.Seek(-2, CFile::current), farOffset);
    char buffer[8] = {};
    EXPECT_EQ(file.Read(buffer, sizeof buffer), 2u);  // a short read at the end is no failure
    EXPECT_EQ(std::string(buffer, 2), "AB");
    EXPECT_EQ(file.SeekToEnd(), farOffset + 2);
    EXPECT_EQ(file.Seek(-1, CFile::end), farOffset + 1);
    EXPECT_EQ(file.GetError(), 0u);
    EXPECT_TRUE(file.Close());
    EXPECT_EQ(fs::file_size(root.device() / "big.bin"), farOffset + 2);
}

TEST_F(CFileTest, SetLengthCutsOrExtendsAndLeavesThePositionAtTheEnd) {
    hostWrite("len.bin", "0123456789");
    CFile file;
    ASSERT_TRUE(file.Open(u"\\len.bin", CFile::modeReadWrite));
    file.SetLength(4);
    EXPECT_EQ(file.GetLength(), 4u);
    EXPECT_EQ(file.GetPosition(), 4u);
    // Extends from 4 to 6 bytes. The new bytes must be zeros, not the "45" that was cut off
    // before.
    file.SetLength(6);
    file.Flush();
    EXPECT_TRUE(file.Close());
    // The explicit size is needed because the expected text holds null characters, at which a
    // plain literal would end.
    EXPECT_EQ(hostRead("len.bin"), std::string("0123\0\0", 6));
}

TEST_F(CFileTest, AFailedWriteIsStickyAndReportedByClose) {
    hostWrite("ro.bin", "keep");
    CFile file;
    ASSERT_TRUE(file.Open(u"\\ro.bin", CFile::modeRead));
    // Write returns nothing, so the failure on this read-only file shows only through GetError
    // and, later, Close.
    file.Write("new", 3);
    DWORD error = file.GetError();
    EXPECT_NE(error, 0u);
    // Later calls do nothing, so nothing lands after the gap.
    char buffer[4] = {};
    EXPECT_EQ(file.Read(buffer, 4), 0u);
    file.Write("more", 4);
    // The second write must not replace the first error, which is the one Close hands to
    // GetLastError.
    EXPECT_EQ(file.GetError(), error);
    EXPECT_FALSE(file.Close());
    EXPECT_EQ(GetLastError(), error);
    EXPECT_EQ(hostRead("ro.bin"), "keep");

    // A new Open starts clean.
    ASSERT_TRUE(file.Open(u"\\ro.bin", CFile::modeRead));
    EXPECT_EQ(file.GetError(), 0u);
    EXPECT_EQ(file.Read(buffer, 4), 4u);
    EXPECT_TRUE(file.Close());
}

TEST_F(CFileTest, ASeekBeforeTheStartFails) {
    hostWrite("s.bin", "abc");
    CFile file;
    ASSERT_TRUE(file.Open(u"\\s.bin", CFile::modeRead));
    file.Seek(1, CFile::begin);
    // 1 - 5 would be -4, so the position stays at 1 and that is returned. The value looks like a
    // normal position; only GetError tells that the seek failed.
    EXPECT_EQ(file.Seek(-5, CFile::current), 1u);
    EXPECT_NE(file.GetError(), 0u);
    EXPECT_FALSE(file.Close());
}

TEST_F(CFileTest, OpeningAnOpenFileFails) {
    hostWrite("twice.bin", "x");
    CFile file;
    ASSERT_TRUE(file.Open(u"\\twice.bin", CFile::modeRead));
    EXPECT_FALSE(file.Open(u"\\twice.bin", CFile::modeRead));
    // Success here shows that the refused second Open neither closed the first handle nor left an
    // error in the object.
    EXPECT_TRUE(file.Close());
}

TEST_F(CFileTest, NamesComeFromThePathGivenToOpen) {
    fs::create_directories(root.device() / "Vexo" / "Data");
    CFile file;
    ASSERT_TRUE(file.Open(u"\\Vexo\\Data\\downloads.sav", CFile::modeCreate | CFile::modeWrite));
    EXPECT_EQ(plat::toUtf8(file.GetFilePath().str()), "\\Vexo\\Data\\downloads.sav");
    EXPECT_EQ(plat::toUtf8(file.GetFileName().str()), "downloads.sav");
    EXPECT_TRUE(file.Close());
    // Closing clears the stored path, so a caller that needs the name must take it before Close.
    EXPECT_TRUE(file.GetFilePath().IsEmpty());
}

TEST_F(CFileTest, RenameAndRemoveWorkOnClosedFiles) {
    hostWrite("a.bak", "data");
    EXPECT_TRUE(CFile::Rename(u"\\a.bak", u"\\a.sav"));
    EXPECT_EQ(hostRead("a.sav"), "data");
    EXPECT_FALSE(fs::exists(root.device() / "a.bak"));
    EXPECT_TRUE(CFile::Remove(u"\\a.sav"));
    EXPECT_FALSE(fs::exists(root.device() / "a.sav"));

    CFileException error;
    EXPECT_FALSE(CFile::Remove(u"\\a.sav", &error));
    EXPECT_EQ(error.m_cause, CFileException::fileNotFound);
    EXPECT_FALSE(CFile::Rename(u"\\a.bak", u"\\b.sav", &error));
    EXPECT_EQ(error.m_cause, CFileException::fileNotFound);
}

TEST_F(CFileTest, ArchiveRoundTripsThroughARealFileAndLeavesItOpen) {
    {
        CFile file;
        ASSERT_TRUE(file.Open(u"\\list.sav", CFile::modeCreate | CFile::modeWrite | CFile::shareExclusive));
        CArchive ar(&file, CArchive::store);
        ar << DWORD(2) << CString(u"first") << CString(u"second");
        // Closing the archive first puts its data in the file, so the "!" written directly below
        // lands after both strings.
        EXPECT_TRUE(ar.Close());
        file.Write("!", 1);  // the file stays open after the archive closes
        EXPECT_TRUE(file.Close());
    }
    std::string bytes = hostRead("list.sav");
    // The count takes 4 bytes, then each string has a 4-byte prefix and two bytes per character: 5
    // * 2 = 10 and 6 * 2 = 12. The last byte is the "!", giving 35.
    EXPECT_EQ(bytes.size(), 4u + 4 + 10 + 4 + 12 + 1);
    // The string after the count starts with three marker bytes for wide text, then its length in
    // characters, 5, not in bytes.
    EXPECT_EQ(bytes.substr(4, 4), std::string("\xFF\xFE\xFF\x05", 4));

    CFile file;
    ASSERT_TRUE(file.Open(u"\\list.sav", CFile::modeRead | CFile::shareDenyWrite));
    CArchive ar(&file, CArchive::load);
    DWORD count = 0;
    CString first, second;
    ar >> count >> first >> second;
    EXPECT_FALSE(ar.IsError());
    EXPECT_EQ(count, 2u);
    EXPECT_EQ(plat::toUtf8(second.str()), "second");
    CString beyond;
    ar >> beyond;  // "!" reads as a narrow length of 33 with nothing after it
    EXPECT_EQ(ar.GetErrorCause(), CArchiveException::endOfFile);
    EXPECT_FALSE(ar.Close());
    // Running out of data is the archive's error only. The file had no failure of its own, so it
    // still closes with success.
    EXPECT_TRUE(file.Close());
}

TEST_F(CFileTest, AnArchiveOnAReadOnlyFileFailsToClose) {
    hostWrite("ro.sav", "");
    CFile file;
    ASSERT_TRUE(file.Open(u"\\ro.sav", CFile::modeRead));
    CArchive ar(&file, CArchive::store);
    ar << CString(u"lost");
    // The failed write comes out through the archive's Close and also stays in the file, so both
    // closes fail.
    EXPECT_FALSE(ar.Close());
    EXPECT_NE(file.GetError(), 0u);
    EXPECT_FALSE(file.Close());
}

TEST(CMemFile, GrowsZeroFillsGapsAndSeeksAnywhereAfterTheStart) {
    CMemFile file;
    file.Write("abc", 3);
    EXPECT_EQ(file.Seek(6, CFile::begin), 6u);
    file.Write("z", 1);
    EXPECT_EQ(file.GetLength(), 7u);
    // Cuts "abc" to "ab". Writing at 4 then makes the length 5, and bytes 2 and 3 must read as
    // zeros although byte 2 once held "c".
    file.SetLength(2);
    file.Seek(4, CFile::begin);
    file.Write("y", 1);  // the bytes cut away before must not come back
    char buffer[8] = {};
    file.SeekToBegin();
    EXPECT_EQ(file.Read(buffer, sizeof buffer), 5u);
    EXPECT_EQ(std::string(buffer, 5), std::string("ab\0\0y", 5));
    // 5 - 10 is before the start, so the position stays at 5 and the error is kept until Close.
    EXPECT_EQ(file.Seek(-10, CFile::current), 5u);
    EXPECT_EQ(file.GetError(), static_cast<DWORD>(ERROR_NEGATIVE_SEEK));
    EXPECT_FALSE(file.Close());
}

TEST(CMemFile, WorksInPlaceOverACallersBuffer) {
    BYTE buffer[6] = {'h', 'e', 'l', 'l', 'o', '!'};
    // Without a growth step the buffer counts as existing content, so the length starts at 6 and
    // is also the limit.
    CMemFile file(buffer, sizeof buffer);
    EXPECT_EQ(file.GetLength(), 6u);
    file.Seek(1, CFile::begin);
    file.Write("E", 1);
    EXPECT_EQ(buffer[1], 'E');
    file.SeekToEnd();
    file.Write("x", 1);  // never grows past the buffer
    EXPECT_EQ(file.GetError(), static_cast<DWORD>(ERROR_DISK_FULL));
    EXPECT_FALSE(file.Close());

    BYTE empty[4] = {};
    // With a growth step the same kind of buffer counts as empty room. Four bytes still fit, so
    // they land in the caller's array.
    CMemFile growing(empty, sizeof empty, 16);
    EXPECT_EQ(growing.GetLength(), 0u);
    growing.Write("1234", 4);
    EXPECT_EQ(empty[3], '4');
    EXPECT_TRUE(growing.Close());
}

TEST(CMemFile, HasNoNameToOpen) {
    CMemFile file;
    CFileException error;
    EXPECT_FALSE(file.Open(u"\\x", CFile::modeRead, &error));
    EXPECT_EQ(error.m_lOsError, ERROR_NOT_SUPPORTED);
}

}  // namespace
