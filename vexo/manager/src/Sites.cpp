// The site list, its searches and "sites.dat".
#include "Sites.h"

#include "CatalogueFile.h"

#include "AppLog.h"
#include "DamagedFile.h"
#include "DataFile.h"
#include "FileHelpers.h"
#include "Helpers.h"
#include "SavedDataFile.h"
#include "SealedText.h"
#include "Settings.h"

#include "plat/Files.h"
#include "plat/LastError.h"

#include <cstring>
#include <vector>

// Keeps the list of sites with their logins and connection limits, finds a site by host and
// protocol, and stores the list in a file. Saving builds all bytes in memory under the list's lock
// before the file is touched; loading reads header, count and records and passes each record
// through AddSite. Automatic sites are not saved. Changes go to a single receiver, in some methods
// while the lock is still held, so a receiver must not wait for another thread that needs the
// list.
CSiteList g_SiteList;

namespace {

constexpr DWORD kNoGroupId = 0xFFFFFFFFu;

}  // namespace

CSiteRecord::CSiteRecord(const CSiteRecord& other) {
    *this = other;
}

// Written out by hand because the count of connections in use is read through load(). A field
// added to the record must be added here too, or copies go without it; the copy constructor relies
// on this as well.
CSiteRecord& CSiteRecord::operator=(const CSiteRecord& other) {
    if (this == &other) return *this;
    m_strAddressMask = other.m_strAddressMask;
    m_strUser = other.m_strUser;
    m_strPassword = other.m_strPassword;
    m_nMaxConnections = other.m_nMaxConnections;
    m_nConnectionsInUse = other.m_nConnectionsInUse.load();
    m_group = other.m_group;
    m_dwSourceSwitches = other.m_dwSourceSwitches;
    m_dwAutomatic = other.m_dwAutomatic;
    m_dwProtocols = other.m_dwProtocols;
    m_bSelected = other.m_bSelected;
    return *this;
}

// There is one receiver: a second call replaces the first, and null turns the reports off.
void CSiteList::SetChangeReceiver(SiteChangeFunc receiver, void* context) {
    m_pfnReceiver = receiver;
    m_pReceiverContext = context;
}

void CSiteList::announce(int kind, CSiteRecord* site) {
    if (m_pfnReceiver) m_pfnReceiver(kind, site, m_pReceiverContext);
}

// The pointer leads into the list's own node, not to a copy, so it holds only as long as the site
// stays in the list. An index without a node gives null.
CSiteRecord* CSiteList::GetSite(int index) {
    auto* node = m_sites.GetAt(index);
    return node ? &node->value : nullptr;
}

int CSiteList::FindIndex(LPCTSTR host, DWORD protocols, BOOL all) {
    CMutexLockGuard hold(m_sites.GetLock());
    for (int i = 0; i < m_sites.GetCount(); ++i) {
        const CSiteRecord& site = m_sites.GetAt(i)->value;
        const DWORD shared = site.m_dwProtocols & protocols;
        // With all set, the site must have every protocol asked for; otherwise one in common is
        // enough. A site with only kSiteHttp, asked for kSiteHttp | kSiteHttps, matches only when
        // all is FALSE. Asking for 0 matches any site's protocols with all set and none without
        // it.
        const bool protocolMatches = all ? shared == protocols : shared != 0;
        // Whether subdomains count is the site's own switch, not the caller's. The first match in
        // list order wins.
        if (protocolMatches &&
            IsSameHost(site.m_strAddressMask, host, (site.m_dwProtocols & kSiteSubdomains) ? TRUE : FALSE))
            return i;
    }
    return -1;
}

CSiteRecord* CSiteList::FindSite(LPCTSTR host, DWORD protocols, BOOL all) {
    // Held across both steps so that the index still means the same site when it becomes a
    // pointer. FindIndex takes the lock again, so it must admit its own thread twice.
    CMutexLockGuard hold(m_sites.GetLock());
    const int index = FindIndex(host, protocols, all);
    return index >= 0 ? GetSite(index) : nullptr;
}

int CSiteList::CountAutoSites() {
    CMutexLockGuard hold(m_sites.GetLock());
    int count = 0;
    for (int i = 0; i < m_sites.GetCount(); ++i)
        if (m_sites.GetAt(i)->value.m_dwAutomatic) ++count;
    return count;
}

int CSiteList::AddSite(const CSiteRecord& record) {
    CSiteRecord* stored = nullptr;
    int index = 0;
    {
        CMutexLockGuard hold(m_sites.GetLock());
        m_sites.AddTail(record);
        // Read under the same hold as the append, so it is the new site's place even if another
        // thread adds one right after. Duplicates are not looked for.
        index = m_sites.GetCount() - 1;
        stored = GetSite(index);
    }
    announce(SITE_ADDED, stored);
    return index;
}

void CSiteList::RemoveSite(const CSiteRecord& record) {
    CMutexLockGuard hold(m_sites.GetLock());
    const int index = FindIndex(record.m_strAddressMask, record.m_dwProtocols, TRUE);
    if (index < 0) return;
    // Announced before the removal and under the lock, while the pointer the receiver gets still
    // leads to a site.
    announce(SITE_REMOVING, GetSite(index));
    m_sites.RemoveAt(index);
}

void CSiteList::NotifyChanged(CSiteRecord* site) {
    announce(SITE_CHANGED, site);
}

// Clears the user names along with the passwords, and reports each site whether or not it had a
// login.
void CSiteList::ClearPasswords() {
    CMutexLockGuard hold(m_sites.GetLock());
    for (int i = m_sites.GetCount() - 1; i >= 0; --i) {
        CSiteRecord* site = GetSite(i);
        site->m_strUser.Empty();
        site->m_strPassword.Empty();
        announce(SITE_CHANGED, site);
    }
}

// Lets go of groups marked as deleted. The changed sites are gathered first and reported after the
// lock is released.
void CSiteList::DetachDeletedGroups() {
    std::vector<CSiteRecord*> detached;
    {
        CMutexLockGuard hold(m_sites.GetLock());
        for (int i = m_sites.GetCount() - 1; i >= 0; --i) {
            CSiteRecord* site = GetSite(i);
            const auto* group = site->m_group.As<CDownloadGroup>();
            if (group && group->m_bDeleted) {
                site->m_group.Reset();
                detached.push_back(site);
            }
        }
    }
    for (CSiteRecord* site : detached) announce(SITE_CHANGED, site);
}

CString CSiteList::sealedPassword(const CString& clear, SealedPasswords& sealed) {
    // Per device root: another root (a test's) has a key of its own.
    const plat::wstring key = RootedPathKey(clear);
    // Looks first among the passwords of this save, then among those of the last one, and seals
    // only what neither knows. Two sites with the same password share one sealed text, and an
    // unchanged password keeps its stored text from save to save, so it does not make the file
    // look changed.
    if (auto known = sealed.find(key); known != sealed.end()) return known->second;
    CString stored;
    if (auto earlier = m_sealedPasswords.find(key); earlier != m_sealedPasswords.end())
        stored = earlier->second;
    else if (!SealText(clear, stored))
        return stored;
    sealed.emplace(key, stored);
    return stored;
}

// The order of the fields is the file format and must match readRecord: address mask, password,
// user, then five DWORDs. On FALSE, out may hold part of a record, so the caller must not use it.
BOOL CSiteList::appendRecord(std::vector<BYTE>& out, const CSiteRecord& site, bool withLogin,
                             SealedPasswords& sealed) {
    // Without logins the password and the user are written as empty texts rather than left out, so
    // the layout stays the same.
    const CString storedPassword = withLogin ? sealedPassword(site.m_strPassword, sealed) : CString();
    const auto* group = site.m_group.As<CDownloadGroup>();
    if (!AppendLenCString(out, site.m_strAddressMask) || !AppendLenCString(out, storedPassword) ||
        !AppendLenCString(out, withLogin ? site.m_strUser : CString()))
        return FALSE;
    // A site without a group gets kNoGroupId, which readRecord takes as "look up nothing".
    for (DWORD value : {group ? group->m_dwId : kNoGroupId, site.m_dwSourceSwitches,
                        static_cast<DWORD>(site.m_nConnectionsInUse.load()),
                        static_cast<DWORD>(site.m_nMaxConnections), site.m_dwProtocols})
        AppendU32(out, value);
    return TRUE;
}

BOOL CSiteList::Save(std::vector<BYTE>& out) {
    CMutexLockGuard hold(m_sites.GetLock());
    // Logins reach the file only if both settings are on.
    const bool withLogin = g_Settings.Sr.bKeepPassword.load() && g_Settings.Sr.bSavePassword.load();
    const int count = m_sites.GetCount();
    if (!AppendDataFileHeader(out, kSitesHeaderName, kSitesHeaderBytes, kSitesVersion)) return FALSE;
    // Must equal the number of records that follow: of 5 sites with 2 automatic ones, 3 is
    // written. The lock, held from the count to the last record, keeps the two in step.
    AppendU32(out, static_cast<DWORD>(count - CountAutoSites()));
    SealedPasswords sealed;
    for (int i = 0; i < count; ++i) {
        const CSiteRecord& site = m_sites.GetAt(i)->value;
        if (!site.m_dwAutomatic && !appendRecord(out, site, withLogin, sealed)) return FALSE;
    }
    // Replaced only after every record went in, so a failed save keeps the old texts. Passwords
    // that no saved site uses any more drop out here.
    m_sealedPasswords = std::move(sealed);
    return TRUE;
}

namespace {

// Reads the header into a buffer that held the expected header beforehand, so a file shorter than a header
// leaves the expected bytes behind what it holds. matches: the name field (up to its NUL) is the header name,
// letter case aside. damaged: neither that nor an older version's, but the header damaged in a few bits.
void readSitesHeader(HANDLE file, WORD& version, bool& matches, bool& damaged) {
    BYTE header[kSitesHeaderBytes] = {};
    std::memcpy(header, kSitesHeaderName, plat::wlen(kSitesHeaderName) * sizeof(WCHAR));
    std::memcpy(header + kSitesHeaderBytes - 2, &kSitesVersion, sizeof kSitesVersion);
    ReadUpTo(file, header, sizeof header);
    // The last two bytes of the header hold the version; all before them is the name field.
    constexpr int fieldChars = (kSitesHeaderBytes - 2) / sizeof(WCHAR);
    WCHAR field[fieldChars];
    std::memcpy(field, header, sizeof field);
    int length = 0;
    while (length < fieldChars && field[length] != 0) ++length;
    std::memcpy(&version, header + kSitesHeaderBytes - 2, sizeof version);
    matches = CString(field, length).CompareNoCase(kSitesHeaderName) == 0;
    // A right name with a version above kSitesVersion is also tested for damage, since a flipped
    // bit may have raised the number. Load refuses the file as too new only if this test says no.
    damaged = !(matches && version <= kSitesVersion) &&
              IsDamagedDataFileHeader(header, kSitesHeaderName, kSitesHeaderBytes, kSitesVersion);
}

// On FALSE the site may be partly filled and is to be dropped. Groups must be in the store before
// sites are read, as they are looked up by id here.
BOOL readRecord(HANDLE file, CSiteRecord& site, CGroupStore& groups) {
    CString storedPassword;
    DWORD groupId = 0;
    DWORD inUse = 0;
    DWORD maxConnections = 0;
    if (!ReadLenCString(site.m_strAddressMask, file) || !ReadLenCString(storedPassword, file) ||
        !ReadLenCString(site.m_strUser, file) || !ReadU32(file, groupId) || !ReadU32(file, site.m_dwSourceSwitches) ||
        !ReadU32(file, inUse) || !ReadU32(file, maxConnections) || !ReadU32(file, site.m_dwProtocols))
        return FALSE;
    // Files of earlier versions hold the password in the clear or sealed in base64.
    site.m_strPassword = OpenSealedText(storedPassword);
    site.m_nMaxConnections = static_cast<LONG>(maxConnections);
    // The stored count is read only to get past it: no connection of an earlier run is open now.
    site.m_nConnectionsInUse = 0;
    site.m_dwAutomatic = 0;
    if (groupId != kNoGroupId) site.m_group = groups.FindGroupById(groupId);
    return TRUE;
}

// Switches and protocols the program never sets: a bit flipped in the file, told as damage. The site is kept with
// the bits it can have, so that what is saved of it reads whole.
bool dropUnknownBits(CSiteRecord& site) {
    // A new switch or protocol has to be added to these masks, or a file that uses it is reported
    // as damaged and loses the bit.
    constexpr DWORD knownSwitches = kSitePassiveMode | kSiteIgnoreDate;
    constexpr DWORD knownProtocols = kSiteHttp | kSiteHttps | kSiteFtp | kSiteSubdomains;
    // Has to be worked out before the masks are applied, since afterwards no unknown bit is left
    // to find.
    const bool unknown = (site.m_dwSourceSwitches & ~knownSwitches) != 0 || (site.m_dwProtocols & ~knownProtocols) != 0;
    site.m_dwSourceSwitches &= knownSwitches;
    site.m_dwProtocols &= knownProtocols;
    return unknown;
}

}  // namespace

BOOL CSiteList::Load(HANDLE file, CGroupStore* groups) {
    CGroupStore& store = groups ? *groups : g_GroupStore;
    // The old list goes before anything is read, so a failed load leaves it empty or with the
    // sites read so far.
    m_sites.RemoveAll();
    WORD version = 0;
    bool hasHeader = false;
    bool damagedHeader = false;
    readSitesHeader(file, version, hasHeader, damagedHeader);
    // Three cases: after a damaged header reading simply goes on behind it; with no header at all
    // the file is taken to begin with the count, so reading goes back to the start; after a good
    // header nothing needs doing.
    if (damagedHeader)
        AppLog().Log(LOG_ERROR, u"Sites: the header is damaged; the sites after it are read");
    else if (!hasHeader && !SeekFile64(file, 0, FILE_BEGIN))
        return FALSE;
    if (hasHeader && !damagedHeader && version > kSitesVersion) {
        AppLog().Log(LOG_ERROR, u"Sites: the file is of version %u, newer than this program reads",
                     static_cast<DWORD>(version));
        return FALSE;
    }
    DWORD count = 0;
    if (!ReadU32(file, count)) {
        AppLog().Log(LOG_ERROR, u"Sites: the number of sites is missing");
        return FALSE;
    }
    const LONG sites = static_cast<LONG>(count);
    bool damaged = damagedHeader;
    for (LONG i = 0; i < sites; ++i) {
        CSiteRecord site;
        if (!readRecord(file, site, store)) {
            AppLog().Log(LOG_ERROR, u"Sites: site %i of %i is damaged or cut short; the sites before it stay",
                         static_cast<int>(i + 1), static_cast<int>(sites));
            return FALSE;
        }
        if (dropUnknownBits(site)) {
            AppLog().Log(LOG_ERROR, u"Sites: site %i of %i holds switches or protocols no site has",
                         static_cast<int>(i + 1), static_cast<int>(sites));
            // The site is still added below, without the odd bits. Only the result tells the
            // caller, so FALSE can come with a complete list.
            damaged = true;
        }
        AddSite(site);
    }
    return !damaged;
}

BOOL CSiteList::SaveToFile(LPCTSTR path) {
    const CString target = path ? CString(path) : CatalogueFilePath(kSitesFileName);
    std::vector<BYTE> bytes;
    // The bytes are complete before the file is opened for writing, so a site that can't be stored
    // costs nothing of the old file.
    if (!Save(bytes)) {
        AppLog().Log(LOG_ERROR, u"Sites: a site cannot be stored; the old file %s stays", target);
        return FALSE;
    }
    return SaveDataFileIfChanged(u"Sites", target, std::move(bytes), FILE_ATTRIBUTE_HIDDEN);
}

BOOL CSiteList::LoadFromFile(LPCTSTR path, CGroupStore* groups) {
    const CString source = path ? CString(path) : CatalogueFilePath(kSitesFileName);
    // A missing file counts as success, and the list stays as it was because Load is not reached.
    if (!CatalogueFileExists(source)) return TRUE;
    const CatalogueRead read = ReadCatalogueFile(source, 0, [&](HANDLE file) {
        const BOOL loaded = Load(file, groups);
        // A file is whole only if nothing is left after the last site; a count that is too small
        // would otherwise drop sites unnoticed.
        const BOOL whole = loaded && IsAtEndOfFile(file);
        if (loaded && !whole) AppLog().Log(LOG_ERROR, u"Sites: bytes follow the last site in %s", source);
        return whole;
    });
    // Leaves before the damage handling, so a file that could not be read is not replaced by what
    // the list happens to hold.
    if (read == CatalogueRead::NotOpened || read == CatalogueRead::Unreadable) return FALSE;
    // The list already holds the sites that could be read, and the callback saves those under the
    // same path. The result is still FALSE, so the caller learns of the damage.
    if (read == CatalogueRead::Damaged) KeepDamagedFile(source, [&] { return SaveToFile(source); });
    return read == CatalogueRead::Whole;
}
