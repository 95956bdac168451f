// A group store of known groups for the group picker's and the group dialog's tests.
#pragma once

#include "DownloadGroups.h"

#include <initializer_list>

inline void ClearGroupStore() {
    CGroupNode* root = g_GroupStore.GetRoot();
    while (root->m_children.GetCount() > 0) g_GroupStore.RemoveGroup(root->m_children.GetAt(0)->value->GetGroup());
}

inline CRefPtr AddTestGroup(DWORD id, const char16_t* name, const char16_t* folder, const char16_t* extensions,
                            const CRefPtr& parent = CRefPtr()) {
    CRefPtr group;
    group.CreateGroup();
    auto* record = group.As<CDownloadGroup>();
    record->m_dwId = id;
    record->m_strName = name;
    record->m_strFolder = folder;
    record->m_strExtensions = extensions;
    g_GroupStore.AddGroup(group, parent, TRUE);
    return group;
}

// "Misc" (id 0, shown as "Other"), "Audio" (mp3), "Projects" with "Docs" below it.
struct TestGroups {
    TestGroups() {
        ClearGroupStore();
        other = AddTestGroup(0, u"Misc", u"\\Downloads", u"");
        audio = AddTestGroup(1, u"Audio", u"\\Downloads\\Audio", u"mp3 wav");
        projects = AddTestGroup(2, u"Projects", u"\\Storage Card\\Projects", u"prj");
        docs = AddTestGroup(3, u"Docs", u"\\Storage Card\\Projects\\Docs", u"doc txt", projects);
    }
    ~TestGroups() { ClearGroupStore(); }
    CRefPtr other, audio, projects, docs;
};
