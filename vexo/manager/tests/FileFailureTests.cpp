// Downloads that the local file fails, against nginx on loopback: the download fails with the reason, and the list
// written and read again says the same. The disk full, access denied, a read-only disk, file deleted and a network
// failure each end a download of the manager program with its reason, which its next start still gives.
#include "DiskChildRun.h"
#include "ManagerDownloadFixture.h"

#include "DownloadListFile.h"

#include "testsupport/NumberedBytes.h"
#include "testsupport/SmallDisk.h"
#include "testsupport/Wait.h"

#include <functional>
#include <thread>

namespace {

using namespace manager_download_test;
using testsupport::numberedBytes;

// Causes real failures on disk and on the server and checks the reason twice, once as the download
// ends and once from the saved list. The fixture test runs the manager in this process and deletes
// the folder under a slow download. The table test starts the manager program as a child for each
// step, with one device root per row carrying the list from run to run, so the reason given after
// a restart can only come from disk.
class FileFailureTest : public ManagerDownloadTest {
protected:
    // The download as the list on disk gives it to the next start.
    CRefPtr reloaded(const CRefPtr& download) {
        // Saves this one download and loads it into a separate set, so the result is a new object
        // that shares no state in memory with the original. A list that does not hold exactly one
        // download gives an empty pointer, which the caller has to check.
        EXPECT_TRUE(SaveDownloadList(DownloadSet{download}, kDownloadListName));
        DownloadSet list;
        LoadDownloadList(list, kDownloadListName, FALSE, kListFileSav, FALSE, m_groups);
        return list.size() == 1 ? list.front() : CRefPtr();
    }

    static bool logHas(const CRefPtr& download, const std::u16string& text) {
        CEventEntryList& log = EntryOf(download)->m_log;
        bool found = false;
        log.Lock();
        // Lines without text are skipped first, because comparing a string with a null pointer is
        // undefined. The log stays locked while its entries are read.
        for (int i = 0; i < log.GetCount() && !found; ++i)
            found = log.GetAt(i)->value.GetText() && text == log.GetAt(i)->value.GetText();
        log.Unlock();
        return found;
    }
};

TEST_F(FileFailureTest, ADownloadWhoseFolderIsDeletedWhileItRunsSaysTheFolderWentWithIt) {
    testsupport::NginxOptions options;
    // nginx applies the rate to each connection: one connection needs about 1,000,000 / 204,800,
    // or 4.9 seconds, which leaves time to delete the folder in mid-transfer.
    options.extraServerConfig = "location /slow/ { limit_rate 200k; }";
    testsupport::NginxServer nginx(options);
    nginx.writeFile("slow/lost.bin", numberedBytes(1000000, 5));
    const CRefPtr download = add(nginx.url("/slow/lost.bin"));
    // Set before the queue starts the job. The path ends in a backslash and so names a folder of
    // this download's own, which can be removed without touching \Downloads.
    EntryOf(download)->GetHandle()->GetDownload<vxD>()->GetOptions().strLocalPath.Assign(u"\\Downloads\\Lost\\");
    CDownloadHandle* handle = EntryOf(download)->GetHandle();
    m_manager.ProcessQueue();
    // Looked at often: the folder must go while the download still runs.
    ASSERT_TRUE(testsupport::waitUntil([&] { return handle->GetDownloadedBytes() > 0; })) << "nothing arrived";
    // Read while the download still runs, so the later check looks for the file at the place it
    // was really written.
    const CString path = localPath(download);
    std::filesystem::path folder;
    ASSERT_EQ(plat::mapPath(u"\\Downloads\\Lost", folder), ERROR_SUCCESS);
    std::filesystem::remove_all(folder);
    // If the job had already finished, the deletion would test nothing, so the test stops here
    // instead of passing for the wrong reason.
    ASSERT_FALSE(handle->IsComplete()) << "the download ended before its folder went";

    ASSERT_TRUE(m_tracker.waitFor([&] { return !handle->IsRunning(); }, 60s));
    EXPECT_FALSE(handle->IsComplete()) << "the download says it is complete and its file is nowhere";
    EXPECT_TRUE(logHas(download, u"Folder has been deleted"));
    EXPECT_FALSE(hostFileExists(path));
    const CRefPtr again = reloaded(download);
    ASSERT_TRUE(again);
    EXPECT_FALSE(EntryOf(again)->GetHandle()->IsComplete()) << "complete after a restart";
}

TEST(FileFailures, EachFailureEndsTheDownloadWithItsReasonAndTheNextStartStillGivesIt) {
    if (!testsupport::NginxServer::available()) GTEST_SKIP() << testsupport::NginxServer::missingReason();
    testsupport::NginxOptions options;
    // 3,000,000 bytes at 100k take about 29 seconds on one connection, so the "unfinished" run has
    // time to leave a partial file.
    options.extraServerConfig = "location /slow/ { limit_rate 100k; }";
    testsupport::NginxServer nginx(options);
    nginx.writeFile("big.bin", numberedBytes(300000, 1));
    nginx.writeFile("denied.bin", numberedBytes(1000, 2));
    nginx.writeFile("slow/part.bin", numberedBytes(3000000, 3));
    namespace fs = std::filesystem;

    // fail prepares the root, performs all the runs a row needs and returns the last one, whose
    // end is compared with reason.
    struct Case {
        const char* name;
        bool needsOwnDisk;
        std::function<disk_child::ChildRun(const fs::path& root)> fail;
        const char* reason;
    };
    // The full disk has 65,536 bytes for a file of 300,000. The read-only row asks for 1,000
    // bytes, which would fit, so lack of space cannot be the cause. For denied access, a directory
    // that is not empty already bears the file's name. The deleted file takes three runs: one
    // leaves a partial download, one lists its path so the file can be removed, and one starts it
    // again.
    const Case cases[] = {
        {"the disk is full", true,
         [&](const fs::path& root) {
             fs::create_directories(root / "Downloads");
             return disk_child::run(root, {"fail", nginx.url("/big.bin")},
                                    testsupport::smallDiskLauncher(root / "Downloads", 64 * 1024));
         },
         "Disk full"},
        {"the folder is on a read-only disk", true,
         [&](const fs::path& root) {
             fs::create_directories(root / "Downloads");
             return disk_child::run(root, {"fail", nginx.url("/denied.bin")},
                                    testsupport::smallDiskLauncher(root / "Downloads", 64 * 1024, true));
         },
         "Access denied"},
        {"access is denied", false,
         [&](const fs::path& root) {
             fs::create_directories(root / "Downloads" / "denied.bin" / "inner");
             return disk_child::run(root, {"fail", nginx.url("/denied.bin")});
         },
         "Access denied"},
        {"the file was deleted", false,
         [&](const fs::path& root) {
             const disk_child::ChildRun stopped = disk_child::run(root, {"unfinished", nginx.url("/slow/part.bin")});
             const disk_child::ChildRun listed = disk_child::run(root, {"check"});
             if (listed.listed.size() == 1) fs::remove(disk_child::hostPath(root, listed.listed[0].path));
             return disk_child::run(root, {"start"});
         },
         "File has been deleted"},
        {"the server has no such file", false,
         [&](const fs::path& root) { return disk_child::run(root, {"fail", nginx.url("/missing.bin")}); },
         "File not found"},
    };
    // Asked once before the loop, since the answer depends on the machine and not on the row.
    const bool smallDisks = testsupport::smallDisksWork();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.needsOwnDisk && !smallDisks) {
            // Not every machine lets a user mount a file system of its own; the other rows still run.
            ::testing::Test::RecordProperty("skipped", std::string(c.name) + ": no unshare --user --mount here");
            continue;
        }
        // A new root for each row keeps its list to the one download the check below expects.
        testsupport::TempDeviceRoot root;
        const disk_child::ChildRun failed = c.fail(root.device());
        // Exit code 0 means the program itself ran to its end; the download's failure is reported
        // in ended and not through the exit code.
        ASSERT_EQ(failed.exitCode, 0);
        ASSERT_TRUE(failed.ended.has_value()) << "the download never ended";
        EXPECT_EQ(*failed.ended, c.reason);
        // A new process on the same root, so both the reason and the incomplete state have to come
        // from the saved list.
        const disk_child::ChildRun restarted = disk_child::run(root.device(), {"check"});
        ASSERT_EQ(restarted.listed.size(), 1u);
        EXPECT_EQ(restarted.listed[0].failure, c.reason) << "after a restart";
        EXPECT_FALSE(restarted.listed[0].complete);
    }
}

}  // namespace
