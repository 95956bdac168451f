// Writes the generated seeds of the fuzz targets (<corpus folder>/<target>/): a few small valid inputs each, made
// with the real writers wherever the input is one of our files, so that the fuzzers start from inputs that get
// past the first checks. They carry times and sealed secrets of the run that made them, so they are made for each
// fuzzing run (scripts/fuzz) and never kept in the tree; fuzz/corpus/ holds the seeds made by hand.
// Run as: fuzz_make_seeds <corpus folder>.
#include "Base64.h"
#include "DataFile.h"
#include "DlsSav.h"
#include "AppServices.h"
#include "DownloadGroups.h"
#include "DownloadListFile.h"
#include "DownloadRecords.h"
#include "DownloadsManager.h"
#include "EngineJobView.h"
#include "EventList.h"
#include "History.h"
#include "ListJournal.h"
#include "ListStamp.h"
#include "LockedList.h"
#include "MoveJournal.h"
#include "RecordsJournal.h"
#include "Scheduler.h"
#include "SealedText.h"
#include "Sites.h"
#include "vxD.h"

#include "nonagrid/SavedState.h"

#include "../platform/ipc/src/WindowDirectory.h"

#include "plat/AfxMemFile.h"
#include "plat/Clipboard.h"
#include "plat/Format.h"
#include "plat/DevicePath.h"
#include "plat/DeviceRoot.h"
#include "plat/Files.h"
#include "plat/Text.h"

#include "FuzzDeviceRoot.h"

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <mutex>
#include <string>
#include <utility>

namespace {

namespace fs = std::filesystem;

// Set by main from its argument before the first seed is written; seed builds its paths from it.
fs::path g_corpus;

// Writes one input to the folder named after its target, making the folders on the way. Truncation
// lets a new run replace a seed of the same name, and binary mode keeps zero bytes and line ends
// as given.
void seed(const char* target, const char* name, const std::string& bytes) {
    const fs::path folder = g_corpus / target;
    fs::create_directories(folder);
    std::ofstream(folder / name, std::ios::binary | std::ios::trunc) << bytes;
}

// Copies the units as they lie in memory, so the byte order is the host's: on a little-endian
// machine the letter a becomes 61 00. Neither a byte order mark nor a closing zero is added;
// callers that need them add them.
std::string utf16(const std::u16string& text) {
    return std::string(reinterpret_cast<const char*>(text.data()), text.size() * 2);
}

// Finds the host file behind a device path and reads it whole. The writer must have finished with
// the file by then, since nothing here waits for or flushes it.
std::string deviceFile(LPCTSTR path) {
    fs::path host;
    if (plat::mapPath(path, host) != 0) std::abort();
    std::ifstream in(host, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The bytes a writer puts into a fresh file of the device root.
std::string writtenBy(const std::function<BOOL(HANDLE)>& write) {
    // CREATE_ALWAYS empties the file that the seed before left, so a short seed carries no tail of
    // a longer one.
    HANDLE file = CreateFile(u"\\seed.bin", GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    // A writer that returns FALSE ends the whole run, so a file written halfway does not become a
    // seed.
    if (file == INVALID_HANDLE_VALUE || !write(file)) std::abort();
    // Closed before the file is read again through its host path, a second and separate way to it.
    CloseHandle(file);
    return deviceFile(u"\\seed.bin");
}

std::string bytesOf(const std::vector<BYTE>& bytes) { return std::string(bytes.begin(), bytes.end()); }

// "history.dat" as its saver writes it: the addresses' block, then the folders'.
std::string historyBytes(CHistoryList& urls, CHistoryList& folders) {
    std::vector<BYTE> bytes;
    // Both lists append to the one buffer, and the || keeps their order: the folders go in only
    // after the addresses succeeded.
    if (!urls.AppendTo(bytes) || !folders.AppendTo(bytes)) std::abort();
    return bytesOf(bytes);
}

// Takes the length first, then goes back to the start, because reading continues from where the
// last write ended. A short read aborts; otherwise the zeros that the string was filled with would
// pass for file content.
std::string memoryBytes(CMemFile& file) {
    std::string bytes(static_cast<size_t>(file.GetLength()), '\0');
    file.SeekToBegin();
    if (file.Read(bytes.data(), static_cast<UINT>(bytes.size())) != bytes.size()) std::abort();
    return bytes;
}

// A download of the engine's own job, with a section part-way and a mirror.
CRefPtr makeDownload(DWORD id, LPCTSTR address, LPCTSTR comment, CGroupStore& groups) {
    CRefPtr download;
    CreateNewDownload(download);
    // The entry and job pointers are borrowed through the reference, so they are good only as long
    // as download or a copy of it is held.
    CDownloadEntry* entry = EntryOf(download);
    vxD* job = entry->GetHandle()->GetDownload<vxD>();
    job->SetUrl(address, FALSE);
    job->AssignLocalPath(u"\\Downloads\\f.bin");
    job->GetEngine()->AddMirrorUrl(u"http://mirror.example/f.bin", nullptr, nullptr, TRUE);
    // 100 of 1000 bytes are done: current stands between start and end, and end is one past the
    // last byte, so it equals the total size set below.
    SectionInfo section;
    section.start = 0;
    section.current = 100;
    section.end = 1000;
    section.state = SECTION_STATE_IDLE;
    section.mirrorIndex = kPrimarySource;
    job->GetEngine()->AppendSection(section);
    job->GetEngine()->SetTotalSize(1000);
    // The caller picks the id. Within one list the ids differ: 1 and 2 for the first two
    // downloads, 3 for the one that the journal seeds add later.
    entry->m_dwId.store(id);
    entry->SetComment(comment);
    entry->SetGroup(groups.FindGroupById(0));
    EventEntry line;
    line.text = MakeEventText(u"Started");
    entry->m_log.AddTail(line);
    return download;
}

void dataFileSeeds() {
    // The && chain stops at the first text that fails, and the false result makes writtenBy abort.
    seed("len_string_reader", "texts", writtenBy([](HANDLE f) {
             return WriteLenCString(u"first", f) && WriteLenCString(u"", f) && WriteLenCString(u"third \u00e9", f);
         }));
    // A count past one byte, a text beyond the basic plane, and the null text.
    seed("len_string_reader", "long-and-null", writtenBy([](HANDLE f) {
             // The emoji takes two UTF-16 units, so the second text counts four units for its
             // three characters. The first one's 300 units are more than one byte can count.
             return WriteLenCString(CString(std::u16string(300, u'x').c_str()), f) &&
                    WriteLenCString(u"\U0001F600 \u4e2d", f) && WriteLenString(nullptr, f);
         }));
    for (DWORD width : {72u, 36u}) {
        const std::string header = writtenBy([&](HANDLE f) { return WriteDataFileHeader(f, u"VEXO Data", width, 2); });
        // The width goes in front of the header as two bytes, low byte first: 72 gives 48 00 and
        // 36 gives 24 00. The string is built with its length, 2, because the zero byte would
        // otherwise end it after one.
        const char widthBytes[] = {static_cast<char>(width), 0};
        seed("data_file_header_reader", width == 72 ? "wide" : "narrow", std::string(widthBytes, 2) + header);
    }
    seed("locked_list_reader", "ids", writtenBy([](HANDLE f) {
             CLockedList list;
             for (DWORD id : {1u, 7u, 42u}) list.AddTail(id);
             return list.Write(f);
         }));
    seed("locked_list_reader", "empty", writtenBy([](HANDLE f) { return CLockedList().Write(f); }));
    seed("locked_list_reader", "many", writtenBy([](HANDLE f) {
             CLockedList list;
             // The sum wraps at 32 bits on purpose of its constants: id 67 gives 0xFFFFFFB3, near
             // the top of the range, and id 68 wraps round to 900. The list so mixes very large
             // and small values.
             for (DWORD id = 0; id < 300; ++id) list.AddTail(id * 977u + 0xFFFF0000u);
             return list.Write(f);
         }));
    // The lambda is called on the spot, so its lists live just long enough to be turned into
    // bytes.
    seed("history_reader", "history", [] {
             CHistoryList urls(TRUE);
             CHistoryList folders;
             urls.Add(u"http://files.example/a.zip");
             urls.Add(u"ftp://ftp.example/pub/b.iso");
             folders.Add(u"\\Storage Card\\Downloads");
             return historyBytes(urls, folders);
         }());
    seed("history_reader", "empty", [] {
             CHistoryList urls(TRUE);
             CHistoryList folders;
             return historyBytes(urls, folders);
         }());
    seed("history_reader", "many", [] {
             CHistoryList urls(TRUE);
             CHistoryList folders;
             for (int i = 0; i < 40; ++i) {
                 // The number makes each of the 40 addresses and folders a different text, and the
                 // accented letters take the address outside ASCII.
                 urls.Add(CString(u"http://files.example/") + CString(std::to_string(i).c_str()) + u"/\u00e9t\u00e9.zip");
                 folders.Add(CString(u"\\Downloads\\") + CString(std::to_string(i).c_str()));
             }
             return historyBytes(urls, folders);
         }());
}

// Each kind of file has one device path that is written again for each of its seeds, so deviceFile
// has to read it before the next save. A failed save must abort for the same reason: the bytes of
// the save before it would be stored under the new name.
void catalogueSeeds(CGroupStore& groups) {
    if (!groups.Save(u"\\grps.dat")) std::abort();
    seed("grps_reader", "defaults", deviceFile(u"\\grps.dat"));
    {
        // Nested groups of the user's own below the defaults.
        CGroupStore nested;
        // A store of its own, so that the groups passed in stay at their defaults for the
        // downloads made later in the run.
        nested.CreateDefaultGroups();
        CRefPtr parent;
        parent.CreateGroup();
        parent.As<CDownloadGroup>()->m_strName = u"Work \u00e9t\u00e9";
        parent.As<CDownloadGroup>()->m_strFolder = u"\\Storage Card\\Work";
        parent.As<CDownloadGroup>()->m_strExtensions = u"pdf doc";
        // The parent is added first, with an empty reference in the place where the child's call
        // below names its parent. The child can only be added once the parent is there to hold it.
        nested.AddGroup(parent, CRefPtr(), FALSE);
        CRefPtr child;
        child.CreateGroup();
        child.As<CDownloadGroup>()->m_strName = u"Reports";
        child.As<CDownloadGroup>()->m_strFolder = u"\\Storage Card\\Work\\Reports";
        nested.AddGroup(child, parent, FALSE);
        if (!nested.Save(u"\\grps.dat")) std::abort();
        seed("grps_reader", "nested", deviceFile(u"\\grps.dat"));
    }

    CSiteList sites;
    CSiteRecord site;
    site.m_strAddressMask = u"files.example";
    site.m_strUser = u"alice";
    site.m_nMaxConnections = 2;
    site.m_group = groups.FindGroupById(1);
    site.m_dwProtocols = 1;
    sites.AddSite(site);
    // The record is used again, so fields not set here carry over: the second site keeps the
    // connection limit of 2 and the protocols value of 1, while mask, user and group change.
    site.m_strAddressMask = u"ftp.example";
    site.m_strUser = u"";
    site.m_group = CRefPtr();
    sites.AddSite(site);
    if (!sites.SaveToFile(u"\\sites.dat")) std::abort();
    seed("sites_reader", "two-sites", deviceFile(u"\\sites.dat"));
    {
        // A separate empty list; the two sites above stay out of this seed and of the password
        // seed.
        CSiteList none;
        if (!none.SaveToFile(u"\\sites.dat")) std::abort();
        seed("sites_reader", "empty", deviceFile(u"\\sites.dat"));
        // A log-in with its password, sealed as the list stores it.
        CSiteList secret;
        CSiteRecord login;
        login.m_strAddressMask = u"www.private.example";
        login.m_strUser = u"bob";
        login.m_strPassword = u"s3cret \u00e9";
        login.m_dwSourceSwitches = kSitePassiveMode | kSiteIgnoreDate;
        login.m_dwProtocols = kSiteHttp | kSiteHttps | kSiteFtp | kSiteSubdomains;
        secret.AddSite(login);
        if (!secret.SaveToFile(u"\\sites.dat")) std::abort();
        seed("sites_reader", "password", deviceFile(u"\\sites.dat"));
    }

    CScheduler scheduler;
    ScheduleTask start;
    start.dwAction = TASK_START_DOWNLOADS;
    start.GetIds().AddTail(3);
    start.dwOccurrence = OCCURS_WEEKLY;
    start.occurrenceData[1] = 1;
    start.nextRun = 0x01D9000000000000ull;
    start.dwFlags = TASK_ACTIVE;
    scheduler.AddTask(start);
    // This task has a program and arguments in place of download ids. Its action, flags and next
    // run are not set and keep the defaults of ScheduleTask.
    ScheduleTask program;
    program.program = CString(u"\\Windows\\x.exe");
    program.arguments = CString(u"-a");
    program.dwOccurrence = OCCURS_LOW_SPEED;
    // This occurrence gets values in both of its first two slots, where the weekly task above sets
    // only the second one.
    program.occurrenceData[0] = 1024;
    program.occurrenceData[1] = 5;
    scheduler.AddTask(program);
    CEventList log;
    EventEntry line;
    line.text = MakeEventText(u"Task ran");
    log.AddNow(line);
    // Tasks and event log share one file, so both are passed even when, as in the empty seed,
    // neither holds anything.
    if (!SaveSchedulerFile(scheduler, log, u"\\vxScheduler.dat")) std::abort();
    seed("scheduler_reader", "two-tasks", deviceFile(u"\\vxScheduler.dat"));
    {
        CScheduler none;
        CEventList noLines;
        if (!SaveSchedulerFile(none, noLines, u"\\vxScheduler.dat")) std::abort();
        seed("scheduler_reader", "empty", deviceFile(u"\\vxScheduler.dat"));
        // A task of every occurrence, with what follows its run, and a longer log.
        CScheduler every;
        // Counts through the occurrence values one by one, so it relies on OCCURS_ONCE to
        // OCCURS_ALL_DONE being consecutive. A value added after OCCURS_ALL_DONE would not be
        // reached.
        for (DWORD occurrence = OCCURS_ONCE; occurrence <= OCCURS_ALL_DONE; ++occurrence) {
            ScheduleTask task;
            // The remainder keeps the action between 0 and TASK_GLOBAL_PAUSE; when there are more
            // occurrences than actions, the actions start over from 0.
            task.dwAction = occurrence % (TASK_GLOBAL_PAUSE + 1);
            task.dwOccurrence = occurrence;
            task.occurrenceData[0] = occurrence * 10;
            task.occurrenceData[1] = 0x7F;
            task.nextRun = 0x01D9000000000000ull + occurrence;
            // The | binds tighter than the conditional, so an odd occurrence gets both of the
            // first flags and an even one gets only the last.
            task.dwFlags = occurrence % 2 ? TASK_ACTIVE | TASK_DELETE_AFTER_RUN : TASK_INACTIVE_AFTER_RUN;
            // Adding 1 keeps the download id above zero even if an occurrence has the value 0.
            task.GetIds().AddTail(occurrence + 1);
            every.AddTask(task);
        }
        CEventList lines;
        for (int i = 0; i < 5; ++i) {
            EventEntry entry;
            entry.text = MakeEventText(u"Task ran \u00e9");
            lines.AddNow(entry);
        }
        if (!SaveSchedulerFile(every, lines, u"\\vxScheduler.dat")) std::abort();
        seed("scheduler_reader", "every-occurrence", deviceFile(u"\\vxScheduler.dat"));
    }

    CDownloadRecords records;
    DownloadRecordSource record;
    record.fileName = u"a.zip";
    record.address = u"http://files.example/a.zip";
    record.localPath = u"\\Downloads\\a.zip";
    record.comment = u"note";
    record.complete = true;
    record.totalSize = 1000;
    record.sectionCount = 2;
    records.AddRecord(record);
    if (!records.Save(u"\\dldsrecords.dat")) std::abort();
    seed("records_reader", "one-record", deviceFile(u"\\dldsrecords.dat"));
    {
        CDownloadRecords none;
        if (!none.Save(u"\\dldsrecords.dat")) std::abort();
        seed("records_reader", "empty", deviceFile(u"\\dldsrecords.dat"));
        CDownloadRecords three;
        for (int i = 0; i < 3; ++i) {
            DownloadRecordSource source;
            // Only the middle record has a name outside ASCII; the first and the last share a
            // plain one, and all three have the same address and local path.
            source.fileName = i == 1 ? CString(u"\u4e2d\u6587.iso") : CString(u"file.bin");
            source.address = u"ftp://ftp.example/pub/file.bin";
            source.localPath = u"\\Storage Card\\file.bin";
            source.complete = true;
            // 123456789012 needs 37 bits, so these records have sizes that a 32-bit field could
            // not hold.
            source.totalSize = i == 2 ? ~0ULL : 123456789012ULL;  // all ones: the size was not known
            three.AddRecord(source);
        }
        if (!three.Save(u"\\dldsrecords.dat")) std::abort();
        seed("records_reader", "three-records", deviceFile(u"\\dldsrecords.dat"));
    }

    CStringPairTable table;
    table.Add(u"a.zip", u"http://files.example/a.zip");
    table.Add(u"b.iso", u"ftp://ftp.example/b.iso");
    if (!SaveDlsSav(12, table, u"\\dls.sav")) std::abort();
    seed("dls_reader", "two-pairs", deviceFile(u"\\dls.sav"));
    CStringPairTable empty;
    if (!SaveDlsSav(1, empty, u"\\dls.sav")) std::abort();
    seed("dls_reader", "empty", deviceFile(u"\\dls.sav"));
    // The older form has no writer: the next id, then a count and the counted addresses.
    std::vector<BYTE> older;
    // The values are the next id, 7, and the count, 2. The count has to match the number of
    // addresses appended below, so change them together.
    AppendU32(older, 7);
    AppendU32(older, 2);
    if (!AppendLenCString(older, u"http://files.example/dir/a.zip") || !AppendLenCString(older, u"ftp://ftp.example/b"))
        std::abort();
    seed("dls_reader", "older-form", bytesOf(older));
}

// A downloads list file in the current form.
std::string listBytes(DownloadSet list) {
    CMemFile file;
    {
        // The inner block ends the archive's life before the bytes are taken. An archive buffers
        // what it stores, so the memory file is complete only after Close, whose result is checked
        // as well.
        CArchive ar(&file, CArchive::store);
        if (!WriteListHeader(ar) || !SerializeDownloadList(ar, list, kListVersion, nullptr) || !ar.Close()) std::abort();
    }
    return memoryBytes(file);
}

// Takes the job by plain reference because the same Serialize both stores and loads, and the
// archive's mode decides which. The result is the record alone, without a list header around it.
std::string storedRecord(vxD& job) {
    CMemFile file;
    {
        CArchive ar(&file, CArchive::store);
        job.Serialize(ar);
        if (!ar.Close()) std::abort();
    }
    return memoryBytes(file);
}

// A finished download's record, which loads without building its engine: saved after its last section ended, then
// loaded and finished as the list finishes it.
std::string finishedRecord() {
    vxD job;
    job.SetUrl(u"http://files.example/done.bin", FALSE);
    job.AssignLocalPath(u"\\Downloads\\done.bin");
    // The two sections, 0 to 600 and 600 to 1000, meet without a gap, and each has current at its
    // end, so together they cover the 1000 bytes set as the total.
    for (const auto& [start, end] : {std::pair<ULONGLONG, ULONGLONG>{0, 600}, {600, 1000}}) {
        SectionInfo section;
        section.start = start;
        section.current = end;
        section.end = end;
        section.state = SECTION_STATE_FINISHED;
        section.mirrorIndex = kPrimarySource;
        job.GetEngine()->AppendSection(section);
    }
    job.GetEngine()->SetTotalSize(1000);
    // Runs before the path is asked for below, so the path used for the file is the one the job
    // has after its preparation.
    if (!job.PrepareLocalFile()) std::abort();
    fs::path host;
    if (plat::mapPath(plat::view(job.GetLocalPath().GetString()), host) != 0) std::abort();
    fs::create_directories(host.parent_path());
    // Puts a file of 1000 bytes at the job's path, as long as the total size and the two sections
    // say, before the record is loaded and finished.
    std::ofstream(host, std::ios::binary) << std::string(1000, 'x');
    // The record as it stands before the finish. The memory file below is given this string's own
    // buffer, so the string has to stay alive and unchanged until the load is over.
    std::string before = storedRecord(job);
    vxD finished;
    CMemFile file(reinterpret_cast<BYTE*>(before.data()), static_cast<UINT>(before.size()));
    {
        CArchive ar(&file, CArchive::load);
        finished.Serialize(ar);
        // Serialize returns nothing that is looked at here; a failed load shows in the archive's
        // error state.
        if (ar.IsError()) std::abort();
    }
    // The call's success alone is not enough: the complete flag must be set too, or the seed named
    // finished would hold an unfinished record.
    if (!finished.FinishLoadedCompletion() || !(finished.GetFlags() & kJobComplete)) std::abort();
    return storedRecord(finished);
}

void downloadSeeds(CGroupStore& groups) {
    DownloadSet list{makeDownload(1, u"http://files.example/dir/a.zip", u"first", groups),
                     makeDownload(2, u"ftp://ftp.example/pub/b.iso", u"", groups)};
    seed("downloads_list_reader", "two-downloads", listBytes(list));
    // An empty set still goes through the header and the list writer, so this seed is a whole file
    // with no downloads in it.
    seed("downloads_list_reader", "empty", listBytes({}));
    {
        // One download in a group of its own making, with more sections, a second mirror and a longer log.
        const CRefPtr busy = makeDownload(9, u"https://user@secure.example:8443/a%20b/c.iso?x=1", u"\u00e9t\u00e9",
                                          groups);
        CDownloadEntry* entry = EntryOf(busy);
        vxD* job = entry->GetHandle()->GetDownload<vxD>();
        job->GetEngine()->AddMirrorUrl(u"ftp://mirror2.example/pub/c.iso", nullptr, nullptr, FALSE);
        // These sections, 1000 to 5000 and 5000 to 9000, continue the one from 0 to 1000 that
        // makeDownload added. Each is 10 bytes into its range.
        for (ULONGLONG start : {1000ull, 5000ull}) {
            SectionInfo section;
            section.start = start;
            section.current = start + 10;
            section.end = start + 4000;
            section.state = SECTION_STATE_IDLE;
            section.mirrorIndex = 0;
            job->GetEngine()->AppendSection(section);
        }
        // Replaces the total of 1000 from makeDownload, since the last section now ends at 9000.
        job->GetEngine()->SetTotalSize(9000);
        // Moves the download out of group 0, where makeDownload put it; group 2 comes from the
        // default groups that main created.
        entry->SetGroup(groups.FindGroupById(2));
        // With the line that makeDownload wrote, the log has four entries.
        for (int i = 0; i < 3; ++i) {
            EventEntry line;
            line.text = MakeEventText(u"Resumed");
            entry->m_log.AddTail(line);
        }
        seed("downloads_list_reader", "sections-and-mirrors", listBytes({busy}));
    }

    CMemFile recordFile;
    {
        CArchive ar(&recordFile, CArchive::store);
        // Serializes the first download's job through its handle, so neither the list header nor
        // the entry's own fields, such as its comment, are written by this code around it.
        EntryOf(list[0])->GetHandle()->Serialize(ar);
        if (!ar.Close()) std::abort();
    }
    seed("saved_record", "record", memoryBytes(recordFile));
    seed("saved_record", "finished", finishedRecord());
    {
        // A download that stopped partway, holding the version of the server's file it began with.
        vxD job;
        job.SetUrl(u"http://files.example/part.bin", FALSE);
        SectionInfo section;
        // 65536 of 1000000 bytes are in. The start is not set and keeps the default of
        // SectionInfo.
        section.current = 65536;
        section.end = 1000000;
        section.state = SECTION_STATE_IDLE;
        section.mirrorIndex = kPrimarySource;
        job.GetEngine()->AppendSection(section);
        job.GetEngine()->SetTotalSize(1000000);
        // The version is an entity tag and a date in the form HTTP servers send them; the inner
        // quotes are part of the tag.
        job.GetEngine()->SetFileVersion(u"\"v1\"", u"Tue, 14 Mar 2023 10:15:00 GMT");
        seed("saved_record", "with-version", storedRecord(job));
    }

    // The older raw form has no writer: one block by its layout, an empty record with the byte that follows it.
    std::string record(4 + 88 + 88 + 12, '\0');
    // The record has 4 + 88 + 88 + 12 = 192 bytes, all zero except this one, the first byte of the
    // first 88-byte part.
    record[4] = 88;
    std::string block = record + '\0';
    const DWORD managerFields[] = {1, 0, 5, 0, 0, 0, 0, 0, 0, 0};  // waiting, zero, id, comment, group, ..., lines
    // Ten fields of four bytes are copied as they lie in memory. With the record and the byte
    // after it the block comes to 192 + 1 + 40 = 233 bytes.
    block.append(reinterpret_cast<const char*>(managerFields), sizeof managerFields);
    // Counts the block but not the four bytes of the size itself: the field says 233 and the seed
    // is 237 bytes long.
    const DWORD blockSize = static_cast<DWORD>(block.size());
    const std::string sized = std::string(reinterpret_cast<const char*>(&blockSize), 4) + block;
    seed("downloads_list_raw_reader", "one-block", sized);
    std::string second = sized;
    // The index is 4 + 192 + 1 + 8 = 205: past the size, the record, its extra byte and the first
    // two fields. That is the low byte of the third field on a little-endian host, so the id goes
    // from 5 to 6 and the two blocks differ.
    second[4 + record.size() + 1 + 2 * sizeof(DWORD)] = 6;  // the next download's id
    seed("downloads_list_raw_reader", "two-blocks", sized + second);
    // The same record with its one following byte, 193 bytes, but without the size in front and
    // the fields behind.
    seed("saved_record", "raw-record", record + '\0');
}

// Journal batches as the fuzz target appends them: after the header that a fold of a list of two leaves. Each seed
// is the journal's bytes after one more kind of change: a changed record, an added download, a new order, a removal.
void journalSeeds(CGroupStore& groups) {
    AppServices services;
    // Places the data files directly in the device root. It is set before the first
    // DownloadListPath call, and moveJournalSeeds, which also asks for such a path, does not set
    // it again and so has to run after this function.
    services.dataFilePath = [](LPCTSTR name) { return CString(u"\\") + name; };
    SetAppServices(services);
    std::vector<CRefPtr> list{makeDownload(1, u"http://files.example/a.zip", u"", groups),
                              makeDownload(2, u"ftp://ftp.example/b.iso", u"", groups)};
    std::mutex lock;
    CListJournal journal(kDownloadListName);
    // The last argument asks for a fold here, which leaves a fresh journal; the saves in
    // saveAndSeed pass false, so their changes are added to it.
    if (!journal.Save(lock, list, true)) std::abort();
    const CString path = DownloadListPath(kDownloadListName, kListJournalExtension);
    // Measured while the journal holds nothing but its header. Taken after a change, it would cut
    // that change off the seeds as well.
    const size_t header = deviceFile(path).size();
    // Works on the list as it stands at the call, through the captured reference. The journal is
    // not folded between calls, so each seed also contains the batches of the ones before it.
    const auto saveAndSeed = [&](const char* name) {
        if (!journal.Save(lock, list, false)) std::abort();
        seed("downloads_journal_reader", name, deviceFile(path).substr(header));
    };
    EntryOf(list[0])->SetComment(u"changed");
    // A change inside an entry is announced with Note. The additions, moves and removals below are
    // made on the list alone, which Save receives in full.
    journal.Note(list[0]);
    saveAndSeed("changed");
    list.push_back(makeDownload(3, u"http://files.example/c.zip", u"third", groups));
    saveAndSeed("added");
    // The order 1, 2, 3 becomes 3, 2, 1.
    std::swap(list[0], list[2]);
    saveAndSeed("reordered");
    // Takes download 2 out of the middle and leaves 3 and 1.
    list.erase(list.begin() + 1);
    saveAndSeed("removed");
}

// "dldsrecords.add" as the records journal's target takes it: a byte that picks the header, then each entry as
// [u32 size][record], the entries that the records list appends after its file, and a last one cut short.
void recordsJournalSeeds() {
    CDownloadRecords records;
    // Writes over the three records that catalogueSeeds left, so the journal starts from an empty
    // list and its header carries the stamp of this file.
    if (!records.Save(u"\\dldsrecords.dat")) std::abort();
    std::vector<std::string> entries;
    for (const char16_t* name : {u"a.zip", u"\u00e9t\u00e9.iso"}) {
        DownloadRecordSource source;
        source.fileName = name;
        source.address = u"http://files.example/a.zip";
        source.localPath = u"\\Downloads\\a.zip";
        source.comment = u"note";
        source.complete = true;
        source.totalSize = 1000;
        records.AddRecord(source);
        // Saving after each record gives each one an entry of its own; the count of two is checked
        // below.
        if (!records.SaveChanges() || !records.Flush()) std::abort();
    }
    // The journal's header (its name and the file's stamp), then [u32 size][u64 hash][record] entries.
    const std::string journal = deviceFile(u"\\dldsrecords.add");
    constexpr size_t kHeaderBytes = 8 + 8 + 8;
    std::string framed;
    // An entry starts with 12 bytes, four of size and eight of hash, so the walk stops when fewer
    // than that are left.
    for (size_t at = kHeaderBytes; at + 12 <= journal.size();) {
        DWORD size = 0;
        std::memcpy(&size, journal.data() + at, sizeof size);
        // Keeps the size, skips the hash and takes the record: an entry with a record of 50 bytes
        // fills 62 in the journal and 54 here.
        framed += journal.substr(at, 4) + journal.substr(at + 12, size);
        at += 12 + size;
        // The text is never cleared between entries, so entries[0] holds the first entry and
        // entries[1] holds both.
        entries.push_back(framed);
    }
    if (entries.size() != 2) std::abort();
    // The first byte picks the header: the file's own, another file's, or the bytes that follow it.
    const std::string own(1, '\0'), other(1, '\1'), given(1, '\2');
    seed("records_journal_reader", "one-entry", own + entries[0]);
    seed("records_journal_reader", "two-entries", own + entries[1]);
    // The last 9 bytes come off the second entry, so the first is whole and the second's size
    // promises more than is there.
    seed("records_journal_reader", "torn-entry", own + entries[1].substr(0, entries[1].size() - 9));
    seed("records_journal_reader", "other-file", other + entries[1]);
    std::string header = journal.substr(0, kHeaderBytes);
    seed("records_journal_reader", "header-given", given + header + entries[1]);
    // XOR changes the last header byte whatever its value was. The seed with the intact header has
    // to be written before this line.
    header[kHeaderBytes - 1] ^= 0x10;
    seed("records_journal_reader", "header-damaged", given + header + entries[1]);
}

// "downloads.mov" as the mover writes it: one move, two moves, and a move to a place outside the device. Each as
// the file (first byte odd) and as its entries without their hashes, which the target seals (first byte even).
void moveJournalSeeds() {
    const CString path = DownloadListPath(u"downloads", u".mov");
    // Turns the journal file as it is at the call into two seeds, so it has to follow the Begin
    // that it shows.
    const auto both = [&](const std::string& name) {
        const std::string file = deviceFile(path);
        seed("move_journal_reader", (name + "-file").c_str(), "\x01" + file);
        std::string entries(1, '\0');
        // The walk starts after the file's first four bytes, which the seed without hashes leaves
        // out. The entries that follow have the frame of size, hash and record that
        // recordsJournalSeeds also walks.
        for (size_t at = 4; at + 12 <= file.size();) {
            DWORD size = 0;
            std::memcpy(&size, file.data() + at, sizeof size);
            entries += file.substr(at, 4) + file.substr(at + 12, size);
            at += 12 + size;
        }
        seed("move_journal_reader", name.c_str(), entries);
    };
    CMoveJournal journal;
    if (!journal.Begin(1, u"\\Downloads\\gone.bin", u"\\Moved\\gone.bin")) std::abort();
    both("one-move");
    // The same journal takes a second move, with no call in between that ends the first.
    if (!journal.Begin(3, u"\\Downloads\\other.bin", u"\\Moved\\other.bin")) std::abort();
    both("two-moves");
    CMoveJournal outside;
    if (!outside.Begin(1, u"\\Downloads\\gone.bin", u"\\..\\..\\etc\\passwd")) std::abort();
    both("outside");
}

// The clipboard file as the browser add-on leaves an address there, and with a second format beside it.
void clipboardSeeds() {
    // Needs an open clipboard. Once SetClipboardData succeeds the block belongs to the clipboard,
    // so it is not freed here.
    const auto put = [](UINT format, const void* data, size_t size) {
        HLOCAL block = LocalAlloc(LMEM_FIXED, size);
        if (!block) std::abort();
        std::memcpy(LocalLock(block), data, size);
        LocalUnlock(block);
        if (!SetClipboardData(format, block)) std::abort();
    };
    const std::u16string address = u"http://files.example/dir/a%20b.zip";
    // Emptying removes formats left from before, so the first seed holds the address alone.
    if (!OpenClipboard(nullptr) || !EmptyClipboard()) std::abort();
    // The length includes the closing zero: 34 units and one more, at two bytes each, make 70
    // bytes.
    put(CF_UNICODETEXT, address.c_str(), (address.size() + 1) * sizeof(char16_t));
    CloseClipboard();
    const fs::path file = plat::runtimeFolder() / "clipboard.dat";
    // Reads the host file anew at each call; both calls come after CloseClipboard.
    const auto bytes = [&] {
        std::ifstream in(file, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    };
    seed("clipboard_file", "address", bytes());
    // Opened without being emptied this time, so the address stays beside the new format.
    if (!OpenClipboard(nullptr)) std::abort();
    // Ten letters and the closing zero.
    put(CF_TEXT, "plain text", 11);
    CloseClipboard();
    seed("clipboard_file", "two-formats", bytes());
}

// Window-directory entries as a process writes them: a plain one, and one whose texts need escapes.
void windowDirectorySeeds() {
    const std::filesystem::path runtime = plat::runtimeFolder();
    const plat::ipc::WindowDirectory directory(runtime);
    plat::WindowSummary window;
    // The process id fills the upper half of the handle: 4242 is 0x1092, which gives
    // 0x10920000002a.
    window.hwnd = reinterpret_cast<HWND>((uint64_t{4242} << 32) | 0x2a);
    window.processId = 4242;
    window.threadId = 4243;
    window.visible = true;
    window.className = u"WCE_VEXO2_CLASS";
    window.title = u"Vexo";
    const auto entryBytes = [&] {
        directory.write(window);
        // The name is the process id in decimal, a hyphen and the handle in hex, so it has to
        // change together with hwnd and processId above. Both calls use the same window and so the
        // same entry file.
        std::ifstream in(runtime / "windows" / "4242-10920000002a", std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    };
    seed("window_directory", "plain", entryBytes());
    window.visible = false;
    // A percent sign, a line break, accented letters and a character beyond the basic plane, all
    // in one title.
    window.title = u"100% done\r\n\u00e9t\u00e9 \U0001F600";
    seed("window_directory", "escaped", entryBytes());
}

void textSeeds() {
    CString sealed;
    // Sealing can fail, and an empty or partial result must not be stored as the sealed seed.
    if (!SealText(u"secret password", sealed)) std::abort();
    seed("sealed_text", "sealed", utf16(sealed.str()));
    seed("sealed_text", "clear", utf16(u"old clear text"));

    CBase64 codec;
    const BYTE bytes[] = {'h', 'e', 'l', 'l', 'o', 0, 0xFF};
    // The bytes include a zero, so the length comes from sizeof, 7, and not from a terminator.
    codec.Encode(bytes, sizeof bytes);
    seed("base64", "encoded", std::string(codec.GetText(), codec.GetTextLength()));
    seed("base64", "padded", "YWJjZA==");

    // A first byte of switches, then UTF-16 text.
    seed("url_parser", "http", "\x01" + utf16(u"http://user:pw@files.example:8080/dir/a.zip?x=1#top"));
    // The string needs its explicit length: a zero byte in a plain literal would end it at once,
    // and the first byte of the address would then be taken as the switches.
    seed("url_parser", "ftp", std::string("\x00", 1) + utf16(u"ftp://ftp.example/pub/b.iso"));
    seed("inet_address", "http", "\x01" + utf16(u"http://user:pw@files.example:8080/dir/a%20b.zip?x=1"));
    seed("inet_address", "https", std::string("\x00", 1) + utf16(u"https://secure.example/f.bin"));

    seed("ftp_listing", "unix", "drwxr-xr-x   2 ftp ftp 4096 Jan 01 12:00 pub\r\n"
                                "-rw-r--r--   1 ftp ftp 1048576 Mar 14 2023 b.iso\r\n");
    seed("ftp_listing", "dos", "03-14-23  10:15AM       <DIR>          pub\r\n"
                               "03-14-23  10:16AM              1048576 b.iso\r\n");
    seed("ftp_reply", "size", utf16(u"213 1048576"));
    // The last two numbers give the port: 200 * 256 + 10 = 51210.
    seed("ftp_reply", "pasv", utf16(u"227 Entering Passive Mode (127,0,0,1,200,10)."));

    // The headers agree with each other: bytes 0 to 99 are 100 bytes, as Content-Length says, and
    // 206 is the status for a partial answer.
    seed("http_response", "ok", std::string("\x07") +
                                    "HTTP/1.1 206 Partial Content\r\nContent-Length: 100\r\n"
                                    "Content-Range: bytes 0-99/1000\r\nLast-Modified: Tue, 14 Mar 2023 10:15:00 GMT\r\n"
                                    "Set-Cookie: id=1; Path=/a; Max-Age=60\r\n\r\n");
    seed("http_response", "chunked", std::string("\x20") +
                                         "HTTP/1.0 200 OK\r\nTransfer-Encoding: chunked\r\nDate: Tue, 14 Mar 2023 "
                                         "10:15:00 GMT\r\n\r\n");
    seed("http_stream_head", "range", utf16(u"bytes 100-199/1000"));
    seed("http_stream_head", "disposition", utf16(u"attachment; filename=\"a b.zip\""));
    seed("http_stream_head", "unknown_total", utf16(u"bytes 5-10/*"));
    // The form a server uses when the asked range lies outside the file; only the total is given.
    seed("http_stream_head", "unsatisfied", utf16(u"bytes */0"));
    // The total is 2^63 - 1, the largest signed 64-bit number, and the last byte is one below it.
    seed("http_stream_head", "largest", utf16(u"bytes 0-9223372036854775806/9223372036854775807"));
    // The total is 2^64 - 1, which fits only an unsigned 64-bit number.
    seed("http_stream_head", "too_large", utf16(u"bytes 0-1/18446744073709551615"));

    const std::string page = "<html><body><a href=\"http://one.example/pub/file.zip\">one</a>"
                             "<a href='ftp://two.example/file.zip'>two</a><img src=\"i.png\"></body></html>";
    // UTF-16 text has an even number of bytes, so the link_extractor target runs this seed with
    // unique links on.
    seed("link_extractor", "anchors", utf16(plat::fromUtf8(page)));
    // The same page again, this time as plain bytes.
    seed("mirror_search_results", "results", page);
    // Copies on the origin host and under other names are left out; a relative link and one in a frame.
    seed("mirror_search_results", "mixed",
         "<html><head><base href=\"http://base.example/dir/\"></head><body>"
         "<a href=\"http://origin.example/file.zip\">same host</a><a href=\"https://www.three.example/x/FILE.ZIP\">"
         "case</a><a href=\"file.zip\">relative</a><a href=\"mailto:a@b.example\">mail</a>"
         "<frame src=\"ftp://four.example/pub/file.zip;type=i\"><a href=\"http://five.example/other.zip\">other"
         "</a></body></html>");
    // An attribute without quotes, an ampersand written as an entity, a file name whose f is
    // written as %66, and a query with a fragment after the name.
    seed("mirror_search_results", "entities",
         "<A HREF=http://six.example/a&amp;b/file.zip>unquoted</A><a href=\"http://seven.example/%66ile.zip\">"
         "escaped</a><a href='http://eight.example/file.zip?mirror=1#top'>query</a>");

    const std::string metalink = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<metalink version=\"3.0\"><files>"
                                 "<file name=\"a.zip\"><verification><hash type=\"md5\">"
                                 "d41d8cd98f00b204e9800998ecf8427e</hash></verification><resources>"
                                 "<url type=\"http\">http://one.example/a.zip</url>"
                                 "<url type=\"ftp\">ftp://two.example/a.zip</url></resources></file></files>"
                                 "</metalink>\n";
    seed("metalink", "two-urls", metalink);
    seed("xml_document", "metalink", metalink);
    // Several files, hashes of several kinds, addresses the reader refuses, and names that are no plain names.
    const std::string several =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<metalink version=\"3.0\">"
        "<description>Two files</description><files>"
        "<file name=\"../../etc/b.iso\"><os>Linux-x86</os><verification>"
        "<hash type=\"sha1\">da39a3ee5e6b4b0d3255bfef95601890afd80709</hash><hash type=\"sha256\">"
        "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855</hash><hash>untyped</hash>"
        "</verification><resources><url type=\"https\">https://one.example/b.iso</url>"
        "<url type=\"bittorrent\">http://one.example/b.torrent</url><url type=\"file\">file:///b.iso</url>"
        "<url type=\"ftp\"></url></resources></file>"
        "<file name=\"c:\\windows\\c.bin\"><resources><url type=\"http\">http://two.example/c%20d.bin</url>"
        "</resources></file><file name=\"none.bin\"><resources/></file></files></metalink>\n";
    seed("metalink", "several-files", several);
    // The bytes FF FE are the little-endian byte order mark; utf16 adds none, so it is put in
    // front here.
    const std::string utf16Document = "\xff\xfe" + utf16(plat::fromUtf8(
        "<?xml version=\"1.0\" encoding=\"UTF-16\"?><metalink><files><file name=\"\u00e9.zip\"><resources>"
        "<url type=\"http\">http://three.example/\u00e9.zip</url></resources></file></files></metalink>"));
    seed("metalink", "utf16", utf16Document);
    seed("xml_document", "several-files", several);
    // The attribute b names characters in hex and in decimal, 41 hex and 66 being A and B, while
    // the element's text refers to the entity that the DOCTYPE declares.
    seed("xml_document", "entities-and-cdata",
         "<?xml version=\"1.0\"?>\n<!DOCTYPE r [<!ENTITY e \"entity\">]><r xmlns:m=\"urn:example\" a='1' "
         "b=\"&lt;&amp;&#x41;&#66;\"><m:x>&e;</m:x><![CDATA[<not>markup]]><!-- note --><?pi data?>"
         "<empty/><t>text &quot;q&quot;</t></r>");
}

}  // namespace

// The saved state of a fresh session and of a game in play, with replaced and cleared digits and marks.
void nonagridSeeds() {
    GameSession session;
    // Sized once to the full state file; both stores below write into this one buffer.
    std::string bytes(kStateFileSize, '\0');
    StoreSavedState(reinterpret_cast<uint8_t*>(bytes.data()), session, 0);
    seed("nonagrid_saved_state", "fresh", bytes);
    NextRandom(7);
    session.NewGame(1);
    // Here cell walks the board while entered counts only the digits put in, so the loop ends
    // after four of them or at the last cell.
    for (int cell = 0, entered = 0; cell < kCellCount && entered < 4; ++cell) {
        // Cells with the given bit belong to the puzzle, so the player's digits go into the
        // others.
        if (Engine().board[cell] & kGivenBit) continue;
        // Splits the cell number by nines: cell 12 gives 3 and 1. The digits entered are 1, 2, 3
        // and 4 in turn.
        session.EnterDigit(cell % 9, cell / 9, 1 + entered);
        // The second and fourth digit are cleared again by entering 0, so two of the four stay on
        // the board.
        if (entered % 2) session.EnterDigit(cell % 9, cell / 9, 0);
        ++entered;
    }
    // Cell 80 is the last one of a board of nine by nine, and 0x2A has three bits set.
    session.SetMark(80, 0x2A);
    session.autoMarks = true;
    StoreSavedState(reinterpret_cast<uint8_t*>(bytes.data()), session, 3);
    seed("nonagrid_saved_state", "in-play", bytes);
}

// Checks its single argument, then prepares what the seed functions share: the corpus folder, the
// device root, the job set-up and the default groups. A failure inside a seed function aborts, so
// a return of 0 means that each of them ran to its end.
int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <corpus folder>\n", argv[0]);
        return 2;
    }
    g_corpus = argv[1];
    // Comes before the seed functions, since their files are written and read through device
    // paths.
    fuzz::makeDeviceRoot("seeds", true);
    // Both installs come before downloadSeeds and journalSeeds create their downloads.
    InstallDownloadJobFactory();
    InstallEngineJobView();
    CGroupStore groups;
    // The ids 0, 1 and 2 that the seed functions look up are searched in this store, so it must be
    // filled first.
    groups.CreateDefaultGroups();
    dataFileSeeds();
    catalogueSeeds(groups);
    downloadSeeds(groups);
    journalSeeds(groups);
    recordsJournalSeeds();
    moveJournalSeeds();
    windowDirectorySeeds();
    clipboardSeeds();
    textSeeds();
    nonagridSeeds();
    return 0;
}
