// Download groups: a tree of groups, each naming a folder and the file extensions it claims. Group 0 is the
// default group, which takes every download no other group claims and is never deleted. The tree is kept in
// "grps.dat" in the data folder; without that file it comes from the registry's file-type groups, or from the
// five default groups.
#pragma once

#include "LockedList.h"
#include "RefPtr.h"

#include "plat/AfxString.h"
#include "plat/Types.h"

#include <atomic>
#include <vector>

class CDownloadGroup : public CRefCounted {
public:
    CString m_strName;
    CString m_strFolder;
    // Extensions without dots, separated by single blanks ("mp3 wav au ogg"); empty claims none.
    CString m_strExtensions;
    // Downloads of the manager's lists in this group; the manager changes it from several threads.
    std::atomic<LONG> m_nDownloadCount{0};
    // 1 on the group and its subgroups while their deletion runs; 0 otherwise. Window thread writes, any reads.
    std::atomic<BYTE> m_bDeleted{0};
    DWORD m_dwId = 0;
};

// One node of the tree. Its children are owned and freed with it.
class CGroupNode {
public:
    CGroupNode(CGroupNode* parent, CRefPtr group) : m_pParent(parent), m_group(std::move(group)) {}
    ~CGroupNode();
    CGroupNode(const CGroupNode&) = delete;
    CGroupNode& operator=(const CGroupNode&) = delete;

    CDownloadGroup* GetGroup() const { return m_group.As<CDownloadGroup>(); }

    CGroupNode* m_pParent;                  // null for the root
    CLockedListOf<CGroupNode*> m_children;  // in insertion order
    CRefPtr m_group;                        // empty for the root
};

inline constexpr LPCTSTR kGroupsFileName = u"grps.dat";
inline constexpr LPCTSTR kGroupsHeaderName = u"VEXO Groups";
inline constexpr DWORD kGroupsHeaderBytes = 52;
inline constexpr WORD kGroupsVersion = 1;
// The registry's file-type groups under HKEY_CURRENT_USER.
inline constexpr LPCTSTR kRegistryGroupsKey = u"Software\\TorvanelQel\\Vexo\\Settings\\Groups";

// The store has no lock of its own: it is used on the window thread only. Each child list takes its own lock.
class CGroupStore {
public:
    CGroupStore() = default;
    virtual ~CGroupStore();
    CGroupStore(const CGroupStore&) = delete;
    CGroupStore& operator=(const CGroupStore&) = delete;

    CGroupNode* GetRoot() { return &m_root; }
    // The id the next new group receives.
    DWORD GetNextId() const { return m_dwNextId; }

    // The first group in index order with the id; empty when none.
    CRefPtr FindGroupById(DWORD id);
    // The first group in index order whose extension list holds the extension (a whole word, case ignored);
    // empty when none (the caller then takes the default group).
    CRefPtr FindGroupForFile(LPCTSTR extension);
    // The node whose group has the same id as the group; null when none.
    CGroupNode* FindNode(const CDownloadGroup* group);
    // The folder of group 0; empty when there is none.
    CString GetDefaultFolder();

    // Under the parent group's node when given and found, else at the top level.
    CGroupNode* AddGroup(const CRefPtr& group, const CRefPtr& parent, BOOL keepId);
    // With keepId the group keeps its id (the next id moves above it); otherwise it receives the next id. The
    // download count and deleted mark start at 0. The node goes to the end of the parent's children (null: the
    // root's) and of the index.
    CGroupNode* AddGroupNode(const CRefPtr& group, CGroupNode* parent, BOOL keepId);
    // Takes the group's node and its subtree out of the tree and the index, and frees them; the groups live on
    // while something refers to them. Nothing when the group is not in the tree.
    void RemoveGroup(const CDownloadGroup* group);
    // Appends the group, then every group below it in depth-first pre-order; nothing when not in the tree.
    void CollectGroupAndSubgroups(const CDownloadGroup* group, std::vector<CRefPtr>& groups);
    // Gives every group a folder under the base: group 0 the base itself with a separator, any other group its
    // parent's folder (the base at the top level) followed by its name and a backslash. Creates nothing.
    void RebaseFolders(LPCTSTR base);

    // Saves the tree through a temporary file (hidden); the old file stays when any step fails. A null path is
    // the data folder's "grps.dat".
    BOOL Save(LPCTSTR path = nullptr);
    // A hash of everything Save writes: equal hashes mean the saved file is still current.
    size_t ContentHash();
    // Fills the store from "grps.dat", from the registry when the file does not exist, or with the default
    // groups when neither gives a group. Always TRUE. A damaged file (or one of another form) is kept as
    // "grps.dat.damaged", the groups read before the damage stay and are saved at once.
    BOOL Load(LPCTSTR path = nullptr);
    // "Other" (id 0, the download folder), "Audio", "Video", "Applications" and "Archives" (each a folder of
    // that name below the download folder, created when missing).
    void CreateDefaultGroups();

    // Index order: pre-order after a load or a removal, later additions at the end.
    int GetIndexCount() const { return static_cast<int>(m_index.size()); }
    CGroupNode* GetIndexAt(int index) const { return m_index[static_cast<size_t>(index)]; }

private:
    void removeTopGroups();
    void rebuildIndex();
    // The header and the tree; FALSE (logged) at damage, bytes after the tree included.
    BOOL readFile(HANDLE file, LPCTSTR source);
    BOOL readTree(HANDLE file);
    void importRegistryGroups();

    DWORD m_dwNextId = 1;
    CGroupNode m_root{nullptr, CRefPtr()};
    std::vector<CGroupNode*> m_index;  // every node but the root
};

// One group of the registry's file-type groups.
struct RegistryGroupEntry {
    static constexpr int kMaxName = 100;
    static constexpr int kMaxFolder = 5000;
    static constexpr int kMaxExtensions = 500;

    CString name;        // the subkey's name
    CString folder;      // value "Dir"
    CString extensions;  // value "Ext"
    DWORD isDefault = 0;  // value "Other"
};

// Reads the registry's file-type groups; never writes the registry.
class CRegistryGroups {
public:
    CRegistryGroups() = default;
    virtual ~CRegistryGroups();
    CRegistryGroups(const CRegistryGroups&) = delete;
    CRegistryGroups& operator=(const CRegistryGroups&) = delete;

    // Opens the groups key for reading (unless open) and enumerates it. TRUE when that succeeded and at least
    // one entry was kept; FALSE when the key cannot be opened.
    BOOL Load();
    // Reads every subkey into an entry. TRUE when at least one was read, one is the default group and no value
    // was missing; otherwise the list is emptied and the result is FALSE.
    BOOL Enumerate();
    int GetCount() { return m_entries.GetCount(); }
    // The entry at the index; an index outside the list means the entry named "Other". FALSE when neither
    // exists.
    BOOL GetGroup(int index, RegistryGroupEntry& entry);
    // The first entry with the name (case ignored), or -1.
    int FindByName(LPCTSTR name);

private:
    HKEY m_hKey = nullptr;  // the open groups key; used on one thread
    CLockedListOf<RegistryGroupEntry> m_entries;
};

// The program's one group store.
extern CGroupStore g_GroupStore;
