// The site list, its searches and "sites.dat".
#include "Sites.h"

#include "CatalogueFile.h"

#include "AppLog.h"
#include "DamagedFile.h"
#include "DataFile.h"
#include "Helpers.h"
#include "SealedText.h"
#include "Settings.h"

#include "plat/Files.h"
#include "plat/LastError.h"

#include <cstring>
#include <vector>

CSiteList g_SiteList;

namespace {

constexpr DWORD kNoGroupId = 0xFFFFFFFFu;

}  // namespace

CSiteRecord::CSiteRecord(const CSiteRecord& other) {
    *this = other;
}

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

void CSiteList::SetChangeReceiver(SiteChangeFunc receiver, void* context) {
    m_pfnReceiver = receiver;
    m_pReceiverContext = context;
}

void CSiteList::announce(int kind, CSiteRecord* site) {
    if (m_pfnReceiver) m_pfnReceiver(kind, site, m_pReceiverContext);
}

CSiteRecord* CSiteList::GetSite(int index) {
    auto* node = m_sites.GetAt(index);
    return node ? &node->value : nullptr;
}

int CSiteList::FindIndex(LPCTSTR host, DWORD protocols, BOOL all) {
    CMutexLockGuard hold(m_sites.GetLock());
    for (int i = 0; i < m_sites.GetCount(); ++i) {
        const CSiteRecord& site = m_sites.GetAt(i)->value;
        const DWORD shared = site.m_dwProtocols & protocols;
        const bool protocolMatches = all ? shared == protocols : shared != 0;
        if (protocolMatches &&
            IsSameHost(site.m_strAddressMask, host, (site.m_dwProtocols & kSiteSubdomains) ? TRUE : FALSE))
            return i;
    }
    return -1;
}

CSiteRecord* CSiteList::FindSite(LPCTSTR host, DWORD protocols, BOOL all) {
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
    announce(SITE_REMOVING, GetSite(index));
    m_sites.RemoveAt(index);
}

void CSiteList::NotifyChanged(CSiteRecord* site) {
    announce(SITE_CHANGED, site);
}

void CSiteList::ClearPasswords() {
    CMutexLockGuard hold(m_sites.GetLock());
    for (int i = m_sites.GetCount() - 1; i >= 0; --i) {
        CSiteRecord* site = GetSite(i);
        site->m_strUser.Empty();
        site->m_strPassword.Empty();
        announce(SITE_CHANGED, site);
    }
}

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

BOOL CSiteList::writeRecord(HANDLE file, const CSiteRecord& site, bool withLogin) {
    CString storedPassword;
    if (withLogin) SealText(site.m_strPassword, storedPassword);
    const auto* group = site.m_group.As<CDownloadGroup>();
    return WriteLenCString(site.m_strAddressMask, file) && WriteLenCString(storedPassword, file) &&
           WriteLenCString(withLogin ? site.m_strUser : CString(), file) &&
           WriteU32(file, group ? group->m_dwId : kNoGroupId) && WriteU32(file, site.m_dwSourceSwitches) &&
           WriteU32(file, static_cast<DWORD>(site.m_nConnectionsInUse.load())) &&
           WriteU32(file, static_cast<DWORD>(site.m_nMaxConnections)) && WriteU32(file, site.m_dwProtocols);
}

BOOL CSiteList::Save(HANDLE file) {
    CMutexLockGuard hold(m_sites.GetLock());
    const bool withLogin = g_Settings.Sr.bKeepPassword.load() && g_Settings.Sr.bSavePassword.load();
    const int count = m_sites.GetCount();
    if (!WriteDataFileHeader(file, kSitesHeaderName, kSitesHeaderBytes, kSitesVersion) ||
        !WriteU32(file, static_cast<DWORD>(count - CountAutoSites())))
        return FALSE;
    for (int i = 0; i < count; ++i) {
        const CSiteRecord& site = m_sites.GetAt(i)->value;
        if (!site.m_dwAutomatic && !writeRecord(file, site, withLogin)) return FALSE;
    }
    return TRUE;
}

namespace {

// Reads the header into a buffer that held the expected header beforehand, so a file shorter than a header
// leaves the expected bytes behind what it holds. matches: the name field (up to its NUL) is the header name,
// letter case aside.
void readSitesHeader(HANDLE file, WORD& version, bool& matches) {
    BYTE header[kSitesHeaderBytes] = {};
    std::memcpy(header, kSitesHeaderName, plat::wlen(kSitesHeaderName) * sizeof(WCHAR));
    std::memcpy(header + kSitesHeaderBytes - 2, &kSitesVersion, sizeof kSitesVersion);
    ReadUpTo(file, header, sizeof header);
    constexpr int fieldChars = (kSitesHeaderBytes - 2) / sizeof(WCHAR);
    WCHAR field[fieldChars];
    std::memcpy(field, header, sizeof field);
    int length = 0;
    while (length < fieldChars && field[length] != 0) ++length;
    std::memcpy(&version, header + kSitesHeaderBytes - 2, sizeof version);
    matches = CString(field, length).CompareNoCase(kSitesHeaderName) == 0;
}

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
    site.m_nConnectionsInUse = 0;
    site.m_dwAutomatic = 0;
    if (groupId != kNoGroupId) site.m_group = groups.FindGroupById(groupId);
    return TRUE;
}

}  // namespace

BOOL CSiteList::Load(HANDLE file, CGroupStore* groups) {
    CGroupStore& store = groups ? *groups : g_GroupStore;
    m_sites.RemoveAll();
    WORD version = 0;
    bool hasHeader = false;
    readSitesHeader(file, version, hasHeader);
    if (!hasHeader && !SeekFile64(file, 0, FILE_BEGIN)) return FALSE;
    if (hasHeader && version > kSitesVersion) {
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
    for (LONG i = 0; i < sites; ++i) {
        CSiteRecord site;
        if (!readRecord(file, site, store)) {
            AppLog().Log(LOG_ERROR, u"Sites: site %i of %i is damaged or cut short; the sites before it stay",
                         static_cast<int>(i + 1), static_cast<int>(sites));
            return FALSE;
        }
        AddSite(site);
    }
    return TRUE;
}

BOOL CSiteList::SaveToFile(LPCTSTR path) {
    const CString target = path ? CString(path) : CatalogueFilePath(kSitesFileName);
    CSafeFileWriter writer;
    if (!writer.Open(target, FILE_ATTRIBUTE_HIDDEN)) {
        const DWORD error = GetLastError();
        AppLog().Log(LOG_ERROR, u"Sites: cannot create %s (error %u)", target, error);
        return FALSE;
    }
    if (!Save(writer.GetHandle())) {
        const DWORD error = GetLastError();
        AppLog().Log(LOG_ERROR, u"Sites: writing %s failed (error %u); the old file stays", target, error);
        return FALSE;
    }
    return writer.Commit();
}

BOOL CSiteList::LoadFromFile(LPCTSTR path, CGroupStore* groups) {
    const CString source = path ? CString(path) : CatalogueFilePath(kSitesFileName);
    if (!CatalogueFileExists(source)) return TRUE;
    HANDLE file = OpenCatalogueFile(source, 0);
    if (file == INVALID_HANDLE_VALUE) return FALSE;
    const BOOL read = Load(file, groups);
    const BOOL whole = read && IsAtEndOfFile(file);
    CloseHandle(file);
    if (read && !whole) AppLog().Log(LOG_ERROR, u"Sites: bytes follow the last site in %s", source);
    if (!whole) KeepDamagedFile(source, [&] { return SaveToFile(source); });
    return whole;
}
