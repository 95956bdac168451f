#include "DownloadListFile.h"

#include "DownloadsManager.h"
#include "ManagerTest.h"

#include "plat/AfxMemFile.h"
#include "plat/Files.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>

using manager_test::ManagerTest;
using manager_test::readFile;
using manager_test::utf8;
using manager_test::writeFile;

namespace {

// Little-endian file images.
class Image {
public:
    Image& u8(BYTE v) { return raw(&v, 1); }
    Image& u16(WORD v) { return raw(&v, 2); }
    Image& u32(DWORD v) { return raw(&v, 4); }
    Image& u64(ULONGLONG v) { return raw(&v, 8); }
    // The archive's UTF-16 text form, for short texts.
    Image& archiveText(LPCTSTR text) {
        const size_t n = plat::wlen(text);
        u8(0xFF).u16(0xFFFE).u8(static_cast<BYTE>(n));
        return raw(text, n * 2);
    }
    // The raw form's counted text.
    Image& countedText(LPCTSTR text) {
        const size_t n = plat::wlen(text);
        u32(static_cast<DWORD>(n));
        return raw(text, n * 2);
    }
    Image& header(LPCTSTR name, WORD version) {
        BYTE field[70] = {};
        std::memcpy(field, name, plat::wlen(name) * 2);
        raw(field, sizeof field);
        return u16(version);
    }
    Image& raw(const void* p, size_t n) {
        m_bytes.append(static_cast<const char*>(p), n);
        return *this;
    }
    const std::string& bytes() const { return m_bytes; }
    size_t size() const { return m_bytes.size(); }

private:
    std::string m_bytes;
};

// One download of the current form with the stand-in's record, as SaveDownloadList writes it.
Image& currentDownload(Image& image, DWORD id, LPCTSTR comment, DWORD groupId, DWORD lineCount = 0) {
    image.archiveText(u"host.example").archiveText(u"/f.bin").archiveText(u"\\Downloads\\f.bin").u32(0);
    image.u64(1000).u32(0);                         // the stand-in's record: size, no sections
    image.u32(1).u32(0).u32(id).archiveText(comment);  // waiting, zero, id, comment
    image.u32(groupId).u32(0x40).u32(0).u64(0);       // group, flags, reserved, added
    return image.u32(lineCount);                      // the lines follow
}

// One block of the raw form: the stand-in's raw record (its own length, then padding), then the fields.
std::string rawBlock(DWORD id, LPCTSTR comment, DWORD groupId, DWORD commentLengthOverride = 0) {
    Image block;
    block.u32(12).u32(0).u32(0);  // a 12-byte record
    block.u32(1).u32(0).u32(id);
    if (commentLengthOverride) {
        block.u32(commentLengthOverride).raw(comment, plat::wlen(comment) * 2);
    } else {
        block.countedText(comment);
    }
    block.u32(groupId).u32(0).u32(0).u64(0);
    block.u32(1).u32(0xAABBCC).u32(0).u64(0).u32(3).countedText(u"old line");
    return block.bytes();
}

std::string withBlockSizes(const std::vector<std::string>& blocks) {
    Image image;
    for (const std::string& block : blocks) image.u32(static_cast<DWORD>(block.size())).raw(block.data(), block.size());
    return image.bytes();
}

class DownloadListFileTest : public ManagerTest {
protected:
    CRefPtr makeDownload(DWORD id, LPCTSTR comment, DWORD groupId) {
        CRefPtr download;
        CreateNewDownload(download);
        CDownloadEntry* entry = EntryOf(download);
        entry->m_dwId.store(id);
        entry->SetComment(comment);
        entry->SetGroup(m_groups.FindGroupById(groupId));
        entry->m_dwWaiting.store(1);
        entry->m_dwFlags.store(0x40 | kEntryRowMarked);
        entry->m_dwReserved = 77;
        entry->m_ftAdded.store(0x01D9000012345678ull);
        FakeJob* job = FakeJob::Of(download);
        job->setHost(u"files.example");
        job->localPath = u"\\Downloads\\part.bin";
        job->savedSections = {{0, 500, 200}, {500, 1000, 800}};
        for (LPCTSTR text : {u"Started", u"Downloading"}) m_manager.AddLogEvent(entry, 1, text);
        return download;
    }

    int load(DownloadSet& list, LPCTSTR name = kDownloadListName, BOOL sizeCheck = FALSE) {
        return LoadDownloadList(list, name, sizeCheck, kListFileSav, FALSE, m_groups);
    }
};

TEST_F(DownloadListFileTest, EmptyListIsTheHeaderAndACountOfZero) {
    ASSERT_TRUE(SaveDownloadList(DownloadSet{}, kDownloadListName));
    Image expected;
    expected.header(kListHeaderName, 2).u32(0);
    EXPECT_EQ(readFile(u"\\Data\\downloads.sav"), expected.bytes());
}

TEST_F(DownloadListFileTest, SavedDownloadsLoadBackWithSectionsGroupAndLog) {
    const DownloadSet saved{makeDownload(5, u"first", 1), makeDownload(9, u"second", 2)};
    ASSERT_TRUE(SaveDownloadList(saved, kDownloadListName));
    DownloadSet loaded;
    ASSERT_EQ(load(loaded), kListLoaded);
    ASSERT_EQ(loaded.size(), 2u);
    for (size_t i = 0; i < saved.size(); ++i) {
        SCOPED_TRACE(i);
        CDownloadEntry* a = EntryOf(saved[i]);
        CDownloadEntry* b = EntryOf(loaded[i]);
        EXPECT_EQ(b->m_dwId.load(), a->m_dwId.load());
        EXPECT_EQ(utf8(b->GetComment()), utf8(a->GetComment()));
        EXPECT_EQ(b->GetGroupRef().Get(), a->GetGroupRef().Get());
        EXPECT_EQ(b->m_dwWaiting.load(), 1u);
        EXPECT_EQ(b->GetFlags(), a->GetFlags());
        EXPECT_EQ(b->m_dwReserved, 77u);
        EXPECT_EQ(b->m_ftAdded.load(), a->m_ftAdded.load());
        EXPECT_EQ(logOf(loaded[i]), logOf(saved[i]));
        EventEntry before, after;
        ASSERT_TRUE(a->m_log.CopyAt(1, before));
        ASSERT_TRUE(b->m_log.CopyAt(1, after));
        EXPECT_EQ(after.bgColor, before.bgColor);
        EXPECT_EQ(after.icon, before.icon);
        EXPECT_EQ(after.time.dwLowDateTime, before.time.dwLowDateTime);
        FakeJob* job = FakeJob::Of(loaded[i]);
        ASSERT_EQ(job->savedSections.size(), 2u);
        EXPECT_EQ(job->savedSections[1].current, 800u);
        EXPECT_EQ(utf8(job->localPath), "\\Downloads\\part.bin");
    }
}

TEST_F(DownloadListFileTest, LongCommentTakesTheWordLengthForm) {
    const plat::wstring comment(300, u'c');
    ASSERT_TRUE(SaveDownloadList(DownloadSet{makeDownload(1, comment.c_str(), 0)}, kDownloadListName));
    const std::string bytes = readFile(u"\\Data\\downloads.sav");
    const std::string form("\xFF\xFE\xFF\xFF\x2C\x01", 6);
    const size_t at = bytes.find(form);
    ASSERT_NE(at, std::string::npos);
    EXPECT_EQ(bytes.substr(at + form.size(), 4), std::string("c\0c\0", 4));
}

TEST_F(DownloadListFileTest, HeaderDecidesWhatIsRead) {
    struct Case {
        const char* name;
        LPCTSTR headerName;
        WORD version;
        int expected;
        size_t downloads;
    };
    const Case cases[] = {
        {"other letter case", u"vexo downloads  ", 2, kListLoaded, 1},
        {"older version", u"VEXO Downloads  ", 1, kListLoaded, 1},
        {"newer version", u"VEXO Downloads  ", 3, kListFailed, 0},
        // A foreign name is read on as the current version.
        {"foreign name", u"Something else", 9, kListLoaded, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Image image;
        image.header(c.headerName, c.version).u32(1);
        currentDownload(image, 4, u"x", 0);
        writeFile(u"\\Data\\downloads.sav", image.bytes());
        std::filesystem::remove(manager_test::hostPath(u"\\Data\\downloads.bak"));
        DownloadSet list;
        EXPECT_EQ(load(list), c.expected);
        EXPECT_EQ(list.size(), c.downloads);
    }
    EXPECT_TRUE(logHas("Wrong file version"));
}

TEST_F(DownloadListFileTest, NoFilesIsAnEmptyList) {
    DownloadSet list;
    EXPECT_EQ(load(list), kListLoaded);
    EXPECT_TRUE(list.empty());
    EXPECT_EQ(LoadDownloadList(list, kDownloadListName, FALSE, kListFileSav, TRUE, m_groups), kListFailed);
}

TEST_F(DownloadListFileTest, UnknownGroupFallsBackToGroupZero) {
    Image image;
    image.header(kListHeaderName, 2).u32(1);
    currentDownload(image, 4, u"x", 4711);
    writeFile(u"\\Data\\downloads.sav", image.bytes());
    DownloadSet list;
    ASSERT_EQ(load(list), kListLoaded);
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(EntryOf(list[0])->GetGroupRef().Get(), m_groups.FindGroupById(0).Get());
}

TEST_F(DownloadListFileTest, DamageKeepsTheDownloadsBeforeIt) {
    // Three promised, two whole, the third cut in its comment; no backup to fall back to.
    Image image;
    image.header(kListHeaderName, 2).u32(3);
    currentDownload(image, 1, u"a", 0);
    currentDownload(image, 2, u"b", 0);
    Image third;
    currentDownload(third, 3, u"a comment cut short", 0);
    image.raw(third.bytes().data(), third.size() - 30);
    writeFile(u"\\Data\\downloads.sav", image.bytes());
    DownloadSet list;
    EXPECT_EQ(load(list), kListFailed);
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(EntryOf(list[1])->m_dwId.load(), 2u);
}

TEST_F(DownloadListFileTest, HugeCountsInADamagedFileAllocateNothing) {
    Image image;
    image.header(kListHeaderName, 2).u32(0xFFFFFFFF);
    currentDownload(image, 1, u"a", 0);
    currentDownload(image, 2, u"b", 0, 0xFFFFFFF0);  // log lines promised, none there
    writeFile(u"\\Data\\downloads.sav", image.bytes());
    DownloadSet list;
    EXPECT_EQ(load(list), kListFailed);
    EXPECT_EQ(list.size(), 1u);
}

TEST_F(DownloadListFileTest, DamagedSavFallsBackToTheBackup) {
    ASSERT_TRUE(SaveDownloadList(DownloadSet{makeDownload(1, u"older", 0)}, kDownloadListName));
    ASSERT_TRUE(SaveDownloadList(DownloadSet{makeDownload(1, u"newer", 0), makeDownload(2, u"", 0)},
                                 kDownloadListName));
    // The previous list stays as the backup.
    DownloadSet fromBackup;
    ASSERT_EQ(LoadDownloadList(fromBackup, kDownloadListName, FALSE, kListFileBak, FALSE, m_groups), kListLoaded);
    ASSERT_EQ(fromBackup.size(), 1u);

    std::string bytes = readFile(u"\\Data\\downloads.sav");
    bytes.resize(bytes.size() - 40);
    writeFile(u"\\Data\\downloads.sav", bytes);
    DownloadSet list;
    EXPECT_EQ(load(list), kListLoaded);
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(utf8(EntryOf(list[0])->GetComment()), "older");
    EXPECT_TRUE(logHas("is damaged; reading the backup"));
}

TEST_F(DownloadListFileTest, MissingSavReadsTheBackupInEitherForm) {
    ASSERT_TRUE(SaveDownloadList(DownloadSet{makeDownload(3, u"current", 0)}, kDownloadListName));
    std::filesystem::rename(manager_test::hostPath(u"\\Data\\downloads.sav"),
                            manager_test::hostPath(u"\\Data\\downloads.bak"));
    DownloadSet current;
    ASSERT_EQ(load(current), kListLoaded);
    ASSERT_EQ(current.size(), 1u);
    EXPECT_EQ(utf8(EntryOf(current[0])->GetComment()), "current");

    struct Case {
        const char* name;
        bool withHeader;
    };
    for (const Case c : {Case{"raw with header", true}, Case{"raw without header", false}}) {
        SCOPED_TRACE(c.name);
        Image image;
        if (c.withHeader) image.header(kListHeaderName, 2);
        const std::string blocks = withBlockSizes({rawBlock(7, u"seven", 1), rawBlock(8, u"", 9)});
        image.raw(blocks.data(), blocks.size());
        writeFile(u"\\Data\\downloads.bak", image.bytes());
        DownloadSet list;
        ASSERT_EQ(load(list), kListLoaded);
        ASSERT_EQ(list.size(), 2u);
        EXPECT_EQ(EntryOf(list[0])->m_dwId.load(), 7u);
        EXPECT_EQ(utf8(EntryOf(list[0])->GetComment()), "seven");
        EXPECT_EQ(EntryOf(list[0])->GetGroupRef().Get(), m_groups.FindGroupById(1).Get());
        EXPECT_EQ(EntryOf(list[1])->GetGroupRef().Get(), m_groups.FindGroupById(0).Get());
        EXPECT_EQ(logOf(list[0]), (std::vector<std::string>{"old line"}));
    }
}

TEST_F(DownloadListFileTest, RawBlocksThatDoNotHoldTheirFieldsFail) {
    struct Case {
        const char* name;
        std::string block;
    };
    std::string shortBlock = rawBlock(1, u"abc", 0);
    shortBlock.resize(shortBlock.size() - 3);
    const Case cases[] = {
        {"comment longer than the block", rawBlock(1, u"abc", 0, 5000)},
        {"negative comment length", rawBlock(1, u"abc", 0, 0x80000000)},
        {"cut in the log", shortBlock},
        {"record longer than the block", std::string("\xFF\x00\x00\x00", 4)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CRefPtr download;
        EXPECT_FALSE(ParseRawDownloadEntry(reinterpret_cast<const BYTE*>(c.block.data()),
                                           static_cast<DWORD>(c.block.size()), download, m_groups));
    }
    // A block size beyond the file ends the load; the blocks before it stay.
    std::string file = withBlockSizes({rawBlock(1, u"a", 0)});
    Image tail;
    tail.u32(1000).u32(5);
    file += tail.bytes();
    CMemFile memory(reinterpret_cast<BYTE*>(file.data()), static_cast<UINT>(file.size()));
    DownloadSet list;
    EXPECT_EQ(ReadRawDownloadList(memory, list, m_groups), kListFailed);
    EXPECT_EQ(list.size(), 1u);
}

TEST_F(DownloadListFileTest, SizeCheckRefusesLargeFiles) {
    writeFile(u"\\Data\\downloads.del.sav", std::string(kListSizeCheckBytes + 1, '\0'));
    DownloadSet list;
    EXPECT_EQ(load(list, kDeletedListName, TRUE), kListTooLarge);
    EXPECT_TRUE(list.empty());
}

TEST_F(DownloadListFileTest, FailedSaveKeepsTheOldFileAndSaysSo) {
    ASSERT_TRUE(SaveDownloadList(DownloadSet{makeDownload(1, u"kept", 0)}, kDownloadListName));
    const std::string before = readFile(u"\\Data\\downloads.sav");
    // The temporary file cannot be made: a folder holds its name.
    std::filesystem::create_directories(manager_test::hostPath(u"\\Data\\downloads.sav.tmp\\x"));
    EXPECT_FALSE(SaveDownloadList(DownloadSet{makeDownload(2, u"lost", 0)}, kDownloadListName));
    EXPECT_EQ(readFile(u"\\Data\\downloads.sav"), before);
    EXPECT_TRUE(logHas("Fail to open"));
}

TEST_F(DownloadListFileTest, OldDataTooLargeAsksAndCanStopAsking) {
    struct Case {
        const char* name;
        int result;
        BOOL checked;
        size_t expectedDeleted;
        DWORD expectedCheckSetting;
    };
    const Case cases[] = {
        {"delete it", kDialogConfirmed, FALSE, 0, 1},
        {"keep it and stop asking", kDialogCancelled, TRUE, 1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        g_Settings.Downloads.bCheckDelBackup.store(1);
        // A valid deleted list padded beyond the size limit.
        Image image;
        image.header(kListHeaderName, 2).u32(1);
        currentDownload(image, 4, u"x", 0);
        std::string bytes = image.bytes() + std::string(kListSizeCheckBytes, '\0');
        writeFile(u"\\Data\\downloads.del.sav", bytes);
        std::vector<CString> asked;
        ManagerUi ui;
        ui.waitForConfirmation = [&](const ConfirmationRequest& request) {
            asked.push_back(request.message);
            EXPECT_EQ(request.countdownSeconds, -1);
            EXPECT_EQ(utf8(request.checkBoxCaption), "Don't Ask Again");
            return ConfirmationAnswer{c.result, c.checked};
        };
        SetManagerUi(ui);
        CDownloadsManager manager;
        manager.SetCatalogue(&m_sites, &m_groups);
        manager.LoadSettings();
        ASSERT_TRUE(manager.LoadAll());
        ASSERT_EQ(asked.size(), 1u);
        EXPECT_EQ(utf8(asked[0]), "Old Data Too Large. Do you want to delete it?");
        EXPECT_EQ(manager.GetDeletedDownloads().size(), c.expectedDeleted);
        EXPECT_EQ(g_Settings.Downloads.bCheckDelBackup.load(), c.expectedCheckSetting);
        manager.Shutdown();
    }
}

TEST_F(DownloadListFileTest, SaveAllWritesEveryFileAndLoadAllRestoresTheLists) {
    m_manager.AddDownload(makeDownload(0, u"listed", 2), FALSE, FALSE);
    const CRefPtr gone = makeDownload(0, u"deleted", 0);
    m_manager.AddDownload(gone, FALSE, FALSE);
    ASSERT_EQ(m_manager.DeleteDownloads(DownloadSet{gone}, TRUE, FALSE), 1);
    ASSERT_TRUE(m_manager.SaveAll());
    for (LPCTSTR file : {u"\\Data\\downloads.sav", u"\\Data\\downloads.del.sav", u"\\Data\\dls.sav"})
        EXPECT_TRUE(manager_test::exists(file)) << utf8(file);

    CDownloadsManager reloaded;
    reloaded.SetCatalogue(&m_sites, &m_groups);
    reloaded.LoadSettings();
    ASSERT_TRUE(reloaded.LoadAll());
    ASSERT_EQ(reloaded.GetCount(), 1);
    EXPECT_EQ(utf8(EntryOf(reloaded.GetDownload(0))->GetComment()), "listed");
    ASSERT_EQ(reloaded.GetDeletedDownloads().size(), 1u);
    EXPECT_EQ(utf8(EntryOf(reloaded.GetDeletedDownloads()[0])->GetComment()), "deleted");
    EXPECT_EQ(reloaded.GetNextId(), m_manager.GetNextId());
    reloaded.Shutdown();
}

}  // namespace
