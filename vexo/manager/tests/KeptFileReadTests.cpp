// Every kept file of Vexo read at start when the disk fails: a read that fails once is read again and changes
// nothing, one that fails every time is told as unreadable and the file is left as it was through the run's saves,
// and only content that does not read is damage.
#include "DamagedFile.h"
#include "DataFolderFault.h"
#include "DlsSav.h"
#include "DownloadsManager.h"
#include "History.h"
#include "ManagerTest.h"
#include "Scheduler.h"
#include "UnreadableFile.h"

#include "plat/FileFaults.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

using manager_test::hostPath;
using manager_test::ManagerTest;
using manager_test::utf8;

namespace {

namespace fs = std::filesystem;

constexpr LPCTSTR kHistoryPath = u"\\Data\\history.dat";

std::vector<std::string> namesOf(const std::vector<CString>& names) {
    std::vector<std::string> out;
    for (const CString& name : names) out.push_back(utf8(name));
    return out;
}

// What a start shows of every kept file, and what it told.
struct KeptStart {
    std::string shown;
    std::string shownWithoutNextId;
    std::string shownAtExit;  // with changeAndSave: after the run's changes, without the next id
    std::vector<std::string> damaged;
    std::vector<std::string> unreadable;
};

class KeptFileReadTest : public ManagerTest {
protected:
    void SetUp() override {
        ManagerTest::SetUp();
        m_manager.StartSaving([this] { return m_manager.SaveAll(); });
        for (DWORD id = 1; id <= 3; ++id) m_manager.AppendDownload(download(id));
        ASSERT_TRUE(m_manager.FlushSaves());
        EntryOf(m_manager.GetDownload(0))->SetComment(u"changed");
        m_manager.RequestSave(m_manager.GetDownload(0));
        ASSERT_TRUE(m_manager.FlushSaves());
        ASSERT_EQ(m_manager.DeleteDownloads(DownloadSet{m_manager.GetDownload(2)}, TRUE, FALSE), 1);
        addRecord(m_manager.GetRecords(), u"first");
        ASSERT_TRUE(m_manager.GetRecords().Save());
        m_manager.StopSaving();
        ASSERT_TRUE(m_manager.SaveAll());
        // After the whole write, a change that only the journal holds.
        m_manager.StartSaving([this] { return m_manager.SaveAll(); });
        EntryOf(m_manager.GetDownload(1))->SetComment(u"journalled");
        m_manager.RequestSave(m_manager.GetDownload(1));
        ASSERT_TRUE(m_manager.FlushSaves());
        m_manager.StopSaving();
        addRecord(m_manager.GetRecords(), u"second");
        ASSERT_TRUE(m_manager.GetRecords().SaveChanges());  // the records journal holds one
        m_manager.Shutdown();
        addSite(m_sites, u"a.example");
        ASSERT_TRUE(m_sites.SaveToFile());
        ASSERT_TRUE(m_groups.Save());
        CScheduler scheduler;
        CEventList log;
        addTask(scheduler);
        ASSERT_TRUE(SaveSchedulerFile(scheduler, log));
        CHistoryList urls(TRUE), folders;
        urls.Add(u"http://a.example/a.bin");
        folders.Add(u"\\Downloads");
        ASSERT_TRUE(SaveHistoryFile(kHistoryPath, urls, folders));
        for (const char* name : {"downloads.sav", "downloads.jnl", "downloads.del.sav", "dldsrecords.dat",
                                 "dldsrecords.add", "dls.sav", "grps.dat", "sites.dat", "vxScheduler.dat",
                                 "history.dat"})
            ASSERT_TRUE(fs::exists(dataFile(name))) << name;
        m_files = folderBytes();
        TakeDamagedFileNotes();
        TakeUnreadableFileNotes();
    }

    CRefPtr download(DWORD id) {
        CRefPtr made;
        CreateNewDownload(made);
        EntryOf(made)->m_dwId.store(id);
        EntryOf(made)->SetComment(plat::fromUtf8("download " + std::to_string(id)).c_str());
        FakeJob::Of(made)->setHost(u"files.example");
        return made;
    }
    static void addRecord(CDownloadRecords& records, LPCTSTR name) {
        DownloadRecord record;
        record.fileName = name;
        record.address = CString(u"http://h/") + name;
        record.recorded = 1000;
        records.InsertAt(0, record);
    }
    static void addSite(CSiteList& sites, LPCTSTR host) {
        CSiteRecord site;
        site.m_strAddressMask = host;
        site.m_dwProtocols = kSiteHttp;
        sites.AddSite(site);
    }
    static void addTask(CScheduler& scheduler) {
        ScheduleTask task;
        task.dwAction = TASK_STOP_ALL;
        task.dwOccurrence = OCCURS_ONCE;
        task.nextRun = 0x01DA000000000000ull;
        task.dwFlags = TASK_ACTIVE;
        scheduler.AddTask(task);
    }
    static fs::path dataFile(const std::string& name) { return hostPath(plat::fromUtf8("\\Data\\" + name).c_str()); }

    std::vector<std::pair<std::string, std::string>> folderBytes() {
        std::vector<std::pair<std::string, std::string>> files;
        for (const auto& entry : fs::directory_iterator(hostPath(u"\\Data")))
            if (entry.is_regular_file() && entry.path().filename() != "Vexo2.log")
                files.emplace_back(entry.path().filename().string(),
                                   manager_test::readFile(plat::fromUtf8("\\Data\\" + entry.path().filename().string()).c_str()));
        std::sort(files.begin(), files.end());
        return files;
    }
    static void changeFile(const char* name, const std::function<void(std::string&)>& change) {
        const plat::wstring path = plat::fromUtf8(std::string("\\Data\\") + name);
        std::string bytes = manager_test::readFile(path.c_str());
        change(bytes);
        manager_test::writeFile(path.c_str(), bytes);
    }
    void restoreFolder() {
        fs::remove_all(hostPath(u"\\Data"));
        for (const auto& [name, bytes] : m_files) manager_test::writeFile(plat::fromUtf8("\\Data\\" + name).c_str(), bytes);
    }

    // A start on the files as they are, as the main view makes it; then, with changeAndSave, every store changed and
    // saved as the run's saves and its exit do (after whileRunning, when given).
    KeptStart start(bool changeAndSave = false, const std::function<void()>& whileRunning = {}) {
        CGroupStore groups;
        groups.Load();
        CSiteList sites;
        sites.LoadFromFile(nullptr, &groups);
        CScheduler scheduler;
        CEventList log;
        LoadSchedulerFile(scheduler, log);
        CHistoryList urls(TRUE), folders;
        LoadHistoryFile(kHistoryPath, urls, folders);
        CDownloadsManager manager;
        manager.SetCatalogue(&sites, &groups);
        manager.LoadSettings();
        manager.LoadAll();
        const auto shown = [&](bool withNextId) {
            std::string text;
            for (const CRefPtr& listed : manager.GetAllDownloads())
                text += std::to_string(EntryOf(listed)->m_dwId.load()) + ":" + utf8(EntryOf(listed)->GetComment()) + " ";
            return text + "| deleted " + std::to_string(manager.GetDeletedDownloads().size()) + " | records " +
                   std::to_string(manager.GetRecords().GetCount()) +
                   (withNextId ? " | next id " + std::to_string(manager.GetNextId()) : std::string()) +
                   " | groups " + std::to_string(groups.GetIndexCount()) +
                   " | sites " + std::to_string(sites.GetCount()) + " | tasks " +
                   std::to_string(scheduler.GetTaskCount()) + " | urls " + std::to_string(urls.GetCount()) +
                   " folders " + std::to_string(folders.GetCount());
        };
        KeptStart started;
        started.shown = shown(true);
        started.shownWithoutNextId = shown(false);
        started.damaged = namesOf(TakeDamagedFileNotes());
        started.unreadable = namesOf(TakeUnreadableFileNotes());
        plat::stopFileFaultsForTesting();
        if (changeAndSave) {
            if (whileRunning) whileRunning();
            manager.AppendDownload(download(9));
            addRecord(manager.GetRecords(), u"third");
            EXPECT_TRUE(manager.GetRecords().SaveChanges());
            manager.DeleteDownloads(DownloadSet{manager.GetDownload(0)}, TRUE, FALSE);
            EXPECT_TRUE(manager.SaveAll());
            addSite(sites, u"b.example");
            EXPECT_TRUE(sites.SaveToFile());
            CRefPtr group;
            group.CreateGroup();
            group.As<CDownloadGroup>()->m_strName = u"Added";
            group.As<CDownloadGroup>()->m_strFolder = u"\\Added";
            groups.AddGroup(group, CRefPtr(), FALSE);
            EXPECT_TRUE(groups.Save());
            addTask(scheduler);
            EXPECT_TRUE(SaveSchedulerFile(scheduler, log));
            urls.Add(u"http://b.example/b.bin");
            EXPECT_TRUE(SaveHistoryFile(kHistoryPath, urls, folders));
            // The added download's id is set here, not given by the manager: the next start counts on from it.
            started.shownAtExit = shown(false);
        }
        manager.Shutdown();
        return started;
    }

    std::vector<std::pair<std::string, std::string>> m_files;
};

// A kept file, the files read and written with it, and how its content is damaged.
struct KeptFile {
    const char* name;
    std::vector<const char*> family;
    std::function<void(std::string&)> damage;
};

void bytesAfterTheEnd(std::string& bytes) { bytes.push_back('\x55'); }
// A bit of a journal's header: the file it continues is no longer named exactly. (Its last entry flipped reads as
// the end an append cut short, which is no damage.)
void headerBitFlipped(std::string& bytes) { bytes.front() = static_cast<char>(bytes.front() ^ 0x01); }

TEST_F(KeptFileReadTest, AReadFailingOnceChangesNothingOneFailingEveryTimeLeavesTheFileAsItWasAndOnlyDamageIsDamage) {
    const KeptStart whole = start();
    ASSERT_TRUE(whole.damaged.empty() && whole.unreadable.empty());
    const KeptFile files[] = {
        {"downloads.sav", {"downloads.sav", "downloads.jnl"}, bytesAfterTheEnd},
        {"downloads.jnl", {"downloads.sav", "downloads.jnl"}, headerBitFlipped},
        {"downloads.del.sav", {"downloads.del.sav"}, bytesAfterTheEnd},
        {"dldsrecords.dat", {"dldsrecords.dat", "dldsrecords.add"}, bytesAfterTheEnd},
        {"dldsrecords.add", {"dldsrecords.dat", "dldsrecords.add"}, headerBitFlipped},
        {"dls.sav", {"dls.sav"}, bytesAfterTheEnd},
        {"grps.dat", {"grps.dat"}, bytesAfterTheEnd},
        {"sites.dat", {"sites.dat"}, bytesAfterTheEnd},
        {"vxScheduler.dat", {"vxScheduler.dat"}, bytesAfterTheEnd},
        {"history.dat", {"history.dat"}, bytesAfterTheEnd},
    };
    struct Read {
        const char* what;
        unsigned calls;  // the calls on the file that fail; none: its content is damaged instead
        bool everyTime;
    };
    const Read reads[] = {
        {"open fails once", plat::kFileCallOpen, false},     {"first read fails once", plat::kFileCallRead, false},
        {"open fails always", plat::kFileCallOpen, true},    {"every read fails", plat::kFileCallRead, true},
        {"content damaged", 0, false},
    };
    for (const KeptFile& file : files) {
        for (const Read& read : reads) {
            SCOPED_TRACE(std::string(file.name) + ", " + read.what);
            restoreFolder();
            const fs::path host = dataFile(file.name);
            if (read.calls == 0) {
                changeFile(file.name, file.damage);
            } else if (read.everyTime) {
                plat::failFileCallsFromForTesting(host, read.calls, 0, ERROR_READ_FAULT);
            } else {
                plat::failFileCallForTesting(host, read.calls, 0, ERROR_READ_FAULT);
            }
            const auto before = folderBytes();
            const bool fails = read.calls != 0 && read.everyTime;
            const KeptStart started = start(fails);
            const bool failedOnce = read.calls != 0 && !read.everyTime;
            if (failedOnce) {
                EXPECT_EQ(started.shown, whole.shown);
                EXPECT_TRUE(started.damaged.empty()) << ::testing::PrintToString(started.damaged);
                EXPECT_TRUE(started.unreadable.empty()) << ::testing::PrintToString(started.unreadable);
            } else if (fails) {
                EXPECT_EQ(started.unreadable, std::vector<std::string>{file.name});
                EXPECT_TRUE(started.damaged.empty()) << ::testing::PrintToString(started.damaged);
                // Through a run that changed every store and saved it: the file and those read with it are as
                // they were, and no copy was taken for damage.
                const auto after = folderBytes();
                for (const char* kept : file.family) {
                    SCOPED_TRACE(kept);
                    const auto was = std::find_if(before.begin(), before.end(), [&](auto& f) { return f.first == kept; });
                    const auto is = std::find_if(after.begin(), after.end(), [&](auto& f) { return f.first == kept; });
                    ASSERT_NE(is, after.end());
                    EXPECT_TRUE(is->second == was->second);
                }
                for (const auto& [name, bytes] : after) EXPECT_EQ(name.find(".damaged"), std::string::npos) << name;
                // Readable again, the next start shows what it held.
                EXPECT_EQ(start().unreadable, std::vector<std::string>{});
            } else {
                EXPECT_TRUE(started.unreadable.empty()) << ::testing::PrintToString(started.unreadable);
                EXPECT_NE(std::find(started.damaged.begin(), started.damaged.end(), file.name), started.damaged.end())
                    << ::testing::PrintToString(started.damaged);
                EXPECT_TRUE(fs::exists(dataFile(std::string(file.name) + ".damaged")));
            }
        }
    }
}

// The data folder a link the device does not follow (to a place outside it, or to nothing) or a file: the start
// gives that reason alone, names no file, and nothing of the run is written through it, not even once it leads to the
// data again while the program runs (a state read from nothing would replace the files).
TEST_F(KeptFileReadTest, ADataFolderOutOfReachOrAFileIsToldAndNothingIsWrittenThroughIt) {
    const KeptStart whole = start();
    const fs::path data = hostPath(u"\\Data");
    const fs::path outside = m_root.scratch() / "outside";
    const fs::path inside = data.parent_path() / "inside";
    struct Case {
        const char* what;
        std::function<void()> place;  // from the data folder as set up
        const char* reason;
    };
    const Case cases[] = {
        {"a link to a folder outside the device",
         [&] {
             fs::rename(data, outside);
             fs::create_directory_symlink(outside, data);
         },
         "cannot be reached"},
        {"a link to nothing",
         [&] {
             fs::rename(data, inside);
             fs::create_directory_symlink(data.parent_path() / "gone", data);
         },
         "cannot be reached"},
        {"a link to a file",
         [&] {
             fs::rename(data, inside);
             manager_test::writeFile(u"\\a-file", "x");
             fs::create_symlink(data.parent_path() / "a-file", data);
         },
         "is a file"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        restoreFolder();
        fs::remove_all(outside);
        fs::remove_all(inside);
        c.place();
        CheckDataFolderAtStart(u"\\Data");
        const std::string reason = utf8(TakeDataFolderStartFault());
        EXPECT_NE(reason.find(c.reason), std::string::npos) << reason;
        // Within reach again while the program runs: the saves still write nothing there.
        fs::remove(data);
        if (fs::exists(outside)) fs::rename(outside, inside);
        fs::create_directory_symlink(inside, data);
        const KeptStart started = start(true);
        EXPECT_TRUE(started.damaged.empty()) << ::testing::PrintToString(started.damaged);
        EXPECT_TRUE(started.unreadable.empty()) << ::testing::PrintToString(started.unreadable);
        EXPECT_EQ(folderBytes(), m_files);
        CheckDataFolderAtStart(u"\\Data");
        EXPECT_EQ(utf8(TakeDataFolderStartFault()), "");
        EXPECT_EQ(start().shown, whole.shown);
        fs::remove(data);
    }
}

// Every kept file damaged in every way its form lets a reader see, at start and while the program runs: a start
// shows what the files held or names the damaged file and keeps a copy of it as it was, never less untold; damage
// made while running is replaced by the run's next save, and the next start shows the run's state without a word.
// (A journal's cut or flipped last entry reads as an append cut short, which other tests cover.)
TEST_F(KeptFileReadTest, EveryKeptFileDamagedAtStartOrWhileRunningLosesNothingUntold) {
    const KeptStart whole = start();
    ASSERT_TRUE(fs::exists(dataFile("downloads.bak")));
    struct Damage {
        const char* what;
        std::function<void(const char* name)> apply;
        bool journals;  // also made to the journals
        bool whileRunning;
    };
    const auto rewrite = [](const std::function<void(std::string&)>& change) {
        return [change](const char* name) { changeFile(name, change); };
    };
    const std::string otherKind = manager_test::readFile(u"\\Data\\sites.dat");
    const Damage damages[] = {
        {"a bit of the header", rewrite([](std::string& b) { b[0] = static_cast<char>(b[0] ^ 0x01); }), true, true},
        {"a bit in the middle", rewrite([](std::string& b) { b[b.size() / 2] = static_cast<char>(b[b.size() / 2] ^ 0x10); }),
         false, true},
        {"a bit of the last byte", rewrite([](std::string& b) { b.back() = static_cast<char>(b.back() ^ 0x10); }), false,
         true},
        {"cut in half", rewrite([](std::string& b) { b.resize(b.size() / 2); }), false, true},
        {"empty", rewrite([](std::string& b) { b.clear(); }), false, true},
        {"a folder in its place",
         [&](const char* name) {
             fs::remove(dataFile(name));
             fs::create_directory(dataFile(name));
         },
         true, false},
        {"another kept file's bytes",
         rewrite([&](std::string& b) { b = otherKind; }), true, true},
    };
    struct Kept {
        const char* name;
        bool journal;
    };
    const Kept files[] = {
        {"downloads.sav", false}, {"downloads.bak", false},   {"downloads.jnl", true},   {"downloads.del.sav", false},
        {"dldsrecords.dat", false}, {"dldsrecords.add", true}, {"dls.sav", false},       {"grps.dat", false},
        {"sites.dat", false},     {"vxScheduler.dat", false}, {"history.dat", false},
    };
    for (const Kept& file : files) {
        for (const Damage& damage : damages) {
            if (file.journal && !damage.journals) continue;
            if (std::string(file.name) == "sites.dat" && std::string(damage.what) == "another kept file's bytes")
                continue;
            SCOPED_TRACE(std::string(file.name) + ", " + damage.what);
            {
                SCOPED_TRACE("at start");
                restoreFolder();
                damage.apply(file.name);
                const KeptStart started = start();
                EXPECT_TRUE(started.unreadable.empty()) << ::testing::PrintToString(started.unreadable);
                const bool named =
                    std::find(started.damaged.begin(), started.damaged.end(), file.name) != started.damaged.end();
                if (named) EXPECT_TRUE(fs::exists(dataFile(std::string(file.name) + ".damaged")));
                else EXPECT_EQ(started.shown, whole.shown) << ::testing::PrintToString(started.damaged);
                const KeptStart next = start();
                EXPECT_TRUE(next.damaged.empty()) << ::testing::PrintToString(next.damaged);
            }
            if (damage.whileRunning) {
                SCOPED_TRACE("while running");
                restoreFolder();
                const KeptStart running = start(true, [&] { damage.apply(file.name); });
                EXPECT_TRUE(running.damaged.empty() && running.unreadable.empty());
                const KeptStart next = start();
                EXPECT_TRUE(next.damaged.empty()) << ::testing::PrintToString(next.damaged);
                EXPECT_TRUE(next.unreadable.empty()) << ::testing::PrintToString(next.unreadable);
                EXPECT_EQ(next.shownWithoutNextId, running.shownAtExit);
            }
        }
    }
}

}  // namespace
