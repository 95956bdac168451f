#include "AppLog.h"
#include "LogFileReader.h"
#include "MessagePump.h"
#include "MessageWindow.h"

#include "plat/Files.h"
#include "plat/LastError.h"
#include "plat/Resources.h"
#include "plat/Tick.h"
#include "plat/Time.h"

#include "testsupport/TempDeviceRoot.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#if defined(__SANITIZE_ADDRESS__)
#define HEAP_IS_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define HEAP_IS_ASAN 1
#endif
#endif

#if HEAP_IS_ASAN
extern "C" size_t __sanitizer_get_current_allocated_bytes();
#else
#include <malloc.h>
#endif

// Formats for LogResource, in this test program's own string table.
PLAT_STRING_TABLE({60001, u"%2 comes after %1"}, {60002, u"%i files in %s"});

namespace {

struct PostedLine {
    int level;
    std::u16string text;
};

// A main window on the test's thread that collects the posted lines (and frees their copies, as the receiver
// must), and a log file in a fresh device root.
class AppLogTest : public ::testing::Test {
protected:
    AppLogTest()
        : m_window([this](UINT message, WPARAM wParam, LPARAM lParam) {
              if (message != UM_LOG_MESSAGE) return;
              auto* copy = reinterpret_cast<char16_t*>(lParam);
              posted.push_back({static_cast<int>(wParam), copy});
              free(copy);
          }) {}
    ~AppLogTest() override {
        SetAppServices(AppServices());
        DispatchPendingMessages();  // the receiver frees every copy that reaches it
    }

    void useSwitches(LogSwitches switches) {
        AppServices services;
        HWND window = m_window.hwnd();
        services.mainWindow = [window] { return window; };
        services.logSwitches = [switches] { return switches; };
        services.dataFilePath = [](LPCTSTR name) { return CString(u"\\Data\\") + name; };
        SetAppServices(services);
    }
    std::filesystem::path logFile() const { return root.device() / "Data" / "Vexo2.log"; }
    HWND mainWindow() const { return m_window.hwnd(); }
    std::u16string fileText() { return readUtf16(logFile()); }
    // The posted lines that reached the window so far.
    const std::vector<PostedLine>& received() {
        DispatchPendingMessages();
        return posted;
    }
    void writeFile(const std::string& bytes) {
        std::ofstream(logFile(), std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    }

    testsupport::TempDeviceRoot root;
    std::vector<PostedLine> posted;

private:
    MessageWindow m_window;

protected:
    void SetUp() override { std::filesystem::create_directories(root.device() / "Data"); }
};

// Heap bytes in use, as the build's allocator counts them.
size_t heapBytesInUse() {
#if HEAP_IS_ASAN
    return __sanitizer_get_current_allocated_bytes();
#else
    return mallinfo2().uordblks;
#endif
}

LogSwitches switchesOf(bool debug, bool generateLog, bool timeStamp = false, DWORD maxSize = 2097152) {
    LogSwitches s;
    s.bDebug = debug;
    s.bGenerateLog = generateLog;
    s.bShowTimeStamp = timeStamp;
    s.dwMaxLogSize = maxSize;
    return s;
}

TEST_F(AppLogTest, LevelsReachTheWindowAndTheFileAsTheSwitchesSay) {
    struct Case {
        int level;
        bool debug;
        bool generateLog;
        bool shown;
        bool filed;
    };
    const Case cases[] = {
        {LOG_INFO, false, false, true, false},  {LOG_ERROR, false, false, true, false},
        {LOG_ERROR, false, true, true, true},   {LOG_DEBUG, false, false, false, false},
        {LOG_DEBUG, false, true, false, false}, {LOG_DEBUG, true, false, true, false},
        {LOG_DEBUG, true, true, true, true},    {LOG_FILE, true, false, false, false},
        {LOG_FILE, false, true, true, true},    {7, false, false, true, false},
    };
    for (const Case& c : cases) {
        std::filesystem::remove(logFile());
        posted.clear();
        useSwitches(switchesOf(c.debug, c.generateLog));
        AppLog().Log(c.level, u"line %i", c.level);
        std::string what = "level " + std::to_string(c.level) + " debug " + std::to_string(c.debug) +
                           " file " + std::to_string(c.generateLog);
        ASSERT_EQ(received().size(), c.shown ? 1u : 0u) << what;
        if (c.shown) {
            EXPECT_EQ(posted[0].level, c.level) << what;
            EXPECT_EQ(posted[0].text, u"line " + std::u16string(1, u'0' + c.level)) << what;
        }
        EXPECT_EQ(std::filesystem::exists(logFile()), c.filed) << what;
    }
}

TEST_F(AppLogTest, NewFileStartsWithTheMarkAndTimeStampedLines) {
    plat::TestClock::install(0);
    SYSTEMTIME local = {2024, 3, 2, 5, 9, 5, 7, 0};
    FILETIME localTime;
    FILETIME utc;
    ASSERT_TRUE(SystemTimeToFileTime(&local, &localTime));
    ASSERT_TRUE(LocalFileTimeToFileTime(&localTime, &utc));
    plat::TestWallClock::install(utc);
    useSwitches(switchesOf(false, true, true));
    AppLog().Log(LOG_INFO, u"text");
    plat::TestWallClock::uninstall();
    plat::TestClock::uninstall();

    std::string bytes = readBytes(logFile());
    ASSERT_GE(bytes.size(), 2u);
    EXPECT_EQ(static_cast<unsigned char>(bytes[0]), 0xFF);
    EXPECT_EQ(static_cast<unsigned char>(bytes[1]), 0xFE);
    EXPECT_EQ(fileText(), u"\xFEFF[09:05:07] text\r\n");
}

TEST_F(AppLogTest, WithoutTimeStampsALineIsTheTextAndALineEnd) {
    useSwitches(switchesOf(false, true, false));
    AppLog().Log(LOG_INFO, u"first");
    AppLog().Log(LOG_ERROR, u"second %s", u"part");
    EXPECT_EQ(fileText(), u"\xFEFF" u"first\r\nsecond part\r\n");
}

TEST_F(AppLogTest, FileStartsAnewOnlyWhenLongerThanTheLimit) {
    struct Case {
        DWORD maxSize;
        size_t existing;
        bool startsAnew;
    };
    const Case cases[] = {
        {2097152, 2097152, false},
        {2097152, 2097153, true},
        {0, 2097153, false},
        {0x80000000u, 2097153, false},
        {100, 102, true},
    };
    for (const Case& c : cases) {
        std::string old(c.existing, 'a');
        old[0] = '\xFF';
        old[1] = '\xFE';
        writeFile(old);
        useSwitches(switchesOf(false, true, false, c.maxSize));
        AppLog().Log(LOG_INFO, u"next");
        std::string expectedTail("n\0e\0x\0t\0\r\0\n\0", 12);
        std::string bytes = readBytes(logFile());
        std::string expected = c.startsAnew ? std::string("\xFF\xFE", 2) + expectedTail : old + expectedTail;
        EXPECT_EQ(bytes.size(), expected.size()) << c.maxSize << " " << c.existing;
        EXPECT_TRUE(bytes == expected) << c.maxSize << " " << c.existing;
    }
}

TEST_F(AppLogTest, FileThatCannotBeOpenedNowKeepsItsLines) {
    writeFile(std::string("\xFF\xFE" "o\0l\0d\0", 8));
    useSwitches(switchesOf(false, true));
    HANDLE held = CreateFile(u"\\Data\\Vexo2.log", GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    AppLog().Log(LOG_INFO, u"dropped");
    CloseHandle(held);
    AppLog().Log(LOG_INFO, u"kept");
    EXPECT_EQ(fileText(), u"\xFEFF" u"oldkept\r\n");
}

TEST_F(AppLogTest, OutsideTextIsNeverAFormat) {
    useSwitches(switchesOf(false, true));
    const char16_t* outside = u"100% %s %n %x";
    AppLog().LogText(LOG_INFO, outside);
    AppLog().Log(LOG_INFO, u"got: %s", outside);
    ASSERT_EQ(received().size(), 2u);
    EXPECT_EQ(posted[0].text, outside);
    EXPECT_EQ(posted[1].text, std::u16string(u"got: ") + outside);
}

TEST_F(AppLogTest, ResourceFormatsTakeNumberedInsertsOrPrintfArguments) {
    useSwitches(switchesOf(false, false));
    AppLog().LogResource(LOG_INFO, 60001, u"first", u"second");
    AppLog().LogResource(LOG_INFO, 60002, 3, CString(u"\\Data"));
    ASSERT_EQ(received().size(), 2u);
    EXPECT_EQ(posted[0].text, u"second comes after first");
    EXPECT_EQ(posted[1].text, u"3 files in \\Data");
}

// Callers log between a failing call and their look at its error ("failed (error %i )").
TEST_F(AppLogTest, LoggingKeepsTheCallersLastError) {
    useSwitches(switchesOf(true, true));
    const std::function<void()> writers[] = {
        [] { AppLog().Log(LOG_ERROR, u"line %i", 1); },
        [] { AppLog().LogText(LOG_DEBUG, u"text"); },
        [] { AppLog().LogResource(LOG_INFO, 60002, 2, u"\\Data"); },
        [] { AppLog().AppendToLogFile(u"filed only"); },
        [] { AppLog().PostLogLine(LOG_INFO, u"shown only"); },
    };
    for (const auto& write : writers) {
        SetLastError(1234);
        write();
        EXPECT_EQ(GetLastError(), 1234u) << "writer " << (&write - writers);
    }
    EXPECT_EQ(received().size(), 4u);
}

// Finding the log file's path may itself log (a data folder that cannot be made); that must not recurse.
TEST_F(AppLogTest, LineLoggedWhileFindingTheFileIsShownButNotFiled) {
    AppServices services;
    HWND window = mainWindow();
    services.mainWindow = [window] { return window; };
    services.logSwitches = [] { return switchesOf(false, true, false, 16 * 1024 * 1024); };
    services.dataFilePath = [](LPCTSTR name) {
        AppLog().Log(LOG_ERROR, u"Cannot create the folder %s", u"\\Data");
        return CString(u"\\Data\\") + name;
    };
    SetAppServices(services);
    AppLog().Log(LOG_INFO, u"outer");
    ASSERT_EQ(received().size(), 2u);
    EXPECT_EQ(posted[0].text, u"outer");
    EXPECT_EQ(posted[1].text, u"Cannot create the folder \\Data");
    EXPECT_EQ(fileText(), u"\xFEFF" u"outer\r\n");
}

TEST_F(AppLogTest, LongLinesAreCut) {
    useSwitches(switchesOf(false, true));
    std::u16string longText(20000, u'x');
    AppLog().Log(LOG_INFO, u"%s", longText.c_str());
    ASSERT_EQ(received().size(), 1u);
    EXPECT_EQ(posted[0].text.size(), static_cast<size_t>(kMaxLogLine));
    EXPECT_EQ(fileText().size(), 1u + kMaxLogLine + 2u);
}

TEST_F(AppLogTest, LinesFromManyThreadsReachWindowAndFileWholeAndInTheSameOrder) {
    useSwitches(switchesOf(false, true));
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([t] {
            for (int i = 0; i < 100; ++i) AppLog().Log(LOG_INFO, u"thread %i line %i", t, i);
        });
    }
    for (auto& t : threads) t.join();
    const auto& lines = received();
    ASSERT_EQ(lines.size(), 400u);
    std::u16string fromWindow = u"\xFEFF";
    for (const auto& line : lines) fromWindow += line.text + u"\r\n";
    EXPECT_EQ(fileText(), fromWindow);
}

TEST_F(AppLogTest, ALineForAWindowThatIsGoneIsStillFiledAndItsCopyFreed) {
    HWND gone;
    {
        MessageWindow window([](UINT, WPARAM, LPARAM) {});
        gone = window.hwnd();
    }
    AppServices services;
    services.mainWindow = [gone] { return gone; };
    services.logSwitches = [] { return switchesOf(false, true, false, 16 * 1024 * 1024); };
    services.dataFilePath = [](LPCTSTR name) { return CString(u"\\Data\\") + name; };
    SetAppServices(services);

    constexpr int kLines = 100;
    const std::u16string text(kMaxLogLine, u'x');
    const size_t before = heapBytesInUse();
    SetLastError(1234);
    for (int i = 0; i < kLines; ++i) AppLog().Log(LOG_INFO, u"%s", text.c_str());
    EXPECT_EQ(GetLastError(), 1234u);
    const size_t after = heapBytesInUse();
    // Copies that nobody freed would hold kLines full lines.
    const size_t lostCopies = kLines * (text.size() + 1) * sizeof(char16_t);
    EXPECT_LT(after > before ? after - before : 0, lostCopies / 4);

    std::u16string filed = u"\xFEFF";
    for (int i = 0; i < kLines; ++i) filed += text + u"\r\n";
    EXPECT_TRUE(fileText() == filed) << "every line is filed";
}

}  // namespace
