// The group tree, "grps.dat", the registry's file-type groups and the default groups.
#include "DamagedFile.h"
#include "DownloadGroups.h"

#include "CatalogueTest.h"

#include "plat/Files.h"
#include "plat/Registry.h"

#include "testsupport/Sanitizers.h"

#include <algorithm>

using namespace catalogue_test;

namespace {

// A plain copy of a group's id and texts, in UTF-8, so that whole lists of groups compare with one
// == and a failed check prints readable values. Download count and deleted mark are left out and
// need their own checks.
struct GroupView {
    DWORD id;
    std::string name;
    std::string folder;
    std::string extensions;
    bool operator==(const GroupView&) const = default;
};

// GoogleTest finds this by argument lookup, so it must stay in the same namespace as GroupView;
// without it a mismatch prints as raw bytes.
std::ostream& operator<<(std::ostream& out, const GroupView& g) {
    return out << "{" << g.id << ", " << g.name << ", " << g.folder << ", " << g.extensions << "}";
}

// Copies everything, so the view stays valid, and keeps its old values, when the group changes or
// goes. Take it after the group was added, because adding may change the id.
GroupView viewOf(const CDownloadGroup* group) {
    return {group->m_dwId, utf8(group->m_strName), utf8(group->m_strFolder), utf8(group->m_strExtensions)};
}

// The index in its order.
std::vector<GroupView> indexOf(CGroupStore& store) {
    std::vector<GroupView> groups;
    for (int i = 0; i < store.GetIndexCount(); ++i) groups.push_back(viewOf(store.GetIndexAt(i)->GetGroup()));
    return groups;
}

// The folder is made from the name, so "A" gets "\F\A". The id counts only when the group is added
// with its id kept; otherwise the store replaces it.
CRefPtr newGroup(LPCTSTR name, LPCTSTR extensions = u"", DWORD id = 0) {
    CRefPtr group;
    group.CreateGroup();
    group.As<CDownloadGroup>()->m_strName = name;
    group.As<CDownloadGroup>()->m_strFolder = CString(u"\\F\\") + name;
    group.As<CDownloadGroup>()->m_strExtensions = extensions;
    group.As<CDownloadGroup>()->m_dwId = id;
    return group;
}

// An empty reference gives 0xDEAD, so a lookup that finds nothing can be compared like any other
// id. No test may use that number for a real group.
DWORD idOf(const CRefPtr& group) {
    return group ? group.As<CDownloadGroup>()->m_dwId : 0xDEADu;
}

// Listed in index order, which here is also id order. Tests that sort by id before comparing rely
// on that.
const std::vector<GroupView> kDefaultGroups = {
    {0, "Other", "\\Downloads", ""},
    {1, "Audio", "\\Downloads\\Audio", "mp3 wav au ogg aif aiff snd voc aac mid wma"},
    {2, "Video", "\\Downloads\\Video", "avi mpg mov wmv mpeg vob mpe flv mp4"},
    {3, "Applications", "\\Downloads\\Applications", "exe com msi"},
    {4, "Archives", "\\Downloads\\Archives", "zip lha rar cab"},
};

class DownloadGroupsTest : public CatalogueTest {};

// Pins the exact bytes of the file as well as the groups. After the header come the next id and
// the number of top-level groups, both 5 here, and then each group as id, name, folder, extensions
// and number of subgroups. A change to this layout makes files already saved unreadable unless the
// version changes with it.
TEST_F(DownloadGroupsTest, FirstStartMakesTheFiveDefaultGroupsAndSavesThemInOrder) {
    CGroupStore store;
    ASSERT_TRUE(store.Load());
    EXPECT_EQ(indexOf(store), kDefaultGroups);
    EXPECT_EQ(store.GetNextId(), 5u);
    for (LPCTSTR folder : {u"\\Downloads\\Audio", u"\\Downloads\\Video", u"\\Downloads\\Applications",
                           u"\\Downloads\\Archives"})
        EXPECT_TRUE(std::filesystem::is_directory(hostPath(folder))) << utf8(folder);

    ASSERT_TRUE(store.Save());
    Bytes expected;
    expected.header(u"VEXO Groups", 52, 1).u32(5).u32(5);
    for (const GroupView& g : kDefaultGroups) {
        expected.u32(g.id)
            .text(CString(plat::fromUtf8(g.name)))
            .text(CString(plat::fromUtf8(g.folder)))
            .text(CString(plat::fromUtf8(g.extensions)))
            .u32(0);
    }
    EXPECT_EQ(readBytes(u"\\Data\\grps.dat"), expected.get());
    EXPECT_TRUE(GetFileAttributes(u"\\Data\\grps.dat") & FILE_ATTRIBUTE_HIDDEN);
}

// The groups are added as A, B, A1, A11, A2 but must come back as A, A1, A11, A2, B: each group is
// followed by its subgroups before its next sibling. Ids are given in the order of adding, so they
// do not rise along the file, and the loader has to take them from it.
TEST_F(DownloadGroupsTest, SavedTreeLoadsBackInPreOrderWithItsIdsAndNextId) {
    CGroupStore store;
    CRefPtr a = newGroup(u"A");
    CRefPtr b = newGroup(u"B", u"iso");
    CRefPtr a1 = newGroup(u"A1", u"txt");
    CRefPtr a2 = newGroup(u"A2");
    CRefPtr a11 = newGroup(u"A11");
    store.AddGroup(a, CRefPtr(), FALSE);
    store.AddGroup(b, CRefPtr(), FALSE);
    store.AddGroup(a1, a, FALSE);
    store.AddGroup(a11, a1, FALSE);
    store.AddGroup(a2, a, FALSE);
    ASSERT_TRUE(store.Save());

    CGroupStore back;
    back.Load();
    // If the next id were not restored, a group added after a restart could get an id that is
    // already in use.
    EXPECT_EQ(back.GetNextId(), store.GetNextId());
    const std::vector<GroupView> preOrder = {viewOf(a.As<CDownloadGroup>()), viewOf(a1.As<CDownloadGroup>()),
                                             viewOf(a11.As<CDownloadGroup>()), viewOf(a2.As<CDownloadGroup>()),
                                             viewOf(b.As<CDownloadGroup>())};
    EXPECT_EQ(indexOf(back), preOrder);
    // The tree itself: A has A1 and A2, A1 has A11.
    CGroupNode* nodeA = back.FindNode(a.As<CDownloadGroup>());
    // The group asked for is the first store's object, while this store read its own from the
    // file, so FindNode cannot go by the object's address.
    ASSERT_NE(nodeA, nullptr);
    ASSERT_EQ(nodeA->m_children.GetCount(), 2);
    EXPECT_EQ(nodeA->m_children.GetAt(0)->value->GetGroup()->m_strName, CString(u"A1"));
    EXPECT_EQ(nodeA->m_children.GetAt(0)->value->m_children.GetCount(), 1);
    EXPECT_EQ(back.FindNode(a11.As<CDownloadGroup>())->m_pParent->GetGroup()->m_strName, CString(u"A1"));
}

TEST_F(DownloadGroupsTest, FilesThatAreNotGroupFilesGiveTheDefaultGroups) {
    // A valid body with one group, "Mine". It follows each wrong header below, so the header alone
    // is the reason for refusal: if one were accepted, "Mine" would show up in place of the
    // defaults.
    const std::vector<BYTE> oneGroup = Bytes().u32(3).u32(1).u32(1).text(u"Mine").text(u"\\M").text(u"").u32(0).get();
    struct Case {
        const char* what;
        std::vector<BYTE> bytes;
    };
    // The header must match in version, text and case. The last case has a good header and no
    // groups, which also gives the defaults, so a store is never left without a group after
    // loading.
    const std::vector<Case> cases = {
        {"version 2", Bytes().header(u"VEXO Groups", 52, 2).raw(oneGroup.data(), oneGroup.size()).get()},
        {"other header text", Bytes().header(u"VEXO Group", 52, 1).raw(oneGroup.data(), oneGroup.size()).get()},
        {"header in other case", Bytes().header(u"vexo groups", 52, 1).raw(oneGroup.data(), oneGroup.size()).get()},
        {"empty file", {}},
        {"no groups", Bytes().header(u"VEXO Groups", 52, 1).u32(1).u32(0).get()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        writeBytes(u"\\Data\\grps.dat", c.bytes);
        CGroupStore store;
        store.Load();
        EXPECT_EQ(indexOf(store), kDefaultGroups);
        // The next save replaces the file.
        ASSERT_TRUE(store.Save());
        CGroupStore back;
        back.Load();
        EXPECT_EQ(indexOf(back), kDefaultGroups);
    }
}

TEST_F(DownloadGroupsTest, DamagedFileKeepsTheGroupsReadBeforeTheDamage) {
    // Group 7 is whole. Group 8 breaks off at its extensions, whose stated length is refused, and
    // is dropped entirely, not kept with the fields already read.
    const std::vector<BYTE> bytes = Bytes()
                                        .header(u"VEXO Groups", 52, 1)
                                        .u32(3)
                                        .u32(2)
                                        .u32(7).text(u"Seven").text(u"\\S").text(u"7z").u32(0)
                                        .u32(8).text(u"Eight").text(u"\\E")
                                        .u32(500000)  // a text above the limit
                                        .get();
    writeBytes(u"\\Data\\grps.dat", bytes);
    CGroupStore store;
    store.Load();
    EXPECT_EQ(indexOf(store), (std::vector<GroupView>{{7, "Seven", "\\S", "7z"}}));
    // The group read with id 7 lifts the file's next id 3 above it.
    EXPECT_EQ(store.GetNextId(), 8u);
    EXPECT_TRUE(logHas("Groups: a group is damaged or cut short"));
}

// A group id the file's own next id never gave out, or given out twice, is a damaged id: every group is still read,
// the file is kept as it was and told. A whole file is not.
TEST_F(DownloadGroupsTest, AGroupIdTheFileCouldNotHoldIsDamageTold) {
    // Builds a file with two top-level groups where only the next id and the two group ids vary,
    // so those three numbers alone decide whether damage is told.
    auto file = [](DWORD nextId, DWORD first, DWORD second) {
        return Bytes()
            .header(u"VEXO Groups", 52, 1)
            .u32(nextId)
            .u32(2)
            .u32(first).text(u"First").text(u"\\F").text(u"").u32(0)
            .u32(second).text(u"Second").text(u"\\S").text(u"").u32(0)
            .get();
    };
    struct Case {
        const char* what;
        std::vector<BYTE> bytes;
        bool told;
    };
    // With next id 3, the ids 1 and 2 are possible. 1 ^ 3 is 2, which repeats the second id; 3 is
    // not below the next id; 2 | 0x100 is 258; and 3 & ~3 is 0, which leaves both ids too high.
    const Case cases[] = {
        {"whole", file(3, 1, 2), false},
        {"the first id's bit 2 flipped: the second's", file(3, 1 ^ 3, 2), true},
        {"an id at the next id", file(3, 1, 3), true},
        {"an id far above it", file(3, 1, 2 | 0x100), true},
        {"the next id's low bits cleared", file(3 & ~3u, 1, 2), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        writeBytes(u"\\Data\\grps.dat", c.bytes);
        // The cases share one folder and one list of notes, so the copy and the notes of the case
        // before must go first, or they would be counted for this one.
        std::filesystem::remove(hostPath(u"\\Data\\grps.dat.damaged"));
        TakeDamagedFileNotes();
        CGroupStore store;
        store.Load();
        // Even two groups with the same id both stay in the index; a doubtful id does not cost the
        // user a group.
        EXPECT_EQ(store.GetIndexCount(), 2);
        const std::vector<CString> told = TakeDamagedFileNotes();
        EXPECT_EQ(told.size(), c.told ? 1u : 0u);
        EXPECT_EQ(exists(u"\\Data\\grps.dat.damaged"), c.told);
        if (c.told) EXPECT_EQ(readBytes(u"\\Data\\grps.dat.damaged"), c.bytes);
    }
}

// Loading, indexing, saving and freeing must each walk the tree with a loop or a stack of their
// own, because a function that calls itself for each level would exhaust the thread's stack.
TEST_F(DownloadGroupsTest, DeeplyNestedFileLoadsSavesAndFreesWithoutRecursion) {
    // Deep enough to overflow a recursive walk's stack; the thread sanitizer's build would take minutes for it.
    constexpr DWORD depth = testsupport::kThreadSanitizer ? 25000 : 100000;
    Bytes file;
    file.header(u"VEXO Groups", 52, 1).u32(depth + 1).u32(1);
    // One chain: every group has a single subgroup, except the last, which has none. The ids run
    // from 1 to depth, so the next id in the header is depth + 1 and the file counts as whole.
    for (DWORD i = 0; i < depth; ++i) file.u32(i + 1).text(u"g").text(u"").text(u"").u32(i + 1 < depth ? 1 : 0);
    writeBytes(u"\\Data\\grps.dat", file.get());
    {
        // The inner block destroys the store before the final comparison, so freeing the chain is
        // tested too.
        CGroupStore store;
        store.Load();
        EXPECT_EQ(store.GetIndexCount(), static_cast<int>(depth));
        EXPECT_EQ(store.GetNextId(), depth + 1);
        // Saving under another name leaves the input alone, and the two files must be equal byte
        // for byte.
        ASSERT_TRUE(store.Save(u"\\Data\\deep.dat"));
    }
    EXPECT_EQ(readBytes(u"\\Data\\deep.dat"), file.get());
}

TEST_F(DownloadGroupsTest, ExtensionsFindTheirGroupAsWholeWordsIgnoringCase) {
    CGroupStore store;
    store.CreateDefaultGroups();
    struct Case {
        LPCTSTR extension;
        DWORD id;  // 0xDEAD: no group
    };
    // "mp" begins and "3" ends a listed extension, yet neither is a whole word, so they find
    // nothing. An empty extension finds nothing either, although the list of Other is empty too.
    const Case cases[] = {
        {u"MP3", 1}, {u"mp3", 1}, {u"wma", 1}, {u"Mp4", 2}, {u"cab", 4}, {u"gz", 0xDEADu}, {u"mp", 0xDEADu},
        {u"", 0xDEADu}, {u"3", 0xDEADu},
    };
    for (const Case& c : cases) EXPECT_EQ(idOf(store.FindGroupForFile(c.extension)), c.id) << utf8(c.extension);
    EXPECT_EQ(utf8(store.GetDefaultFolder()), "\\Downloads");
}

// A kept id raises the next id to one above itself but never lowers it: 7 makes it 8, and 3 leaves
// it at 8. A group added without keeping its id gets the next id, so 99 becomes 8 and the next id
// 9.
TEST_F(DownloadGroupsTest, IdsFromKeepIdAndNewIds) {
    CGroupStore store;
    store.AddGroupNode(newGroup(u"kept", u"", 7), nullptr, TRUE);
    EXPECT_EQ(store.GetNextId(), 8u);
    store.AddGroupNode(newGroup(u"lower", u"", 3), nullptr, TRUE);
    EXPECT_EQ(store.GetNextId(), 8u);
    CRefPtr fresh = newGroup(u"fresh", u"", 99);
    // Values left from earlier use. Adding as new must reset both, or the group would start with a
    // wrong count and marked as deleted.
    fresh.As<CDownloadGroup>()->m_nDownloadCount = 5;
    fresh.As<CDownloadGroup>()->m_bDeleted = 1;
    store.AddGroupNode(fresh, nullptr, FALSE);
    EXPECT_EQ(idOf(fresh), 8u);
    EXPECT_EQ(store.GetNextId(), 9u);
    EXPECT_EQ(fresh.As<CDownloadGroup>()->m_nDownloadCount.load(), 0);
    EXPECT_EQ(fresh.As<CDownloadGroup>()->m_bDeleted.load(), 0);
    EXPECT_EQ(idOf(store.FindGroupById(3)), 3u);
    // The free numbers between 3 and 7 are not filled.
    EXPECT_FALSE(store.FindGroupById(4));
}

// A caller may still hold a reference to a parent that was removed meanwhile. The new group must
// not be lost or hung under a node that is gone, so it goes under the root.
TEST_F(DownloadGroupsTest, AddingUnderAParentNoLongerInTheTreeAddsAtTheTopLevel) {
    CGroupStore store;
    CRefPtr parent = newGroup(u"parent");
    store.AddGroup(parent, CRefPtr(), FALSE);
    store.RemoveGroup(parent.As<CDownloadGroup>());
    CRefPtr child = newGroup(u"child");
    CGroupNode* node = store.AddGroup(child, parent, FALSE);
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(node->m_pParent, store.GetRoot());
}

TEST_F(DownloadGroupsTest, RemovingAGroupTakesItsSubgroupsAndRebuildsThePreOrderIndex) {
    CGroupStore store;
    CRefPtr a = newGroup(u"A"), b = newGroup(u"B"), c = newGroup(u"C"), a1 = newGroup(u"A1"),
            a1x = newGroup(u"A1x"), b1 = newGroup(u"B1");
    // The order of adding is mixed on purpose: C comes before B1, yet the index must list B1
    // first, since it belongs under B.
    store.AddGroup(a, CRefPtr(), FALSE);
    store.AddGroup(b, CRefPtr(), FALSE);
    store.AddGroup(a1, a, FALSE);
    store.AddGroup(c, CRefPtr(), FALSE);
    store.AddGroup(b1, b, FALSE);
    store.AddGroup(a1x, a1, FALSE);

    std::vector<CRefPtr> collected;
    store.CollectGroupAndSubgroups(a.As<CDownloadGroup>(), collected);
    // Stops here on a wrong size, because the lines below index the vector directly. The group
    // itself comes first, then its subgroups in pre-order.
    ASSERT_EQ(collected.size(), 3u);
    EXPECT_EQ(collected[0], a);
    EXPECT_EQ(collected[1], a1);
    EXPECT_EQ(collected[2], a1x);

    store.RemoveGroup(a.As<CDownloadGroup>());
    // The ids can still be read because the local references keep the removed groups alive; only
    // the store has forgotten them.
    for (const CRefPtr& gone : {a, a1, a1x}) EXPECT_FALSE(store.FindGroupById(idOf(gone)));
    std::vector<std::string> names;
    for (const GroupView& g : indexOf(store)) names.push_back(g.name);
    EXPECT_EQ(names, (std::vector<std::string>{"B", "B1", "C"}));
    // The removed groups live on through their references.
    EXPECT_EQ(utf8(a1x.As<CDownloadGroup>()->m_strName), "A1x");

    // Emptied first, so that anything found afterwards was added by this call. A group no longer
    // in the tree yields nothing, not even itself.
    collected.clear();
    store.CollectGroupAndSubgroups(a.As<CDownloadGroup>(), collected);
    EXPECT_TRUE(collected.empty());
}

TEST_F(DownloadGroupsTest, RebaseFoldersPutsEveryGroupUnderTheNewBase) {
    struct Case {
        LPCTSTR base;
        std::vector<std::string> folders;  // Other, Audio, Audio\Live, Other's subgroup
    };
    // The default group takes the base itself, so its subgroup Misc lies directly in the base,
    // with no "Other" in its path. Other groups add their name to their parent's folder, as in
    // "\X\Audio\Live\". A backslash is added to the base only if it does not already end in a
    // backslash or a slash, so the base "\X\" does not become "\X\\".
    const std::vector<Case> cases = {
        {u"\\Storage Card\\Dl",
         {"\\Storage Card\\Dl\\", "\\Storage Card\\Dl\\Audio\\", "\\Storage Card\\Dl\\Audio\\Live\\",
          "\\Storage Card\\Dl\\Misc\\"}},
        {u"\\Storage Card\\Dl/", {"\\Storage Card\\Dl/", "\\Storage Card\\Dl/Audio\\", "\\Storage Card\\Dl/Audio\\Live\\",
                                  "\\Storage Card\\Dl/Misc\\"}},
        {u"\\X\\", {"\\X\\", "\\X\\Audio\\", "\\X\\Audio\\Live\\", "\\X\\Misc\\"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(utf8(c.base));
        CGroupStore store;
        CRefPtr other = newGroup(u"Other", u"", 0);
        CRefPtr audio = newGroup(u"Audio");
        CRefPtr live = newGroup(u"Live");
        CRefPtr misc = newGroup(u"Misc");
        // Keeps id 0, which marks the default group; the others get new ids above it and are
        // treated as ordinary groups.
        store.AddGroup(other, CRefPtr(), TRUE);
        store.AddGroup(audio, CRefPtr(), FALSE);
        store.AddGroup(live, audio, FALSE);
        store.AddGroup(misc, other, FALSE);
        store.RebaseFolders(c.base);
        EXPECT_EQ((std::vector<std::string>{utf8(other.As<CDownloadGroup>()->m_strFolder),
                                            utf8(audio.As<CDownloadGroup>()->m_strFolder),
                                            utf8(live.As<CDownloadGroup>()->m_strFolder),
                                            utf8(misc.As<CDownloadGroup>()->m_strFolder)}),
                  c.folders);
        // Rebasing changes only the folder texts and creates nothing on disk.
        EXPECT_FALSE(exists(u"\\X"));
    }
}

TEST_F(DownloadGroupsTest, FailedSaveKeepsTheOldFile) {
    CGroupStore store;
    store.CreateDefaultGroups();
    ASSERT_TRUE(store.Save());
    const std::vector<BYTE> before = readBytes(u"\\Data\\grps.dat");
    // A folder in the place of the temporary file makes creating that file fail. Since the save
    // writes there first and replaces the real file only afterwards, the failure must leave the
    // old groups as they were.
    std::filesystem::create_directories(hostPath(u"\\Data\\grps.dat.tmp"));
    store.AddGroup(newGroup(u"new"), CRefPtr(), FALSE);
    EXPECT_FALSE(store.Save());
    EXPECT_EQ(readBytes(u"\\Data\\grps.dat"), before);
    EXPECT_TRUE(logHas("Groups: cannot create"));
}

// ---- the registry's file-type groups ----------------------------------------------------------------------------

class RegistryGroupsTest : public DownloadGroupsTest {
protected:
    // A null text or an absent number leaves that value out of the key, which is how the tests
    // make incomplete entries. The function has to return void because ASSERT_EQ returns from it
    // on failure, and that ends only this helper, not the test that called it.
    static void addRegistryGroup(LPCTSTR name, LPCTSTR dir, LPCTSTR ext, std::optional<DWORD> other) {
        HKEY key = nullptr;
        const CString path = CString(kRegistryGroupsKey) + u"\\" + name;
        ASSERT_EQ(RegCreateKeyEx(HKEY_CURRENT_USER, path, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
                  ERROR_SUCCESS);
        if (dir)
            RegSetValueEx(key, u"Dir", 0, REG_SZ, reinterpret_cast<const BYTE*>(dir),
                          static_cast<DWORD>((plat::wlen(dir) + 1) * sizeof(WCHAR)));
        // The size is in bytes and includes the closing zero, as REG_SZ expects: "mp3 ogg" has 7
        // characters, so 8 units of 2 bytes, 16 in all.
        if (ext)
            RegSetValueEx(key, u"Ext", 0, REG_SZ, reinterpret_cast<const BYTE*>(ext),
                          static_cast<DWORD>((plat::wlen(ext) + 1) * sizeof(WCHAR)));
        if (other) RegSetValueEx(key, u"Other", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&*other), sizeof(DWORD));
        RegCloseKey(key);
    }
    // Needed between the cases of one test, since entries left from the case before would be
    // imported as well.
    static void clearRegistryGroups() { RegDeleteTree(HKEY_CURRENT_USER, kRegistryGroupsKey); }
    // Gives -1 when the key does not exist, which differs from a key with no subkeys. The tests
    // use it to show that an import leaves the registry's entries in place.
    static int subkeyCount() {
        HKEY key = nullptr;
        if (RegOpenKeyEx(HKEY_CURRENT_USER, kRegistryGroupsKey, 0, KEY_READ, &key) != ERROR_SUCCESS) return -1;
        DWORD subkeys = 0;
        RegQueryInfoKey(key, nullptr, nullptr, nullptr, &subkeys, nullptr, nullptr, nullptr, nullptr, nullptr,
                        nullptr, nullptr);
        RegCloseKey(key);
        return static_cast<int>(subkeys);
    }
};

TEST_F(RegistryGroupsTest, SubkeyNamedOtherInAnyCaseBecomesTheDefaultGroupInEitherOrder) {
    // One name sorts before "other" and one after it, so the default group is met second in one
    // round and first in the next if the keys come sorted. It must get id 0 and the other group id
    // 1 both times.
    for (LPCTSTR otherName : {u"aaa", u"zzz"}) {
        SCOPED_TRACE(utf8(otherName));
        clearRegistryGroups();
        // No flag is written for either entry, so the name alone makes this one the default.
        addRegistryGroup(u"other", u"\\Dl", u"", std::nullopt);
        addRegistryGroup(otherName, u"\\Dl\\Music", u"mp3 ogg", std::nullopt);
        CGroupStore store;
        store.Load();
        ASSERT_EQ(store.GetIndexCount(), 2);
        EXPECT_EQ(viewOf(store.FindGroupById(0).As<CDownloadGroup>()), (GroupView{0, "other", "\\Dl", ""}));
        EXPECT_EQ(viewOf(store.FindGroupById(1).As<CDownloadGroup>()),
                  (GroupView{1, utf8(otherName), "\\Dl\\Music", "mp3 ogg"}));
        EXPECT_EQ(store.GetNextId(), 2u);
        EXPECT_EQ(subkeyCount(), 2);
    }
}

TEST_F(RegistryGroupsTest, FlaggedDefaultAndIncompleteImports) {
    struct Group {
        LPCTSTR name;
        LPCTSTR dir;
        LPCTSTR ext;
        std::optional<DWORD> other;
    };
    struct Case {
        const char* what;
        std::vector<Group> groups;
        std::vector<GroupView> expected;  // empty: the default groups
    };
    // The flag makes Misc the default although its name is not Other. Without a default, or with
    // one folder missing, the whole import is dropped and the built-in groups are used; the
    // entries that were good are not kept on their own.
    const std::vector<Case> cases = {
        {"flagged default",
         {{u"Misc", u"\\D", u"", 1}, {u"Docs", u"\\D\\Docs", u"pdf doc", 0}},
         {{0, "Misc", "\\D", ""}, {1, "Docs", "\\D\\Docs", "pdf doc"}}},
        {"no default at all", {{u"Docs", u"\\D\\Docs", u"pdf", 0}}, {}},
        {"a value missing beside a flagged default", {{u"Misc", u"\\D", u"", 1}, {u"Docs", nullptr, u"pdf", 0}}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        clearRegistryGroups();
        for (const Group& g : c.groups) addRegistryGroup(g.name, g.dir, g.ext, g.other);
        CGroupStore store;
        store.Load();
        std::vector<GroupView> groups = indexOf(store);
        // Only the ids are fixed here, not the order in which the entries were imported, so the
        // list is sorted before comparing.
        std::sort(groups.begin(), groups.end(), [](const GroupView& x, const GroupView& y) { return x.id < y.id; });
        EXPECT_EQ(groups, c.expected.empty() ? kDefaultGroups : c.expected);
        EXPECT_EQ(subkeyCount(), static_cast<int>(c.groups.size()));
    }
}

TEST_F(RegistryGroupsTest, ExistingGroupsFileWinsOverTheRegistry) {
    // This entry is complete and flagged as default, so it could be imported on its own; the
    // groups file alone is what keeps it out.
    addRegistryGroup(u"Other", u"\\R", u"", 1);
    CGroupStore first;
    first.AddGroup(newGroup(u"FromFile", u"", 0), CRefPtr(), TRUE);
    ASSERT_TRUE(first.Save());
    CGroupStore store;
    store.Load();
    EXPECT_EQ(indexOf(store), (std::vector<GroupView>{{0, "FromFile", "\\F\\FromFile", ""}}));
}

TEST_F(RegistryGroupsTest, GetGroupOutsideTheListGivesTheEntryNamedOther) {
    addRegistryGroup(u"Docs", u"\\D\\Docs", u"pdf", 0);
    addRegistryGroup(u"OTHER", u"\\D", u"", 1);
    CRegistryGroups registry;
    ASSERT_TRUE(registry.Load());
    RegistryGroupEntry entry;
    // 57 is far beyond the two entries. The answer is the entry named Other, matched without
    // regard to case, and not a failure, so a caller with an outdated index still gets a usable
    // group.
    ASSERT_TRUE(registry.GetGroup(57, entry));
    EXPECT_EQ(utf8(entry.name), "OTHER");
    EXPECT_EQ(registry.FindByName(u"docs"), registry.FindByName(u"Docs"));
    // A name that is not found gives -1, with no fallback to the entry named Other as in GetGroup.
    EXPECT_EQ(registry.FindByName(u"nothing"), -1);
}

}  // namespace
