// Writes the seed corpora beside the fuzz targets (fuzz/corpus/<target>/): a few small valid inputs each, made
// with the real writers wherever the input is one of our files, so that the fuzzers start from inputs that get
// past the first checks. Run as: fuzz_make_seeds <corpus folder>.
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
#include "LockedList.h"
#include "Scheduler.h"
#include "SealedText.h"
#include "Sites.h"
#include "vxD.h"

#include "nonagrid/SavedState.h"

#include "plat/AfxMemFile.h"
#include "plat/DevicePath.h"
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

namespace {

namespace fs = std::filesystem;

fs::path g_corpus;

void seed(const char* target, const char* name, const std::string& bytes) {
    const fs::path folder = g_corpus / target;
    fs::create_directories(folder);
    std::ofstream(folder / name, std::ios::binary | std::ios::trunc) << bytes;
}

std::string utf16(const std::u16string& text) {
    return std::string(reinterpret_cast<const char*>(text.data()), text.size() * 2);
}

std::string deviceFile(LPCTSTR path) {
    fs::path host;
    if (plat::mapPath(path, host) != 0) std::abort();
    std::ifstream in(host, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The bytes a writer puts into a fresh file of the device root.
std::string writtenBy(const std::function<BOOL(HANDLE)>& write) {
    HANDLE file = CreateFile(u"\\seed.bin", GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE || !write(file)) std::abort();
    CloseHandle(file);
    return deviceFile(u"\\seed.bin");
}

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
    CDownloadEntry* entry = EntryOf(download);
    vxD* job = entry->GetHandle()->GetDownload<vxD>();
    job->SetUrl(address, FALSE);
    job->AssignLocalPath(u"\\Downloads\\f.bin");
    job->GetEngine()->AddMirrorUrl(u"http://mirror.example/f.bin", nullptr, nullptr, TRUE);
    SectionInfo section;
    section.start = 0;
    section.current = 100;
    section.end = 1000;
    section.state = SECTION_STATE_IDLE;
    section.mirrorIndex = kPrimarySource;
    job->GetEngine()->AppendSection(section);
    job->GetEngine()->SetTotalSize(1000);
    entry->m_dwId.store(id);
    entry->SetComment(comment);
    entry->SetGroup(groups.FindGroupById(0));
    EventEntry line;
    line.text = MakeEventText(u"Started");
    entry->m_log.AddTail(line);
    return download;
}

void dataFileSeeds() {
    seed("len_string_reader", "texts", writtenBy([](HANDLE f) {
             return WriteLenCString(u"first", f) && WriteLenCString(u"", f) && WriteLenCString(u"third \u00e9", f);
         }));
    for (DWORD width : {72u, 36u}) {
        const std::string header = writtenBy([&](HANDLE f) { return WriteDataFileHeader(f, u"VEXO Data", width, 2); });
        const char widthBytes[] = {static_cast<char>(width), 0};
        seed("data_file_header_reader", width == 72 ? "wide" : "narrow", std::string(widthBytes, 2) + header);
    }
    seed("locked_list_reader", "ids", writtenBy([](HANDLE f) {
             CLockedList list;
             for (DWORD id : {1u, 7u, 42u}) list.AddTail(id);
             return list.Write(f);
         }));
    seed("history_reader", "history", writtenBy([](HANDLE f) {
             CHistoryList urls(TRUE);
             CHistoryList folders;
             urls.Add(u"http://files.example/a.zip");
             urls.Add(u"ftp://ftp.example/pub/b.iso");
             folders.Add(u"\\Storage Card\\Downloads");
             return urls.Write(f) && folders.Write(f);
         }));
}

void catalogueSeeds(CGroupStore& groups) {
    if (!groups.Save(u"\\grps.dat")) std::abort();
    seed("grps_reader", "defaults", deviceFile(u"\\grps.dat"));

    CSiteList sites;
    CSiteRecord site;
    site.m_strAddressMask = u"files.example";
    site.m_strUser = u"alice";
    site.m_nMaxConnections = 2;
    site.m_group = groups.FindGroupById(1);
    site.m_dwProtocols = 1;
    sites.AddSite(site);
    site.m_strAddressMask = u"ftp.example";
    site.m_strUser = u"";
    site.m_group = CRefPtr();
    sites.AddSite(site);
    if (!sites.SaveToFile(u"\\sites.dat")) std::abort();
    seed("sites_reader", "two-sites", deviceFile(u"\\sites.dat"));

    CScheduler scheduler;
    ScheduleTask start;
    start.dwAction = TASK_START_DOWNLOADS;
    start.GetIds().AddTail(3);
    start.dwOccurrence = OCCURS_WEEKLY;
    start.occurrenceData[1] = 1;
    start.nextRun = 0x01D9000000000000ull;
    start.dwFlags = TASK_ACTIVE;
    scheduler.AddTask(start);
    ScheduleTask program;
    program.program = CString(u"\\Windows\\x.exe");
    program.arguments = CString(u"-a");
    program.dwOccurrence = OCCURS_LOW_SPEED;
    program.occurrenceData[0] = 1024;
    program.occurrenceData[1] = 5;
    scheduler.AddTask(program);
    CEventList log;
    EventEntry line;
    line.text = MakeEventText(u"Task ran");
    log.AddNow(line);
    if (!SaveSchedulerFile(scheduler, log, u"\\vxScheduler.dat")) std::abort();
    seed("scheduler_reader", "two-tasks", deviceFile(u"\\vxScheduler.dat"));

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

    CStringPairTable table;
    table.Add(u"a.zip", u"http://files.example/a.zip");
    table.Add(u"b.iso", u"ftp://ftp.example/b.iso");
    if (!SaveDlsSav(12, table, u"\\dls.sav")) std::abort();
    seed("dls_reader", "two-pairs", deviceFile(u"\\dls.sav"));
}

void downloadSeeds(CGroupStore& groups) {
    DownloadSet list{makeDownload(1, u"http://files.example/dir/a.zip", u"first", groups),
                     makeDownload(2, u"ftp://ftp.example/pub/b.iso", u"", groups)};
    CMemFile listFile;
    {
        CArchive ar(&listFile, CArchive::store);
        if (!WriteListHeader(ar) || !SerializeDownloadList(ar, list, kListVersion, nullptr) || !ar.Close()) std::abort();
    }
    seed("downloads_list_reader", "two-downloads", memoryBytes(listFile));

    CMemFile recordFile;
    {
        CArchive ar(&recordFile, CArchive::store);
        EntryOf(list[0])->GetHandle()->Serialize(ar);
        if (!ar.Close()) std::abort();
    }
    seed("saved_record", "record", memoryBytes(recordFile));

    // The older raw form has no writer: one block by its layout, an empty record with the byte that follows it.
    std::string record(4 + 88 + 88 + 12, '\0');
    record[4] = 88;
    std::string block = record + '\0';
    const DWORD managerFields[] = {1, 0, 5, 0, 0, 0, 0, 0, 0, 0};  // waiting, zero, id, comment, group, ..., lines
    block.append(reinterpret_cast<const char*>(managerFields), sizeof managerFields);
    const DWORD blockSize = static_cast<DWORD>(block.size());
    seed("downloads_list_raw_reader", "one-block",
         std::string(reinterpret_cast<const char*>(&blockSize), 4) + block);
    seed("saved_record", "raw-record", record + '\0');
}

// Journal batches as the fuzz target appends them: after the header that a fold of a list of two leaves. Each seed
// is the journal's bytes after one more kind of change: a changed record, an added download, a new order, a removal.
void journalSeeds(CGroupStore& groups) {
    AppServices services;
    services.dataFilePath = [](LPCTSTR name) { return CString(u"\\") + name; };
    SetAppServices(services);
    std::vector<CRefPtr> list{makeDownload(1, u"http://files.example/a.zip", u"", groups),
                              makeDownload(2, u"ftp://ftp.example/b.iso", u"", groups)};
    std::mutex lock;
    CListJournal journal(kDownloadListName);
    if (!journal.Save(lock, list, true)) std::abort();
    const CString path = DownloadListPath(kDownloadListName, kListJournalExtension);
    const size_t header = deviceFile(path).size();
    const auto saveAndSeed = [&](const char* name) {
        if (!journal.Save(lock, list, false)) std::abort();
        seed("downloads_journal_reader", name, deviceFile(path).substr(header));
    };
    EntryOf(list[0])->SetComment(u"changed");
    journal.Note(list[0]);
    saveAndSeed("changed");
    list.push_back(makeDownload(3, u"http://files.example/c.zip", u"third", groups));
    saveAndSeed("added");
    std::swap(list[0], list[2]);
    saveAndSeed("reordered");
    list.erase(list.begin() + 1);
    saveAndSeed("removed");
}

void textSeeds() {
    CString sealed;
    if (!SealText(u"secret password", sealed)) std::abort();
    seed("sealed_text", "sealed", utf16(sealed.str()));
    seed("sealed_text", "clear", utf16(u"old clear text"));

    CBase64 codec;
    const BYTE bytes[] = {'h', 'e', 'l', 'l', 'o', 0, 0xFF};
    codec.Encode(bytes, sizeof bytes);
    seed("base64", "encoded", std::string(codec.GetText(), codec.GetTextLength()));
    seed("base64", "padded", "YWJjZA==");

    // A first byte of switches, then UTF-16 text.
    seed("url_parser", "http", "\x01" + utf16(u"http://user:pw@files.example:8080/dir/a.zip?x=1#top"));
    seed("url_parser", "ftp", std::string("\x00", 1) + utf16(u"ftp://ftp.example/pub/b.iso"));
    seed("inet_address", "http", "\x01" + utf16(u"http://user:pw@files.example:8080/dir/a%20b.zip?x=1"));
    seed("inet_address", "https", std::string("\x00", 1) + utf16(u"https://secure.example/f.bin"));

    seed("ftp_listing", "unix", "drwxr-xr-x   2 ftp ftp 4096 Jan 01 12:00 pub\r\n"
                                "-rw-r--r--   1 ftp ftp 1048576 Mar 14 2023 b.iso\r\n");
    seed("ftp_listing", "dos", "03-14-23  10:15AM       <DIR>          pub\r\n"
                               "03-14-23  10:16AM              1048576 b.iso\r\n");
    seed("ftp_reply", "size", utf16(u"213 1048576"));
    seed("ftp_reply", "pasv", utf16(u"227 Entering Passive Mode (127,0,0,1,200,10)."));

    seed("http_response", "ok", std::string("\x07") +
                                    "HTTP/1.1 206 Partial Content\r\nContent-Length: 100\r\n"
                                    "Content-Range: bytes 0-99/1000\r\nLast-Modified: Tue, 14 Mar 2023 10:15:00 GMT\r\n"
                                    "Set-Cookie: id=1; Path=/a; Max-Age=60\r\n\r\n");
    seed("http_response", "chunked", std::string("\x20") +
                                         "HTTP/1.0 200 OK\r\nTransfer-Encoding: chunked\r\nDate: Tue, 14 Mar 2023 "
                                         "10:15:00 GMT\r\n\r\n");
    seed("http_stream_head", "range", utf16(u"bytes 100-199/1000"));
    seed("http_stream_head", "disposition", utf16(u"attachment; filename=\"a b.zip\""));

    const std::string page = "<html><body><a href=\"http://one.example/pub/file.zip\">one</a>"
                             "<a href='ftp://two.example/file.zip'>two</a><img src=\"i.png\"></body></html>";
    seed("link_extractor", "anchors", utf16(plat::fromUtf8(page)));
    seed("mirror_search_results", "results", page);

    const std::string metalink = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<metalink version=\"3.0\"><files>"
                                 "<file name=\"a.zip\"><verification><hash type=\"md5\">"
                                 "d41d8cd98f00b204e9800998ecf8427e</hash></verification><resources>"
                                 "<url type=\"http\">http://one.example/a.zip</url>"
                                 "<url type=\"ftp\">ftp://two.example/a.zip</url></resources></file></files>"
                                 "</metalink>\n";
    seed("metalink", "two-urls", metalink);
    seed("xml_document", "metalink", metalink);
}

}  // namespace

// The saved state of a fresh session and of a game in play, with replaced and cleared digits and marks.
void nonagridSeeds() {
    GameSession session;
    std::string bytes(kStateFileSize, '\0');
    StoreSavedState(reinterpret_cast<uint8_t*>(bytes.data()), session, 0);
    seed("nonagrid_saved_state", "fresh", bytes);
    NextRandom(7);
    session.NewGame(1);
    for (int cell = 0, entered = 0; cell < kCellCount && entered < 4; ++cell) {
        if (Engine().board[cell] & kGivenBit) continue;
        session.EnterDigit(cell % 9, cell / 9, 1 + entered);
        if (entered % 2) session.EnterDigit(cell % 9, cell / 9, 0);
        ++entered;
    }
    session.SetMark(80, 0x2A);
    session.autoMarks = true;
    StoreSavedState(reinterpret_cast<uint8_t*>(bytes.data()), session, 3);
    seed("nonagrid_saved_state", "in-play", bytes);
}

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <corpus folder>\n", argv[0]);
        return 2;
    }
    g_corpus = argv[1];
    fuzz::makeDeviceRoot("seeds", true);
    InstallDownloadJobFactory();
    InstallEngineJobView();
    CGroupStore groups;
    groups.CreateDefaultGroups();
    dataFileSeeds();
    catalogueSeeds(groups);
    downloadSeeds(groups);
    journalSeeds(groups);
    textSeeds();
    nonagridSeeds();
    return 0;
}
