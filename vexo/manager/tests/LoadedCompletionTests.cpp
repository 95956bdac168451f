// A download saved after its last section ended but before its file took the final name, loaded by the manager
// with the engine's real job and real files: it finishes only once its list is accepted, with its comment in the
// name and its log kept; a list dropped for its backup leaves every file where the backup expects it. Finished, it
// is loaded at the next start without its engine until it is used.
#include "DownloadsManager.h"
#include "EngineJobView.h"

#include "AppServices.h"
#include "DownloadListFile.h"
#include "Settings.h"
#include "vxD.h"

#include "plat/DataProtection.h"
#include "plat/DevicePath.h"
#include "plat/Errors.h"
#include "plat/Text.h"

#include "testsupport/TempDeviceRoot.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

constexpr ULONGLONG kFileBytes = 1000;
constexpr const char16_t* kTemporaryPath = u"\\Downloads\\f.bin.part";
constexpr const char16_t* kFinalPath = u"\\Downloads\\f.bin";

fs::path hostPath(LPCTSTR devicePath) {
    fs::path host;
    EXPECT_EQ(plat::mapPath(plat::view(devicePath), host), static_cast<DWORD>(ERROR_SUCCESS));
    return host;
}

void writeHostFile(LPCTSTR devicePath, const std::string& bytes) {
    const fs::path host = hostPath(devicePath);
    fs::create_directories(host.parent_path());
    std::ofstream(host, std::ios::binary) << bytes;
}

std::string readHostFile(LPCTSTR devicePath) {
    std::ifstream in(hostPath(devicePath), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::string u8(const CString& text) {
    return plat::toUtf8(plat::view(text.GetString()));
}

std::vector<std::string> logTexts(CDownloadEntry* entry) {
    std::vector<std::string> texts;
    EventEntry line;
    for (int i = 0; entry->m_log.CopyAt(i, line); ++i) texts.push_back(plat::toUtf8(plat::view(line.GetText())));
    return texts;
}

struct EndCounter {
    static int receive(void*, DWORD code, void* context) {
        if (code == MANAGER_JOB_ENDED) ++static_cast<EndCounter*>(context)->ended;
        return 1;
    }
    std::atomic<int> ended{0};
};

class LoadedCompletion : public ::testing::Test {
protected:
    void SetUp() override {
        plat::setDataProtectionKeyFileForTesting(m_root.device() / "key" / "dataprotection.key");
        AppServices services;
        services.dataFilePath = [](LPCTSTR name) { return CString(u"\\Data\\") + name; };
        SetAppServices(services);
        InstallDownloadJobFactory();
        InstallEngineJobView();
        fs::create_directories(hostPath(u"\\Data"));
        // A finished download stays in the list.
        g_Settings.Downloads.bADC.store(0);
        g_Settings.Mirrors.bAutoSearch.store(0);
        g_Settings.Mirrors.dwTime.store(0);
        m_groups.CreateDefaultGroups();
    }
    void TearDown() override {
        SetAppServices(AppServices());
        plat::setDataProtectionKeyFileForTesting({});
    }

    // A download of "f.bin" prepared under its temporary name, all sections finished or the last one part-way.
    CRefPtr makeDownload(DWORD ifExists, bool finished) {
        CRefPtr download;
        CreateNewDownload(download);
        CDownloadEntry* entry = EntryOf(download);
        vxD* job = entry->GetHandle()->GetDownload<vxD>();
        EXPECT_EQ(job->SetUrl(u"http://files.example/dir/f.bin", FALSE), INET_SUCCESS);
        DownloadOptions& options = job->GetOptions();
        options.strLocalPath.Assign(kFinalPath);
        options.strTempExt.Assign(u"part");
        options.dwIfExists = ifExists;
        options.dwFlags = kOptionCommentInName;
        EXPECT_EQ(job->PrepareLocalFile(), 1);
        EXPECT_EQ(u8(job->GetLocalPath()), plat::toUtf8(kTemporaryPath));
        CDownloadEngine* engine = job->GetEngine();
        engine->SetServerSize(kFileBytes);
        engine->SetTotalSize(kFileBytes);
        const ULONGLONG half = kFileBytes / 2;
        const ULONGLONG reached[] = {half, finished ? kFileBytes : half + 10};
        for (int i = 0; i < 2; ++i) {
            SectionInfo section;
            section.start = i * half;
            section.end = section.start + half;
            section.current = reached[i];
            section.state = section.current == section.end ? SECTION_STATE_FINISHED : SECTION_STATE_IDLE;
            section.mirrorIndex = kPrimarySource;
            engine->AppendSection(section);
        }
        entry->SetComment(u"note");
        entry->SetGroup(m_groups.FindGroupById(0));
        EventEntry line;
        line.text = MakeEventText(u"saved line");
        entry->m_log.AddTail(line);
        return download;
    }

    // Saves the downloads as the main list through a manager of their own, as an earlier run of the program did.
    void saveList(const std::vector<CRefPtr>& downloads) {
        CSiteList sites;
        CDownloadsManager saver;
        saver.SetCatalogue(&sites, &m_groups);
        saver.LoadSettings();
        for (const CRefPtr& download : downloads) saver.AddDownload(download, FALSE, FALSE);
        ASSERT_TRUE(saver.SaveAll());
        saver.Shutdown();
    }

    testsupport::TempDeviceRoot m_root;
    CGroupStore m_groups;
};

TEST_F(LoadedCompletion, ADownloadSavedBeforeItsRenameEndsUnderItsFinalNameWithItsCommentAndLog) {
    saveList({makeDownload(IF_EXISTS_RENAME, true)});
    const std::string content(kFileBytes, 'c');
    writeHostFile(kTemporaryPath, content);

    CSiteList sites;
    CDownloadsManager manager;
    EndCounter ends;
    manager.SetCatalogue(&sites, &m_groups);
    manager.LoadSettings();
    manager.SetEventCallback(&EndCounter::receive, &ends);
    ASSERT_TRUE(manager.LoadAll());
    ASSERT_EQ(manager.GetCount(), 1);

    CDownloadEntry* entry = EntryOf(manager.GetDownload(0));
    CString path;
    entry->GetHandle()->GetLocalPath(path);
    EXPECT_EQ(u8(path), "\\Downloads\\f (note).bin");
    EXPECT_EQ(readHostFile(u"\\Downloads\\f (note).bin"), content);
    EXPECT_FALSE(fs::exists(hostPath(kTemporaryPath)));
    EXPECT_EQ(entry->GetHandle()->GetDownload<vxD>()->GetFlags(), kJobComplete);
    EXPECT_EQ(ends.ended.load(), 1);
    const std::vector<std::string> log = logTexts(entry);
    ASSERT_GE(log.size(), 2u);
    EXPECT_EQ(log.front(), "saved line");
    EXPECT_EQ(log.back(), "Download Complete");
    manager.Shutdown();
}

TEST_F(LoadedCompletion, AListDroppedForItsBackupLeavesTheFilesWhereTheBackupExpectsThem) {
    // The backup holds the download part-way; the newer list holds it complete, then a damaged second download.
    saveList({makeDownload(IF_EXISTS_OVERWRITE, false)});
    saveList({makeDownload(IF_EXISTS_OVERWRITE, true), makeDownload(IF_EXISTS_OVERWRITE, false)});
    const fs::path list = hostPath(u"\\Data\\downloads.sav");
    ASSERT_TRUE(fs::exists(hostPath(u"\\Data\\downloads.bak")));
    fs::resize_file(list, fs::file_size(list) - 10);
    writeHostFile(kTemporaryPath, "part of the download");
    writeHostFile(kFinalPath, "the user's own file");

    CSiteList sites;
    CDownloadsManager manager;
    manager.SetCatalogue(&sites, &m_groups);
    manager.LoadSettings();
    ASSERT_TRUE(manager.LoadAll());
    ASSERT_EQ(manager.GetCount(), 1);

    CDownloadEntry* entry = EntryOf(manager.GetDownload(0));
    CString path;
    entry->GetHandle()->GetLocalPath(path);
    EXPECT_EQ(u8(path), plat::toUtf8(kTemporaryPath));
    EXPECT_FALSE(entry->GetHandle()->IsComplete());
    EXPECT_EQ(readHostFile(kTemporaryPath), "part of the download");
    EXPECT_EQ(readHostFile(kFinalPath), "the user's own file");
    EXPECT_FALSE(fs::exists(hostPath(u"\\Downloads\\f (note).bin")));
    manager.Shutdown();
}

TEST_F(LoadedCompletion, ADeletedDownloadSavedBeforeItsRenameIsNeverFinished) {
    // The list with the download becomes the deleted list of a later save whose main list is empty.
    saveList({makeDownload(IF_EXISTS_OVERWRITE, true)});
    const std::string withDownload = readHostFile(u"\\Data\\downloads.sav");
    saveList({});
    writeHostFile(u"\\Data\\downloads.del.sav", withDownload);
    writeHostFile(kTemporaryPath, "the deleted download");
    writeHostFile(kFinalPath, "the user's own file");

    CSiteList sites;
    CDownloadsManager manager;
    manager.SetCatalogue(&sites, &m_groups);
    manager.LoadSettings();
    ASSERT_TRUE(manager.LoadAll());
    EXPECT_EQ(manager.GetCount(), 0);
    ASSERT_EQ(manager.GetDeletedDownloads().size(), 1u);

    EXPECT_EQ(readHostFile(kTemporaryPath), "the deleted download");
    EXPECT_EQ(readHostFile(kFinalPath), "the user's own file");
    EXPECT_FALSE(fs::exists(hostPath(u"\\Downloads\\f (note).bin")));
    manager.Shutdown();
}

}  // namespace

// A finished download of the list is only shown at a start: nothing the start or a save of the list does builds its
// engine; its first use does, with what the list holds.
TEST_F(LoadedCompletion, AFinishedDownloadIsLoadedWithoutItsEngineUntilItIsUsed) {
    saveList({makeDownload(IF_EXISTS_RENAME, true)});
    writeHostFile(kTemporaryPath, std::string(kFileBytes, 'c'));
    CSiteList sites;
    {
        // The run that finished it.
        CDownloadsManager finishing;
        finishing.SetCatalogue(&sites, &m_groups);
        finishing.LoadSettings();
        ASSERT_TRUE(finishing.LoadAll());
        ASSERT_TRUE(finishing.SaveAll());
        finishing.Shutdown();
    }
    CDownloadsManager manager;
    manager.SetCatalogue(&sites, &m_groups);
    manager.LoadSettings();
    ASSERT_TRUE(manager.LoadAll());
    ASSERT_EQ(manager.GetCount(), 1);
    const CRefPtr download = manager.GetDownload(0);
    CDownloadHandle* handle = EntryOf(download)->GetHandle();
    vxD* job = handle->GetDownload<vxD>();
    CRefPtr same;
    CreateNewDownload(same);
    ASSERT_EQ(EntryOf(same)->GetHandle()->GetDownload<vxD>()->SetUrl(u"http://files.example/dir/f.bin", FALSE),
              INET_SUCCESS);
    EXPECT_EQ(manager.FindDuplicate(same), 0);
    EXPECT_TRUE(handle->IsComplete());
    EXPECT_EQ(handle->GetKnownTotalSize(), kFileBytes);
    EXPECT_EQ(handle->GetDownloadedBytes(), kFileBytes);
    EXPECT_EQ(handle->GetSectionCount(), 2);
    EntryOf(download)->SetComment(u"another note");
    manager.RequestSave(download);
    ASSERT_TRUE(manager.SaveAll());
    EXPECT_EQ(job->GetEngineView()->IfBuilt(), nullptr);
    manager.Shutdown();

    CDownloadsManager next;
    next.SetCatalogue(&sites, &m_groups);
    next.LoadSettings();
    ASSERT_TRUE(next.LoadAll());
    ASSERT_EQ(next.GetCount(), 1);
    CDownloadEngine& engine = *EntryOf(next.GetDownload(0))->GetHandle()->GetDownload<vxD>()->GetEngine();
    EXPECT_TRUE(engine.IsComplete());
    EXPECT_EQ(engine.GetTotalSize(), kFileBytes);
    EXPECT_EQ(engine.GetSectionCount(), 2);
    EXPECT_EQ(u8(engine.GetUrl(FALSE)), "http://files.example/dir/f.bin");
    EXPECT_EQ(u8(EntryOf(next.GetDownload(0))->GetComment()), "another note");
    next.Shutdown();
}
