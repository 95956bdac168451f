// The group tree, "grps.dat", the registry's file-type groups and the five default groups.
#include "DownloadGroups.h"

#include "CatalogueFile.h"
#include "TextIds.h"

#include "AppLog.h"
#include "DamagedFile.h"
#include "DataFile.h"
#include "FileHelpers.h"
#include "Helpers.h"
#include "Settings.h"
#include "UnreadableFile.h"

#include "plat/Files.h"
#include "plat/LastError.h"
#include "plat/Registry.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <string_view>
#include <unordered_set>
#include <utility>

// Holds the groups as a tree under m_root, with m_index as a flat list of the same nodes for
// searching. Load fills it from the file, else from the registry, else with the default groups;
// each way goes through AddGroupNode, which keeps the next id and the index in step. Save and
// ContentHash walk the tree in the same pre-order in which readTree rebuilds it. Nodes are owned
// by the tree, while groups are counted references that can outlive their node.
CGroupStore g_GroupStore;

void CRefPtr::CreateGroup() {
    Reset();
    adoptNew(NewWithRetry<CDownloadGroup>());
}

namespace {

// Visits the node's subtree in depth-first pre-order (the node itself first), without recursion: a tree read
// from a file may be as deep as the file is long.
template <class Visit>
void forEachPreOrder(CGroupNode* start, Visit visit) {
    std::vector<CGroupNode*> pending{start};
    while (!pending.empty()) {
        CGroupNode* node = pending.back();
        pending.pop_back();
        visit(node);
        CMutexLockGuard hold(node->m_children.GetLock());
        // Pushed from last to first so that the first child is popped next: for A with child A1
        // and its sibling B, the visits run A, A1, B. The lock covers just this reading of the
        // children, not the visit.
        for (int i = node->m_children.GetCount() - 1; i >= 0; --i) pending.push_back(node->m_children.GetAt(i)->value);
    }
}

// Either kind of slash counts as a separator already present; an empty folder becomes a lone
// backslash.
CString withSeparator(const CString& folder) {
    const int length = folder.GetLength();
    if (length > 0 && (folder[length - 1] == u'\\' || folder[length - 1] == u'/')) return folder;
    return folder + u"\\";
}

CString loadText(UINT id) {
    CString text;
    text.LoadString(id);
    return text;
}

}  // namespace

CGroupNode::~CGroupNode() {
    // Frees the subtree level by level, so a deep tree does not recurse.
    std::vector<CGroupNode*> pending;
    auto takeChildren = [&pending](CGroupNode* node) {
        CMutexLockGuard hold(node->m_children.GetLock());
        for (int i = 0; i < node->m_children.GetCount(); ++i) pending.push_back(node->m_children.GetAt(i)->value);
        // Once emptied here, a node has no children left when it is deleted, so its own destructor
        // goes no deeper.
        node->m_children.RemoveAll();
    };
    takeChildren(this);
    while (!pending.empty()) {
        CGroupNode* node = pending.back();
        pending.pop_back();
        takeChildren(node);
        delete node;
    }
}

CGroupStore::~CGroupStore() {
    // The index merely points at nodes; m_root's destructor frees them.
    m_index.clear();
}

CRefPtr CGroupStore::FindGroupById(DWORD id) {
    // The first match wins, so if a damaged file gave two groups the same id, the one earlier in
    // the index is found.
    for (CGroupNode* node : m_index)
        if (node->GetGroup()->m_dwId == id) return node->m_group;
    return CRefPtr();
}

CRefPtr CGroupStore::FindGroupForFile(LPCTSTR extension) {
    // An empty word of a list (two blanks in a row, or an empty list) claims no file.
    if (!extension || !*extension) return CRefPtr();
    // When two groups list the same extension, the one earlier in the index gets the file.
    for (CGroupNode* node : m_index)
        if (MatchExtensionList(node->GetGroup()->m_strExtensions, extension)) return node->m_group;
    return CRefPtr();
}

// Matches by id, not by address, so a different object with the same id finds the node in the
// tree.
CGroupNode* CGroupStore::FindNode(const CDownloadGroup* group) {
    if (!group) return nullptr;
    for (CGroupNode* node : m_index)
        if (node->GetGroup()->m_dwId == group->m_dwId) return node;
    return nullptr;
}

CString CGroupStore::GetDefaultFolder() {
    CRefPtr group = FindGroupById(0);
    return group ? group.As<CDownloadGroup>()->m_strFolder : CString();
}

// A null parent, or one that is not in the tree, puts the group at the top level.
CGroupNode* CGroupStore::AddGroup(const CRefPtr& group, const CRefPtr& parent, BOOL keepId) {
    CGroupNode* parentNode = FindNode(parent.As<CDownloadGroup>());
    return AddGroupNode(group, parentNode, keepId);
}

// Adds the node as its parent's last child and at the end of the index. The index is therefore in
// order of adding until rebuildIndex puts it in pre-order.
CGroupNode* CGroupStore::AddGroupNode(const CRefPtr& group, CGroupNode* parent, BOOL keepId) {
    CDownloadGroup* added = group.As<CDownloadGroup>();
    if (!added) return nullptr;
    if (keepId) {
        // A kept id pushes the next id past itself: with next id 5, a group with id 9 makes it 10,
        // while one with id 3 leaves it at 5.
        if (m_dwNextId <= added->m_dwId) m_dwNextId = added->m_dwId + 1;
    } else {
        added->m_dwId = m_dwNextId++;
    }
    // The count and the deleted mark are not stored in the file, so an added group starts with
    // both cleared.
    added->m_nDownloadCount = 0;
    added->m_bDeleted = 0;
    if (!parent) parent = &m_root;
    auto* node = NewWithRetry<CGroupNode>(parent, group);
    parent->m_children.AddTail(node);
    m_index.push_back(node);
    return node;
}

// Removes the group together with its subgroups; nothing happens when it is not in the tree.
void CGroupStore::RemoveGroup(const CDownloadGroup* group) {
    CGroupNode* node = FindNode(group);
    if (!node) return;
    CGroupNode* parent = node->m_pParent;
    {
        // Unlinked before it is deleted, since the node's destructor sees to its children but not
        // to its place in the parent.
        CMutexLockGuard hold(parent->m_children.GetLock());
        for (int i = 0; i < parent->m_children.GetCount(); ++i) {
            if (parent->m_children.GetAt(i)->value == node) {
                parent->m_children.RemoveAt(i);
                break;
            }
        }
    }
    delete node;
    // The index still points at the freed node and its subtree, so it is built anew before anyone
    // searches it.
    rebuildIndex();
}

void CGroupStore::removeTopGroups() {
    // Collected first because RemoveGroup changes the very list that is walked here.
    std::vector<const CDownloadGroup*> groups;
    {
        CMutexLockGuard hold(m_root.m_children.GetLock());
        for (int i = 0; i < m_root.m_children.GetCount(); ++i) groups.push_back(m_root.m_children.GetAt(i)->value->GetGroup());
    }
    for (const CDownloadGroup* group : groups) RemoveGroup(group);
}

void CGroupStore::rebuildIndex() {
    m_index.clear();
    forEachPreOrder(&m_root, [this](CGroupNode* node) {
        // The root carries no group, and the searches use GetGroup without a check, so it must
        // stay out of the index.
        if (node != &m_root) m_index.push_back(node);
    });
}

// The group comes first and its descendants follow. For a group outside the tree the vector is
// left as it was.
void CGroupStore::CollectGroupAndSubgroups(const CDownloadGroup* group, std::vector<CRefPtr>& groups) {
    CGroupNode* node = FindNode(group);
    if (!node) return;
    forEachPreOrder(node, [&groups](CGroupNode* visited) { groups.push_back(visited->m_group); });
}

void CGroupStore::RebaseFolders(LPCTSTR base) {
    // Pre-order visits every parent before its children, so a parent's new folder is ready for them.
    const CString rootBase(base);
    forEachPreOrder(&m_root, [&](CGroupNode* node) {
        if (node == &m_root) return;
        const CGroupNode* parent = node->m_pParent;
        CDownloadGroup* group = node->GetGroup();
        CString folder = withSeparator(parent == &m_root ? rootBase : parent->GetGroup()->m_strFolder);
        if (group->m_dwId != 0) folder += group->m_strName + u"\\";
        group->m_strFolder = folder;
    });
}

BOOL CGroupStore::Save(LPCTSTR path) {
    const CString target = path ? CString(path) : CatalogueFilePath(kGroupsFileName);
    // Writing would destroy groups that could not be read. TRUE is returned, so callers do not
    // treat the skipped save as a failure.
    if (IsUnreadFileHeld(target)) {
        AppLog().Log(LOG_INFO, u"Groups: %s could not be read at start and is left as it is", target);
        return TRUE;
    }
    CSafeFileWriter writer;
    if (!writer.Open(target, FILE_ATTRIBUTE_HIDDEN)) {
        const DWORD error = GetLastError();
        AppLog().Log(LOG_ERROR, u"Groups: cannot create %s (error %u)", target, error);
        return FALSE;
    }
    HANDLE file = writer.GetHandle();
    BOOL written = WriteDataFileHeader(file, kGroupsHeaderName, kGroupsHeaderBytes, kGroupsVersion) &&
                   WriteU32(file, m_dwNextId);
    // A subtree is its child count followed by each child and that child's own subtree: pre-order again.
    forEachPreOrder(&m_root, [&](CGroupNode* node) {
        // The walk cannot be broken off, so after a failed write the remaining visits do nothing.
        if (!written) return;
        if (node != &m_root) {
            const CDownloadGroup* group = node->GetGroup();
            written = WriteU32(file, group->m_dwId) && WriteLenCString(group->m_strName, file) &&
                      WriteLenCString(group->m_strFolder, file) && WriteLenCString(group->m_strExtensions, file);
        }
        // The root writes just its count. One top-level group without children thus gives 1, its
        // id and three texts, then 0.
        written = written && WriteU32(file, static_cast<DWORD>(node->m_children.GetCount()));
    });
    if (!written) {
        const DWORD error = GetLastError();
        AppLog().Log(LOG_ERROR, u"Groups: writing %s failed (error %u); the old file stays", target, error);
        return FALSE;
    }
    return writer.Commit();
}

// Mixes the same fields, in the same order, as Save writes. The download count is left out, so a
// change to it alone does not alter the hash.
size_t CGroupStore::ContentHash() {
    size_t hash = std::hash<DWORD>{}(m_dwNextId);
    const auto mix = [&hash](size_t value) { hash ^= value + 0x9e3779b97f4a7c15ULL + (hash << 6) + (hash >> 2); };
    const auto text = [](const CString& value) {
        return std::hash<std::u16string_view>{}(std::u16string_view(value.GetString(), value.GetLength()));
    };
    forEachPreOrder(&m_root, [&](CGroupNode* node) {
        if (node != &m_root) {
            const CDownloadGroup* group = node->GetGroup();
            mix(group->m_dwId);
            mix(text(group->m_strName));
            mix(text(group->m_strFolder));
            mix(text(group->m_strExtensions));
        }
        // The child counts tell shapes apart: B inside A gives counts 1, 1, 0, while A and B side
        // by side give 2, 0, 0.
        mix(static_cast<size_t>(node->m_children.GetCount()));
    });
    return hash;
}

BOOL CGroupStore::readTree(HANDLE file) {
    DWORD nextId = 0;
    if (!ReadU32(file, nextId)) {
        AppLog().Log(LOG_ERROR, u"Groups: the next id is missing");
        return FALSE;
    }
    // Set before the groups are added: AddGroupNode raises it further if a damaged id lies at or
    // above it, so new ids stay clear of the kept ones.
    m_dwNextId = nextId;
    // Every group's id was given out below the next id the file holds, and once: one off is a damaged id (the
    // group is kept as read, and the file is told).
    std::unordered_set<DWORD> ids;
    bool idsDamaged = false;
    // The nodes whose subtrees are being read, each with the children it still announces.
    struct Open {
        CGroupNode* node;
        LONG remaining;
    };
    DWORD count = 0;
    if (!ReadU32(file, count)) {
        AppLog().Log(LOG_ERROR, u"Groups: the number of top-level groups is missing");
        return FALSE;
    }
    // This stack stands in for recursion. Its last element is the node whose children come next in
    // the file, and one with none left is popped.
    std::vector<Open> open{{&m_root, static_cast<LONG>(count)}};
    while (!open.empty()) {
        Open& current = open.back();
        // A stored count above 0x7FFFFFFF is negative as a LONG and ends the node as if it had no
        // children.
        if (current.remaining <= 0) {
            open.pop_back();
            continue;
        }
        --current.remaining;
        // Copied, and the counter already lowered, before the push at the end of the loop, which
        // can move the vector's elements and leave current dangling.
        CGroupNode* parent = current.node;
        CRefPtr group;
        group.CreateGroup();
        CDownloadGroup* read = group.As<CDownloadGroup>();
        if (!ReadU32(file, read->m_dwId) || !ReadLenCString(read->m_strName, file) ||
            !ReadLenCString(read->m_strFolder, file) || !ReadLenCString(read->m_strExtensions, file)) {
            AppLog().Log(LOG_ERROR, u"Groups: a group is damaged or cut short; the groups before it stay");
            return FALSE;
        }
        // Compared with the id from the file, not m_dwNextId, which may have risen meanwhile. With
        // a stored next id of 7, ids 3 and 6 pass, while 7 or a second 3 is damaged.
        if (read->m_dwId >= nextId || !ids.insert(read->m_dwId).second) {
            AppLog().Log(LOG_ERROR, u"Groups: the id %u of \"%s\" is damaged", read->m_dwId, read->m_strName);
            idsDamaged = true;
        }
        CGroupNode* node = AddGroupNode(group, parent, TRUE);
        if (!ReadU32(file, count)) {
            AppLog().Log(LOG_ERROR, u"Groups: the subgroup count of \"%s\" is missing", read->m_strName);
            return FALSE;
        }
        open.push_back(Open{node, static_cast<LONG>(count)});
    }
    // Groups with damaged ids are in the tree by now; FALSE just makes the file count as damaged.
    return !idsDamaged;
}

// Returns TRUE in every case, because the store then holds groups from the file, the registry or
// the defaults; trouble with the file shows in the log.
BOOL CGroupStore::Load(LPCTSTR path) {
    const CString source = path ? CString(path) : CatalogueFilePath(kGroupsFileName);
    if (!CatalogueFileExists(source)) {
        importRegistryGroups();
        return TRUE;
    }
    int tries = 0;
    const bool damaged = ReadCatalogueFile(source, FILE_SHARE_READ, [&](HANDLE file) {
                             if (tries++ > 0) removeTopGroups();  // what the failed try read
                             return readFile(file, source);
                         }) == CatalogueRead::Damaged;
    // Covers a file that held no groups as well as one that could not be read. In the second case
    // Save leaves the held file untouched, so the defaults do not replace it.
    if (m_root.m_children.GetCount() == 0) CreateDefaultGroups();
    // Comes after the defaults, so that a file saved in place of the damaged one has groups in it.
    if (damaged) KeepDamagedFile(source, [&] { return Save(source); });
    return TRUE;
}

BOOL CGroupStore::readFile(HANDLE file, LPCTSTR source) {
    CString name;
    WORD version = 0;
    if (!ReadDataFileHeader(file, kGroupsHeaderBytes, name, version) || version != kGroupsVersion ||
        name != CString(kGroupsHeaderName)) {
        // A header damaged in a few bits still fronts whole groups: they are read, and the file counts as damaged.
        BYTE header[kGroupsHeaderBytes];
        // The failed header read leaves the position unknown, so the header is read again from the
        // start; that also puts the position right behind it, where readTree begins.
        if (!SeekFile64(file, 0, FILE_BEGIN) || !ReadExact(file, header, sizeof header) ||
            !IsDamagedDataFileHeader(header, kGroupsHeaderName, kGroupsHeaderBytes, kGroupsVersion)) {
            AppLog().Log(LOG_ERROR, u"Groups: %s is not a groups file of version %u", source,
                         static_cast<DWORD>(kGroupsVersion));
            return FALSE;
        }
        AppLog().Log(LOG_ERROR, u"Groups: the header of %s is damaged; the groups after it are read", source);
        // The result does not matter: the groups read stay in the tree, and the damaged header
        // already makes the file count as damaged.
        readTree(file);
        return FALSE;
    }
    if (!readTree(file)) return FALSE;
    // Data left after the last announced group means that a count or the file is damaged, although
    // the groups themselves were read.
    if (IsAtEndOfFile(file)) return TRUE;
    AppLog().Log(LOG_ERROR, u"Groups: bytes follow the last group in %s", source);
    return FALSE;
}

void CGroupStore::importRegistryGroups() {
    CRegistryGroups registry;
    if (!registry.Load() || registry.GetCount() == 0) {
        CreateDefaultGroups();
        return;
    }
    for (int i = 0; i < registry.GetCount(); ++i) {
        RegistryGroupEntry entry;
        if (!registry.GetGroup(i, entry)) continue;
        CRefPtr group;
        group.CreateGroup();
        CDownloadGroup* added = group.As<CDownloadGroup>();
        added->m_strName = entry.name;
        added->m_strFolder = entry.folder;
        added->m_strExtensions = entry.extensions;
        // The id is drawn here and then kept: with next id 4 the group gets 4, the next id becomes
        // 5 and AddGroupNode leaves it there. The default group must have id 0, by which
        // GetDefaultFolder finds it.
        added->m_dwId = entry.isDefault ? 0 : m_dwNextId++;
        AddGroupNode(group, nullptr, TRUE);
    }
}

void CGroupStore::CreateDefaultGroups() {
    struct DefaultGroup {
        UINT nameId;
        LPCTSTR extensions;
    };
    static const DefaultGroup kDefaults[] = {
        {IDS_GROUP_AUDIO, u"mp3 wav au ogg aif aiff snd voc aac mid wma"},
        {IDS_GROUP_VIDEO, u"avi mpg mov wmv mpeg vob mpe flv mp4"},
        {IDS_GROUP_APPLICATIONS, u"exe com msi"},
        {IDS_GROUP_ARCHIVES, u"zip lha rar cab"},
    };
    const CString downloads = g_Settings.Downloads.Download.Get();

    CRefPtr other;
    other.CreateGroup();
    other.As<CDownloadGroup>()->m_strName = loadText(IDS_GROUP_OTHER);
    other.As<CDownloadGroup>()->m_strFolder = downloads;
    other.As<CDownloadGroup>()->m_dwId = 0;
    // Added first and with its id kept, which raises the next id to at least 1, so the groups
    // below cannot be given 0.
    AddGroupNode(other, nullptr, TRUE);

    for (const DefaultGroup& entry : kDefaults) {
        CRefPtr group;
        group.CreateGroup();
        CDownloadGroup* added = group.As<CDownloadGroup>();
        added->m_strName = loadText(entry.nameId);
        added->m_strFolder = downloads + u"\\" + added->m_strName;
        added->m_strExtensions = entry.extensions;
        if (!CreateDirectoryPath(added->m_strFolder + u"\\")) {
            const DWORD error = GetLastError();
            // A folder that cannot be created is only logged; the group is added all the same.
            AppLog().Log(LOG_ERROR, u"Groups: cannot create the folder %s (error %u)", added->m_strFolder, error);
        }
        AddGroupNode(group, nullptr, FALSE);
    }
}

// ---- the registry's file-type groups ----------------------------------------------------------------------------

namespace {

// A value as text whatever its type: the characters up to the first NUL, at most maxChars of them. FALSE when
// the value is missing or larger than maxBytes.
BOOL readTextValue(HKEY key, LPCTSTR valueName, DWORD maxBytes, int maxChars, CString& text) {
    std::vector<BYTE> data(maxBytes);
    DWORD size = maxBytes;
    DWORD type = REG_NONE;
    // A value larger than the buffer fails with ERROR_MORE_DATA and is treated like a missing one.
    if (RegQueryValueEx(key, valueName, nullptr, &type, data.data(), &size) != ERROR_SUCCESS) return FALSE;
    // The size is in bytes and an odd last byte is dropped: 7 bytes give 3 characters. A registry
    // text may lack its final NUL, so the scan is bounded by this count.
    const int chars = static_cast<int>(std::min<DWORD>(size, maxBytes) / sizeof(WCHAR));
    const auto* units = reinterpret_cast<const WCHAR*>(data.data());
    int length = 0;
    while (length < chars && length < maxChars && units[length] != 0) ++length;
    text = CString(units, length);
    return TRUE;
}

BOOL readNumberValue(HKEY key, LPCTSTR valueName, DWORD& number) {
    BYTE data[sizeof(DWORD)] = {};
    DWORD size = sizeof data;
    DWORD type = REG_NONE;
    // Accepts four bytes of whatever type; with another size the caller's number stays unchanged.
    if (RegQueryValueEx(key, valueName, nullptr, &type, data, &size) != ERROR_SUCCESS || size != sizeof data)
        return FALSE;
    std::memcpy(&number, data, sizeof number);
    return TRUE;
}

}  // namespace

CRegistryGroups::~CRegistryGroups() {
    if (m_hKey) RegCloseKey(m_hKey);
}

BOOL CRegistryGroups::Load() {
    // The key stays open for later calls until the destructor closes it.
    if (!m_hKey && RegOpenKeyEx(HKEY_CURRENT_USER, kRegistryGroupsKey, 0, KEY_READ, &m_hKey) != ERROR_SUCCESS) {
        m_hKey = nullptr;
        return FALSE;
    }
    return Enumerate() && GetCount() > 0;
}

// All or nothing: the entries are accepted only when one is the default group and no value was
// missing, except for the fallback by name near the end. Otherwise the result is FALSE and the
// import creates the default groups.
BOOL CRegistryGroups::Enumerate() {
    m_entries.RemoveAll();
    if (!m_hKey) return FALSE;
    bool missingValue = false;
    bool foundDefault = false;
    LONG result = ERROR_SUCCESS;
    for (DWORD index = 0;; ++index) {
        WCHAR name[RegistryGroupEntry::kMaxName + 1];
        // Set afresh in each round, because the call takes the buffer's size with the NUL and
        // returns the name's length without it.
        DWORD nameChars = RegistryGroupEntry::kMaxName + 1;
        result = RegEnumKeyEx(m_hKey, index, name, &nameChars, nullptr, nullptr, nullptr, nullptr);
        if (result != ERROR_SUCCESS) break;
        HKEY subkey = nullptr;
        // A subkey that does not open is skipped and left as it is: the import never changes the registry.
        if (RegOpenKeyEx(m_hKey, name, 0, KEY_READ, &subkey) != ERROR_SUCCESS) {
            AppLog().Log(LOG_ERROR, u"Groups: the registry group %s cannot be opened", name);
            missingValue = true;
            continue;
        }
        RegistryGroupEntry entry;
        entry.name = CString(name, static_cast<int>(nameChars));
        if (!readTextValue(subkey, u"Dir", 10000, RegistryGroupEntry::kMaxFolder, entry.folder)) {
            // The substitute keeps the entry usable in case the fallback below accepts the set
            // after all.
            entry.folder = g_Settings.Downloads.Download.Get();
            missingValue = true;
        }
        if (!readTextValue(subkey, u"Ext", 1000, RegistryGroupEntry::kMaxExtensions, entry.extensions)) {
            entry.extensions.Empty();
            missingValue = true;
        }
        if (!readNumberValue(subkey, u"Other", entry.isDefault)) {
            entry.isDefault = 0;
            missingValue = true;
        }
        if (entry.isDefault) foundDefault = true;
        RegCloseKey(subkey);
        m_entries.AddTail(std::move(entry));
    }
    // Any other code means the listing broke off early, and a partial set of groups is not to be
    // imported.
    if (result != ERROR_NO_MORE_ITEMS) {
        AppLog().Log(LOG_ERROR, u"Groups: reading the registry groups stopped (error %i)", static_cast<int>(result));
        return FALSE;
    }
    if (!foundDefault) {
        const int other = FindByName(u"Other");
        if (other >= 0) {
            m_entries.GetAt(other)->value.isDefault = 1;
            foundDefault = true;
            // Cleared so that the substituted values are accepted: Audio and Other, both without
            // the value "Other", pass with Other as the default group.
            missingValue = false;
        }
    }
    if (m_entries.GetCount() > 0 && foundDefault && !missingValue) return TRUE;
    m_entries.RemoveAll();
    return FALSE;
}

BOOL CRegistryGroups::GetGroup(int index, RegistryGroupEntry& entry) {
    // An index out of range asks for the group named "Other" instead of failing at once.
    if (index < 0 || index >= m_entries.GetCount()) index = FindByName(u"Other");
    auto* node = m_entries.GetAt(index);
    if (!node) return FALSE;
    entry = node->value;
    return TRUE;
}

int CRegistryGroups::FindByName(LPCTSTR name) {
    // Held over the whole search, so the count and the positions cannot change between steps.
    CMutexLockGuard hold(m_entries.GetLock());
    for (int i = 0; i < m_entries.GetCount(); ++i)
        if (CompareTextNoCase(m_entries.GetAt(i)->value.name, name) == 0) return i;
    return -1;
}
