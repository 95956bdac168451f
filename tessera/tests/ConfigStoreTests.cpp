/*
 * Checks how settings are read from an ini file, completed with defaults and saved, and how a
 * watcher thread reloads them when the file changes. Tests put the file's raw bytes into a
 * temporary device root, call Load on a store and read values back through GetValue, so they
 * compare what a reader of the store would get. The watcher tests load first and start the thread
 * afterwards, then wait on its two refresh events before they look at the shared store. Several
 * tests also compare the file's bytes before and after, because loading must not write.
 */
#include "tessera/ConfigStore.h"

#include "IniFiles.h"
#include "plat/Files.h"
#include "plat/Sync.h"
#include "plat/Threads.h"
#include "testsupport/TempDeviceRoot.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using tessera_test::readDeviceFile;
using tessera_test::utf16Bytes;
using tessera_test::writeDeviceFile;

namespace {

constexpr char16_t kConfigPath[] = u"\\Program Files\\Tessera\\config.ini";

// If GetValue fails, the value stays at -999, which no test expects, so the caller's comparison
// normally fails too. The check is an EXPECT because ASSERT cannot be used in a function that
// returns a value.
int32_t setting(const CConfigStore& store, const char16_t* key) {
    int32_t value = -999;
    DWORD size = sizeof value;
    EXPECT_EQ(store.GetValue(kSettingsSection, key, nullptr, &value, &size), TRUE) << testsupport::utf8(key);
    return value;
}

class ConfigStoreTest : public ::testing::Test {
protected:
    // Each entry has to bring its own line end. utf16Bytes is called without its second argument
    // here, which puts the byte order mark in front.
    void writeConfig(std::u16string_view entries) {
        writeDeviceFile(kConfigPath, utf16Bytes(std::u16string(u"\r\n[settings]\r\n") + std::u16string(entries)));
    }

    // Declared before the store, so the temporary root is set up first and removed last.
    testsupport::TempDeviceRoot root;
    CConfigStore store;
};

TEST_F(ConfigStoreTest, FirstStartWritesEveryDefault) {
    // Only the folder is made. With no file in it Load returns FALSE, and Save then has a place to
    // write to.
    std::filesystem::create_directories(testsupport::hostPath(u"\\Program Files\\Tessera"));
    EXPECT_EQ(store.Load(kConfigPath), FALSE);
    ApplyDefaultSettings(store);
    ASSERT_EQ(store.Save(), TRUE);
    const std::string file = readDeviceFile(kConfigPath);
    EXPECT_EQ(file.substr(0, 2), "\xFF\xFE");
    // The searched text is made without the mark: that stands only at the file's start, so a
    // search text carrying it would not match further in.
    for (const char16_t* line : {u"\r\n[settings]\r\n", u"Appointments_IconTap=6|dword\r\n",
                                 u"Tasks_ShowCompleted=0|dword\r\n", u"Tasks_ShowDays=21|dword\r\n"})
        EXPECT_NE(file.find(utf16Bytes(line, false)), std::string::npos) << testsupport::utf8(line);

    CConfigStore again;
    ASSERT_EQ(again.Load(kConfigPath), TRUE);
    EXPECT_EQ(setting(again, u"Appointments_ShowDays"), 21);
    EXPECT_EQ(setting(again, u"Tasks_PreviewTap"), 2);
}

TEST_F(ConfigStoreTest, MissingKeysGetDefaultsAndTheFileStaysAsItWas) {
    // Only the first entry counts. The second differs from its key in case and the third has
    // spaces around the equals sign, so their 1 and 3 are ignored for the defaults 0 and 21, and
    // Loaded() is 1.
    writeConfig(u"Tasks_ShowDays=7|dword\r\ntasks_showcompleted=1|dword\r\nAppointments_ShowDays = 3|dword\r\n");
    const std::string before = readDeviceFile(kConfigPath);
    ASSERT_EQ(store.Load(kConfigPath), TRUE);
    EXPECT_EQ(setting(store, u"Tasks_ShowDays"), 7);
    EXPECT_EQ(setting(store, u"Tasks_ShowCompleted"), 0);
    EXPECT_EQ(setting(store, u"Appointments_ShowDays"), 21);
    EXPECT_EQ(setting(store, u"Appointments_IconTap"), 6);
    EXPECT_EQ(store.Loaded(), 1u);
    EXPECT_EQ(readDeviceFile(kConfigPath), before);
}

TEST_F(ConfigStoreTest, ANumberOutsideItsKeysRangeGivesTheDefaultAndLeavesTheFile) {
    struct Case {
        const char16_t* key;
        const char16_t* written;
        int32_t expected;
    };
    // Day counts are tried on both sides of the limit: 366 is kept, 367 falls back to 21, and 0 is
    // a valid count. Switches accept 0 and 1 only, so 2 or -1 gives the key's default.
    const Case cases[] = {
        {u"Appointments_ShowDays", u"-1", 21},          {u"Appointments_ShowDays", u"2147483647", 21},
        {u"Appointments_ShowDays", u"367", 21},         {u"Appointments_ShowDays", u"366", 366},
        {u"Appointments_ShowDays", u"0", 0},            {u"Tasks_ShowDays", u"-5", 21},
        {u"Tasks_ShowDays", u"100000", 21},             {u"Tasks_ShowDays", u"0", 0},
        {u"Appointments_ShowPreview", u"2", 1},         {u"Tasks_ShowPreview", u"-1", 1},
        {u"Appointments_SelectablePreview", u"9", 1},   {u"Tasks_SelectablePreview", u"0", 0},
        {u"Tasks_ShowCompleted", u"2147483647", 0},     {u"Tasks_ShowCompleted", u"1", 1},
        {u"Tasks_ShowOverdue", u"-1", 1},               {u"Tasks_ShowOverdue", u"0", 0},
        {u"Tasks_WarnMarking", u"3", 1},                {u"Tasks_WarnMarking", u"0", 0},
        // Every tap value has a meaning (the unlisted ones do nothing), so each is kept.
        {u"Appointments_IconTap", u"-1", -1},           {u"Appointments_PreviewTap", u"7", 7},
        {u"Tasks_IconTap", u"2147483647", 2147483647},  {u"Tasks_PreviewTap", u"0", 0},
    };
    for (const auto& c : cases) {
        writeConfig(std::u16string(c.key) + u"=" + c.written + u"|dword\r\n");
        const std::string before = readDeviceFile(kConfigPath);
        // A new store for each case, so no value can be left over from the case before.
        CConfigStore loaded;
        ASSERT_EQ(loaded.Load(kConfigPath), TRUE);
        EXPECT_EQ(setting(loaded, c.key), c.expected) << testsupport::utf8(c.key) << "=" << testsupport::utf8(c.written);
        EXPECT_EQ(readDeviceFile(kConfigPath), before);
    }
}

TEST_F(ConfigStoreTest, AValueOfAnotherTypeIsNotReplaced) {
    writeConfig(u"Tasks_ShowDays=many\r\n");
    ASSERT_EQ(store.Load(kConfigPath), TRUE);
    int32_t value = 0;
    DWORD size = sizeof value;
    // The entry has no dword suffix, so the key exists with another type. Reading it as a number
    // must fail rather than yield 21, and the setting helper cannot be used because it expects
    // success.
    EXPECT_EQ(store.GetValue(kSettingsSection, u"Tasks_ShowDays", nullptr, &value, &size), FALSE);
}

TEST_F(ConfigStoreTest, AFileWithoutTheMarkGivesDefaultsAndIsNeverOverwritten) {
    const std::string plain = utf16Bytes(u"\r\n[settings]\r\nTasks_ShowDays=7|dword\r\n", false);
    writeDeviceFile(kConfigPath, plain);
    // Load returns TRUE although nothing in the file is taken: the 7 is ignored and the default 21
    // is served.
    ASSERT_EQ(store.Load(kConfigPath), TRUE);
    EXPECT_EQ(setting(store, u"Tasks_ShowDays"), 21);
    EXPECT_EQ(readDeviceFile(kConfigPath), plain);
}

// The watcher running on the store's file, with the events it sets; stopped and joined by the destructor.
class ConfigWatcher {
public:
    // The thread gets the address of m_context, so all its fields are set before CreateThread and
    // the object must stay where it is. The events are manual-reset and stay set until
    // resetRefresh clears them.
    explicit ConfigWatcher(CConfigStore& store) {
        m_context.settings = &store;
        m_context.stopEvent = CreateEvent(nullptr, TRUE, FALSE, nullptr);
        m_context.appointmentRefreshEvent = CreateEvent(nullptr, TRUE, FALSE, nullptr);
        m_context.taskRefreshEvent = CreateEvent(nullptr, TRUE, FALSE, nullptr);
        m_context.armedEvent = CreateEvent(nullptr, TRUE, FALSE, nullptr);
        m_thread = CreateThread(nullptr, 0, ConfigWatchThread, &m_context, 0, nullptr);
        // The watch is armed on the watcher's thread: the test writes only once it is in place.
        EXPECT_EQ(WaitForSingleObject(m_context.armedEvent, 10000), WAIT_OBJECT_0);
    }
    ~ConfigWatcher() {
        // The thread still uses these handles and the store, so it is told to stop and waited for
        // before anything is closed.
        SetEvent(m_context.stopEvent);
        EXPECT_EQ(WaitForSingleObject(m_thread, 2000), WAIT_OBJECT_0);
        for (HANDLE h : {m_thread, m_context.stopEvent, m_context.appointmentRefreshEvent, m_context.taskRefreshEvent,
                         m_context.armedEvent})
            CloseHandle(h);
    }
    // True only when both lists have been signalled. The wait does not clear the events, so a
    // second call would succeed at once without a reset.
    bool refreshed(DWORD milliseconds) {
        const HANDLE both[2] = {m_context.appointmentRefreshEvent, m_context.taskRefreshEvent};
        return WaitForMultipleObjects(2, both, TRUE, milliseconds) == WAIT_OBJECT_0;
    }
    void resetRefresh() {
        ResetEvent(m_context.appointmentRefreshEvent);
        ResetEvent(m_context.taskRefreshEvent);
    }

private:
    ConfigWatchContext m_context;
    HANDLE m_thread = nullptr;
};

TEST_F(ConfigStoreTest, TheWatcherPicksUpAChangeAndSignalsBothLists) {
    writeConfig(u"Tasks_ShowDays=7|dword\r\n");
    ASSERT_EQ(store.Load(kConfigPath), TRUE);
    ConfigWatcher watcher(store);

    // Another file in the same folder must not cause a refresh.
    writeDeviceFile(u"\\Program Files\\Tessera\\other.txt", "x");
    EXPECT_FALSE(watcher.refreshed(300));

    writeConfig(u"Tasks_ShowDays=9|dword\r\n");
    // The writer truncates before it writes, so the first reload may see the file half written.
    int32_t showDays = 0;
    for (int reloads = 0; reloads < 5 && showDays != 9; ++reloads) {
        ASSERT_TRUE(watcher.refreshed(5000));
        // Reset before reading: a reload that ends after the reset sets the events again and gives
        // another round. In the other order its signal could be wiped after the old value had been
        // read.
        watcher.resetRefresh();
        showDays = setting(store, u"Tasks_ShowDays");
    }
    EXPECT_EQ(showDays, 9);
    EXPECT_EQ(setting(store, u"Tasks_IconTap"), 2);
}

TEST_F(ConfigStoreTest, AReloadBlockedByAWriterKeepsTheSettingsAndRetries) {
    writeConfig(u"Tasks_ShowDays=7|dword\r\n");
    ASSERT_EQ(store.Load(kConfigPath), TRUE);
    ConfigWatcher watcher(store);

    // The applet holds the file without sharing while it writes the new settings.
    HANDLE writer = CreateFileW(kConfigPath, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(writer, INVALID_HANDLE_VALUE);
    const std::string bytes = utf16Bytes(u"\r\n[settings]\r\nTasks_ShowDays=3|dword\r\n");
    DWORD written = 0;
    ASSERT_TRUE(WriteFile(writer, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr));
    // The bytes are already written, but the open handle shares nothing, so the watcher cannot
    // read them and must keep 7 without signalling.
    EXPECT_FALSE(watcher.refreshed(500));
    EXPECT_EQ(setting(store, u"Tasks_ShowDays"), 7);
    CloseHandle(writer);

    // The test writes nothing more after closing the handle, so the 3 has to come from the watcher
    // trying again.
    ASSERT_TRUE(watcher.refreshed(5000));
    EXPECT_EQ(setting(store, u"Tasks_ShowDays"), 3);
}

TEST_F(ConfigStoreTest, ReadersNeverSeeTheStoreHalfBuilt) {
    writeConfig(u"Tasks_ShowDays=7|dword\r\n");
    ASSERT_EQ(store.Load(kConfigPath), TRUE);
    std::atomic<bool> done{false};
    std::atomic<int> missing{0};
    std::thread reader([&] {
        while (!done) {
            int32_t value = 0;
            DWORD size = sizeof value;
            // This key is not in the file, so it exists only once the defaults are filled in. A
            // store visible between clearing and filling would make GetValue fail here.
            if (!store.GetValue(kSettingsSection, u"Appointments_PreviewTap", nullptr, &value, &size)) ++missing;
        }
    });
    for (int i = 0; i < 200; ++i) store.Load(kConfigPath);
    done = true;
    reader.join();
    EXPECT_EQ(missing, 0);
}

}  // namespace
