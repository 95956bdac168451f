// LIST replies of Unix and MS-DOS style servers, and lines that are none.
#include "plat/Ftp.h"

#include "plat/FileTimeMath.h"
#include "plat/Text.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

namespace {

// FILETIME of a UTC date and time.
uint64_t at(int year, int month, int day, int hour = 0, int minute = 0) {
    struct tm t {};
    // struct tm counts years from 1900 and months from 0: June 2024 is stored as 124 and 5.
    t.tm_year = year - 1900;
    t.tm_mon = month - 1;
    t.tm_mday = day;
    t.tm_hour = hour;
    t.tm_min = minute;
    // timegm reads the fields as UTC, so the expected times do not shift with the time zone of the
    // machine.
    return plat::toU64(plat::fileTimeFromUnix(timegm(&t), 0));
}

// Lines without a year are judged against this moment, which keeps the expected years the same
// whenever the test runs.
const uint64_t kNow = at(2024, 6, 15, 12, 0);

}  // namespace

// Each line is read on its own with its own idea of now, and each field of the entry is compared
// with the row.
TEST(FtpListing, ReadsUnixAndDosLines) {
    struct Case {
        const char* line;
        // Given per row because the year of a line such as Feb 29 10:00 depends on it: seen from
        // June 2025, the last such day is in 2024.
        uint64_t now;
        const char16_t* name;
        uint64_t size;
        DWORD attributes;
        uint64_t time;
    };
    const Case cases[] = {
        {"-rw-r--r--   1 user  group     1234 Jan 02  2024 file.txt", kNow, u"file.txt", 1234,
         FILE_ATTRIBUTE_NORMAL, at(2024, 1, 2)},
        {"-rw-r--r-- 1 user group 5000000000 Mar 04 12:34 big.iso", kNow, u"big.iso", 5000000000ull,
         FILE_ATTRIBUTE_NORMAL, at(2024, 3, 4, 12, 34)},
        // A time without a year is in the past (a day of slack for time zones).
        {"-rw-r--r-- 1 user group 10 Dec 31 23:59 old.txt", kNow, u"old.txt", 10, FILE_ATTRIBUTE_NORMAL,
         at(2023, 12, 31, 23, 59)},
        {"-rw-r--r-- 1 user group 10 Jun 16 01:00 soon.txt", kNow, u"soon.txt", 10, FILE_ATTRIBUTE_NORMAL,
         at(2024, 6, 16, 1, 0)},
        {"-rw-r--r-- 1 user group 10 Jun 17 01:00 later.txt", kNow, u"later.txt", 10, FILE_ATTRIBUTE_NORMAL,
         at(2023, 6, 17, 1, 0)},
        {"-rw-r--r-- 1 user group 5 Feb 29 10:00 leap.txt", at(2025, 6, 15), u"leap.txt", 5, FILE_ATTRIBUTE_NORMAL,
         at(2024, 2, 29, 10, 0)},
        {"-rw-r--r-- 1 user group 5 Jan 02 10:00:07 seconds.txt", kNow, u"seconds.txt", 5, FILE_ATTRIBUTE_NORMAL,
         at(2024, 1, 2, 10, 0) + 7 * 10000000ull},
        {"drwxr-xr-x 2 user group 4096 Feb 29 2024 dir", kNow, u"dir", 0, FILE_ATTRIBUTE_DIRECTORY,
         at(2024, 2, 29)},
        {"lrwxrwxrwx 1 user group 7 Jan 02 2024 link -> target", kNow, u"link", 7, FILE_ATTRIBUTE_NORMAL,
         at(2024, 1, 2)},
        {"-rw-r--r-- 1 user group 12 Jan 02 2024 name with  spaces .txt", kNow, u"name with  spaces .txt", 12,
         FILE_ATTRIBUTE_NORMAL, at(2024, 1, 2)},
        {"-rw-r--r-- 1 owner 77 Jan 02 2024 nogroup.txt", kNow, u"nogroup.txt", 77, FILE_ATTRIBUTE_NORMAL,
         at(2024, 1, 2)},
        {"-rw-r--r--+ 1 user group 3 jan 02 2024 acl", kNow, u"acl", 3, FILE_ATTRIBUTE_NORMAL, at(2024, 1, 2)},
        {"crw-rw-rw- 1 root root 1, 3 Jan 02 2024 null", kNow, u"null", 3, FILE_ATTRIBUTE_NORMAL, at(2024, 1, 2)},
        {"-rw-r--r-- 1 u g 3 Jan 02 2024 caf\xc3\xa9.txt", kNow, u"caf\u00e9.txt", 3, FILE_ATTRIBUTE_NORMAL,
         at(2024, 1, 2)},
        {"-rw-r--r-- 1 u g 3 Jan 02 2024 caf\xe9.txt", kNow, u"caf\u00e9.txt", 3, FILE_ATTRIBUTE_NORMAL,
         at(2024, 1, 2)},
        {"01-02-24  12:34PM       <DIR>          Folder Name", kNow, u"Folder Name", 0, FILE_ATTRIBUTE_DIRECTORY,
         at(2024, 1, 2, 12, 34)},
        {"01-02-2024  12:34            1,234,567 file name.zip", kNow, u"file name.zip", 1234567,
         FILE_ATTRIBUTE_NORMAL, at(2024, 1, 2, 12, 34)},
        {"12-31-99  12:05AM                   10 y2k.txt", kNow, u"y2k.txt", 10, FILE_ATTRIBUTE_NORMAL,
         at(1999, 12, 31, 0, 5)},
        {"07-04-23  11:59PM           9999999999 huge.bin\r", kNow, u"huge.bin", 9999999999ull,
         FILE_ATTRIBUTE_NORMAL, at(2023, 7, 4, 23, 59)},
    };
    for (const Case& c : cases) {
        plat::FtpListEntry entry;
        // A line that is not read ends the test here, since the fields compared below would mean
        // nothing.
        ASSERT_TRUE(plat::parseFtpListLine(c.line, c.now, entry)) << c.line;
        EXPECT_EQ(entry.name, c.name) << c.line;
        EXPECT_EQ(entry.size, c.size) << c.line;
        EXPECT_EQ(entry.attributes, c.attributes) << c.line;
        EXPECT_EQ(plat::toU64(entry.lastWrite), c.time) << c.line;
    }

    // Both the name and the target hold spaces, so only the arrow with its blanks may separate
    // them.
    plat::FtpListEntry link;
    ASSERT_TRUE(plat::parseFtpListLine("lrwxrwxrwx 1 u g 7 Jan 02 2024 a b -> ../c d", kNow, link));
    EXPECT_EQ(link.name, u"a b");
    EXPECT_EQ(link.linkTarget, u"../c d");
}

TEST(FtpListing, SkipsLinesThatAreNoEntry) {
    // Well formed except for its length: the name alone has 9000 characters.
    const std::string overlong = "-rw-r--r-- 1 u g 1 Jan 02 2024 " + std::string(9000, 'x');
    // Many rows are a good line with one thing spoilt: a size that is no number, February 30, hour
    // 13 together with PM, or a missing name. A two-digit year is refused in a Unix line although
    // DOS lines use it. The entries . and .. are well formed but skipped, so a caller walking
    // folders does not meet them.
    const std::string cases[] = {
        "",
        "total 12",
        "-rw-r--r-- 1 user group x Jan 02 2024 f",
        "drwx",
        "-rw-r--r-- 1 u g 1 Foo 02 2024 f",
        "-rw-r--r-- 1 u g 1 Feb 30 2024 f",
        "-rw-r--r-- 1 u g 1 Jan 02 24 f",
        "-rw-r--r-- 1 u g 1 Jan 02 99:99 f",
        "-rw-r--r-- 1 u g 1 Jan 02 2024 .",
        "drwxr-xr-x 1 u g 1 Jan 02 2024 ..",
        "-rw-r--r-- 1 u g 1 Jan 02 2024",
        "-rw-r--r-- 1 u g 1 Jan 02 2024 ",
        "?rw-r--r-- 1 u g 1 Jan 02 2024 f",
        "13-45-24  12:00PM  1 bad-month",
        "01-02-24  25:00  1 bad-hour",
        "01-02-24  13:00PM  1 bad-twelve-hour",
        "01-02-24  12:00PM  <DIR>  ..",
        "01-02-24  12:00PM  12x4 bad-size",
        "01-02-24  12:00PM",
        "226 Transfer complete.",
        overlong,
    };
    for (const std::string& line : cases) {
        plat::FtpListEntry entry;
        // A marker value: a refused line must leave the caller's entry as it was, not half filled.
        entry.name = u"untouched";
        EXPECT_FALSE(plat::parseFtpListLine(line, kNow, entry)) << line;
        EXPECT_EQ(entry.name, u"untouched") << line;
    }
}

TEST(FtpListing, AWholeListingKeepsItsEntriesInOrder) {
    // The text mixes CRLF and LF, Unix and DOS lines, a total, an empty line and plain garbage,
    // and its last line has no line end. Exactly the three real entries must come out.
    const char listing[] =
        "total 8\r\n"
        "drwxr-xr-x 2 u g 4096 Jan 02 2024 pub\r\n"
        "garbage line\n"
        "-rw-r--r-- 1 u g 42 Jan 03 2024 readme.txt\n"
        "\r\n"
        "01-04-24  09:00AM  7 dos.txt";
    std::vector<plat::FtpListEntry> entries = plat::parseFtpListing(listing, kNow);
    // An assertion and not an expectation, because the lines below index the vector.
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_EQ(entries[0].name, u"pub");
    EXPECT_EQ(entries[1].name, u"readme.txt");
    EXPECT_EQ(entries[1].size, 42u);
    EXPECT_EQ(entries[2].name, u"dos.txt");
}

TEST(FtpListing, FindDataCarriesSixtyFourBitSizesAndRefusesNamesThatDoNotFit) {
    plat::FtpListEntry entry;
    entry.name = u"big.iso";
    // A size above 32 bits: the high half is 1 and the low half 0x23456789.
    entry.size = 0x123456789ull;
    entry.lastWrite = plat::toFileTime(at(2024, 1, 2));
    WIN32_FIND_DATAW data;
    ASSERT_TRUE(plat::toFindData(entry, data));
    EXPECT_EQ(data.nFileSizeHigh, 0x1u);
    EXPECT_EQ(data.nFileSizeLow, 0x23456789u);
    EXPECT_EQ(std::u16string(data.cFileName), u"big.iso");
    // A listing line carries a single time, so the creation time is filled from the last write.
    EXPECT_EQ(plat::toU64(data.ftCreationTime), at(2024, 1, 2));
    EXPECT_EQ(plat::toU64(data.ftLastWriteTime), at(2024, 1, 2));

    // MAX_PATH - 1 characters and the terminator fill cFileName exactly. One character more is
    // refused instead of being cut, since a shortened name would stand for a different file.
    entry.name = std::u16string(MAX_PATH - 1, u'n');
    EXPECT_TRUE(plat::toFindData(entry, data));
    entry.name += u'n';
    EXPECT_FALSE(plat::toFindData(entry, data));
}

// Two kinds of damage: each sample cut at every length, and random bytes written over it. What
// matters is that the parser returns, and that an entry it does accept is plausible.
TEST(FtpListing, DamagedListingsNeverBreakTheParser) {
    const std::string samples[] = {
        "-rw-r--r--   1 user  group     1234 Jan 02  2024 file.txt",
        "lrwxrwxrwx 1 user group 7 Jan 02 12:00 link -> target",
        "01-02-2024  12:34            1,234,567 file name.zip",
        "01-02-24  12:34PM       <DIR>          Folder",
    };
    // A fixed seed gives the same damage on each run, so a failure can be repeated.
    std::mt19937 random(1234);
    for (const std::string& sample : samples) {
        // Runs from the empty line to the whole sample, both included.
        for (size_t cut = 0; cut <= sample.size(); ++cut) {
            plat::FtpListEntry entry;
            plat::parseFtpListLine(sample.substr(0, cut), kNow, entry);
        }
        for (int round = 0; round < 3000; ++round) {
            std::string damaged = sample;
            // One to four bytes are overwritten; two changes may hit the same place.
            for (int changes = 1 + static_cast<int>(random() % 4); changes > 0; --changes) {
                damaged[random() % damaged.size()] = static_cast<char>(random() % 256);
            }
            plat::FtpListEntry entry;
            if (plat::parseFtpListLine(damaged, kNow, entry)) {
                EXPECT_FALSE(entry.name.empty()) << damaged;
                // The name is only part of the line, and turning bytes into UTF-16 does not yield
                // more units than there were bytes, so it has to be shorter than the line.
                EXPECT_LT(entry.name.size(), damaged.size()) << damaged;
            }
        }
    }
    // Only empty lines and one long line of blanks: the call just has to come back.
    plat::parseFtpListing(std::string(100000, '\n') + std::string(100000, ' '), kNow);
}
