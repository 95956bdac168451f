// Vexo's own files beside the downloads list (groups, sites, scheduler, download records, histories, dls.sav) as
// the damage and kill tests see them: each written by its real writer from a list of item names, and read back by
// a fresh load as the names it holds, in item order. Paths are those of the data-file hook "\Data\<name>".
#pragma once

#include "DlsSav.h"
#include "DownloadGroups.h"
#include "DownloadRecords.h"
#include "EventList.h"
#include "History.h"
#include "Scheduler.h"
#include "ScheduleTask.h"
#include "Sites.h"

#include "plat/Text.h"
#include "plat/Time.h"

#include <functional>
#include <string>
#include <vector>

namespace catalogue_files {

using Names = std::vector<std::string>;

struct SavedFile {
    const char* fileName;
    std::function<bool(const Names& names)> save;
    std::function<Names()> load;
    size_t bytesAfterLastItem;    // what follows the items (a part written empty)
    size_t bytesBeforeFirstText;  // from an item's start to its first counted text
};

inline CString textOf(const std::string& name) {
    return CString(plat::fromUtf8(name).c_str());
}

inline std::string nameOf(const CString& text) {
    return plat::toUtf8(plat::view(text.GetString()));
}

inline CString dataPath(const char* fileName) {
    return CString(u"\\Data\\") + textOf(fileName);
}

// Ids from 10 up, so the default groups (ids 0-4) made for a file that held none are told apart.
constexpr DWORD kFirstGroupId = 10;

inline SavedFile groupsFile() {
    const auto save = [](const Names& names) {
        CGroupStore store;
        for (size_t i = 0; i < names.size(); ++i) {
            CRefPtr group;
            group.CreateGroup();
            group.As<CDownloadGroup>()->m_strName = textOf(names[i]);
            group.As<CDownloadGroup>()->m_dwId = kFirstGroupId + static_cast<DWORD>(i);
            store.AddGroupNode(group, nullptr, TRUE);
        }
        return store.Save() != FALSE;
    };
    const auto load = [] {
        CGroupStore store;
        store.Load();
        Names names;
        for (int i = 0; i < store.GetIndexCount(); ++i) {
            const CDownloadGroup* group = store.GetIndexAt(i)->GetGroup();
            if (group->m_dwId >= kFirstGroupId) names.push_back(nameOf(group->m_strName));
        }
        return names;
    };
    return {"grps.dat", save, load, 0, sizeof(DWORD)};
}

inline SavedFile sitesFile() {
    const auto save = [](const Names& names) {
        CSiteList sites;
        for (const std::string& name : names) {
            CSiteRecord site;
            site.m_strAddressMask = textOf(name);
            site.m_dwProtocols = kSiteHttp;
            sites.AddSite(site);
        }
        return sites.SaveToFile() != FALSE;
    };
    const auto load = [] {
        CGroupStore groups;
        CSiteList sites;
        sites.LoadFromFile(nullptr, &groups);
        Names names;
        for (int i = 0; i < sites.GetCount(); ++i) names.push_back(nameOf(sites.GetSite(i)->m_strAddressMask));
        return names;
    };
    return {"sites.dat", save, load, 0, 0};
}

// Tasks that run a program: the program's name is the task's first text.
inline SavedFile schedulerFile() {
    const auto save = [](const Names& names) {
        CScheduler scheduler;
        CEventList log;
        for (const std::string& name : names) {
            ScheduleTask task;
            task.dwAction = TASK_RUN_PROGRAM;
            task.dwOccurrence = OCCURS_ONCE;
            task.program = textOf(name);
            scheduler.AddTask(task);
        }
        return SaveSchedulerFile(scheduler, log) != FALSE;
    };
    const auto load = [] {
        CScheduler scheduler;
        CEventList log;
        LoadSchedulerFile(scheduler, log);
        Names names;
        for (int i = 0; i < scheduler.GetTaskCount(); ++i) names.push_back(nameOf(*scheduler.GetTask(i)->program));
        return names;
    };
    return {"vxScheduler.dat", save, load, sizeof(DWORD), kTaskRecordBytes};
}

inline SavedFile recordsFile() {
    const auto save = [](const Names& names) {
        CDownloadRecords records;
        for (size_t i = 0; i < names.size(); ++i) {
            DownloadRecord record;
            record.fileName = textOf(names[i]);
            records.InsertAt(static_cast<int>(i), record);
        }
        return records.Save() != FALSE;
    };
    const auto load = [] {
        CDownloadRecords records;
        records.Load();
        Names names;
        DownloadRecord record;
        for (int i = 0; records.GetAt(i, record); ++i) names.push_back(nameOf(record.fileName));
        return names;
    };
    return {"dldsrecords.dat", save, load, 0, 0};
}

// One day of the address history an item (the wall clock is moved to March 2024, one day a name; at most 15),
// the folder history empty after them.
inline SavedFile historyFile() {
    const auto save = [](const Names& names) {
        CHistoryList urls(TRUE);
        CHistoryList folders;
        for (size_t i = 0; i < names.size(); ++i) {
            plat::TestWallClock::install(SYSTEMTIME{2024, 3, 0, static_cast<WORD>(1 + i), 12, 0, 0, 0});
            urls.Add(textOf(names[i]));
        }
        return SaveHistoryFile(dataPath("history.dat"), urls, folders) != FALSE;
    };
    const auto load = [] {
        CHistoryList urls(TRUE);
        CHistoryList folders;
        LoadHistoryFile(dataPath("history.dat"), urls, folders);
        Names names;
        for (int i = urls.GetCount() - 1; i >= 0; --i) names.push_back(nameOf(urls.GetAt(i)));
        return names;
    };
    return {"history.dat", save, load, kHistoryHeaderBytes + sizeof(DWORD), 3 * sizeof(DWORD)};
}

// The manager's string pairs, each a name and an address made from it (at most 10, the table's capacity).
inline SavedFile dlsSavFile() {
    const auto save = [](const Names& names) {
        CStringPairTable table;
        for (const std::string& name : names) table.Add(textOf(name), textOf("http://files.example/" + name));
        return SaveDlsSav(1, table) != FALSE;
    };
    const auto load = [] {
        CStringPairTable table;
        DWORD nextId = 0;
        BOOL gotId = FALSE;
        LoadDlsSav(nextId, gotId, table);
        Names names;
        for (int i = 0; i < table.GetCount(); ++i) names.push_back(nameOf(table.GetAt(i).fileName));
        return names;
    };
    return {"dls.sav", save, load, 0, 0};
}

// What the kill test's saver writes into every file in one round: 3 to 10 names, each naming the round.
inline Names roundItems(int round) {
    Names names;
    for (int i = 0; i < 3 + round % 8; ++i) names.push_back("r" + std::to_string(round) + "-" + std::to_string(i));
    return names;
}

inline std::vector<SavedFile> allFiles() {
    return {groupsFile(), sitesFile(), schedulerFile(), recordsFile(), historyFile(), dlsSavFile()};
}

}  // namespace catalogue_files
