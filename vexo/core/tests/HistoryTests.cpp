// The address and folder histories: limits, days, duplicates, log-ins, and "history.dat" on disk.
#include "History.h"
#include "LogCapture.h"
#include "Settings.h"

#include "plat/DataProtection.h"
#include "plat/DevicePath.h"
#include "plat/Files.h"
#include "plat/Tick.h"
#include "plat/Time.h"

#include "testsupport/DeviceFiles.h"
#include "testsupport/TempDeviceRoot.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

namespace {

std::string utf8(LPCTSTR text) { return text ? plat::toUtf8(plat::view(text)) : std::string("(null)"); }

std::vector<std::string> textsOf(CHistoryList& history) {
    std::vector<std::string> texts;
    for (int i = 0; i < history.GetCount(); ++i) texts.push_back(utf8(history.GetAt(i)));
    return texts;
}

// A fixed local date: the test wall clock in UTC with TZ=UTC.
class HistoryClock : public ::testing::Test {
protected:
    void SetUp() override {
        if (const char* tz = std::getenv("TZ")) m_oldTz = tz;
        ::setenv("TZ", "UTC", 1);
        ::tzset();
        plat::TestClock::install(1000);
        setDate(2024, 1, 5);
    }
    void TearDown() override {
        plat::TestWallClock::uninstall();
        plat::TestClock::uninstall();
        if (m_oldTz)
            ::setenv("TZ", m_oldTz->c_str(), 1);
        else
            ::unsetenv("TZ");
        ::tzset();
    }
    static void setDate(WORD year, WORD month, WORD day, WORD hour = 10) {
        plat::TestWallClock::install(SYSTEMTIME{year, month, 0, day, hour, 0, 0, 0});
    }

private:
    std::optional<std::string> m_oldTz;
};

using HistoryList = HistoryClock;

struct Added {
    WORD month;
    WORD day;
    const char16_t* text;
};

TEST_F(HistoryList, AddKeepsNewestFirstWithinItsLimits) {
    struct Case {
        const char* name;
        std::vector<Added> adds;
        std::vector<std::string> expected;  // newest first
    } cases[] = {
        {"a duplicate in another case moves to the front with the new spelling",
         {{1, 5, u"http://a.example/x"}, {1, 5, u"http://b.example/y"}, {1, 5, u"HTTP://A.example/X"}},
         {"HTTP://A.example/X", "http://b.example/y"}},
        {"a duplicate from an older day moves to today",
         {{1, 5, u"one"}, {1, 6, u"two"}, {1, 6, u"ONE"}},
         {"ONE", "two"}},
        {"newer days come first",
         {{1, 5, u"d5a"}, {1, 5, u"d5b"}, {1, 6, u"d6a"}, {1, 7, u"d7a"}, {1, 7, u"d7b"}},
         {"d7b", "d7a", "d6a", "d5b", "d5a"}},
        {"the same day of the next month continues the old day",
         {{1, 5, u"january"}, {2, 5, u"february"}, {2, 6, u"next"}},
         {"next", "february", "january"}},
    };
    for (const Case& c : cases) {
        CHistoryList history;
        for (const Added& add : c.adds) {
            setDate(2024, add.month, add.day);
            history.Add(add.text);
        }
        EXPECT_EQ(textsOf(history), c.expected) << c.name;
    }
}

TEST_F(HistoryList, ThirtyFirstTextDropsTheOldest) {
    CHistoryList history;
    for (int i = 1; i <= 31; ++i) history.Add(plat::fromUtf8("text" + std::to_string(i)).c_str());
    ASSERT_EQ(history.GetCount(), 30);
    EXPECT_EQ(utf8(history.GetAt(0)), "text31");
    EXPECT_EQ(utf8(history.GetAt(29)), "text2");
}

TEST_F(HistoryList, SixteenthDayDropsTheOldestDayWithItsTexts) {
    CHistoryList history;
    for (WORD day = 1; day <= 16; ++day) {
        setDate(2024, 3, day);
        history.Add(plat::fromUtf8("day" + std::to_string(day) + "a").c_str());
        history.Add(plat::fromUtf8("day" + std::to_string(day) + "b").c_str());
    }
    // 15 days of 2 texts: day 1 went with the 16th day.
    ASSERT_EQ(history.GetCount(), 30);
    EXPECT_EQ(utf8(history.GetAt(0)), "day16b");
    EXPECT_EQ(utf8(history.GetAt(29)), "day2a");
}

TEST_F(HistoryList, TextsBeyondTheLimitLeaveFromTheOldestDay) {
    CHistoryList history;
    for (WORD day = 1; day <= 10; ++day) {
        setDate(2024, 3, day);
        for (int i = 0; i < 4; ++i)
            history.Add(plat::fromUtf8("d" + std::to_string(day) + "t" + std::to_string(i)).c_str());
    }
    ASSERT_EQ(history.GetCount(), 30);
    EXPECT_EQ(utf8(history.GetAt(29)), "d3t2");
    history.SetMaxItems(5);
    EXPECT_EQ(textsOf(history), (std::vector<std::string>{"d10t3", "d10t2", "d10t1", "d10t0", "d9t3"}));
    history.SetMaxDays(1);
    EXPECT_EQ(textsOf(history), (std::vector<std::string>{"d10t3", "d10t2", "d10t1", "d10t0"}));
    history.SetMaxItems(-1);
    EXPECT_EQ(history.GetCount(), 0);
}

TEST_F(HistoryList, IndexesOutsideTheTextsGiveNull) {
    CHistoryList history;
    EXPECT_EQ(history.GetAt(0), nullptr);
    history.Add(u"only");
    EXPECT_EQ(history.GetAt(-1), nullptr);
    EXPECT_EQ(history.GetAt(1), nullptr);
    history.Clear();
    EXPECT_EQ(history.GetCount(), 0);
    EXPECT_EQ(history.GetAt(0), nullptr);
}

TEST(HistoryAddresses, LogInIsRemovedFromAddressesOnly) {
    struct Case {
        const char16_t* address;
        const char* kept;
    } cases[] = {
        {u"http://user:secret@example.com/file.zip", "http://example.com/file.zip"},
        {u"ftp://user:p@ss@ftp.example.com:21/pub", "ftp://ftp.example.com:21/pub"},
        {u"https://token@example.com", "https://example.com"},
        {u"user:pw@example.com/file", "example.com/file"},
        {u"http://example.com/a@b.zip", "http://example.com/a@b.zip"},
        {u"http://example.com?mail=a@b", "http://example.com?mail=a@b"},
        {u"http://example.com\\x@y", "http://example.com\\x@y"},
        {u"", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(utf8(RemoveAddressLogin(c.address)), c.kept) << utf8(c.address);

    CHistoryList addresses(TRUE);
    CHistoryList folders;
    addresses.Add(u"ftp://me:hunter2@example.com/a.iso");
    folders.Add(u"\\Storage Card\\me:x@y");
    EXPECT_EQ(utf8(addresses.GetAt(0)), "ftp://example.com/a.iso");
    EXPECT_EQ(utf8(folders.GetAt(0)), "\\Storage Card\\me:x@y");
}

// The bytes of "history.dat", built piece by piece.
class FileBytes {
public:
    FileBytes& header(const char16_t* name, WORD version = 2) {
        std::u16string field(name);
        field.resize(21, u'\0');
        for (char16_t c : field) u16(c);
        return u16(version);
    }
    FileBytes& u16(WORD value) {
        m_bytes.push_back(static_cast<char>(value & 0xFF));
        m_bytes.push_back(static_cast<char>(value >> 8));
        return *this;
    }
    FileBytes& u32(DWORD value) { return u16(static_cast<WORD>(value & 0xFFFF)).u16(static_cast<WORD>(value >> 16)); }
    FileBytes& text(const char16_t* text) {
        const std::u16string value(text);
        u32(static_cast<DWORD>(value.size()));
        for (char16_t c : value) u16(c);
        return *this;
    }
    FileBytes& day(ULONGLONG stamp, std::vector<const char16_t*> texts) {
        u32(static_cast<DWORD>(stamp)).u32(static_cast<DWORD>(stamp >> 32)).u32(static_cast<DWORD>(texts.size()));
        for (const char16_t* t : texts) text(t);
        return *this;
    }
    FileBytes& cut(size_t bytes) {
        m_bytes.resize(m_bytes.size() - bytes);
        return *this;
    }
    const std::string& bytes() const { return m_bytes; }

private:
    std::string m_bytes;
};

// 2024-01-05 10:00 as a file time.
constexpr ULONGLONG kDay = 864000000000ull;
constexpr ULONGLONG kJan5 = 133489224000000000ull;
constexpr ULONGLONG kJan6 = kJan5 + kDay;

class HistoryFile : public HistoryClock {
protected:
    void SetUp() override {
        HistoryClock::SetUp();
        plat::setDataProtectionKeyFileForTesting(m_root.device().parent_path() / "protection.key");
    }
    void TearDown() override {
        plat::setDataProtectionKeyFileForTesting({});
        HistoryClock::TearDown();
    }

    static std::filesystem::path hostPath(LPCTSTR path) { return testsupport::hostPath(path); }
    static void writeFile(LPCTSTR path, const std::string& bytes) {
        std::ofstream out(hostPath(path), std::ios::binary | std::ios::trunc);
        out << bytes;
    }
    static std::string readFile(LPCTSTR path) {
        std::ifstream in(hostPath(path), std::ios::binary);
        return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    }

    size_t linesStartingWith(const std::string& start) const {
        size_t count = 0;
        for (const std::string& line : m_log.lines()) count += line.rfind(start, 0) == 0;
        return count;
    }
    size_t failureLines() const { return linesStartingWith("Loading failed (error "); }

    static constexpr LPCTSTR kPath = u"\\history.dat";
    testsupport::TempDeviceRoot m_root;
    LogCapture m_log;
};

TEST_F(HistoryFile, SavedBytesFollowTheFileLayout) {
    CHistoryList urls(TRUE);
    CHistoryList folders;
    urls.Add(u"http://user:pw@h/ab");
    ASSERT_TRUE(SaveHistoryFile(kPath, urls, folders));
    const std::string expected = FileBytes()
                                     .header(u"Vexo URLS")
                                     .u32(1)
                                     .day(kJan5, {u"http://h/ab"})
                                     .header(u"Vexo URLS")
                                     .u32(0)
                                     .bytes();
    EXPECT_EQ(readFile(kPath), expected);
    EXPECT_TRUE(GetFileAttributes(kPath) & FILE_ATTRIBUTE_HIDDEN);
    EXPECT_EQ(GetFileAttributes(u"\\history.dat.tmp"), INVALID_FILE_ATTRIBUTES);
    EXPECT_TRUE(m_log.contains("saving history data to file..."));
    EXPECT_TRUE(m_log.contains("done saving history data"));
}

TEST_F(HistoryFile, SavedHistoriesLoadBackInTheSameOrder) {
    CHistoryList urls(TRUE);
    CHistoryList folders;
    for (WORD day = 1; day <= 3; ++day) {
        setDate(2024, 2, day);
        urls.Add(plat::fromUtf8("http://example.com/" + std::to_string(day) + "/a").c_str());
        urls.Add(plat::fromUtf8("http://example.com/" + std::to_string(day) + "/b").c_str());
        folders.Add(plat::fromUtf8("\\Folder " + std::to_string(day)).c_str());
    }
    folders.Add(u"");
    ASSERT_TRUE(SaveHistoryFile(kPath, urls, folders));

    CHistoryList urlsBack(TRUE);
    CHistoryList foldersBack;
    ASSERT_TRUE(LoadHistoryFile(kPath, urlsBack, foldersBack));
    EXPECT_EQ(textsOf(urlsBack), textsOf(urls));
    EXPECT_EQ(textsOf(foldersBack), textsOf(folders));
    EXPECT_TRUE(m_log.contains("Loading History data..."));
    EXPECT_TRUE(m_log.contains("done, history data loaded."));

    // The newest day read from the file goes on receiving texts on its day of the month.
    setDate(2024, 3, 3);
    urlsBack.Add(u"http://example.com/later");
    urlsBack.SetMaxDays(1);
    EXPECT_EQ(textsOf(urlsBack),
              (std::vector<std::string>{"http://example.com/later", "http://example.com/3/b",
                                        "http://example.com/3/a"}));
}

TEST_F(HistoryFile, DamagedFilesStopWithALogLine) {
    const FileBytes twoDays = FileBytes().header(u"Vexo URLS").u32(2).day(kJan5, {u"first"}).day(kJan6, {u"second"});
    struct Case {
        const char* name;
        std::string bytes;
        std::vector<std::string> urls;     // what the address history holds afterwards, newest first
        std::vector<std::string> folders;
        const char* reason;  // the log line that names the damage; null: the file loads
    } cases[] = {
        {"complete", FileBytes(twoDays).header(u"Vexo URLS").u32(1).day(kJan6, {u"\\F"}).bytes(),
         {"second", "first"}, {"\\F"}, nullptr},
        {"name in small letters", FileBytes().header(u"vexo urls").u32(0).header(u"VEXO URLS").u32(0).bytes(), {}, {},
         nullptr},
        {"empty file", "", {}, {}, "the header is cut short"},
        {"another name", FileBytes().header(u"Vexo URLX").u32(0).bytes(), {}, {}, "not a history block"},
        {"unknown version", FileBytes().header(u"Vexo URLS", 3).u32(0).bytes(), {}, {}, "unknown version"},
        {"header cut short", FileBytes().header(u"Vexo URLS").cut(3).bytes(), {}, {}, "the header is cut short"},
        {"cut inside the second day", FileBytes(twoDays).cut(4).bytes(), {"first"}, {},
         "a text is damaged or cut short"},
        {"cut inside a character", FileBytes(twoDays).cut(1).bytes(), {"first"}, {}, "a text is damaged or cut short"},
        {"second block missing", twoDays.bytes(), {"second", "first"}, {}, "the header is cut short"},
        {"day count beyond any history", FileBytes().header(u"Vexo URLS").u32(0xFFFFFFFF).day(kJan5, {u"x"}).bytes(),
         {}, {}, "too many days"},
        {"text count beyond any day", FileBytes().header(u"Vexo URLS").u32(1).u32(0).u32(0).u32(5000000).bytes(), {},
         {}, "a day claims too many texts"},
        {"text longer than allowed", FileBytes().header(u"Vexo URLS").u32(1).u32(0).u32(0).u32(1).u32(100001).bytes(),
         {}, {}, "a text is damaged or cut short"},
        {"a text holding a NUL",
         FileBytes().header(u"Vexo URLS").u32(1).u32(0).u32(0).u32(1).u32(3).u16(u'a').u16(0).u16(u'b').bytes(), {}, {},
         "a text holds a NUL"},
        {"a text twice, letter case aside",
         FileBytes().header(u"Vexo URLS").u32(2).day(kJan5, {u"http://a/x"}).day(kJan6, {u"HTTP://A/X"}).bytes(),
         {"http://a/x"}, {}, "a text is there twice"},
        {"an address with its log-in beside the same address without, by an older writer",
         FileBytes().header(u"Vexo URLS").u32(1).day(kJan5, {u"http://u:p@h/x", u"http://h/x"}).header(u"Vexo URLS").u32(0)
             .bytes(),
         {"http://h/x"}, {}, nullptr},
        {"log-in kept by an older writer",
         FileBytes().header(u"Vexo URLS").u32(1).day(kJan5, {u"http://u:p@h/x"}).header(u"Vexo URLS").u32(0).bytes(),
         {"http://h/x"}, {}, nullptr},
    };
    for (const Case& c : cases) {
        writeFile(kPath, c.bytes);
        const std::string reasonLine = std::string("History data: ") + (c.reason ? c.reason : "");
        const size_t reasonsBefore = linesStartingWith(reasonLine);
        CHistoryList urls(TRUE);
        CHistoryList folders;
        EXPECT_EQ(LoadHistoryFile(kPath, urls, folders), c.reason ? FALSE : TRUE) << c.name;
        EXPECT_EQ(textsOf(urls), c.urls) << c.name;
        EXPECT_EQ(textsOf(folders), c.folders) << c.name;
        if (c.reason) {
            EXPECT_TRUE(m_log.containsStart("Loading failed (error ")) << c.name;
            EXPECT_EQ(linesStartingWith(reasonLine), reasonsBefore + 1) << c.name;
        }
    }
}

TEST_F(HistoryFile, FileCutAtEveryByteKeepsTheDaysCompletedBeforeTheCut) {
    struct Completed {
        size_t end;  // the file's size once this day is whole
        std::vector<std::string> urls;
        std::vector<std::string> folders;
    };
    FileBytes file;
    std::vector<Completed> completed;
    file.header(u"Vexo URLS").u32(2).day(kJan5, {u"http://a/2", u"http://a/1"});
    completed.push_back({file.bytes().size(), {"http://a/2", "http://a/1"}, {}});
    file.day(kJan6, {u"http://b/1"});
    completed.push_back({file.bytes().size(), {"http://b/1", "http://a/2", "http://a/1"}, {}});
    file.header(u"Vexo URLS").u32(1).day(kJan6, {u"\\Folder"});
    completed.push_back({file.bytes().size(), completed.back().urls, {"\\Folder"}});
    const std::string whole = file.bytes();

    for (size_t cut = 0; cut < whole.size(); ++cut) {
        writeFile(kPath, whole.substr(0, cut));
        const size_t failuresBefore = failureLines();
        CHistoryList urls(TRUE);
        CHistoryList folders;
        EXPECT_FALSE(LoadHistoryFile(kPath, urls, folders)) << "cut at " << cut;
        std::vector<std::string> expectedUrls, expectedFolders;
        for (const Completed& day : completed) {
            if (day.end > cut) break;
            expectedUrls = day.urls;
            expectedFolders = day.folders;
        }
        EXPECT_EQ(textsOf(urls), expectedUrls) << "cut at " << cut;
        EXPECT_EQ(textsOf(folders), expectedFolders) << "cut at " << cut;
        EXPECT_EQ(failureLines(), failuresBefore + 1) << "cut at " << cut;
    }
    writeFile(kPath, whole);
    CHistoryList urls(TRUE);
    CHistoryList folders;
    EXPECT_TRUE(LoadHistoryFile(kPath, urls, folders));
    EXPECT_EQ(textsOf(urls), completed.back().urls);
    EXPECT_EQ(textsOf(folders), completed.back().folders);
}

TEST_F(HistoryFile, ReadingAppliesTheLimits) {
    FileBytes bytes;
    bytes.header(u"Vexo URLS").u32(20);
    for (int d = 0; d < 20; ++d) {
        const std::u16string text = plat::fromUtf8("day" + std::to_string(d));
        bytes.day(kJan5 + static_cast<ULONGLONG>(d) * kDay, {text.c_str()});
    }
    bytes.header(u"Vexo URLS").u32(0);
    writeFile(kPath, bytes.bytes());
    CHistoryList urls;
    CHistoryList folders;
    ASSERT_TRUE(LoadHistoryFile(kPath, urls, folders));
    ASSERT_EQ(urls.GetCount(), CHistoryList::kDefaultMaxDays);
    EXPECT_EQ(utf8(urls.GetAt(0)), "day19");
    EXPECT_EQ(utf8(urls.GetAt(14)), "day5");
}

TEST_F(HistoryFile, MissingFileIsReportedAndLoadsNothing) {
    CHistoryList urls;
    CHistoryList folders;
    EXPECT_FALSE(LoadHistoryFile(kPath, urls, folders));
    EXPECT_EQ(urls.GetCount(), 0);
    EXPECT_TRUE(m_log.contains("No history data file"));
}

TEST_F(HistoryFile, FailedSaveKeepsTheOldFile) {
    CHistoryList urls;
    CHistoryList folders;
    urls.Add(u"http://kept.example/");
    ASSERT_TRUE(SaveHistoryFile(kPath, urls, folders));
    const std::string before = readFile(kPath);
    // A folder where the temporary file would go makes the save fail before anything is replaced.
    ASSERT_TRUE(CreateDirectory(u"\\history.dat.tmp", nullptr));
    urls.Add(u"http://lost.example/");
    EXPECT_FALSE(SaveHistoryFile(kPath, urls, folders));
    EXPECT_EQ(readFile(kPath), before);
    EXPECT_TRUE(m_log.containsStart("failed (error "));
}

TEST_F(HistoryFile, SettingsSaveAndLoadKeepTheHistoriesBesideTheProgram) {
    g_UrlHistory.Clear();
    g_FolderHistory.Clear();
    g_UrlHistory.Add(u"http://user:pass@example.com/setup.cab");
    g_FolderHistory.Add(u"\\My Documents");
    {
        CSettings settings;
        settings.Save();
    }
    const std::string bytes = readFile(u"\\Program Files\\Data\\history.dat");
    EXPECT_FALSE(bytes.empty());
    EXPECT_EQ(bytes.find("pass"), std::string::npos);
    g_UrlHistory.Clear();
    g_FolderHistory.Clear();
    CSettings settings;
    settings.Load();
    EXPECT_EQ(textsOf(g_UrlHistory), (std::vector<std::string>{"http://example.com/setup.cab"}));
    EXPECT_EQ(textsOf(g_FolderHistory), (std::vector<std::string>{"\\My Documents"}));
    g_UrlHistory.Clear();
    g_FolderHistory.Clear();
}

TEST(LinkList, CopyReplacesTheContentsWithCopies) {
    CLinkList source;
    source.AddTail(u"one");
    source.AddTail(u"two");
    CLinkList target;
    target.AddTail(u"old");
    target.Copy(source);
    source.RemoveAll();
    ASSERT_EQ(target.GetCount(), 2);
    EXPECT_EQ(utf8(target.GetAt(0)->value), "one");
    EXPECT_EQ(utf8(target.GetAt(1)->value), "two");
    CLinkList copy(target);
    target.RemoveAt(0);
    ASSERT_EQ(copy.GetCount(), 2);
    EXPECT_EQ(utf8(copy.GetAt(0)->value), "one");
}

}  // namespace
