// Downloads that the local file fails, against nginx on loopback: the download fails with the reason, and the list
// written and read again says the same.
#include "ManagerDownloadFixture.h"

#include "DownloadListFile.h"

#include "testsupport/NumberedBytes.h"

namespace {

using namespace manager_download_test;
using testsupport::numberedBytes;

class FileFailureTest : public ManagerDownloadTest {
protected:
    // The download as the list on disk gives it to the next start.
    CRefPtr reloaded(const CRefPtr& download) {
        EXPECT_TRUE(SaveDownloadList(DownloadSet{download}, kDownloadListName));
        DownloadSet list;
        LoadDownloadList(list, kDownloadListName, FALSE, kListFileSav, FALSE, m_groups);
        return list.size() == 1 ? list.front() : CRefPtr();
    }

    static bool logHas(const CRefPtr& download, const std::u16string& text) {
        CEventEntryList& log = EntryOf(download)->m_log;
        bool found = false;
        log.Lock();
        for (int i = 0; i < log.GetCount() && !found; ++i)
            found = log.GetAt(i)->value.GetText() && text == log.GetAt(i)->value.GetText();
        log.Unlock();
        return found;
    }
};

TEST_F(FileFailureTest, ADownloadWhoseFolderIsDeletedWhileItRunsFailsWithItsReason) {
    testsupport::NginxOptions options;
    options.extraServerConfig = "location /slow/ { limit_rate 200k; }";
    testsupport::NginxServer nginx(options);
    nginx.writeFile("slow/lost.bin", numberedBytes(400000, 5));
    const CRefPtr download = add(nginx.url("/slow/lost.bin"));
    EntryOf(download)->GetHandle()->GetDownload<vxD>()->GetOptions().strLocalPath.Assign(u"\\Downloads\\Lost\\");
    CDownloadHandle* handle = EntryOf(download)->GetHandle();
    m_manager.ProcessQueue();
    ASSERT_TRUE(m_tracker.waitFor([&] { return handle->GetDownloadedBytes() > 0; }, 30s));
    const CString path = localPath(download);
    std::filesystem::path folder;
    ASSERT_EQ(plat::mapPath(u"\\Downloads\\Lost", folder), ERROR_SUCCESS);
    std::filesystem::remove_all(folder);

    ASSERT_TRUE(m_tracker.waitFor([&] { return !handle->IsRunning(); }, 60s));
    EXPECT_FALSE(handle->IsComplete()) << "the download says it is complete and its file is nowhere";
    EXPECT_TRUE(logHas(download, u"File has been deleted"));
    EXPECT_FALSE(hostFileExists(path));
    const CRefPtr again = reloaded(download);
    ASSERT_TRUE(again);
    EXPECT_FALSE(EntryOf(again)->GetHandle()->IsComplete()) << "complete after a restart";
}

}  // namespace
