// Downloads lists the size a heavy user reaches, made alike for every benchmark that starts from one.
#include "BenchDownloads.h"
#include "AppServices.h"
#include "EngineJobView.h"

#include "DownloadEntry.h"
#include "DownloadGroups.h"
#include "DownloadListFile.h"
#include "DownloadsManager.h"
#include "EngineEvents.h"
#include "EventList.h"
#include "vxD.h"

#include "plat/AfxMemFile.h"
#include "plat/DataProtection.h"
#include "plat/DeviceRoot.h"
#include "plat/Format.h"

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <unistd.h>
#include <vector>

namespace {

// 2026-03-01, local time: the downloads were added from then on, a second apart or at random within a year.
constexpr ULONGLONG kBenchAddedTime = 134168340300000000ULL;
constexpr unsigned kBenchAddedSpanSeconds = 365u * 24 * 3600;
// The job's record: its engine part, then the option and source blocks, then the job's flags and file state.
constexpr size_t kRecordBlocksBytes = 2 * 88;

// A line of a download's log as the manager keeps it: the engine's text, the appearance of its kind, its time.
EventEntry logLine(int kind, const CString& text, ULONGLONG time) {
    EventEntry line;
    line.text = MakeEventText(text.GetString());
    GetStatusAppearance(kind, line.bgColor, line.icon);
    line.time.dwLowDateTime = static_cast<DWORD>(time);
    line.time.dwHighDateTime = static_cast<DWORD>(time >> 32);
    return line;
}

CString engineText(UINT id) {
    CString text;
    text.LoadString(id);
    return text;
}

// What a kSections-section run logs, in the order a loopback run of the engine logged it: the first section
// starts, each split adds the next; then a finished run's sections end (the first, the largest, last) and the file
// completes, or a stopped run's sections stop and the download says it stopped.
void addRunLog(CDownloadEntry* entry, ULONGLONG started, bool finished) {
    ULONGLONG time = started;
    auto add = [&](int kind, const CString& text) { entry->m_log.AddTail(logLine(kind, text, time += 3000000)); };
    add(LINE_NORMAL, engineText(IDS_EXECUTE_DOWNLOAD));
    add(LINE_NORMAL, engineText(IDS_OPENING_FILE));
    add(LINE_SUCCESS, engineText(IDS_SUCCESS));
    add(LINE_NORMAL, engineText(IDS_RESERVING_SPACE));
    for (LONG s = 0; s < kSections; ++s) {
        if (s > 0) add(LINE_NORMAL, engineText(IDS_NEW_SECTION));
        add(LINE_SUCCESS, FormatSectionLine(s, engineText(IDS_STARTED)));
        add(LINE_SUCCESS, FormatSectionLine(s, engineText(IDS_DOWNLOADING)));
    }
    if (!finished) {
        for (LONG s = 0; s < kSections; ++s)
            add(LINE_SUCCESS, FormatSectionLine(s, engineText(IDS_SECTION_STOPPED)));
        add(LINE_SUCCESS, engineText(IDS_STOPPED));
        return;
    }
    for (LONG s = 1; s <= kSections; ++s) add(LINE_COMPLETE, FormatSectionLine(s % kSections, engineText(IDS_DONE)));
    add(LINE_COMPLETE, engineText(IDS_DOWNLOAD_COMPLETE));
}

size_t engineRecordBytes(CDownloadEngine* engine) {
    CMemFile memory(4096);
    CArchive ar(&memory, CArchive::store);
    engine->Serialize(ar);
    return ar.Close() ? static_cast<size_t>(memory.GetLength()) : 0;
}

// The record as a finished job writes it: flagged complete, its file in place. A job is flagged so only by its
// own run, so the flags are set in the stored bytes.
CRefPtr asFinished(const CRefPtr& download, CGroupStore& groups) {
    CDownloadEntry* entry = EntryOf(download);
    std::vector<BYTE> bytes;
    const size_t at = engineRecordBytes(entry->GetHandle()->GetDownload<vxD>()->GetEngine()) + kRecordBlocksBytes;
    if (!EncodeDownload(entry, bytes) || at == kRecordBlocksBytes || bytes.size() < at + 8) return {};
    const DWORD flags = kJobComplete, fileState = 0;
    std::memcpy(bytes.data() + at, &flags, sizeof flags);
    std::memcpy(bytes.data() + at + 4, &fileState, sizeof fileState);
    CRefPtr finished;
    if (!DecodeDownload(bytes.data(), static_cast<UINT>(bytes.size()), finished, groups)) return {};
    return finished;
}

// A download of the heavy user's list, finished or stopped part-way (its sections idle, a share of each written).
CRefPtr makeListedBenchDownload(int number, std::mt19937& random, CGroupStore& groups, bool finished) {
    CRefPtr download;
    CreateNewDownload(download);
    CDownloadEntry* entry = EntryOf(download);
    vxD* job = entry->GetHandle()->GetDownload<vxD>();
    const unsigned key = random();
    const int mirror = number % 17;
    job->SetUrl(plat::format(u"http://mirror%i.example/pub/%u/package-%u.tar.gz", mirror, key, key).c_str(), FALSE);
    job->AssignLocalPath(plat::format(u"\\Storage Card\\Downloads\\package-%u.tar.gz", key).c_str());
    const ULONGLONG size = 1000ULL + random() % 4000000000ULL;
    CDownloadEngine* engine = job->GetEngine();
    engine->SetServerSize(size);
    engine->SetTotalSize(size);
    for (int s = 0; s < kSections; ++s) {
        SectionInfo section;
        section.start = size * s / kSections;
        section.end = size * (s + 1) / kSections;
        const ULONGLONG length = section.end - section.start;
        section.current = section.start + (finished ? length : length * (random() % 100) / 100);
        section.state = finished ? SECTION_STATE_FINISHED : SECTION_STATE_IDLE;
        engine->AppendSection(section);
    }
    entry->m_dwId.store(static_cast<DWORD>(number));
    entry->m_ftAdded.store(kBenchAddedTime + static_cast<ULONGLONG>(random() % kBenchAddedSpanSeconds) * 10000000ULL);
    entry->SetComment(plat::format(u"release %u", random() % 100000).c_str());
    entry->SetGroup(groups.FindGroupById(static_cast<DWORD>(number % 5)));
    addRunLog(entry, entry->m_ftAdded.load(), finished);
    return finished ? asFinished(download, groups) : download;
}

}  // namespace

CRefPtr MakeFinishedBenchDownload(int number, std::mt19937& random, CGroupStore& groups) {
    return makeListedBenchDownload(number, random, groups, true);
}

DownloadSet MakeBenchDownloadList(int finished, int unfinished, std::mt19937& random, CGroupStore& groups) {
    DownloadSet list;
    list.reserve(static_cast<size_t>(finished + unfinished));
    for (int i = 0; i < finished + unfinished; ++i) {
        list.push_back(makeListedBenchDownload(i, random, groups, i < finished));
        if (!list.back()) return {};
    }
    return list;
}

BOOL SaveBenchDownloadList(int count, std::mt19937& random) {
    CGroupStore groups;
    groups.CreateDefaultGroups();
    const DownloadSet list = MakeBenchDownloadList(count, 0, random, groups);
    if (count > 0 && list.empty()) return FALSE;
    return groups.Save() && SaveDownloadList(list, kDownloadListName);
}

CRefPtr MakeRecordedBenchDownload(int number, CGroupStore& groups, BOOL waiting) {
    CRefPtr download;
    CreateNewDownload(download);
    CDownloadEntry* entry = EntryOf(download);
    vxD* job = entry->GetHandle()->GetDownload<vxD>();
    job->SetUrl(plat::format(u"http://mirror%i.example/pub/releases/%i/package-%i.tar.gz", number % 17, number,
                             number)
                    .c_str(),
                FALSE);
    job->AssignLocalPath(plat::format(u"\\Storage Card\\Downloads\\package-%i.tar.gz", number).c_str());
    CDownloadEngine* engine = job->GetEngine();
    engine->SetServerSize(kSections * kSectionBytes);
    engine->SetTotalSize(kSections * kSectionBytes);
    for (int s = 0; s < kSections; ++s) {
        SectionInfo section;
        section.start = s * kSectionBytes;
        section.end = (s + 1) * kSectionBytes;
        section.current = section.start + static_cast<ULONGLONG>(number) * 13 % kSectionBytes;
        section.state = SECTION_STATE_IDLE;
        engine->AppendSection(section);
    }
    entry->m_dwId.store(static_cast<DWORD>(number));
    entry->m_dwWaiting.store(waiting ? 1 : 0);
    entry->m_ftAdded.store(kBenchAddedTime + static_cast<ULONGLONG>(number) * 10000000ULL);
    entry->SetComment(plat::format(u"release %i", number).c_str());
    entry->SetGroup(groups.FindGroupById(static_cast<DWORD>(number % 5)));
    for (int i = 0; i < kLogLines; ++i) {
        EventEntry line;
        line.text = MakeEventText(plat::format(u"Section %i: Downloading (%i bytes)", i, number * 1000 + i).c_str());
        line.bgColor = 0xE6FFE6;
        line.icon = 2;
        entry->m_log.AddTail(line);
    }
    return download;
}

std::string MakeBenchDeviceRoot(const char* name) {
    std::string folder = (std::filesystem::temp_directory_path() / (std::string("vexo-bench-") + name + "-XXXXXX")).string();
    if (!::mkdtemp(folder.data())) return std::string();
    plat::setDeviceRoot(folder);
    plat::setDataProtectionKeyFileForTesting(std::filesystem::path(folder) / "key" / "dataprotection.key");
    std::filesystem::create_directories(std::filesystem::path(folder) / "Data");
    AppServices services;
    services.dataFilePath = [](LPCTSTR file) { return CString(u"\\Data\\") + file; };
    SetAppServices(services);
    InstallDownloadJobFactory();
    InstallEngineJobView();
    return folder;
}
