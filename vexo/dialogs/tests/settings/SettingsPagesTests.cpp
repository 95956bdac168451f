// The download settings pages driven through their controls: values shown only where the downloads agree, OK
// that checks every field before it writes any, the ranges of typed numbers, and what each page writes.
#include "SettingsPageFixture.h"

#include "../frames/TestDownloads.h"
#include "../DialogTestSetup.h"
#include "testsupport/TreeItems.h"
#include "AddNewDownload.h"
#include "DownloadGroups.h"
#include "DownloadSettings.h"
#include "DownloadsManager.h"
#include "DuplicateCheck.h"
#include "EngineJobView.h"
#include "ResultCodes.h"
#include "Scaling.h"
#include "Settings.h"
#include "Theme.h"

#include "plat/Caret.h"
#include "plat/Controls.h"
#include "plat/Files.h"
#include "plat/Format.h"
#include "plat/Gui.h"
#include "plat/LastError.h"
#include "plat/Threads.h"
#include "plat/MessageBox.h"
#include "plat/Shell.h"
#include "plat/Text.h"
#include "plat/gfx/Screen.h"
#include "testsupport/DeviceFiles.h"
#include "testsupport/FaultServer.h"
#include "testsupport/GoldenImage.h"
#include "testsupport/TempDeviceRoot.h"
#include "testsupport/Wait.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <memory>
#include <sstream>
#include <string>

namespace {

using namespace settings_test;

std::string utf8(LPCTSTR text) { return plat::toUtf8(text ? text : u""); }

// Every field the pages edit, as one text: two downloads whose descriptions match hold the same settings.
std::string describe(const CRefPtr& entry) {
    const DownloadOptions o = selection::optionsCopyOf(entry);
    const SourceInfo s = selection::sourceCopyOf(entry);
    std::ostringstream out;
    out << "limit " << o.dwSpeedLimit << " tries " << o.dwMaxTries << " delay " << o.dwRetryDelay << " timeout "
        << o.dwTimeOut << " minsize " << o.dwSectMinSize << " sections " << o.nMaxSections << " reserve "
        << o.bReserveSpace << " full " << o.bFullSpeed << " notfound " << o.dwRetryNotFound << " denied "
        << o.dwRetryDenied << " exists " << o.dwIfExists << " modified " << o.dwIfModified << " tempext '"
        << utf8(o.strTempExt.Get()) << "' flags " << o.dwFlags << " defext '" << utf8(o.strDefaultExt.Get())
        << "' check " << o.bCheckHash << " fail " << o.dwHashFailAction << " digest '" << utf8(o.strHashId.Get())
        << "' function " << o.wHashFunction << "/" << o.wHashVariant << " | rollback " << s.wRollback
        << " agent '" << utf8(s.strUserAgent.Get()) << "' access " << s.dwAccessType << " proxy '"
        << utf8(s.strProxy.Get()) << "' puser '" << utf8(s.strProxyUser.Get()) << "' ppass '"
        << utf8(s.strProxyPassword.Get()) << "' referer '" << utf8(s.strReferer.Get()) << "' http1 " << s.bHttp11
        << " cookies " << s.bCookies << " ftpflags " << s.dwFtpFlags << " ftptype " << s.dwFtpType << " exts '"
        << utf8(s.strTextExts.Get()) << "' sourceflags " << s.dwSourceFlags << " idle " << s.wSlowMinutes;
    return out.str();
}

// Download i of a selection whose downloads disagree on every field.
void vary(const CRefPtr& entry, int i) {
    DownloadOptions& o = selection::optionsOf(entry);
    const LONG limits[] = {-1, 1024, 4096};
    const LONG tries[] = {-1, 3, 7};
    o.dwSpeedLimit = limits[i];
    o.dwMaxTries = tries[i];
    o.dwRetryDelay = 1000u * DWORD(i + 1);
    o.dwTimeOut = 10000u * DWORD(i + 2);
    o.dwSectMinSize = 102400u * DWORD(i + 1);
    o.nMaxSections = i + 2;
    o.bReserveSpace = DWORD(i % 2);
    o.bFullSpeed = DWORD(i % 2);
    o.dwRetryNotFound = DWORD(i % 2);
    o.dwRetryDenied = DWORD(i % 2);
    o.dwIfExists = DWORD(i);
    o.dwIfModified = DWORD(i);
    o.strTempExt.Assign(i == 0 ? u"" : i == 1 ? u"part" : u"tmp");
    o.strDefaultExt.Assign(i == 0 ? u"" : i == 1 ? u"bin" : u"dat");
    o.dwFlags = i == 0 ? 0u : i == 1 ? 0x55u : 0x1u;
    o.bCheckHash = DWORD(i % 2);
    o.dwHashFailAction = DWORD(i);
    o.strHashId.Assign(i == 0 ? u"" : i == 1 ? u"abc" : u"def");
    o.wHashFunction = WORD(i);
    SourceInfo& s = selection::sourceOf(entry);
    s.wRollback = WORD(i * 1000);
    s.strUserAgent.Assign(i == 0 ? u"Agent A" : i == 1 ? u"Agent B" : u"Agent C");
    s.dwAccessType = DWORD(i);
    s.strProxy.Assign(i == 0 ? u"" : i == 1 ? u"proxy.one:8080" : u"proxy.two:3128");
    s.strProxyUser.Assign(i == 0 ? u"" : i == 1 ? u"pat" : u"sam");
    s.strProxyPassword.Assign(i == 0 ? u"" : i == 1 ? u"secret1" : u"secret2");
    s.strReferer.Assign(i == 0 ? u"" : i == 1 ? u"http://a.example/" : u"http://b.example/");
    s.bHttp11 = DWORD(i % 2);
    s.bCookies = DWORD(i % 2);
    s.dwFtpFlags = DWORD(i);
    s.dwFtpType = DWORD(i);
    s.strTextExts.Assign(i == 0 ? u"" : i == 1 ? u"txt" : u"htm txt");
    s.dwSourceFlags = DWORD(i % 2);
    s.wSlowMinutes = WORD(i * 5);
}

HandleVector downloads(int count, const char16_t* address = u"http://files.example/a.bin") {
    HandleVector vector;
    for (int i = 0; i < count; ++i) {
        CRefPtr entry = NewTestDownload();
        selection::downloadOf(entry)->SetUrl(address, FALSE);
        vary(entry, i);
        vector.push_back(entry);
    }
    return vector;
}

// The default groups ("Other" with id 0, "Audio", "Video" ...) and no others.
void freshGroups() {
    while (g_GroupStore.GetIndexCount() > 0) g_GroupStore.RemoveGroup(g_GroupStore.GetIndexAt(0)->GetGroup());
    g_GroupStore.CreateDefaultGroups();
}

std::vector<std::string> describeAll(const HandleVector& vector) {
    std::vector<std::string> all;
    for (const CRefPtr& entry : vector) all.push_back(describe(entry));
    return all;
}

TEST_F(SettingsPages, DisagreeingDownloadsShowEmptyFieldsAndOKChangesNone) {
    for (const PageInfo& info : kPages) {
        SCOPED_TRACE(info.name);
        HandleVector three = downloads(3);
        const auto before = describeAll(three);
        open(info.page, three);
        expectEditsEmpty();
        EXPECT_TRUE(pressOk());
        EXPECT_TRUE(messages().empty());
        EXPECT_EQ(describeAll(three), before);
    }
}

TEST_F(SettingsPages, OneDownloadShowsNoMixedState) {
    for (const PageInfo& info : kPages) {
        SCOPED_TRACE(info.name);
        HandleVector one = downloads(1);
        open(info.page, one);
        for (HWND child = ::GetWindow(*page, GW_CHILD); child; child = ::GetWindow(child, GW_HWNDNEXT))
            EXPECT_NE(::SendMessage(child, BM_GETCHECK, 0, 0), BST_INDETERMINATE) << ::GetDlgCtrlID(child);
    }
}

// General --------------------------------------------------------------------------------------------------------

class GeneralPage : public SettingsPages {
protected:
    void SetUp() override {
        SettingsPages::SetUp();
        freshGroups();
    }
    static CRefPtr group(DWORD id) { return g_GroupStore.FindGroupById(id); }
    static CDownloadGroup* groupNamed(const char16_t* name) {
        for (int i = 0; i < g_GroupStore.GetIndexCount(); ++i) {
            CDownloadGroup* group = g_GroupStore.GetIndexAt(i)->GetGroup();
            if (group->m_strName == name) return group;
        }
        return nullptr;
    }
    std::string pickerText() const {
        WCHAR text[128] = {};
        ::GetWindowText(::GetDlgItem(item(IDC_GEN_GROUP), CComboTreeCtrl::IDC_EDIT), text, 128);
        return plat::toUtf8(text);
    }
    // A double tap on the picker's item, as the user chooses in the drop-down.
    void pick(const std::u16string& name) {
        HWND tree = item(CComboTreeCtrl::IDC_TREE);
        HTREEITEM found = FindTreeItem(tree, TreeNext(tree, nullptr, TVGN_ROOT), name);
        ASSERT_NE(found, nullptr) << plat::toUtf8(name);
        ::SendMessage(tree, TVM_SELECTITEM, TVGN_CARET, reinterpret_cast<LPARAM>(found));
        ::SendMessage(tree, WM_LBUTTONDBLCLK, 0, 0);
    }
};

TEST_F(GeneralPage, AnOKThatOnlyEditsTheCommentMovesNoDownload) {
    HandleVector three = downloads(3);
    const DWORD ids[] = {groupNamed(u"Audio")->m_dwId, groupNamed(u"Video")->m_dwId, 0};
    for (int i = 0; i < 3; ++i) {
        EntryOf(three[size_t(i)])->SetGroup(group(ids[i]));
        selection::optionsOf(three[size_t(i)]).strLocalPath.Assign(u"\\My Documents\\a.bin");
    }
    open(Page::General, three);
    EXPECT_FALSE(::IsWindowEnabled(item(IDC_GEN_URL)));
    EXPECT_FALSE(::IsWindowEnabled(item(IDC_GEN_SAVEAS)));
    EXPECT_EQ(pickerText(), "All Groups") << "their groups differ";
    type(IDC_GEN_COMMENT, u"for the trip");
    EXPECT_TRUE(pressOk());
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(EntryOf(three[size_t(i)])->GetGroupId(), ids[i]);
        EXPECT_EQ(utf8(EntryOf(three[size_t(i)])->GetComment()), "for the trip");
        EXPECT_EQ(utf8(selection::optionsOf(three[size_t(i)]).strLocalPath.Get()), "\\My Documents\\a.bin");
    }

    // One download in a group: its own group is shown, and a comment leaves it there too.
    HandleVector one{three[0]};
    open(Page::General, one);
    EXPECT_EQ(pickerText(), "Audio");
    EXPECT_TRUE(pressOk());
    EXPECT_EQ(EntryOf(one[0])->GetGroupId(), ids[0]);
    EXPECT_EQ(utf8(EntryOf(one[0])->GetComment()), "for the trip") << "untouched comment kept";

    // A download whose file is not named yet takes a comment too.
    HandleVector unnamed = downloads(1);
    open(Page::General, unnamed);
    EXPECT_EQ(text(IDC_GEN_SAVEAS), "");
    type(IDC_GEN_COMMENT, u"later");
    EXPECT_TRUE(pressOk()) << (messages().empty() ? "" : messages()[0]);
    EXPECT_EQ(utf8(EntryOf(unnamed[0])->GetComment()), "later");
}

TEST_F(GeneralPage, AChosenGroupTakesTheDownloadsAndCountsThem) {
    HandleVector two = downloads(2);
    CDownloadGroup* audio = groupNamed(u"Audio");
    CDownloadGroup* other = group(0).As<CDownloadGroup>();
    for (const CRefPtr& entry : two) {
        EntryOf(entry)->SetGroup(group(0));
        other->m_nDownloadCount.fetch_add(1);
    }
    const LONG audioBefore = audio->m_nDownloadCount.load();
    open(Page::General, two);
    EXPECT_EQ(pickerText(), "Other") << "the group they share";
    pick(u"Audio");
    EXPECT_EQ(pickerText(), "Audio");
    EXPECT_TRUE(pressOk());
    for (const CRefPtr& entry : two) EXPECT_EQ(EntryOf(entry)->GetGroupId(), audio->m_dwId);
    EXPECT_EQ(audio->m_nDownloadCount.load(), audioBefore + 2);
    EXPECT_EQ(other->m_nDownloadCount.load(), 0);
}

// "All Groups" names no group: it leaves every download in its own, while "Other" (id 0) is a group like any other.
TEST_F(GeneralPage, TheTopItemLeavesEachDownloadInItsGroup) {
    const struct {
        const char16_t* picked;
        bool intoOther;
    } cases[] = {{u"All Groups", false}, {u"Other", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(utf8(c.picked));
        HandleVector two = downloads(2);
        const DWORD ids[] = {groupNamed(u"Audio")->m_dwId, groupNamed(u"Video")->m_dwId};
        for (size_t i = 0; i < 2; ++i) EntryOf(two[i])->SetGroup(group(ids[i]));
        open(Page::General, two);
        pick(c.picked);
        EXPECT_TRUE(pressOk());
        for (size_t i = 0; i < 2; ++i) EXPECT_EQ(EntryOf(two[i])->GetGroupId(), c.intoOther ? 0u : ids[i]);
    }
}

TEST_F(GeneralPage, RefusedAddressOrPathWritesNothing) {
    // Longer than a path may be, once the download's temporary extension is added.
    const std::u16string tooLong = u"\\My Documents\\" + std::u16string(400, u'a') + u".bin";
    const std::u16string atTheLimit = u"\\My Documents\\" + std::u16string(240, u'a') + u".bin";
    const struct {
        const char* name;
        int field;
        const char16_t* value;
        const char* message;
    } cases[] = {
        {"a 400-character name", IDC_GEN_SAVEAS, tooLong.c_str(), "File name too long"},
        {"a path at the limit with its temporary extension", IDC_GEN_SAVEAS, atTheLimit.c_str(),
         "File name too long"},
        {"address that does not parse", IDC_GEN_URL, u"nonsense", "Invalid URL"},
        {"folder with a star", IDC_GEN_SAVEAS, u"\\My*Documents\\a.bin", "Invalid Folder Name!"},
        {"name of dots", IDC_GEN_SAVEAS, u"\\My Documents\\..", "Invalid Name!"},
        {"device name", IDC_GEN_SAVEAS, u"\\My Documents\\con.txt", "Invalid Name!"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        plat::MessageBoxResponder::clearCalls();
        HandleVector one = downloads(1);
        selection::optionsOf(one[0]).strLocalPath.Assign(u"\\My Documents\\a.bin");
        selection::optionsOf(one[0]).strTempExt.Assign(u"part");
        EntryOf(one[0])->SetComment(u"old");
        const std::string before = describe(one[0]);
        open(Page::General, one);
        EXPECT_EQ(text(IDC_GEN_URL), "http://files.example/a.bin");
        type(IDC_GEN_COMMENT, u"new");
        type(c.field, c.value);
        EXPECT_FALSE(pressOk());
        EXPECT_EQ(messages(), std::vector<std::string>{c.message});
        EXPECT_EQ(::GetFocus(), item(c.field));
        EXPECT_EQ(describe(one[0]), before);
        EXPECT_EQ(utf8(EntryOf(one[0])->GetComment()), "old");
        EXPECT_EQ(utf8(selection::downloadOf(one[0])->GetLocalPath()), "\\My Documents\\a.bin");
    }
}

// The error text already says "Error:"; the message names it once.
TEST_F(GeneralPage, AMoveTheFileSystemRefusesNamesItsErrorOnce) {
    HandleVector one = downloads(1);
    vxD* download = selection::downloadOf(one[0]);
    selection::optionsOf(one[0]).strLocalPath.Assign(u"\\My Documents\\a.bin");
    ASSERT_TRUE(download->PrepareLocalFile());
    const CString oldPath = download->GetLocalPath();
    for (LPCWSTR path : {oldPath.GetString(), u"\\My Documents\\taken.bin"}) {
        std::filesystem::create_directories(testsupport::hostPath(path).parent_path());
        std::ofstream(testsupport::hostPath(path)) << "data";
    }
    open(Page::General, one);
    type(IDC_GEN_SAVEAS, u"\\My Documents\\taken.bin");
    EXPECT_TRUE(pressOk()) << "OK goes on after the message";
    EXPECT_EQ(messages(), std::vector<std::string>{"Can't Rename\n\nError: File alrady exist"});
    EXPECT_EQ(utf8(download->GetLocalPath()), utf8(oldPath));
}

// The move of a download's file could not be written down in Vexo's data folder (full): a rename and a group change
// both leave the file where it was, keep the download as it was, and say that the data folder refused, not the
// download's own disk.
TEST_F(GeneralPage, AMoveTheDataFolderCannotWriteDownLeavesTheDownloadAsItWasAndNamesTheFolder) {
    const FileMoveFunc refused = [](IDownloadJob*, LPCWSTR from, LPCWSTR to, void*) -> BOOL {
        if (!from || !to) return TRUE;
        SetLastError(kErrorDataFolderRefused);
        return FALSE;
    };
    const std::string folderFault =
        "Error: Vexo's data folder (" + utf8(g_Settings.GetDataFolder());
    struct Case {
        const char* what;
        std::function<void()> change;
        const char* told;
    };
    const Case cases[] = {
        {"a rename", [&] { type(IDC_GEN_SAVEAS, u"\\My Documents\\renamed.bin"); }, "Can't Rename\n\n"},
        {"a group change", [&] { pick(u"Audio"); },
         "1 of the downloads stay in their group: their files could not be moved.\n\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        HandleVector one = downloads(1);
        vxD* download = selection::downloadOf(one[0]);
        EntryOf(one[0])->SetGroup(group(0));
        selection::optionsOf(one[0]).strLocalPath.Assign(u"\\My Documents\\a.bin");
        ASSERT_TRUE(download->PrepareLocalFile());
        const CString oldPath = download->GetLocalPath();
        std::filesystem::create_directories(testsupport::hostPath(oldPath).parent_path());
        std::ofstream(testsupport::hostPath(oldPath)) << "data";
        download->SetMoveJournal(refused, nullptr);
        open(Page::General, one);
        c.change();
        const size_t before = messages().size();
        EXPECT_TRUE(pressOk());
        ASSERT_EQ(messages().size(), before + 1);
        EXPECT_EQ(messages().back().rfind(std::string(c.told) + folderFault, 0), 0u) << messages().back();
        EXPECT_EQ(utf8(download->GetLocalPath()), utf8(oldPath));
        EXPECT_TRUE(std::filesystem::exists(testsupport::hostPath(oldPath)));
        EXPECT_EQ(EntryOf(one[0])->GetGroupId(), 0u) << "the group changed without its file";
        download->SetMoveJournal(nullptr, nullptr);
    }
}

// Fields that cannot take input show no caret.
TEST_F(GeneralPage, DisabledFieldsShowNoCaret) {
    HandleVector two = downloads(2);
    open(Page::General, two);
    for (int id : {IDC_GEN_URL, IDC_GEN_SAVEAS}) {
        ::SetFocus(item(id));
        ASSERT_EQ(::GetFocus(), item(id)) << "a tap can still give a disabled field the focus";
        RECT caret{};
        EXPECT_FALSE(plat::caretRect(item(id), caret)) << id;
    }
}

// The longest path the platform takes once ".part" is added.
TEST_F(GeneralPage, APathThatFitsWithItsTemporaryExtensionIsTaken) {
    HandleVector one = downloads(1);
    selection::optionsOf(one[0]).strTempExt.Assign(u"part");
    const std::u16string longest = u"\\My Documents\\" + std::u16string(235, u'a') + u".bin";
    open(Page::General, one);
    type(IDC_GEN_SAVEAS, longest.c_str());
    EXPECT_TRUE(pressOk()) << (messages().empty() ? "" : messages()[0]);
    EXPECT_EQ(utf8(selection::downloadOf(one[0])->GetLocalPath()), plat::toUtf8(longest));
}

// The address beyond ASCII reads as the user gave it, a Punycode host decoded; an OK that leaves it alone keeps the
// source as it was, and a host typed beyond ASCII is taken as Punycode.
TEST_F(GeneralPage, AnAddressBeyondAsciiIsShownAsGivenAndKept) {
    const struct {
        const char16_t* address;
        const char16_t* shown;
        const char16_t* typed;
        const char* host;
    } cases[] = {
        {u"http://files.example/レポート-🚀.pdf", u"http://files.example/レポート-🚀.pdf", nullptr,
         "files.example"},
        {u"http://xn--bcher-kva.example/a.pdf", u"http://bücher.example/a.pdf", nullptr, "xn--bcher-kva.example"},
        {u"http://files.example/a.pdf", u"http://files.example/a.pdf", u"http://München.example/a.pdf",
         "xn--mnchen-3ya.example"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(plat::toUtf8(c.address));
        HandleVector one = downloads(1, c.address);
        const CString path = selection::sourceCopyOf(one[0]).strPath.Get();
        open(Page::General, one);
        EXPECT_EQ(text(IDC_GEN_URL), plat::toUtf8(c.shown));
        if (c.typed) type(IDC_GEN_URL, c.typed);
        EXPECT_TRUE(pressOk()) << (messages().empty() ? "" : messages()[0]);
        EXPECT_EQ(utf8(selection::sourceCopyOf(one[0]).strHost.Get()), c.host);
        EXPECT_EQ(utf8(selection::sourceCopyOf(one[0]).strPath.Get()), utf8(path));
    }
}

TEST_F(GeneralPage, ANewAddressAndPathAreTaken) {
    HandleVector one = downloads(1);
    open(Page::General, one);
    type(IDC_GEN_URL, u"ftp://mirror.example/pub/b.iso");
    type(IDC_GEN_SAVEAS, u"\\Storage Card\\b.iso");
    EXPECT_TRUE(pressOk());
    const SourceInfo source = selection::sourceCopyOf(one[0]);
    EXPECT_EQ(source.dwProtocol, DWORD(PROTOCOL_FTP));
    EXPECT_EQ(utf8(source.strHost.Get()), "mirror.example");
    EXPECT_EQ(utf8(selection::downloadOf(one[0])->GetLocalPath()), "\\Storage Card\\b.iso");
}

// The duplicate check of a new download finds a listed one by the address and user it was given here, not by those
// it had.
TEST_F(GeneralPage, AnEditedAddressOrUserIsWhatTheDuplicateCheckFinds) {
    InstallEngineJobView();  // the listed downloads answer for their sources, as in the program
    HandleVector one = downloads(1);
    g_DownloadsManager.AddDownload(one[0], FALSE, FALSE);
    auto checked = [](const char16_t* address) {
        return CheckDuplicateDownload(downloads(1, address)[0], 0, FALSE);
    };
    ASSERT_EQ(checked(u"http://files.example/a.bin"), 2);
    const struct {
        const char* what;
        std::function<void()> edit;
        const char16_t* now;
        const char16_t* before;
    } cases[] = {
        {"address", [&] { type(IDC_GEN_URL, u"ftp://mirror.example/pub/b.iso"); }, u"ftp://mirror.example/pub/b.iso",
         u"http://files.example/a.bin"},
        {"user",
         [&] {
             click(IDC_GEN_LOGIN);
             type(IDC_GEN_USER, u"anna");
         },
         u"ftp://anna@mirror.example/pub/b.iso", u"ftp://mirror.example/pub/b.iso"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        open(Page::General, one);
        c.edit();
        EXPECT_TRUE(pressOk());
        EXPECT_EQ(checked(c.now), 2);
        EXPECT_EQ(checked(c.before), 0);
    }
    g_DownloadsManager.DeleteDownloads(DownloadSet{one[0]}, FALSE, FALSE);
    EXPECT_EQ(checked(u"ftp://anna@mirror.example/pub/b.iso"), 0) << "deleted";
}

// A Save As or a new group's folder never gives the download a path another listed download owns.
TEST_F(GeneralPage, APathAnotherDownloadOwnsTakesANumberedName) {
    InstallEngineJobView();  // the listed downloads answer for their paths, as in the program
    const CString audio = groupNamed(u"Audio")->m_strFolder;
    HandleVector owners = downloads(2);
    selection::downloadOf(owners[0])->GetOptions().strLocalPath.Assign(u"\\My Documents\\a.bin");
    selection::downloadOf(owners[1])->GetOptions().strLocalPath.Assign(audio + u"\\b.bin");
    for (const CRefPtr& owner : owners) g_DownloadsManager.AddDownload(owner, FALSE, FALSE);
    const struct {
        const char* what;
        std::function<void()> change;
        std::string expected;
        std::vector<std::string> told;  // what the user is told
    } cases[] = {
        {"save as", [&] { type(IDC_GEN_SAVEAS, u"\\My Documents\\A.bin"); }, "\\My Documents\\A(1).bin",
         {"Another download has this name. The file is named A(1).bin."}},
        {"group", [&] { pick(u"Audio"); }, utf8(audio.GetString()) + "\\b(1).bin", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        HandleVector one = downloads(1);
        selection::downloadOf(one[0])->GetOptions().strLocalPath.Assign(u"\\My Documents\\b.bin");
        g_DownloadsManager.AddDownload(one[0], FALSE, FALSE);
        open(Page::General, one);
        plat::MessageBoxResponder::clearCalls();
        c.change();
        EXPECT_TRUE(pressOk());
        EXPECT_EQ(utf8(selection::downloadOf(one[0])->GetLocalPath()), c.expected);
        EXPECT_EQ(messages(), c.told);
        EXPECT_EQ(utf8(selection::downloadOf(owners[0])->GetLocalPath()), "\\My Documents\\a.bin");
        EXPECT_EQ(utf8(selection::downloadOf(owners[1])->GetLocalPath()), utf8(audio.GetString()) + "\\b.bin");
        g_DownloadsManager.DeleteDownloads(DownloadSet{one[0]}, FALSE, FALSE);
    }
    g_DownloadsManager.DeleteDownloads(DownloadSet{owners[0], owners[1]}, FALSE, FALSE);
}

// The user's rename goes into the download's log, so that the log names the file the download has.
TEST_F(GeneralPage, ARenameIsWrittenToTheDownloadsLog) {
    InstallEngineJobView();
    HandleVector one = downloads(1);
    selection::downloadOf(one[0])->GetOptions().strLocalPath.Assign(u"\\My Documents\\same(2).bin");
    g_DownloadsManager.AddDownload(one[0], FALSE, FALSE);
    open(Page::General, one);
    type(IDC_GEN_SAVEAS, u"\\My Documents\\same.bin");
    EXPECT_TRUE(pressOk());
    CEventEntryList& log = EntryOf(one[0])->m_log;
    log.Lock();
    const auto* last = log.GetCount() > 0 ? log.GetAt(log.GetCount() - 1) : nullptr;
    const std::string line = last && last->value.GetText() ? utf8(last->value.GetText()) : "";
    log.Unlock();
    EXPECT_EQ(line, "Rename to same.bin");
    g_DownloadsManager.DeleteDownloads(DownloadSet{one[0]}, FALSE, FALSE);
}

TEST_F(GeneralPage, ARunningDownloadsRenameIsRefusedWithTheReason) {
    testsupport::FaultServer server;
    server.route(testsupport::FaultServer::Route("/slow.bin", testsupport::FaultServer::Fault::Trickle)
                     .withBody(std::string(400000, 'x'))
                     .inChunksOf(512)
                     .every(std::chrono::milliseconds(5)));
    HandleVector one{NewTestDownload()};
    vxD* download = selection::downloadOf(one[0]);
    ASSERT_EQ(download->SetUrl(plat::fromUtf8(server.url("/slow.bin")).c_str(), FALSE), 0);
    selection::optionsOf(one[0]).strLocalPath.Assign(u"\\Downloads\\slow.bin");
    ASSERT_EQ(download->Start(), 0);
    open(Page::General, one);
    type(IDC_GEN_SAVEAS, u"\\Downloads\\renamed.bin");
    EXPECT_TRUE(pressOk());
    EXPECT_EQ(messages(), std::vector<std::string>{"Can't Rename\n\nThe download is running: stop it to rename its file."});
    EXPECT_EQ(utf8(download->GetLocalPath()), "\\Downloads\\slow.bin");
    download->Stop();
}

TEST_F(GeneralPage, StoredPasswordsAreMaskedAndKept) {
    HandleVector two = downloads(2);
    for (const CRefPtr& entry : two) selection::sourceOf(entry).SetLogin(u"joe", u"s3cret");
    open(Page::General, two);
    EXPECT_EQ(check(IDC_GEN_LOGIN), UINT(BST_CHECKED));
    EXPECT_EQ(text(IDC_GEN_USER), "joe");
    EXPECT_TRUE(::GetWindowLong(item(IDC_GEN_PASSWORD), GWL_STYLE) & ES_PASSWORD);
    EXPECT_EQ(text(IDC_GEN_PASSWORD).find("s3cret"), std::string::npos);
    EXPECT_TRUE(pressOk());
    for (const CRefPtr& entry : two) EXPECT_EQ(utf8(selection::sourceOf(entry).strPassword.Get()), "s3cret");

    open(Page::General, two);
    type(IDC_GEN_PASSWORD, u"other");
    EXPECT_TRUE(pressOk());
    for (const CRefPtr& entry : two) EXPECT_EQ(utf8(selection::sourceOf(entry).strPassword.Get()), "other");

    open(Page::General, two);
    click(IDC_GEN_LOGIN);
    EXPECT_FALSE(::IsWindowVisible(item(IDC_GEN_USER)));
    EXPECT_TRUE(pressOk());
    for (const CRefPtr& entry : two) {
        EXPECT_TRUE(selection::sourceOf(entry).strUser.IsEmpty());
        EXPECT_TRUE(selection::sourceOf(entry).strPassword.IsEmpty());
    }
}

// Connection -----------------------------------------------------------------------------------------------------

struct ConnectionValues {
    const char16_t* retryDelay = u"5";
    const char16_t* timeOut = u"30";
    const char16_t* tries = u"4";
    const char16_t* sectionSize = u"200";
    const char16_t* sections = u"3";
    const char16_t* idleMinutes = u"9";
    const char16_t* rollback = u"2000";
};

TEST_F(SettingsPages, ConnectionRefusesOutOfRangeValuesAndWritesNothing) {
    const struct Case {
        const char* name;
        int field;
        const char16_t* value;
        const char* message;
    } cases[] = {
        {"retry delay below 1", IDC_CON_RETRY_DELAY, u"0", "Input must be greater than 1"},
        {"retry delay past 32 bits", IDC_CON_RETRY_DELAY, u"4294968", "Enter a number less than 4294967"},
        {"time-out below 10", IDC_CON_TIMEOUT, u"9", "Input must be greater than 10"},
        {"time-out negative", IDC_CON_TIMEOUT, u"-20", "Input must be greater than 10"},
        {"tries below 1", IDC_CON_TRIES, u"0", "Input must be greater than 1"},
        {"sections below 1", IDC_CON_SECTIONS, u"0", "Input must be greater than 1"},
        {"sections not a number", IDC_CON_SECTIONS, u"many", "Input must be greater than 1"},
        {"idle minutes past 16 bits", IDC_CON_IDLE_MINUTES, u"65536", "Enter a number less than 65535"},
        {"negative rollback", IDC_CON_ROLLBACK_SIZE, u"-5", "Input must be greater than 0"},
        {"section size past 32 bits", IDC_CON_MIN_SECTION, u"5000000", "Enter a number less than 4194303"},
        {"negative section size", IDC_CON_MIN_SECTION, u"-5", "Enter a number greater than -1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        plat::MessageBoxResponder::clearCalls();
        HandleVector one = downloads(1);
        // Retries and rollback on, so that their numbers are read.
        selection::optionsOf(one[0]).dwMaxTries = 2;
        selection::sourceOf(one[0]).wRollback = 100;
        const std::string before = describe(one[0]);
        open(Page::Connection, one);
        click(IDC_CON_IDLE);
        const ConnectionValues values;
        type(IDC_CON_RETRY_DELAY, values.retryDelay);
        type(IDC_CON_TIMEOUT, values.timeOut);
        type(IDC_CON_TRIES, values.tries);
        type(IDC_CON_MIN_SECTION, values.sectionSize);
        select(IDC_CON_MIN_SECTION_UNIT, 1);
        type(IDC_CON_SECTIONS, values.sections);
        type(IDC_CON_IDLE_MINUTES, values.idleMinutes);
        type(IDC_CON_ROLLBACK_SIZE, values.rollback);
        type(c.field, c.value);
        EXPECT_FALSE(pressOk());
        EXPECT_EQ(messages(), std::vector<std::string>{c.message});
        EXPECT_EQ(describe(one[0]), before);
        EXPECT_EQ(::GetFocus(), item(c.field));
    }
}

TEST_F(SettingsPages, ConnectionStoresValuesAtTheEdgesOfTheirRanges) {
    const struct Case {
        const char* name;
        int field;
        const char16_t* value;
        std::function<long long(const CRefPtr&)> stored;
        long long expected;
    } cases[] = {
        {"time-out of 10", IDC_CON_TIMEOUT, u"10", [](const CRefPtr& e) { return selection::optionsOf(e).dwTimeOut; },
         10000},
        {"retry delay of 1", IDC_CON_RETRY_DELAY, u"1",
         [](const CRefPtr& e) { return selection::optionsOf(e).dwRetryDelay; }, 1000},
        {"retry delay at 32 bits", IDC_CON_RETRY_DELAY, u"4294967",
         [](const CRefPtr& e) { return selection::optionsOf(e).dwRetryDelay; }, 4294967000LL},
        {"one section", IDC_CON_SECTIONS, u"1", [](const CRefPtr& e) { return selection::optionsOf(e).nMaxSections; },
         1},
        {"rollback 0", IDC_CON_ROLLBACK_SIZE, u"0", [](const CRefPtr& e) { return selection::sourceOf(e).wRollback; },
         3000},
        {"rollback past 16 bits is limited, not wrapped", IDC_CON_ROLLBACK_SIZE, u"65537",
         [](const CRefPtr& e) { return selection::sourceOf(e).wRollback; }, 65000},
        {"rollback at the limit", IDC_CON_ROLLBACK_SIZE, u"65000",
         [](const CRefPtr& e) { return selection::sourceOf(e).wRollback; }, 65000},
        {"idle minutes at 16 bits", IDC_CON_IDLE_MINUTES, u"65535",
         [](const CRefPtr& e) { return selection::sourceOf(e).wSlowMinutes; }, 65535},
        {"section size in KB", IDC_CON_MIN_SECTION, u"100",
         [](const CRefPtr& e) { return selection::optionsOf(e).dwSectMinSize; }, 102400},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HandleVector one = downloads(1);
        selection::sourceOf(one[0]).wRollback = 1;
        selection::sourceOf(one[0]).dwSourceFlags = kSourceSlowRestart;
        open(Page::Connection, one);
        select(IDC_CON_MIN_SECTION_UNIT, 1);
        type(c.field, c.value);
        EXPECT_TRUE(pressOk()) << (messages().empty() ? "" : messages()[0]);
        EXPECT_EQ(c.stored(one[0]), c.expected);
    }
}

// Sizes and speeds with a unit: an OK that touched them stores what they held, however often it is repeated; a
// typed decimal is read as one.
TEST_F(SettingsPages, ValuesWithAUnitKeepTheirBytesAndTakeTypedDecimals) {
    for (const DWORD given : {10000u, 1536u, 1048577u, 20000u}) {
        SCOPED_TRACE(given);
        HandleVector one = downloads(1);
        selection::optionsOf(one[0]).dwSectMinSize = given;
        selection::optionsOf(one[0]).dwSpeedLimit = LONG(given);
        selection::optionsOf(one[0]).bFullSpeed = 0;
        for (int ok = 0; ok < 2; ++ok) {
            for (Page page : {Page::Connection, Page::Traffic}) {
                open(page, one);
                EXPECT_TRUE(pressOk()) << (messages().empty() ? "" : messages()[0]);
            }
        }
        EXPECT_EQ(selection::optionsOf(one[0]).dwSectMinSize, given);
        EXPECT_EQ(selection::optionsOf(one[0]).dwSpeedLimit, LONG(given));
    }
    HandleVector one = downloads(1);
    selection::optionsOf(one[0]).bFullSpeed = 0;
    selection::optionsOf(one[0]).dwSpeedLimit = 4096;
    open(Page::Connection, one);
    type(IDC_CON_MIN_SECTION, u"1.5");
    select(IDC_CON_MIN_SECTION_UNIT, 2);
    EXPECT_TRUE(pressOk());
    open(Page::Traffic, one);
    type(IDC_TRF_LIMIT, u"1.5");
    select(IDC_TRF_LIMIT_UNIT, 2);
    EXPECT_TRUE(pressOk());
    EXPECT_EQ(selection::optionsOf(one[0]).dwSectMinSize, 1572864u);
    EXPECT_EQ(selection::optionsOf(one[0]).dwSpeedLimit, 1572864);
}

RECT windowRect(HWND control) {
    RECT rect{};
    ::GetWindowRect(control, &rect);
    return rect;
}

// The one-line size of a label's or check box's text in its font; nothing for other controls.
SIZE textExtent(HWND control) {
    char16_t className[16] = {};
    ::GetClassName(control, className, 16);
    const std::u16string_view kind = className;
    const LONG style = ::GetWindowLong(control, GWL_STYLE);
    const LONG button = style & 0xF;
    const bool labelled = kind == u"Static" || (kind == u"Button" && (button == BS_AUTOCHECKBOX ||
                                                                      button == BS_CHECKBOX || button == BS_AUTO3STATE ||
                                                                      button == BS_AUTORADIOBUTTON || button == BS_RADIOBUTTON));
    char16_t text[256] = {};
    const int length = ::GetWindowText(control, text, 256);
    if (!labelled || length == 0) return SIZE{};
    HDC dc = ::GetDC(control);
    HGDIOBJ old = ::SelectObject(dc, reinterpret_cast<HGDIOBJ>(::SendMessage(control, WM_GETFONT, 0, 0)));
    SIZE extent{};
    ::GetTextExtentPoint32(dc, text, length, &extent);
    ::SelectObject(dc, old);
    ::ReleaseDC(control, dc);
    return extent;
}

// Where a check box's text starts: after its box and a gap (13 and 5 pixels at 96 dots per inch).
int labelIndent(HWND control) {
    char16_t className[16] = {};
    ::GetClassName(control, className, 16);
    if (std::u16string_view(className) != u"Button") return 0;
    return ScaleX(13) + ScaleX(5);
}

// On every screen, a square one too, where the page shows a scroll bar beside its controls, no control (a field, a
// list, a label, a check box) reaches under the bar or past the page's right edge, and a label or check box kept
// inside still shows its whole text (on one line, or on the lines it has room for).
TEST_F(SettingsPages, EveryControlLiesInsideThePagesWidth) {
    HandleVector one = downloads(1);
    for (const PageInfo& info : kPages) {
        SCOPED_TRACE(info.name);
        open(info.page, one);
        RECT client{};
        ::GetClientRect(*page, &client);
        for (HWND child = ::GetWindow(*page, GW_CHILD); child; child = ::GetWindow(child, GW_HWNDNEXT)) {
            if (!::IsWindowVisible(child)) continue;
            RECT r = windowRect(child);
            ::MapWindowPoints(nullptr, *page, reinterpret_cast<POINT*>(&r), 2);
            EXPECT_LE(r.right, client.right) << "control " << ::GetDlgCtrlID(child);
            const SIZE room{r.right - r.left, r.bottom - r.top};
            const SIZE text = textExtent(child);
            if (text.cx == 0 || room.cy >= 2 * text.cy) continue;
            EXPECT_LE(text.cx + labelIndent(child), room.cx) << "the text of control " << ::GetDlgCtrlID(child);
        }
    }
}

// The proxy choices and the log-in box share one left edge; the digest field takes a row of its own, as wide as
// the combo boxes above reach.
TEST_F(SettingsPages, ChoicesLineUpAndTheDigestTakesItsOwnRow) {
    HandleVector one = downloads(1);
    open(Page::Proxy, one);
    const LONG left = windowRect(item(IDC_PRX_PRECONFIGURED)).left;
    for (int id : {IDC_PRX_DIRECT, IDC_PRX_PROXY, IDC_PRX_LOGIN, IDC_PRX_ADDRESS_LABEL})
        EXPECT_EQ(windowRect(item(id)).left, left) << id;
    open(Page::Integrity, one);
    const RECT digest = windowRect(item(IDC_INT_DIGEST)), label = windowRect(item(IDC_INT_FUNCTION_LABEL));
    EXPECT_EQ(digest.left, label.left);
    EXPECT_EQ(digest.right, windowRect(item(IDC_INT_FUNCTION)).right);
    EXPECT_GE(digest.top, windowRect(item(IDC_INT_DIGEST_LABEL)).bottom);
}

TEST_F(SettingsPages, MixedRetriesClickedOnceMakeEveryDownloadUnlimited) {
    HandleVector two = downloads(2);  // -1 and 3 tries
    open(Page::Connection, two);
    EXPECT_EQ(check(IDC_CON_MAX_TRIES), UINT(BST_INDETERMINATE));
    click(IDC_CON_MAX_TRIES);
    EXPECT_EQ(check(IDC_CON_MAX_TRIES), UINT(BST_UNCHECKED));
    click(IDC_CON_MAX_TRIES);
    click(IDC_CON_MAX_TRIES);
    EXPECT_EQ(check(IDC_CON_MAX_TRIES), UINT(BST_UNCHECKED)) << "the mixed state does not come back";
    EXPECT_TRUE(pressOk());
    for (const CRefPtr& entry : two) EXPECT_EQ(selection::optionsOf(entry).dwMaxTries, -1);

    open(Page::Connection, two);
    EXPECT_EQ(check(IDC_CON_MAX_TRIES), UINT(BST_UNCHECKED));
    EXPECT_EQ(text(IDC_CON_TRIES), "1");
    EXPECT_FALSE(::IsWindowVisible(item(IDC_CON_TRIES)));
}

// Traffic --------------------------------------------------------------------------------------------------------

TEST_F(SettingsPages, FullSpeedKeepsTheStoredLimit) {
    HandleVector one = downloads(1);
    selection::optionsOf(one[0]).dwSpeedLimit = 20480;
    selection::optionsOf(one[0]).bFullSpeed = 1;
    open(Page::Traffic, one);
    EXPECT_FALSE(::IsWindowEnabled(item(IDC_TRF_SET_LIMIT)));
    EXPECT_FALSE(::IsWindowVisible(item(IDC_TRF_LIMIT)));
    EXPECT_TRUE(pressOk());
    EXPECT_EQ(selection::optionsOf(one[0]).dwSpeedLimit, 20480);

    open(Page::Traffic, one);
    click(IDC_TRF_FULL_SPEED);
    EXPECT_TRUE(::IsWindowVisible(item(IDC_TRF_LIMIT)));
    EXPECT_EQ(text(IDC_TRF_LIMIT), "20");
    EXPECT_EQ(::SendMessage(item(IDC_TRF_LIMIT_UNIT), CB_GETCURSEL, 0, 0), 1);
    type(IDC_TRF_LIMIT, u"2");
    EXPECT_TRUE(pressOk());
    EXPECT_EQ(selection::optionsOf(one[0]).dwSpeedLimit, 2048);
    EXPECT_EQ(selection::optionsOf(one[0]).bFullSpeed, 0u);
}

TEST_F(SettingsPages, TrafficWritesItsSwitchesAndRefusesALimitTooLarge) {
    HandleVector one = downloads(1);
    selection::optionsOf(one[0]).dwFlags = kOptionNoRestartWithoutResume;
    selection::optionsOf(one[0]).dwRetryNotFound = 1;
    open(Page::Traffic, one);
    click(IDC_TRF_SET_LIMIT);
    type(IDC_TRF_LIMIT, u"5000");
    select(IDC_TRF_LIMIT_UNIT, 2);  // 5000 MB/s does not fit the field
    const std::string before = describe(one[0]);
    EXPECT_FALSE(pressOk());
    EXPECT_EQ(messages(), std::vector<std::string>{"Enter a number less than 2047"});
    EXPECT_EQ(describe(one[0]), before);

    type(IDC_TRF_LIMIT, u"3");
    click(IDC_TRF_ALLOW_RESTART);
    click(IDC_TRF_STOP_NOT_FOUND);
    select(IDC_TRF_MODIFIED, 3);
    EXPECT_TRUE(pressOk());
    const DownloadOptions& options = selection::optionsOf(one[0]);
    EXPECT_EQ(options.dwSpeedLimit, 3 * 1024 * 1024);
    EXPECT_EQ(options.dwFlags & kOptionNoRestartWithoutResume, 0u);
    EXPECT_EQ(options.dwRetryNotFound, 0u) << "checked means stop: switch 0";
    EXPECT_EQ(options.dwIfModified, 3u);
}

// Protocol -------------------------------------------------------------------------------------------------------

TEST_F(SettingsPages, ProtocolWritesOnlyWhatTheUserSet) {
    HandleVector two = downloads(2);
    open(Page::Protocol, two);
    EXPECT_EQ(text(IDC_PRO_AGENT), "") << "the agents differ";
    type(IDC_PRO_REFERER, u"");
    click(IDC_PRO_ASCII);
    click(IDC_PRO_PASSIVE);  // mixed -> off
    EXPECT_TRUE(pressOk());
    EXPECT_EQ(utf8(selection::sourceOf(two[0]).strUserAgent.Get()), "Agent A");
    EXPECT_EQ(utf8(selection::sourceOf(two[1]).strUserAgent.Get()), "Agent B");
    EXPECT_EQ(utf8(selection::sourceOf(two[1]).strReferer.Get()), "http://a.example/");
    for (const CRefPtr& entry : two) {
        EXPECT_EQ(selection::sourceOf(entry).dwFtpType, DWORD(FTP_TYPE_TEXT));
        EXPECT_EQ(selection::sourceOf(entry).dwFtpFlags & kFtpPassive, 0u);
    }
    EXPECT_EQ(utf8(selection::sourceOf(two[1]).strTextExts.Get()), "txt") << "Ascii keeps the list";
    EXPECT_EQ(selection::sourceOf(two[1]).dwFtpFlags & kFtpSizeFirst, 0u) << "mixed Ignore Date untouched";
}

// Proxy ----------------------------------------------------------------------------------------------------------

TEST_F(SettingsPages, ProxyAddressWithAColonMovesThePortIntoItsField) {
    HandleVector one = downloads(1);
    selection::sourceOf(one[0]).dwAccessType = ACCESS_PROXY;
    open(Page::Proxy, one);
    EXPECT_EQ(text(IDC_PRX_ADDRESS), "");
    for (const char16_t* typed : {u"h", u"http:", u"http:/", u"http://proxy.example:"}) type(IDC_PRX_ADDRESS, typed);
    EXPECT_EQ(text(IDC_PRX_ADDRESS), "http://proxy.example");
    EXPECT_EQ(::GetFocus(), item(IDC_PRX_PORT));
    type(IDC_PRX_ADDRESS, u"proxy.example:8080");
    EXPECT_EQ(text(IDC_PRX_ADDRESS), "proxy.example");
    EXPECT_EQ(text(IDC_PRX_PORT), "8080");
    EXPECT_TRUE(pressOk());
    EXPECT_EQ(utf8(selection::sourceOf(one[0]).strProxy.Get()), "proxy.example:8080");
}

TEST_F(SettingsPages, ProxyPortIsCheckedBeforeItBecomesSixteenBits) {
    const struct {
        const char16_t* port;
        const char* stored;  // null: refused
    } cases[] = {{u"1", "proxy.example:1"},   {u"65535", "proxy.example:65535"}, {u"0", nullptr},
                 {u"65536", nullptr},          {u"65537", nullptr},                {u"", nullptr}};
    for (const auto& c : cases) {
        SCOPED_TRACE(utf8(c.port));
        plat::MessageBoxResponder::clearCalls();
        HandleVector one = downloads(1);
        open(Page::Proxy, one);
        click(IDC_PRX_PROXY);
        type(IDC_PRX_ADDRESS, u"proxy.example");
        type(IDC_PRX_PORT, c.port);
        const std::string before = describe(one[0]);
        EXPECT_EQ(pressOk(), c.stored != nullptr);
        if (c.stored) {
            EXPECT_EQ(utf8(selection::sourceOf(one[0]).strProxy.Get()), c.stored);
            EXPECT_EQ(selection::sourceOf(one[0]).dwAccessType, DWORD(ACCESS_PROXY));
        } else {
            EXPECT_EQ(messages(), std::vector<std::string>{"Proxy Port Error"});
            EXPECT_EQ(describe(one[0]), before);
            EXPECT_EQ(::GetFocus(), item(IDC_PRX_PORT));
        }
    }
}

TEST_F(SettingsPages, ProxyKeepsOneEntryPerProtocol) {
    HandleVector mixed = downloads(1, u"http://files.example/a.bin");
    HandleVector ftp = downloads(1, u"ftp://files.example/b.bin");
    mixed.push_back(ftp[0]);
    for (const CRefPtr& entry : mixed) {
        selection::sourceOf(entry).dwAccessType = ACCESS_PROXY;
        selection::sourceOf(entry).strProxyUser.Assign(u"");
    }
    open(Page::Proxy, mixed);
    ASSERT_EQ(::SendMessage(item(IDC_PRX_PROTOCOL), CB_GETCOUNT, 0, 0), 2);
    type(IDC_PRX_ADDRESS, u"web.proxy");
    type(IDC_PRX_PORT, u"8080");
    select(IDC_PRX_PROTOCOL, 1);
    EXPECT_EQ(text(IDC_PRX_ADDRESS), "");
    type(IDC_PRX_ADDRESS, u"ftp.proxy");
    type(IDC_PRX_PORT, u"2121");
    select(IDC_PRX_PROTOCOL, 0);
    EXPECT_EQ(text(IDC_PRX_ADDRESS), "web.proxy");
    EXPECT_EQ(text(IDC_PRX_PORT), "8080");
    EXPECT_TRUE(pressOk());
    EXPECT_EQ(utf8(selection::sourceOf(mixed[0]).strProxy.Get()), "web.proxy:8080");
    EXPECT_EQ(utf8(selection::sourceOf(mixed[1]).strProxy.Get()), "ftp.proxy:2121");
}

TEST_F(SettingsPages, ProxyRefusalsNameTheirFieldAndWriteNothing) {
    const struct {
        const char* name;
        const char16_t* address;
        bool login;
        const char* message;
        int focus;
    } cases[] = {
        {"no address", u"", false, "Proxy Address Error", IDC_PRX_ADDRESS},
        {"log-in without a user", u"proxy.example", true, "Proxy User Name Error", IDC_PRX_USER},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        plat::MessageBoxResponder::clearCalls();
        HandleVector one = downloads(1);
        const std::string before = describe(one[0]);
        open(Page::Proxy, one);
        click(IDC_PRX_PROXY);
        type(IDC_PRX_ADDRESS, c.address);
        type(IDC_PRX_PORT, u"8080");
        if (c.login) click(IDC_PRX_LOGIN);
        type(IDC_PRX_USER, u"");
        EXPECT_FALSE(pressOk());
        EXPECT_EQ(messages(), std::vector<std::string>{c.message});
        EXPECT_EQ(::GetFocus(), item(c.focus));
        EXPECT_EQ(describe(one[0]), before);
    }
}

TEST_F(SettingsPages, ProxyOfFileDownloadsIsDirectOnly) {
    HandleVector files = downloads(2, u"file:///My%20Documents/a.bin");
    open(Page::Proxy, files);
    EXPECT_EQ(check(IDC_PRX_DIRECT), UINT(BST_CHECKED));
    EXPECT_FALSE(::IsWindowEnabled(item(IDC_PRX_PROXY)));
    EXPECT_TRUE(pressOk());
    for (const CRefPtr& entry : files) {
        EXPECT_EQ(selection::sourceOf(entry).dwAccessType, DWORD(ACCESS_DIRECT));
        EXPECT_TRUE(selection::sourceOf(entry).strProxyPassword.IsEmpty());
    }
}

TEST_F(SettingsPages, AStoredProxyPasswordIsNeverPutIntoItsField) {
    HandleVector one = downloads(1);
    selection::sourceOf(one[0]).dwAccessType = ACCESS_PROXY;
    selection::sourceOf(one[0]).strProxy.Assign(u"proxy.example:8080");
    selection::sourceOf(one[0]).strProxyUser.Assign(u"pat");
    selection::sourceOf(one[0]).strProxyPassword.Assign(u"hunter2");
    open(Page::Proxy, one);
    EXPECT_TRUE(::GetWindowLong(item(IDC_PRX_PASSWORD), GWL_STYLE) & ES_PASSWORD);
    EXPECT_EQ(text(IDC_PRX_PASSWORD).find("hunter2"), std::string::npos);
    EXPECT_NE(text(IDC_PRX_PASSWORD), "") << "a stored password shows as a mask";
    ::SetFocus(item(IDC_PRX_PASSWORD));
    EXPECT_EQ(text(IDC_PRX_PASSWORD), "") << "the mask goes when the field is entered";
    EXPECT_TRUE(pressOk());
    EXPECT_EQ(utf8(selection::sourceOf(one[0]).strProxyPassword.Get()), "hunter2") << "untouched: kept";

    open(Page::Proxy, one);
    type(IDC_PRX_PASSWORD, u"newer");
    EXPECT_TRUE(pressOk());
    EXPECT_EQ(utf8(selection::sourceOf(one[0]).strProxyPassword.Get()), "newer");

    open(Page::Proxy, one);
    click(IDC_PRX_DIRECT);
    EXPECT_TRUE(pressOk());
    EXPECT_TRUE(selection::sourceOf(one[0]).strProxyPassword.IsEmpty());
    EXPECT_TRUE(selection::sourceOf(one[0]).strProxy.IsEmpty());
}

TEST(SplitHostPort, SplitsAtTheColonThatIsNoScheme) {
    const struct {
        const char16_t* text;
        const char* host;
        bool found;
        long long port;
    } cases[] = {
        {u"proxy:8080", "proxy", true, 8080},          {u"proxy", "proxy", false, 0},
        {u"proxy:", "proxy", false, 0},                {u"http://proxy:3128", "http://proxy", true, 3128},
        {u"c:\\proxy:21x", "c:\\proxy", true, 21},     {u"a:b:9", "a", true, 0},
    };
    for (const auto& c : cases) {
        CString host;
        long long port = 0;
        EXPECT_EQ(SplitHostPort(c.text, host, port), c.found) << utf8(c.text);
        EXPECT_EQ(utf8(host), c.host) << utf8(c.text);
        EXPECT_EQ(port, c.port) << utf8(c.text);
    }
}

// Others ---------------------------------------------------------------------------------------------------------

TEST_F(SettingsPages, OthersChecksAnEditedExtensionBeforeWriting) {
    HandleVector one = downloads(1);  // no extensions
    open(Page::Others, one);
    select(IDC_OTH_EXISTS, 1);
    click(IDC_OTH_RESERVE);
    click(IDC_OTH_TEMP_EXT);
    EXPECT_TRUE(::IsWindowVisible(item(IDC_OTH_TEMP_EXT_TEXT)));
    const std::string before = describe(one[0]);
    EXPECT_FALSE(pressOk());
    EXPECT_EQ(messages(), std::vector<std::string>{"Extension Error"});
    EXPECT_EQ(describe(one[0]), before) << "not even the if-exists mode";

    type(IDC_OTH_TEMP_EXT_TEXT, u"part");
    EXPECT_TRUE(pressOk());
    EXPECT_EQ(utf8(selection::optionsOf(one[0]).strTempExt.Get()), "part");
    EXPECT_EQ(selection::optionsOf(one[0]).dwIfExists, 1u);
    EXPECT_EQ(selection::optionsOf(one[0]).bReserveSpace, 1u);

    open(Page::Others, one);
    click(IDC_OTH_TEMP_EXT);
    EXPECT_TRUE(pressOk());
    EXPECT_TRUE(selection::optionsOf(one[0]).strTempExt.IsEmpty());
}

// An extension becomes part of the local file's name: one that would lead elsewhere is refused whole.
TEST_F(SettingsPages, OthersRefusesExtensionsThatAreNoPlainNames) {
    const char16_t* hostile[] = {u"\\..\\..\\..\\evil", u"a/b", u"..", u"x\ty", u"a:b", u"COM1"};
    const struct {
        int check, text;
    } fields[] = {{IDC_OTH_TEMP_EXT, IDC_OTH_TEMP_EXT_TEXT}, {IDC_OTH_APPEND_EXT, IDC_OTH_APPEND_EXT_TEXT}};
    HandleVector one = downloads(1);
    const std::string before = describe(one[0]);
    for (const auto& field : fields) {
        for (const char16_t* extension : hostile) {
            SCOPED_TRACE(utf8(extension));
            plat::MessageBoxResponder::clearCalls();
            open(Page::Others, one);
            select(IDC_OTH_EXISTS, 1);
            click(field.check);
            type(field.text, extension);
            EXPECT_FALSE(pressOk());
            EXPECT_EQ(messages(), std::vector<std::string>{"Extension Error"});
            EXPECT_EQ(::GetFocus(), item(field.text));
            EXPECT_EQ(describe(one[0]), before) << "nothing is written";
        }
    }
}

// On a small landscape screen the pages are lower than their fields: the last field lies below the client area
// until the focus goes to it, which scrolls it into view under the page's bar.
TEST_F(SettingsPages, OnALandscapeScreenTheLowestFieldsScrollIntoViewAndLookSo) {
    struct Case {
        Page page;
        int lowest;
        const char* golden;
    };
    const Case cases[] = {{Page::Protocol, IDC_PRO_EXTS, "protocol-landscape"},
                          {Page::Others, IDC_OTH_TEMP_EXT, "others-landscape"}};
    ASSERT_TRUE(plat::turnScreen(plat::gfx::Orientation::Landscape));
    struct TurnedBack {
        ~TurnedBack() { plat::turnScreen(plat::gfx::Orientation::Portrait); }
    } turnedBack;
    HandleVector one = downloads(1);
    for (const Case& c : cases) {
        open(c.page, one);
        auto placeOf = [&] {
            RECT r;
            ::GetWindowRect(item(c.lowest), &r);
            ::MapWindowPoints(nullptr, *page, reinterpret_cast<POINT*>(&r), 2);
            return r;
        };
        RECT client;
        ::GetClientRect(*page, &client);
        // At 320x240 the pages are lower than their fields; at 640x480 they fit.
        const bool lowerThanFields = plat::gfx::screenMode().dpi == 96;
        EXPECT_EQ(placeOf().bottom > client.bottom, lowerThanFields) << c.golden << ": cut before";
        EXPECT_EQ((::GetWindowLong(*page, GWL_STYLE) & WS_VSCROLL) != 0, lowerThanFields) << c.golden;
        page->SendMessage(WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(item(c.lowest)), TRUE);
        EXPECT_GE(placeOf().top, 0) << c.golden;
        EXPECT_LE(placeOf().bottom, client.bottom) << c.golden << ": in view with the focus";
        plat::gfx::Surface shot;
        ASSERT_TRUE(plat::gfx::renderWindow(*page, shot));
        const int dpi = plat::gfx::screenMode().dpi;
        EXPECT_SURFACE_MATCHES_PNG(shot, std::filesystem::path(SETTINGS_GOLDEN_DIR) /
                                             (std::string(c.golden) + "-" + std::to_string(dpi) + ".png"));
    }
    page->DestroyWindow();
}

TEST_F(SettingsPages, OthersHidesAPartialFileAtOnce) {
    HandleVector one = downloads(1);
    const CString path = u"\\Downloads\\a.bin.part";
    ::CreateDirectory(u"\\Downloads", nullptr);
    HANDLE file = ::CreateFile(path, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    ::CloseHandle(file);
    ASSERT_EQ(selection::downloadOf(one[0])->SetLocalPath(path), 1);
    open(Page::Others, one);
    click(IDC_OTH_HIDDEN);
    EXPECT_TRUE(pressOk());
    EXPECT_TRUE(::GetFileAttributes(path) & FILE_ATTRIBUTE_HIDDEN);
    EXPECT_TRUE(selection::optionsOf(one[0]).dwFlags & kOptionHiddenWhileDownloading);
}

// Integrity ------------------------------------------------------------------------------------------------------

TEST_F(SettingsPages, IntegrityStoresTheDigestAsLowerCaseHexDigits) {
    const struct {
        const char16_t* typed;
        const char* stored;
    } cases[] = {{u"AB-CD ef 01", "abcdef01"}, {u"no digits here!", "dee"}, {u"xyz", ""}};
    for (const auto& c : cases) {
        HandleVector one = downloads(1);
        open(Page::Integrity, one);
        select(IDC_INT_FUNCTION, 3);
        type(IDC_INT_DIGEST, c.typed);
        EXPECT_TRUE(pressOk());
        EXPECT_EQ(utf8(selection::optionsOf(one[0]).strHashId.Get()), c.stored) << utf8(c.typed);
        EXPECT_EQ(selection::optionsOf(one[0]).wHashFunction, WORD(HASH_SHA2));
        EXPECT_EQ(selection::optionsOf(one[0]).wHashVariant, WORD(HASH_SHA2_384));

        open(Page::Integrity, one);
        EXPECT_EQ(::SendMessage(item(IDC_INT_FUNCTION), CB_GETCURSEL, 0, 0), 3) << "SHA-2 384 again";
    }
}

TEST_F(SettingsPages, IntegrityWithoutAFunctionWritesNothing) {
    HandleVector one = downloads(1);
    selection::optionsOf(one[0]).wHashFunction = 7;  // no entry
    const std::string before = describe(one[0]);
    open(Page::Integrity, one);
    click(IDC_INT_REQUIRED);
    type(IDC_INT_DIGEST, u"abc");
    EXPECT_FALSE(pressOk());
    EXPECT_EQ(messages(), std::vector<std::string>{"Hash Function Error"});
    EXPECT_EQ(::GetFocus(), item(IDC_INT_FUNCTION));
    EXPECT_EQ(describe(one[0]), before);
}

TEST_F(SettingsPages, IntegrityOfSeveralDownloadsKeepsEachDigest) {
    HandleVector two = downloads(2);
    open(Page::Integrity, two);
    EXPECT_FALSE(::IsWindowVisible(item(IDC_INT_DIGEST)));
    click(IDC_INT_REQUIRED);
    select(IDC_INT_ON_FAILURE, 1);
    EXPECT_TRUE(pressOk());
    EXPECT_EQ(utf8(selection::optionsOf(two[0]).strHashId.Get()), "");
    EXPECT_EQ(utf8(selection::optionsOf(two[1]).strHashId.Get()), "abc");
    for (const CRefPtr& entry : two) {
        EXPECT_EQ(selection::optionsOf(entry).bCheckHash, 0u) << "mixed, clicked once: off";
        EXPECT_EQ(selection::optionsOf(entry).dwHashFailAction, 1u);
    }
}

// Running downloads and the defaults ------------------------------------------------------------------------------

TEST_F(SettingsPages, PagesWriteIntoARunningDownloadWhileItsWorkersReadIt) {
    testsupport::FaultServer server;
    std::string body(400000, 'x');
    // Minutes of bytes, ended by the stop: the download must still run after the pages' rounds on a slow machine.
    server.route(testsupport::FaultServer::Route("/slow.bin", testsupport::FaultServer::Fault::Trickle)
                     .withBody(body)
                     .inChunksOf(16)
                     .every(std::chrono::milliseconds(5)));
    HandleVector one{NewTestDownload()};
    vxD* download = selection::downloadOf(one[0]);
    const std::u16string address = plat::fromUtf8(server.url("/slow.bin"));
    ASSERT_EQ(download->SetUrl(address.c_str(), FALSE), 0);
    selection::optionsOf(one[0]).strLocalPath.Assign(u"\\Downloads\\slow.bin");
    selection::optionsOf(one[0]).nMaxSections = 4;
    selection::optionsOf(one[0]).dwSectMinSize = 4096;
    ASSERT_EQ(download->Start(), 0);
    testsupport::waitUntil([&] { return download->GetEngine()->HasRunningSection(); });
    ASSERT_TRUE(download->GetEngine()->HasRunningSection());

    open(Page::Others, one);
    EXPECT_FALSE(::IsWindowEnabled(item(IDC_OTH_TEMP_EXT))) << "a running download keeps its extensions";
    for (int round = 0; round < 20; ++round) {
        // Each new section reads the primary source while the pages replace its texts.
        download->RequestSection();
        open(Page::Protocol, one);
        const std::u16string agent = u"Agent " + plat::fromUtf8(std::to_string(round));
        type(IDC_PRO_AGENT, agent.c_str());
        type(IDC_PRO_REFERER, u"http://referer.example/");
        ASSERT_TRUE(pressOk());
        open(Page::Connection, one);
        type(IDC_CON_TIMEOUT, round % 2 ? u"30" : u"40");
        ASSERT_TRUE(pressOk());
        open(Page::Integrity, one);
        select(IDC_INT_FUNCTION, 0);
        type(IDC_INT_DIGEST, round % 2 ? u"0123abcd" : u"ffff");
        ASSERT_TRUE(pressOk());
    }
    EXPECT_TRUE(download->IsRunning());
    EXPECT_EQ(utf8(selection::sourceCopyOf(one[0]).strUserAgent.Get()), "Agent 19");
    EXPECT_EQ(selection::optionsCopyOf(one[0]).dwTimeOut, 30000u);
    download->Stop();
    page->DestroyWindow();
    page.reset();
    one.clear();  // the download's end waits for its threads
}


TEST_F(DefaultSettings, ConfirmedValuesBecomeTheDefaultsOfNewDownloads) {
    const DWORD timeOut = g_Settings.Internet.dwTimeOut.load();
    g_Settings.Internet.dwTimeOut = 30000;
    run(ID_DEFAULTS_CONNECTION, u"Connection Settings", [](HWND dialog) {
        ::SetDlgItemText(dialog, IDC_CON_TIMEOUT, u"45");
        ::SendMessage(dialog, WM_COMMAND, IDOK, 0);
    });
    EXPECT_EQ(lastResult, IDOK);
    EXPECT_EQ(g_Settings.Internet.dwTimeOut.load(), 45000u);
    EXPECT_EQ(ReadRegDword(u"Internet", u"dwTimeOut", 0), 45000u) << "saved at once";
    EXPECT_EQ(selection::optionsOf(NewTestDownload()).dwTimeOut, 45000u);

    run(ID_DEFAULTS_CONNECTION, u"Connection Settings", [](HWND dialog) {
        ::SetDlgItemText(dialog, IDC_CON_TIMEOUT, u"50");
        ::SendMessage(dialog, WM_COMMAND, IDCANCEL, 0);
    });
    EXPECT_EQ(lastResult, IDCANCEL);
    EXPECT_EQ(g_Settings.Internet.dwTimeOut.load(), 45000u);
    EXPECT_EQ(ReadRegDword(u"Internet", u"dwTimeOut", 0), 45000u);
    g_Settings.Internet.dwTimeOut = timeOut;
}

TEST_F(DefaultSettings, ProxyDefaultsKeepTheirPasswordSealed) {
    g_Settings.Internet.strFtpProxy = u"old.proxy:21";
    run(ID_DEFAULTS_PROXY, u"Proxy Settings", [](HWND dialog) {
        ::SendDlgItemMessage(dialog, IDC_PRX_PROXY, BM_CLICK, 0, 0);
        EXPECT_EQ(::SendDlgItemMessage(dialog, IDC_PRX_PROTOCOL, CB_GETCOUNT, 0, 0), 3);
        ::SetDlgItemText(dialog, IDC_PRX_ADDRESS, u"web.proxy");
        ::SetDlgItemText(dialog, IDC_PRX_PORT, u"8080");
        ::SendDlgItemMessage(dialog, IDC_PRX_LOGIN, BM_CLICK, 0, 0);
        ::SetDlgItemText(dialog, IDC_PRX_USER, u"pat");
        ::SetDlgItemText(dialog, IDC_PRX_PASSWORD, u"hunter2");
        ::SendMessage(dialog, WM_COMMAND, IDOK, 0);
    });
    EXPECT_EQ(lastResult, IDOK);
    EXPECT_EQ(utf8(g_Settings.Internet.strHttpProxy.Get()), "web.proxy:8080");
    EXPECT_EQ(utf8(g_Settings.Internet.strHttpUserName.Get()), "pat");
    EXPECT_EQ(utf8(g_Settings.Internet.strHttpUserPassword.Get()), "hunter2");
    EXPECT_EQ(utf8(g_Settings.Internet.strFtpProxy.Get()), "old.proxy:21") << "other protocols untouched";
    EXPECT_EQ(g_Settings.Internet.dwAccessType.load(), DWORD(ACCESS_PROXY));
    const std::string stored = utf8(ReadRegString(u"Internet", u"strHttpUserPassword", u""));
    EXPECT_EQ(stored.find("hunter2"), std::string::npos) << "no clear password in the registry";
    g_Settings.Internet.strHttpUserPassword = u"";
    g_Settings.Internet.strHttpProxy = u"";
    g_Settings.Internet.strHttpUserName = u"";
    g_Settings.Internet.dwAccessType = ACCESS_DIRECT;
}

TEST_F(SettingsPages, TheAddDownloadDialogOpensThePagesOnItsNewDownload) {
    CRefPtr entry;
    CreateNewDownload(entry);
    selection::optionsOf(entry).bFullSpeed = 0;
    auto add = std::async(std::launch::async, [&entry] {
        CAddNewDownload dialog(entry, u"http://files.example/a.bin", nullptr, nullptr, nullptr);
        return dialog.DoModal();
    });
    HWND dialog = waitForWindow(u"Add Download");
    ASSERT_NE(dialog, nullptr);
    ::PostMessage(dialog, WM_COMMAND, ID_SETTINGS_TRAFFICS, 0);
    HWND traffic = waitForWindow(u"Traffic Settings");
    ASSERT_NE(traffic, nullptr);
    ::SendDlgItemMessage(traffic, IDC_TRF_FULL_SPEED, BM_CLICK, 0, 0);
    ::SendMessage(traffic, WM_COMMAND, IDOK, 0);
    ::PostMessage(dialog, WM_COMMAND, IDCANCEL, 0);
    ASSERT_EQ(add.wait_for(std::chrono::seconds(30)), std::future_status::ready);
    EXPECT_EQ(add.get(), IDCANCEL);
    EXPECT_EQ(selection::optionsOf(entry).bFullSpeed, 1u);
}

// Pictures -------------------------------------------------------------------------------------------------------

TEST_F(SettingsPages, PagesLookRight) {
    for (const PageInfo& info : kPages) {
        SCOPED_TRACE(info.name);
        HandleVector one = downloads(1);
        selection::sourceOf(one[0]).dwAccessType = ACCESS_PROXY;
        selection::sourceOf(one[0]).strProxy.Assign(u"proxy.example:8080");
        selection::sourceOf(one[0]).strProxyUser.Assign(u"pat");
        selection::sourceOf(one[0]).strProxyPassword.Assign(u"hunter2");
        selection::optionsOf(one[0]).dwSpeedLimit = 20480;
        selection::optionsOf(one[0]).bFullSpeed = 0;
        selection::optionsOf(one[0]).strHashId.Assign(u"9e107d9d372bb6826bd81d3542a419d6");
        selection::optionsOf(one[0]).wHashFunction = HASH_MD5;
        selection::optionsOf(one[0]).bCheckHash = 1;
        selection::optionsOf(one[0]).dwMaxTries = 5;
        selection::optionsOf(one[0]).strTempExt.Assign(u"part");
        selection::sourceOf(one[0]).wRollback = 3000;
        selection::sourceOf(one[0]).dwSourceFlags = kSourceSlowRestart;
        selection::sourceOf(one[0]).wSlowMinutes = 5;
        selection::sourceOf(one[0]).SetLogin(u"joe", u"s3cret");
        selection::optionsOf(one[0]).strLocalPath.Assign(u"\\My Documents\\a.bin");
        freshGroups();
        EntryOf(one[0])->SetGroup(g_GroupStore.FindGroupById(0));
        EntryOf(one[0])->SetComment(u"Holiday video");
        open(info.page, one);
        MSG msg;
        while (::PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE)) ::DispatchMessage(&msg);
        plat::gfx::Surface shot;
        ASSERT_TRUE(plat::gfx::renderWindow(*page, shot));
        const int dpi = plat::gfx::screenMode().dpi;
        EXPECT_SURFACE_MATCHES_PNG(shot, std::filesystem::path(SETTINGS_GOLDEN_DIR) /
                                             (std::string(info.name) + "-" + std::to_string(dpi) + ".png"));
    }
}

}  // namespace
