// Downloads lists the size a heavy user reaches, made alike for every benchmark that starts from one.
#include "BenchDownloads.h"

#include "DownloadEntry.h"
#include "DownloadGroups.h"
#include "EventList.h"
#include "DownloadListFile.h"
#include "DownloadsManager.h"
#include "vxD.h"

#include "plat/Format.h"

namespace {

// 2026-03-01, local time: the downloads were added from then on, a second apart or at random.
constexpr ULONGLONG kBenchAddedTime = 134168340300000000ULL;

}  // namespace

CRefPtr MakeBenchDownload(int number, std::mt19937& random) {
    CRefPtr download;
    CreateNewDownload(download);
    CDownloadEntry* entry = EntryOf(download);
    vxD* job = entry->GetHandle()->GetDownload<vxD>();
    const unsigned key = random();
    job->SetUrl(plat::format(u"http://mirror%i.example/pub/%u/package-%u.tar.gz", number % 17, key, key).c_str(),
                FALSE);
    job->AssignLocalPath(plat::format(u"\\Storage Card\\Downloads\\package-%u.tar.gz", key).c_str());
    const ULONGLONG size = key % 10 == 0 ? ~0ULL : 1000ULL + random() % 4000000000ULL;
    job->GetEngine()->SetServerSize(size);
    job->GetEngine()->SetTotalSize(size);
    entry->SetComment(plat::format(u"release %u", random() % 100000).c_str());
    entry->m_ftAdded.store(kBenchAddedTime + static_cast<ULONGLONG>(random()) * 10000000ULL);
    return download;
}

BOOL SaveBenchDownloadList(int count, std::mt19937& random) {
    DownloadSet list;
    list.reserve(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i) list.push_back(MakeBenchDownload(i, random));
    return SaveDownloadList(list, kDownloadListName);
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
