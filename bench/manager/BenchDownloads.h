// The downloads the benchmarks list, as a heavy user's list holds them: each with the engine's full record (four
// sections part-way done, its address and folder), a comment, a group and six log lines.
#pragma once

#include "DownloadEntry.h"
#include "DownloadGroups.h"
#include "EventList.h"
#include "vxD.h"

#include "plat/Format.h"

inline constexpr int kSections = 4;
inline constexpr int kLogLines = 6;
inline constexpr ULONGLONG kSectionBytes = 25000000;

// Download number `number`, in group number % 5; a waiting one is started by the first queue pass.
inline CRefPtr makeBenchDownload(int number, CGroupStore& groups, BOOL waiting) {
    CRefPtr download;
    CreateNewDownload(download);
    CDownloadEntry* entry = EntryOf(download);
    vxD* job = entry->GetHandle()->GetDownload<vxD>();
    job->SetUrl(plat::format(u"http://mirror%i.example/pub/releases/%i/package-%i.tar.gz", number % 17, number,
                             number)
                    .c_str(),
                FALSE);
    job->GetOptions().strLocalPath.Assign(plat::format(u"\\Storage Card\\Downloads\\package-%i.tar.gz", number).c_str());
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
