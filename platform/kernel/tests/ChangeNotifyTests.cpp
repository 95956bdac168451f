// Folder change notifications: a change the filter names signals the handle, and the records name what changed.
#include "plat/Files.h"

#include "FileTestHelpers.h"
#include "plat/Errors.h"
#include "plat/LastError.h"
#include "plat/Text.h"
#include "testsupport/TempDeviceRoot.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

using filetest::writeFile;

namespace {

// Generous: a change reaches the handle in microseconds, but CI machines stall.
constexpr DWORD kChangeArrives = 20000;

// A timeout of 0 turns this into a poll of the handle's present state. A handle that is not a
// waitable object gives WAIT_FAILED, so it cannot be mistaken for a timeout.
DWORD waitFor(HANDLE handle, DWORD timeoutMs) {
    auto object = plat::lookupHandleAs<plat::WaitableObject>(handle);
    if (!object) return WAIT_FAILED;
    const std::shared_ptr<plat::WaitableObject> objects[] = {object};
    return plat::waitForObjects(objects, false, timeoutMs);
}

struct Change {
    DWORD action;
    std::string name;
    // Compares action and name together, which lets contains test a whole record at once.
    bool operator==(const Change&) const = default;
};

// Reads the records the way the Today item does: ask for the size, then walk a buffer of that size.
std::vector<Change> takeChanges(HANDLE handle) {
    std::vector<Change> changes;
    DWORD available = 0;
    EXPECT_TRUE(CeGetFileNotificationInfo(handle, 0, nullptr, 0, nullptr, &available));
    // Nothing is pending, so the walk below, which expects at least one record, must not start.
    if (available == 0) return changes;
    // DWORD elements give the records their alignment. The extra element makes up for the division
    // rounding down: 42 bytes give 10 + 1 elements, which hold 44 bytes.
    std::vector<DWORD> buffer(available / sizeof(DWORD) + 1);
    DWORD returned = 0;
    EXPECT_TRUE(CeGetFileNotificationInfo(handle, 0, buffer.data(), available, &returned, &available));
    EXPECT_GT(returned, 0u);
    const auto* bytes = reinterpret_cast<const BYTE*>(buffer.data());
    for (DWORD offset = 0;;) {
        const auto* info = reinterpret_cast<const FILE_NOTIFY_INFORMATION*>(bytes + offset);
        // FileNameLength counts bytes and the name has no terminator, so the length is halved:
        // "config.ini" takes 20 bytes for 10 characters.
        changes.push_back({info->Action, plat::toUtf8(std::u16string(info->FileName, info->FileNameLength / 2))});
        // The offset is relative to the current record, and 0 marks the last one.
        if (info->NextEntryOffset == 0) break;
        offset += info->NextEntryOffset;
    }
    return changes;
}

// Any one of the actions will do, for changes that may be reported in more than one way.
bool contains(const std::vector<Change>& changes, const std::string& name, std::initializer_list<DWORD> actions) {
    for (const auto& change : changes)
        for (DWORD action : actions)
            if (change == Change{action, name}) return true;
    return false;
}

// Collects records until one names the file: the kernel may hand over one change in more than one batch.
std::vector<Change> changesUntil(HANDLE handle, const std::string& name, std::initializer_list<DWORD> actions) {
    std::vector<Change> all;
    while (!contains(all, name, actions)) {
        // A timeout ends the loop with whatever was collected, so the caller's own check fails
        // instead of the test hanging.
        if (waitFor(handle, kChangeArrives) != WAIT_OBJECT_0) break;
        auto more = takeChanges(handle);
        all.insert(all.end(), more.begin(), more.end());
        // Arms the handle again for the next round; without this it would stay signalled and the
        // wait would return at once.
        EXPECT_TRUE(FindNextChangeNotification(handle));
    }
    return all;
}

class ChangeNotifyTest : public ::testing::Test {
protected:
    // The fixture's members are built before SetUp runs, so the folder is made inside the
    // temporary device root.
    void SetUp() override { ASSERT_TRUE(CreateDirectoryW(u"\\Today", nullptr)); }
    testsupport::TempDeviceRoot root;
};

// FILE_NOTIFY_CHANGE_CEGETINFO asks for the records to be kept; the other two flags choose which
// changes count.
constexpr DWORD kTodayFilter =
    FILE_NOTIFY_CHANGE_FILE_NAME | FILE_NOTIFY_CHANGE_LAST_WRITE | FILE_NOTIFY_CHANGE_CEGETINFO;

TEST_F(ChangeNotifyTest, AddedFileSignalsAndIsNamed) {
    // The folder was created as "Today", so this also checks that a watch ignores case in the
    // path.
    HANDLE watch = FindFirstChangeNotificationW(u"\\TODAY", FALSE, kTodayFilter);
    ASSERT_NE(watch, INVALID_HANDLE_VALUE);
    EXPECT_EQ(waitFor(watch, 0), WAIT_TIMEOUT) << "nothing changed yet";

    writeFile(u"\\Today\\config.ini", "[settings]");
    ASSERT_EQ(waitFor(watch, kChangeArrives), WAIT_OBJECT_0);
    EXPECT_EQ(waitFor(watch, 0), WAIT_OBJECT_0) << "a satisfied wait leaves the handle signalled";
    std::vector<Change> changes = takeChanges(watch);
    EXPECT_TRUE(contains(changes, "config.ini", {FILE_ACTION_ADDED})) << changes.size() << " records";
    EXPECT_TRUE(FindNextChangeNotification(watch));

    // Saves the way many programs do, through a temporary file renamed over the old one. The
    // target may then be reported as renamed or as added, so both are accepted, and changesUntil
    // passes over the records for config.tmp.
    writeFile(u"\\Today\\config.tmp", "[settings]\nx=1");
    ASSERT_TRUE(MoveFileExW(u"\\Today\\config.tmp", u"\\Today\\config.ini", MOVEFILE_REPLACE_EXISTING));
    changes = changesUntil(watch, "config.ini", {FILE_ACTION_RENAMED_NEW_NAME, FILE_ACTION_ADDED});
    EXPECT_TRUE(contains(changes, "config.ini", {FILE_ACTION_RENAMED_NEW_NAME, FILE_ACTION_ADDED}));

    ASSERT_TRUE(DeleteFileW(u"\\Today\\config.ini"));
    changes = changesUntil(watch, "config.ini", {FILE_ACTION_REMOVED});
    EXPECT_TRUE(contains(changes, "config.ini", {FILE_ACTION_REMOVED}));
    EXPECT_TRUE(FindCloseChangeNotification(watch));
}

TEST_F(ChangeNotifyTest, ChangesOutsideTheFilterOrFolderStayQuiet) {
    // Made before the watches begin, so that the creation of this folder does not signal the
    // folder-name watch.
    ASSERT_TRUE(CreateDirectoryW(u"\\Today\\Skins", nullptr));
    ASSERT_TRUE(CreateDirectoryW(u"\\Elsewhere", nullptr));
    HANDLE names = FindFirstChangeNotificationW(u"\\Today", FALSE, FILE_NOTIFY_CHANGE_DIR_NAME);
    HANDLE subtree = FindFirstChangeNotificationW(u"\\Today", TRUE, kTodayFilter);
    ASSERT_NE(names, INVALID_HANDLE_VALUE);
    ASSERT_NE(subtree, INVALID_HANDLE_VALUE);

    writeFile(u"\\Elsewhere\\x.txt", "x");
    writeFile(u"\\Today\\Skins\\theme.zip", "zip");
    std::vector<Change> changes = changesUntil(subtree, "Skins\\theme.zip", {FILE_ACTION_ADDED});
    EXPECT_TRUE(contains(changes, "Skins\\theme.zip", {FILE_ACTION_ADDED}));
    // Polled only after the other watch has reported the file, so that the quiet result is not
    // just a look taken too early.
    EXPECT_EQ(waitFor(names, 0), WAIT_TIMEOUT) << "file changes do not concern a folder-name watch";

    ASSERT_TRUE(CreateDirectoryW(u"\\Today\\New", nullptr));
    EXPECT_EQ(waitFor(names, kChangeArrives), WAIT_OBJECT_0);
    // The folder did not exist when the watch began, so this file is seen only if the watch picks
    // up new folders by itself.
    writeFile(u"\\Today\\New\\deep.txt", "d");
    changes = changesUntil(subtree, "New\\deep.txt", {FILE_ACTION_ADDED});
    EXPECT_TRUE(contains(changes, "New\\deep.txt", {FILE_ACTION_ADDED})) << "folders made later are watched too";
    EXPECT_TRUE(FindCloseChangeNotification(names));
    EXPECT_TRUE(FindCloseChangeNotification(subtree));
}

TEST_F(ChangeNotifyTest, AWaitingThreadWakesOnChange) {
    HANDLE watch = FindFirstChangeNotificationW(u"\\Today", FALSE, FILE_NOTIFY_CHANGE_FILE_NAME);
    ASSERT_NE(watch, INVALID_HANDLE_VALUE);
    DWORD result = WAIT_FAILED;
    // The write may come before or after the thread starts to wait. Either way the wait must
    // succeed, because the handle stays signalled until it is armed again.
    std::thread waiter([&] { result = waitFor(watch, kChangeArrives); });
    writeFile(u"\\Today\\wake.txt", "w");
    waiter.join();
    // Read only after join, so the two threads never touch the result at the same time.
    EXPECT_EQ(result, WAIT_OBJECT_0);
    // Starts at a value other than 0 to prove that the call writes the count itself.
    DWORD available = 99;
    EXPECT_TRUE(CeGetFileNotificationInfo(watch, 0, nullptr, 0, nullptr, &available));
    EXPECT_EQ(available, 0u) << "records are kept only when asked for";
    EXPECT_TRUE(FindCloseChangeNotification(watch));
}

TEST_F(ChangeNotifyTest, RefusesWhatCannotBeWatched) {
    writeFile(u"\\Today\\file.txt", "f");
    struct Case {
        const char16_t* path;
        DWORD filter;
        DWORD error;
    };
    // The paths are a missing folder, a plain file, a network share and null. In between, the
    // folder itself is valid and only the filter is at fault: FILE_NOTIFY_CHANGE_CEGETINFO alone,
    // for example, names no kind of change to watch.
    const Case cases[] = {
        {u"\\Missing", FILE_NOTIFY_CHANGE_FILE_NAME, ERROR_FILE_NOT_FOUND},
        {u"\\Today\\file.txt", FILE_NOTIFY_CHANGE_FILE_NAME, ERROR_DIRECTORY},
        {u"\\Today", 0, ERROR_INVALID_PARAMETER},
        {u"\\Today", FILE_NOTIFY_CHANGE_CEGETINFO, ERROR_INVALID_PARAMETER},
        {u"\\Today", 0x00010000, ERROR_INVALID_PARAMETER},
        {u"\\\\server\\share", FILE_NOTIFY_CHANGE_FILE_NAME, ERROR_BAD_NETPATH},
        {nullptr, FILE_NOTIFY_CHANGE_FILE_NAME, ERROR_INVALID_PARAMETER},
    };
    for (const auto& c : cases) {
        // Names the failing case in the output; a null path needs its own label because it cannot
        // be converted.
        SCOPED_TRACE(c.path ? plat::toUtf8(c.path) : "null");
        EXPECT_EQ(FindFirstChangeNotificationW(c.path, FALSE, c.filter), INVALID_HANDLE_VALUE);
        EXPECT_EQ(GetLastError(), c.error);
    }
    // An open file has a real handle, but not one for a watch, so both calls must check the kind
    // of object and not just that it exists.
    filetest::Handle file = filetest::open(u"\\Today\\file.txt", GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING);
    EXPECT_FALSE(FindNextChangeNotification(file.get()));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
    EXPECT_FALSE(FindCloseChangeNotification(file.get()));
    EXPECT_FALSE(CeGetFileNotificationInfo(INVALID_HANDLE_VALUE, 0, nullptr, 0, nullptr, nullptr));
}

}  // namespace
