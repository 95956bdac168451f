// Sites: searches, changes and "sites.dat" with protected passwords.
#include "Sites.h"

#include "CatalogueTest.h"

#include "Base64.h"
#include "SealedText.h"

#include "plat/DataProtection.h"
#include "plat/Files.h"
#include "plat/Format.h"

#include <algorithm>

using namespace catalogue_test;

namespace {

// Builds a record from the fields most tests care about; everything else keeps what the
// CSiteRecord constructor sets. The protocols value also carries the kSiteSubdomains flag, so
// matching subdomains is switched on through the same argument.
CSiteRecord site(LPCTSTR mask, DWORD protocols, LPCTSTR user = u"", LPCTSTR password = u"") {
    CSiteRecord record;
    record.m_strAddressMask = mask;
    record.m_dwProtocols = protocols;
    record.m_strUser = user;
    record.m_strPassword = password;
    return record;
}

// The mask is held as a text copy and not as a record pointer, so an entry stays readable after
// its site has left the list. The defaulted comparison lets whole vectors of changes be checked in
// one EXPECT_EQ, order included.
struct Change {
    int kind;
    std::string mask;
    bool operator==(const Change&) const = default;
};

// The context is the vector handed to SetChangeReceiver, so that vector has to be alive whenever
// the list announces a change. The mask is read during the call, which means a removal has to be
// announced while the record still exists.
void recordChange(int kind, CSiteRecord* record, void* context) {
    static_cast<std::vector<Change>*>(context)->push_back({kind, utf8(record->m_strAddressMask)});
}

// The needle must not be empty: std::search finds an empty one at the start of any file that has
// bytes, and the check would then prove nothing.
bool contains(const std::vector<BYTE>& haystack, const std::vector<BYTE>& needle) {
    return std::search(haystack.begin(), haystack.end(), needle.begin(), needle.end()) != haystack.end();
}

// Gives the characters without a terminating zero, so the result also matches where the text sits
// inside a longer one. A text of 5 characters gives 10 bytes.
std::vector<BYTE> utf16Bytes(LPCTSTR text) {
    const auto* b = reinterpret_cast<const BYTE*>(text);
    return std::vector<BYTE>(b, b + plat::wlen(text) * sizeof(WCHAR));
}

// Both password settings are on and the default groups exist before each test. The tests rely on
// those groups having the ids 1, 2 and 3.
class SitesTest : public CatalogueTest {
protected:
    void SetUp() override {
        CatalogueTest::SetUp();
        g_Settings.Sr.bKeepPassword = 1;
        g_Settings.Sr.bSavePassword = 1;
        m_groups.CreateDefaultGroups();
    }
    void TearDown() override {
        // g_Settings is global and the log-in test leaves both values at 0, so they are put back
        // here for whatever runs next.
        g_Settings.Sr.bKeepPassword = 1;
        g_Settings.Sr.bSavePassword = 1;
        CatalogueTest::TearDown();
    }
    CGroupStore m_groups;
};

// The order of the three sites matters, because the expected values are positions in the list and
// the first site that fits wins.
TEST_F(SitesTest, FindIndexMatchesHostSubdomainsAndProtocols) {
    CSiteList sites;
    sites.AddSite(site(u"www.example.com", kSiteHttp));
    sites.AddSite(site(u"example.com", kSiteFtp));
    sites.AddSite(site(u"files.org", kSiteHttp | kSiteHttps | kSiteSubdomains));
    struct Case {
        LPCTSTR host;
        DWORD protocols;
        BOOL all;
        int index;
    };
    const Case cases[] = {
        {u"example.com", kSiteFtp, TRUE, 1},
        {u"EXAMPLE.com", kSiteHttp, TRUE, 0},
        {u"example.com", kSiteHttp | kSiteFtp, FALSE, 0},
        {u"example.com", kSiteHttp | kSiteFtp, TRUE, -1},
        {u"example.com", kSiteHttps, FALSE, -1},
        {u"sub.example.com", kSiteHttp, FALSE, -1},
        {u"a.b.files.org", kSiteHttps, TRUE, 2},
        {u"www.files.org", kSiteHttp, TRUE, 2},
        {u"xfiles.org", kSiteHttp, TRUE, -1},
        {u"files.org", kSiteHttp | kSiteHttps, TRUE, 2},
        {u"", kSiteHttp, FALSE, -1},
        {nullptr, kSiteHttp, FALSE, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(utf8(c.host) + " " + std::to_string(c.protocols) + (c.all ? " all" : " any"));
        EXPECT_EQ(sites.FindIndex(c.host, c.protocols, c.all), c.index);
        // FindSite has to agree with FindIndex: the same record for a hit, and null where the
        // index is -1.
        EXPECT_EQ(sites.FindSite(c.host, c.protocols, c.all), c.index < 0 ? nullptr : sites.GetSite(c.index));
    }
}

TEST_F(SitesTest, ChangesAreAnnouncedAndRemovalNeedsAllProtocolBits) {
    CSiteList sites;
    std::vector<Change> changes;
    sites.SetChangeReceiver(&recordChange, &changes);
    EXPECT_EQ(sites.AddSite(site(u"a.com", kSiteHttp | kSiteFtp, u"u", u"p")), 0);
    EXPECT_EQ(sites.AddSite(site(u"b.com", kSiteHttp, u"v", u"q")), 1);
    // The stored site has HTTP and FTP. This request shares HTTP with it but also names HTTPS, so
    // nothing is removed and nothing is announced.
    sites.RemoveSite(site(u"a.com", kSiteHttp | kSiteHttps));
    EXPECT_EQ(sites.GetCount(), 2);
    // The mask and the protocols pick the site. The request carries no user or password, yet it
    // removes the site stored with "u" and "p".
    sites.RemoveSite(site(u"a.com", kSiteHttp | kSiteFtp));
    ASSERT_EQ(sites.GetCount(), 1);
    // Clears the user name along with the password, and announces the one site left as changed.
    sites.ClearPasswords();
    EXPECT_TRUE(sites.GetSite(0)->m_strUser.IsEmpty());
    EXPECT_TRUE(sites.GetSite(0)->m_strPassword.IsEmpty());
    EXPECT_EQ(changes, (std::vector<Change>{{SITE_ADDED, "a.com"}, {SITE_ADDED, "b.com"}, {SITE_REMOVING, "a.com"},
                                            {SITE_CHANGED, "b.com"}}));
}

TEST_F(SitesTest, DeletedGroupsAreDetachedFromTheirSites) {
    CSiteList sites;
    std::vector<Change> changes;
    CRefPtr audio = m_groups.FindGroupById(1);
    CRefPtr video = m_groups.FindGroupById(2);
    // Puts the sites of the audio group at positions 0 and 2 with a video site between them, so
    // detaching has to pass over a site that keeps its group.
    for (auto [mask, group] : {std::pair{u"a.com", audio}, std::pair{u"v.com", video}, std::pair{u"b.com", audio}}) {
        CSiteRecord record = site(mask, kSiteHttp);
        record.m_group = group;
        sites.AddSite(record);
    }
    // Set only after the sites are in, so the recorded changes come from the detaching alone.
    sites.SetChangeReceiver(&recordChange, &changes);
    audio.As<CDownloadGroup>()->m_bDeleted = 1;
    sites.DetachDeletedGroups();
    EXPECT_FALSE(sites.GetSite(0)->m_group);
    EXPECT_EQ(sites.GetSite(1)->m_group, video);
    EXPECT_FALSE(sites.GetSite(2)->m_group);
    // b.com at position 2 comes before a.com at position 0: the list is walked from its end. v.com
    // keeps its group and is not announced.
    EXPECT_EQ(changes, (std::vector<Change>{{SITE_CHANGED, "b.com"}, {SITE_CHANGED, "a.com"}}));
}

TEST_F(SitesTest, SavedFileHoldsTheUserSitesWithProtectedPasswordsAndReadsBack) {
    CSiteList sites;
    CSiteRecord first = site(u"dl.example.com", kSiteHttp | kSiteSubdomains, u"alice", u"s3cret-Pa55");
    first.m_group = m_groups.FindGroupById(3);
    first.m_nMaxConnections = 2;
    first.m_dwSourceSwitches = kSitePassiveMode | kSiteIgnoreDate;
    // A count of open connections belongs to the running program. It is set to 1 here so that the
    // 0 expected after loading shows it does not come back from the file.
    first.m_nConnectionsInUse = 1;
    sites.AddSite(first);
    // Sites marked automatic are not written. Two of them stand between the user's sites, so the
    // stored count must be that of the sites written, 3, and not the list's 5.
    CSiteRecord automatic = site(u"auto.net", kSiteHttp);
    automatic.m_dwAutomatic = 1;
    sites.AddSite(automatic);
    sites.AddSite(site(u"ftp.example.org", kSiteFtp, u"bob", u"hunter2"));
    sites.AddSite(automatic);
    sites.AddSite(site(u"plain.org", kSiteHttps));
    ASSERT_TRUE(sites.SaveToFile());

    const std::vector<BYTE> bytes = readBytes(u"\\Data\\sites.dat");
    EXPECT_TRUE(GetFileAttributes(u"\\Data\\sites.dat") & FILE_ATTRIBUTE_HIDDEN);
    // Texts are stored as UTF-16, so the search for a readable password must use that form; a
    // search for plain char bytes would pass even with the password in the file.
    EXPECT_FALSE(contains(bytes, utf16Bytes(u"s3cret-Pa55")));
    EXPECT_FALSE(contains(bytes, utf16Bytes(u"hunter2")));
    DWORD count = 0;
    // The number of sites follows directly after the 56 bytes of header.
    std::memcpy(&count, bytes.data() + 56, 4);
    EXPECT_EQ(count, 3u);
    EXPECT_EQ(std::vector<BYTE>(bytes.begin(), bytes.begin() + 56),
              Bytes().header(u"VEXO Sites  ", 56, 1).get());

    CSiteList back;
    // Loading replaces the list: with this site in it beforehand, the count must still be 3
    // afterwards.
    back.AddSite(site(u"stale", kSiteHttp));
    ASSERT_TRUE(back.LoadFromFile(nullptr, &m_groups));
    ASSERT_EQ(back.GetCount(), 3);
    const CSiteRecord* a = back.GetSite(0);
    EXPECT_EQ(utf8(a->m_strAddressMask), "dl.example.com");
    EXPECT_EQ(utf8(a->m_strUser), "alice");
    EXPECT_EQ(utf8(a->m_strPassword), "s3cret-Pa55");
    // The file holds a group id, which loading looks up in the given store. The result is
    // therefore the very group object of m_groups, not a copy.
    EXPECT_EQ(a->m_group, m_groups.FindGroupById(3));
    EXPECT_EQ(a->m_nMaxConnections, 2);
    EXPECT_EQ(a->m_dwSourceSwitches, kSitePassiveMode | kSiteIgnoreDate);
    EXPECT_EQ(a->m_dwProtocols, kSiteHttp | kSiteSubdomains);
    EXPECT_EQ(a->m_nConnectionsInUse.load(), 0);
    EXPECT_EQ(a->m_dwAutomatic, 0u);
    EXPECT_EQ(utf8(back.GetSite(1)->m_strPassword), "hunter2");
    EXPECT_EQ(back.GetSite(2)->m_nMaxConnections, kSiteNoLimit);
    EXPECT_FALSE(back.GetSite(2)->m_group);
}

TEST_F(SitesTest, LogInIsLeftOutUnlessBothPasswordSettingsAreOn) {
    struct Case {
        DWORD keep;
        DWORD save;
        bool withLogin;
    };
    const Case cases[] = {{1, 1, true}, {1, 0, false}, {0, 1, false}, {0, 0, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.keep) + std::to_string(c.save));
        g_Settings.Sr.bKeepPassword = c.keep;
        g_Settings.Sr.bSavePassword = c.save;
        CSiteList sites;
        sites.AddSite(site(u"h.com", kSiteHttp, u"user", u"pw"));
        ASSERT_TRUE(sites.SaveToFile());
        const std::vector<BYTE> bytes = readBytes(u"\\Data\\sites.dat");
        // mask, then password and user: two empty strings without the log-in.
        const std::vector<BYTE> emptyLogin = Bytes().text(u"h.com").u32(0).u32(0).get();
        // In the file the password follows the mask and comes before the user. A saved log-in puts
        // a length other than zero right after the mask, so this run of bytes is absent. Checking
        // the file itself shows that the log-in was left out when saving, and not merely dropped
        // by the load below.
        EXPECT_EQ(contains(bytes, emptyLogin), !c.withLogin);
        CSiteList back;
        ASSERT_TRUE(back.LoadFromFile(nullptr, &m_groups));
        EXPECT_EQ(utf8(back.GetSite(0)->m_strUser), c.withLogin ? "user" : "");
        EXPECT_EQ(utf8(back.GetSite(0)->m_strPassword), c.withLogin ? "pw" : "");
    }
}

TEST_F(SitesTest, FilesOfEarlierFormsAndVersions) {
    // The numbers after the three texts are the group id, the switches, two further values and the
    // protocols. Neither 9 nor 0xFFFFFFFF is zero, yet m_nConnectionsInUse must load as 0.
    const std::vector<BYTE> record = Bytes()
                                         .text(u"old.com")
                                         .text(u"clear-text-pw")
                                         .text(u"carol")
                                         .u32(2)
                                         .u32(kSitePassiveMode)
                                         .u32(9)
                                         .u32(0xFFFFFFFFu)
                                         .u32(kSiteFtp)
                                         .get();
    // No group has the id 77. The site must still load, just without a group.
    const std::vector<BYTE> missingGroup = Bytes()
                                               .text(u"gone.com").text(u"").text(u"").u32(77).u32(0).u32(0).u32(3)
                                               .u32(kSiteHttp)
                                               .get();
    const auto withBits = [](DWORD switches, DWORD protocols) {
        return Bytes().header(u"VEXO Sites  ", 56, 1).u32(1).text(u"bits.com").text(u"").text(u"").u32(0xFFFFFFFFu)
            .u32(switches).u32(0).u32(3).u32(protocols).get();
    };
    // The result and the masks are checked apart, because a load can return FALSE and still leave
    // sites in the list.
    struct Case {
        const char* what;
        std::vector<BYTE> bytes;
        BOOL result;
        std::vector<std::string> masks;
    };
    // A file without the header starts directly with the count. 0xFFFFFFF0 is -16 as a signed
    // number and loads as an empty list with TRUE. Unknown switch or protocol bits give FALSE but
    // keep the site. In the cut file the second record has 20 bytes, which its five numbers alone
    // would fill, so it cannot be complete; the first site stays. Three bytes are too few even for
    // a count.
    const std::vector<Case> cases = {
        {"every switch and protocol", withBits(kSitePassiveMode | kSiteIgnoreDate, kSiteHttp | kSiteHttps | kSiteFtp |
                                                                                       kSiteSubdomains),
         TRUE, {"bits.com"}},
        {"a switch no site has", withBits(kSitePassiveMode | 0x100, kSiteHttp), FALSE, {"bits.com"}},
        {"a protocol no site has", withBits(0, kSiteHttp | 0x40), FALSE, {"bits.com"}},
        {"no header", Bytes().u32(1).raw(record.data(), record.size()).get(), TRUE, {"old.com"}},
        {"header in other case",
         Bytes().header(u"vexo SITES  ", 56, 1).u32(1).raw(record.data(), record.size()).get(), TRUE, {"old.com"}},
        {"version 2", Bytes().header(u"VEXO Sites  ", 56, 2).u32(1).raw(record.data(), record.size()).get(), FALSE,
         {}},
        {"count 0", Bytes().header(u"VEXO Sites  ", 56, 1).u32(0).get(), TRUE, {}},
        {"negative count", Bytes().header(u"VEXO Sites  ", 56, 1).u32(0xFFFFFFF0u).get(), TRUE, {}},
        {"group gone",
         Bytes().header(u"VEXO Sites  ", 56, 1).u32(1).raw(missingGroup.data(), missingGroup.size()).get(), TRUE,
         {"gone.com"}},
        {"cut in the second record",
         Bytes().header(u"VEXO Sites  ", 56, 1).u32(2).raw(record.data(), record.size()).raw(record.data(), 20).get(),
         FALSE, {"old.com"}},
        {"only a count", Bytes().u32(0).get(), TRUE, {}},
        {"three bytes", Bytes().u16(1).raw("x", 1).get(), FALSE, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Written to the place that LoadFromFile reads when its path is null.
        writeBytes(u"\\Data\\sites.dat", c.bytes);
        CSiteList sites;
        // Must be gone after every case, the failing ones included: a refused file leaves an empty
        // list, not the earlier sites.
        sites.AddSite(site(u"stale", kSiteHttp));
        EXPECT_EQ(sites.LoadFromFile(nullptr, &m_groups), c.result);
        std::vector<std::string> masks;
        for (int i = 0; i < sites.GetCount(); ++i) masks.push_back(utf8(sites.GetSite(i)->m_strAddressMask));
        EXPECT_EQ(masks, c.masks);
        if (!masks.empty() && masks[0] == "old.com") {
            EXPECT_EQ(utf8(sites.GetSite(0)->m_strPassword), "clear-text-pw");
            EXPECT_EQ(sites.GetSite(0)->m_group, m_groups.FindGroupById(2));
            EXPECT_EQ(sites.GetSite(0)->m_nConnectionsInUse.load(), 0);
        }
        if (!masks.empty() && masks[0] == "gone.com") {
            EXPECT_FALSE(sites.GetSite(0)->m_group);
        }
    }
    // The log is checked once for all cases together. Its messages count sites from 1, so "site 2
    // of 2" is the one at index 1.
    EXPECT_TRUE(logHas("Sites: the file is of version 2"));
    EXPECT_TRUE(logHas("Sites: site 2 of 2 is damaged or cut short"));
    EXPECT_TRUE(logHas("Sites: site 1 of 1 holds switches or protocols no site has"));
}

// A password sealed straight through the data protection, as earlier versions did.
std::vector<BYTE> sealedBlob(LPCTSTR password) {
    std::vector<BYTE> clear = utf16Bytes(password);
    DATA_BLOB in{static_cast<DWORD>(clear.size()), clear.data()};
    DATA_BLOB out{0, nullptr};
    EXPECT_TRUE(CryptProtectData(&in, nullptr, nullptr, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN, &out));
    // The output buffer is allocated by CryptProtectData and has to be released with LocalFree, so
    // the bytes are copied out first.
    std::vector<BYTE> blob(out.pbData, out.pbData + out.cbData);
    LocalFree(out.pbData);
    return blob;
}

plat::wstring base64Of(const std::vector<BYTE>& blob) {
    CBase64 codec;
    codec.Encode(blob.data(), static_cast<DWORD>(blob.size()));
    return plat::wstring(codec.GetText(), codec.GetText() + codec.GetTextLength());
}

// Writes the mark and then two lowercase hex digits for each byte, high half first: 0x3F becomes
// "3f".
plat::wstring markedOf(const std::vector<BYTE>& blob) {
    static const char digits[] = "0123456789abcdef";
    plat::wstring text = kSealedTextMark;
    for (BYTE b : blob) {
        text.push_back(static_cast<char16_t>(digits[b >> 4]));
        text.push_back(static_cast<char16_t>(digits[b & 0xF]));
    }
    return text;
}

TEST_F(SitesTest, PasswordsOfEveryStoredFormLoadAndAreSavedSealed) {
    const std::vector<BYTE> mine = sealedBlob(u"Sesame-0pen");
    // The order of these steps matters. The first blob is sealed with the usual key, the second
    // while another key file is set, and the usual one must be back before the loop, or the first
    // blob would not open there.
    plat::setDataProtectionKeyFileForTesting(m_root.device() / "otherkey" / "k");
    const std::vector<BYTE> foreign = sealedBlob(u"Sesame-0pen");
    plat::setDataProtectionKeyFileForTesting(m_root.device() / "key" / "dataprotection.key");
    plat::wstring damaged = markedOf(mine);
    // Swaps the last digit for a different one that is still valid hex. The text keeps its form
    // and length, and only the sealed content is wrong.
    damaged.back() = damaged.back() == u'0' ? u'1' : u'0';
    struct Case {
        const char* what;
        plat::wstring stored;
        plat::wstring password;
    };
    // The mark decides what happens to a secret that does not open. With the mark it is known to
    // be sealed, so the password becomes empty; without it the stored text itself is taken as the
    // password.
    const Case cases[] = {
        {"sealed form", markedOf(mine), u"Sesame-0pen"},
        {"base64 form of earlier saves", base64Of(mine), u"Sesame-0pen"},
        {"clear text of version 1 files", u"clear-text-pw", u"clear-text-pw"},
        {"clear text that reads as base64", u"QUJD", u"QUJD"},
        {"empty", u"", u""},
        // A base64 text that does not open cannot be told from a clear password, so it stays one.
        {"base64 form of another user's key", base64Of(foreign), base64Of(foreign)},
        {"sealed form of another user's key", markedOf(foreign), u""},
        {"sealed form with a digit changed", damaged, u""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        writeBytes(u"\\Data\\sites.dat", Bytes()
                                             .header(u"VEXO Sites  ", 56, 1)
                                             .u32(1)
                                             .text(u"site.com")
                                             .text(c.stored.c_str())
                                             .text(u"dora")
                                             .u32(0xFFFFFFFFu)
                                             .u32(0)
                                             .u32(0)
                                             .u32(0)
                                             .u32(kSiteHttp)
                                             .get());
        CSiteList sites;
        // A password that does not open is no reason to fail the load: the site is kept and the
        // result is still TRUE.
        ASSERT_TRUE(sites.LoadFromFile(nullptr, &m_groups));
        ASSERT_EQ(sites.GetCount(), 1);
        EXPECT_EQ(sites.GetSite(0)->m_strPassword.str(), c.password);

        ASSERT_TRUE(sites.SaveToFile());
        const std::vector<BYTE> saved = readBytes(u"\\Data\\sites.dat");
        EXPECT_FALSE(contains(saved, utf16Bytes(u"Sesame-0pen")));
        // One load and save turns each older form into the sealed one. An empty password is stored
        // without the mark, and that includes those emptied because they did not open.
        EXPECT_EQ(contains(saved, utf16Bytes(kSealedTextMark)), !c.password.empty());
        CSiteList back;
        ASSERT_TRUE(back.LoadFromFile(nullptr, &m_groups));
        // Reading the new file back shows that the sealed text holds the same password, also where
        // a base64 text was itself taken as the password.
        EXPECT_EQ(back.GetSite(0)->m_strPassword.str(), c.password);
    }
    EXPECT_TRUE(logHas("A sealed secret does not open (error 13); it is left empty"));
    // The log may report that a secret failed to open, but must not show the password.
    EXPECT_FALSE(logHas("Sesame"));
}

TEST_F(SitesTest, FailedSaveKeepsTheOldFile) {
    CSiteList sites;
    sites.AddSite(site(u"a.com", kSiteHttp));
    ASSERT_TRUE(sites.SaveToFile());
    const std::vector<BYTE> before = readBytes(u"\\Data\\sites.dat");
    // Saving goes through sites.dat.tmp. A directory of that name keeps the file from being
    // created, which makes the save fail before sites.dat is touched.
    std::filesystem::create_directories(hostPath(u"\\Data\\sites.dat.tmp"));
    // With a second site the new content would differ from the old, so equal bytes below prove
    // that the file was not rewritten.
    sites.AddSite(site(u"b.com", kSiteHttp));
    EXPECT_FALSE(sites.SaveToFile());
    EXPECT_EQ(readBytes(u"\\Data\\sites.dat"), before);
}

}  // namespace
