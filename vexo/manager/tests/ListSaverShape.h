// The downloads the list files' kill test saves in one process and checks in another: each with its address,
// sections part-way done, group and log lines, all made from the download's number.
#pragma once

#include "DownloadEntry.h"
#include "DownloadGroups.h"
#include "DownloadsManager.h"
#include "vxD.h"

#include "plat/Format.h"

namespace list_saver {

constexpr int kSections = 3;
constexpr ULONGLONG kSectionBytes = 400000;

// The count differs by download and by section, so swapped progress shows up: download 2, section
// 1 gives 3007. It is never zero, and it stays below kSectionBytes in all three sections for
// download numbers up to 398.
inline ULONGLONG sectionDone(int download, int section) {
    return 1000 * static_cast<ULONGLONG>(download + 1) + 7 * static_cast<ULONGLONG>(section);
}

inline CString address(int download) {
    return CString(plat::format(u"http://files.example/dir/file%i.bin", download).c_str());
}

// Ids cycle through 0, 1 and 2, so download 4 gets id 1.
inline DWORD groupId(int download) {
    return static_cast<DWORD>(download % 3);
}

inline void shapeDownload(const CRefPtr& download, int number, CGroupStore& groups) {
    CDownloadEntry* entry = EntryOf(download);
    vxD* job = entry->GetHandle()->GetDownload<vxD>();
    job->SetUrl(address(number), FALSE);
    job->GetOptions().strLocalPath.Assign(plat::format(u"\\Downloads\\file%i.bin", number).c_str());
    CDownloadEngine* engine = job->GetEngine();
    // Both sizes are 1200000, exactly where the last section below ends.
    engine->SetServerSize(kSections * kSectionBytes);
    engine->SetTotalSize(kSections * kSectionBytes);
    for (int s = 0; s < kSections; ++s) {
        SectionInfo section;
        section.start = s * kSectionBytes;
        // The end equals the next section's start, so the ranges join without gaps: section 1 runs
        // from 400000 to 800000.
        section.end = (s + 1) * kSectionBytes;
        // A position in the whole file, not a count within the section: 403007 for download 2,
        // section 1.
        section.current = section.start + sectionDone(number, s);
        section.state = SECTION_STATE_IDLE;
        section.mirrorIndex = kPrimarySource;
        engine->AppendSection(section);
    }
    entry->SetGroup(groups.FindGroupById(groupId(number)));
    // Odd numbers store 1 and even ones 0, so a list of two or more holds both values.
    entry->m_dwWaiting.store(static_cast<DWORD>(number % 2));
    EventEntry line;
    line.text = MakeEventText(plat::format(u"line of %i", number).c_str());
    line.bgColor = 0x123456;
    line.icon = 3;
    entry->m_log.AddTail(line);
}

}  // namespace list_saver
