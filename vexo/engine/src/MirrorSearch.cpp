// Mirror search through a file-search service, round-trip timing with ICMP echo, and the engine's use of both.
#include "MirrorSearch.h"

#include "AppLog.h"
#include "DownloadEngine.h"
#include "DownloadEvents.h"
#include "HtmlLinkParser.h"
#include "Helpers.h"
#include "Settings.h"
#include "Url.h"

#include "plat/Text.h"
#include "plat/Winsock.h"

#include <mutex>

namespace {

// Finds further copies of a download through a search service and times hosts with ICMP echo.
// SearchMirrors drives the search: it opens a session, hands it to a vxMirror, runs Search, adds
// the links that were kept as mirrors and, if wanted, lets MeasureMirrors time the hosts. The
// search address and the values given to Init must be in place before Search, because
// BuildSearchUrl combines them. While a search runs, CancelMirrorWork reaches it through
// m_pMirrorSearch, which is guarded by m_searchLock.
constexpr size_t kNameChars = 20000;
// A host name is handed to the resolver in at most this many bytes.
constexpr size_t kMaxHostBytes = 10000;
// A mirror search looks for files at least this large, whatever the setting says.
constexpr ULONGLONG kSmallestSearchedFile = 102400;
constexpr LPCWSTR kSearchAgent = u"Internet Explorer";

bool isWebOrFtp(int scheme) {
    const int protocol = SchemeToProtocol(scheme);
    return protocol == PROTOCOL_HTTP || protocol == PROTOCOL_HTTPS || protocol == PROTOCOL_FTP;
}

// The file name an address path ends in. FTP paths come decoded from the parser and have no query.
CString fileNameOfPath(LPCWSTR path, bool ftp) {
    // The buffer takes 20000 two-byte characters, so each call needs about 40000 bytes of stack.
    WCHAR name[kNameChars] = {};
    if (!GetUrlFileName(path, ftp ? TRUE : FALSE, ftp ? FALSE : TRUE, name, kNameChars)) return CString();
    return CString(name);
}

}  // namespace

CString PercentEncode(LPCWSTR text) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    CString out;
    // Works on UTF-8 bytes, not characters, so one character can give several escapes: "é" is C3
    // A9 and becomes "%C3%A9". The byte must be unsigned, or byte >> 4 could be a negative index
    // into kHex.
    for (unsigned char byte : plat::toUtf8(plat::view(text))) {
        const bool plain = (byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') ||
                           (byte >= '0' && byte <= '9') || byte == '-' || byte == '.' || byte == '_' || byte == '~';
        if (plain) {
            out += static_cast<WCHAR>(byte);
        } else {
            out += u'%';
            out += static_cast<WCHAR>(kHex[byte >> 4]);
            out += static_cast<WCHAR>(kHex[byte & 0xF]);
        }
    }
    return out;
}

// vxMirror ---------------------------------------------------------------------------------------------------------

vxMirror::vxMirror() {
    // The fetcher gets pointers to this object and its transport, so the object must stay at one
    // address while the fetcher is in use.
    m_fetcher.SetProgress(&vxMirror::OnFetchProgress, this);
    m_fetcher.SetTransport(&m_transport);
}

vxMirror::~vxMirror() = default;

BOOL vxMirror::AcceptMirror(LPCWSTR) { return TRUE; }

void vxMirror::SelectServer(DWORD useSecond) {
    // Zero picks the first configured server, any other value the second.
    SetSearchUrl(useSecond ? g_Settings.Downloads.strMirrorServer2.Get() : g_Settings.Downloads.strMirrorServer1.Get());
}

void vxMirror::SetSearchUrl(LPCWSTR address) {
    m_searchUrl = address;
    AppLog().Log(LOG_DEBUG, u"search url was set:%s ", m_searchUrl);
}

void vxMirror::Init(LPCWSTR fileName, ULONGLONG size, LPCWSTR primaryHost, CNetSession* session) {
    AppLog().Log(LOG_DEBUG, u"vxMirror Init File Name:%s,Size: %I64u", fileName, size);
    AppLog().Log(LOG_DEBUG, u"vxMirror Init BS:%s,S:%I64u", primaryHost, size);
    m_fileName = fileName;
    m_size = size;
    m_primaryHost = primaryHost;
    m_transport.SetSession(session, FALSE);
    AppLog().LogText(LOG_DEBUG, u"vxMirror Init Done");
}

void vxMirror::SetProgressCallback(MirrorSearchProgressFunc callback, LPVOID user) {
    m_progress = callback;
    m_progressUser = user;
}

CString vxMirror::BuildSearchUrl() const {
    CString address = m_searchUrl;
    // The name comes from the server or the address: encoded, it cannot add parameters to the query.
    address.Replace(u"[filename]", PercentEncode(m_fileName));
    CString size;
    if (m_size != ~0ull) size.Format(u"%I64u", m_size);
    // Replacing "[s]" after the name is harmless to a name that contains it, because PercentEncode
    // has already turned its brackets into escapes: "a[s].zip" went in as "a%5Bs%5D.zip". A size
    // with all bits set puts nothing in place of "[s]".
    address.Replace(u"[s]", size);
    return address;
}

InetResult vxMirror::Search() {
    AppLog().LogText(LOG_DEBUG, u"starting searching for mirrors...");
    const CString address = BuildSearchUrl();
    AppLog().Log(LOG_DEBUG, u"resulting url for script is: %s", address);
    // Cleared for each search, so that a cancel of an earlier one doesn't end this one.
    m_cancel = 0;
    AppLog().LogText(LOG_DEBUG, u"calling script on server...");
    // If the fetch fails, ProcessResults is not reached and m_results keeps what it held before.
    const InetResult result = m_fetcher.Fetch(address);
    if (result != INET_SUCCESS) {
        AppLog().Log(LOG_DEBUG, u"error occured while retreiving search results: %lu; GetLastError is: %lu",
                     static_cast<DWORD>(result), GetLastError());
        return result;
    }
    AppLog().LogText(LOG_DEBUG, u"script called successfully");
    return ProcessResults();
}

bool vxMirror::IsMirrorLink(LPCWSTR link) const {
    CUrl url;
    if (url.Parse(link, TRUE) != INET_SUCCESS) return false;
    // A page of a search service may name anything: only web and FTP copies are taken.
    if (!isWebOrFtp(url.GetScheme())) return false;
    // A match in either order rejects the link, because a copy on the primary host is no mirror.
    if (IsSameHost(m_primaryHost, url.GetHostName(), TRUE) || IsSameHost(url.GetHostName(), m_primaryHost, TRUE))
        return false;
    const CString name = fileNameOfPath(url.GetUrlPath(), SchemeToProtocol(url.GetScheme()) == PROTOCOL_FTP);
    // The whole name must match, but case doesn't matter: "Setup.EXE" is a copy of "setup.exe". A
    // link without a file name never matches.
    return !name.IsEmpty() && name.CompareNoCase(m_fileName) == 0;
}

InetResult vxMirror::ProcessResults() {
    AppLog().LogText(LOG_DEBUG, u"vxMirror: processing search results...");
    CHtmlLinkParser parser;
    parser.SetUniqueLinks(TRUE);
    AppLog().LogText(LOG_DEBUG, u"vxMirror: parsing HTML...");
    const BYTE* page = m_fetcher.GetPage();
    // The size comes from GetLength, so the page needs no terminator; without a page the parser
    // gets an empty text.
    const std::string bytes(page ? reinterpret_cast<const char*>(page) : "", page ? m_fetcher.GetLength() : 0);
    const plat::wstring text = plat::fromAnsi(bytes);
    parser.Parse(text.c_str());
    AppLog().LogText(LOG_DEBUG, u"vxMirror: done parsing HTML");
    AppLog().LogText(LOG_DEBUG, u"vxMirror: initializing list of mirrors...");
    m_results.clear();
    AppLog().LogText(LOG_DEBUG, u"vxMirror: done initializing");
    AppLog().LogText(LOG_DEBUG, u"vxMirror: adding mirrors...");
    // The flag is looked at before each link, so a cancel takes effect between two links.
    for (int i = 0; i < parser.GetLinkCount() && !m_cancel; ++i) {
        LPCWSTR link = parser.GetLink(i);
        if (!link || !IsMirrorLink(link) || !AcceptMirror(link)) continue;
        AppLog().Log(LOG_DEBUG, u"vxMirror: adding mirror:%s", link);
        m_results.emplace_back(link);
    }
    AppLog().LogText(LOG_DEBUG, u"vxMirror: done adding mirrors. freing resources...");
    // The page can go now: its bytes were copied before parsing, and the kept links are in
    // m_results.
    m_fetcher.FreePage();
    AppLog().LogText(LOG_DEBUG, u"vxMirror: ok.");
    // Links collected before the cancel stay in m_results, but SearchMirrors returns on this code
    // and adds none of them.
    if (m_cancel) return INET_CANCELLED;
    // Stages 0 and 1 are passed on from the fetcher by OnFetchProgress; stage 2 is sent from here,
    // once the links are ready.
    Progress(2);
    return INET_SUCCESS;
}

CString vxMirror::GetResult(int index) const {
    if (index < 0 || index >= GetResultCount()) return CString();
    return m_results[static_cast<size_t>(index)];
}

void vxMirror::Cancel() {
    // Two stops are needed: the flag ends the loop over the links in ProcessResults, and the call
    // below is for a fetch under way.
    m_cancel = 1;
    m_fetcher.Cancel();
}

void vxMirror::OnFetchProgress(int stage, LPVOID self) {
    auto* search = static_cast<vxMirror*>(self);
    if (stage == 0) {
        AppLog().LogText(LOG_DEBUG, u"vxMirror: Connectiong to search page...");
        search->Progress(0);
    } else if (stage == 1) {
        AppLog().LogText(LOG_DEBUG, u"vxMirror: Downloading search results...");
        search->Progress(1);
    }
}

void vxMirror::Progress(int stage) {
    if (m_progress) m_progress(stage, m_progressUser);
}

// CPinger ----------------------------------------------------------------------------------------------------------

CPinger::CPinger() {
    static std::once_flag registered;
    // The module is registered once per process, however many pingers are made, and before the
    // first LoadLibrary asks for it by name.
    std::call_once(registered, [] { plat::registerIphlpapiModule(); });
    m_library = LoadLibrary(u"Iphlpapi.dll");
    // A missing library, or a missing entry point below, is not reported here; IsAvailable then
    // answers false and Ping gives -1.
    if (!m_library) return;
    m_create = reinterpret_cast<IcmpCreateFileFunc>(GetProcAddress(m_library, "IcmpCreateFile"));
    m_close = reinterpret_cast<IcmpCloseHandleFunc>(GetProcAddress(m_library, "IcmpCloseHandle"));
    m_send = reinterpret_cast<IcmpSendEchoFunc>(GetProcAddress(m_library, "IcmpSendEcho"));
}

CPinger::~CPinger() {
    if (m_library) FreeLibrary(m_library);
}

bool CPinger::IsAvailable() const { return m_library && m_create && m_close && m_send; }

LONG CPinger::Ping(LPCWSTR host) const {
    WSADATA data;
    WSAStartup(MAKEWORD(1, 1), &data);
    // Stays -1 unless a good reply arrives: no library, a host name over the limit, an unresolved
    // host and a time-out all end this way. 0 is a real result, a reply in under a millisecond.
    // There is one way out, so each WSAStartup is followed by its WSACleanup.
    LONG rtt = -1;
    std::string narrow = plat::toAnsi(plat::view(host ? host : u""));
    if (IsAvailable() && narrow.size() <= kMaxHostBytes) {
        HANDLE icmp = m_create();
        if (icmp && icmp != INVALID_HANDLE_VALUE) {
            const DWORD address = ResolveHostIPv4(plat::fromAnsi(narrow).c_str());
            if (address != 0) {
                BYTE request[kEchoDataBytes] = {};
                // The 8 bytes beyond the structure and the echoed data leave room for an ICMP
                // error message.
                BYTE reply[sizeof(ICMP_ECHO_REPLY) + kEchoDataBytes + 8] = {};
                const DWORD replies =
                    m_send(icmp, address, request, kEchoDataBytes, nullptr, reply, sizeof(reply), kEchoTimeoutMs);
                const auto* echo = reinterpret_cast<const ICMP_ECHO_REPLY*>(reply);
                // A router's answer such as "unreachable" counts as a reply too, so the status has
                // to be tested as well as the count.
                if (replies > 0 && echo->Status == IP_SUCCESS) rtt = static_cast<LONG>(echo->RoundTripTime);
            }
            m_close(icmp);
        }
    }
    WSACleanup();
    return rtt;
}

// The engine's mirror operations ---------------------------------------------------------------------------------

InetResult CDownloadEngine::SearchMirrors() {
    m_nMirrorsAdded = 0;
    // An earlier search already brought results: this is a success with no mirrors added and no
    // event raised.
    if (m_dwEngineFlags & kEngineMirrorSearchResult) return INET_SUCCESS;
    const SourceInfo primary = GetSourceRecord(kPrimarySource);
    CString fileName = GetLocalPath();
    if (fileName.IsEmpty()) fileName = fileNameOfPath(primary.strPath.GetOrEmpty(), primary.dwProtocol == PROTOCOL_FTP);

    // Declared first: the search's connection borrows the session.
    CDownloadSession session;
    auto search = std::make_unique<vxMirror>();
    search->SelectServer(g_Settings.Downloads.dwSMirrorS);
    RaiseEvent(MIRROR_SEARCH_STARTED, 0);
    search->SetProgressCallback(&CDownloadEngine::OnSearchProgress, this);

    CString proxy;
    if (!primary.strProxy.IsEmpty())
        BuildProxyString(primary.strProxy.Get(), static_cast<int>(primary.dwProtocol), PROTOCOL_HTTP, proxy);
    InetResult result = session.Open(kSearchAgent, static_cast<int>(primary.dwAccessType), proxy, PROTOCOL_HTTP);
    if (result != INET_SUCCESS) {
        RaiseEvent(MIRROR_SEARCH_FAILED, 0);
        return result;
    }
    session.SetProxyLogin(primary.strProxyUser.GetOrEmpty(), primary.strProxyPassword.GetOrEmpty());
    session.SetTimeouts(m_dwConnectTimeout);

    search->Init(fileName, m_qwServerSize, primary.strHost.GetOrEmpty(), &session);
    {
        // The pointer is published only while Search runs. CancelMirrorWork calls Cancel with the
        // same lock held, so the search can't be destroyed during that call: the pointer must
        // first be cleared under the lock below.
        std::lock_guard hold(m_searchLock);
        m_pMirrorSearch = search.get();
    }
    result = search->Search();
    {
        std::lock_guard hold(m_searchLock);
        m_pMirrorSearch = nullptr;
    }
    if (result != INET_SUCCESS) {
        session.Close();
        RaiseEvent(MIRROR_SEARCH_FAILED, 0);
        return result;
    }

    AppLog().LogText(LOG_DEBUG, u" adding mirrors to ID...");
    // Set as soon as there are results, even if none of them is then added, so a later call
    // returns at the top.
    if (search->GetResultCount() > 0) m_dwEngineFlags.fetch_or(kEngineMirrorSearchResult);
    const DWORD most = m_dwMaxMirrors;
    // Only mirrors really added count towards the limit. With a limit of 3 and five results of
    // which the second is refused, results 0, 2 and 3 are added and 4 is never tried.
    for (int i = 0; i < search->GetResultCount() && m_nMirrorsAdded < most; ++i)
        if (AddMirrorUrl(search->GetResult(i), nullptr, nullptr, TRUE) == INET_SUCCESS) ++m_nMirrorsAdded;
    AppLog().LogText(LOG_DEBUG, u" ok.");

    // A stop is reported like an empty search, even when mirrors were added, and the function
    // still returns success.
    if (m_nMirrorsAdded > 0 && !m_bStop) {
        RaiseEvent(MIRRORS_FOUND, 0);
        if (m_bMeasureMirrors) {
            RaiseEvent(MIRROR_TIMING_STARTED, 0);
            MeasureMirrors();
        }
        RaiseEvent(MIRROR_SEARCH_DONE, 0);
    } else {
        RaiseEvent(NO_MIRRORS_FOUND, 0);
    }
    session.Close();
    return INET_SUCCESS;
}

InetResult CDownloadEngine::AutoSearchMirrors() {
    if (!m_bAutoSearch) return INET_CANCELLED;
    if (m_dwUnknownSizeRule && m_qwServerSize == kUnknownBytes) return INET_CANCELLED;
    const ULONGLONG total = m_qwTotalSize;
    // The larger of the setting and the constant decides: with a setting of 50000, a file of 80000
    // bytes passes the first test but is below 102400, so no search is made. INET_CANCELLED here
    // means that the search was skipped.
    if (total < m_dwMirrorMinFileSize || total < kSmallestSearchedFile) return INET_CANCELLED;
    return SearchMirrors();
}

int CDownloadEngine::MeasureMirrors() {
    CPinger pinger;
    // A stop ends the timing; the engine's own stop flag stays as it is, so a stopping download stays stopped.
    m_bMeasureCancel = 0;
    AppLog().LogText(LOG_DEBUG, u" measuring mirrors speed...");
    if (!pinger.IsAvailable()) {
        AppLog().LogText(LOG_DEBUG, u" failed to measure.");
        return 0;
    }
    m_nHostRtt = pinger.Ping(GetSourceRecord(kPrimarySource).strHost.GetOrEmpty());
    for (int i = 0; i < GetMirrorCount(); ++i) {
        // Checked only between hosts: a ping under way runs to its end, and times already stored
        // stay.
        if (m_bMeasureCancel) return 0;
        AppLog().Log(LOG_DEBUG, u" measuring mirror : %i", i);
        MirrorInfo mirror;
        // The list may have become shorter since the count was read; that ends the loop but still
        // counts as a finished measurement.
        if (!GetMirror(i, mirror)) break;
        SetMirrorRtt(i, pinger.Ping(mirror.strHost.GetOrEmpty()));
        AppLog().LogText(LOG_DEBUG, u" measured.");
    }
    return 1;
}

void CDownloadEngine::CancelMirrorWork() {
    // Set before the lock is taken, so the timing loop can see it without waiting for the lock.
    m_bMeasureCancel = 1;
    std::lock_guard hold(m_searchLock);
    if (m_pMirrorSearch) m_pMirrorSearch->Cancel();
}

int CDownloadEngine::OnSearchProgress(int stage, LPVOID user) {
    auto* engine = static_cast<CDownloadEngine*>(user);
    if (stage == 0) return engine->RaiseEvent(MIRROR_SEARCH_CONNECTING, 0);
    if (stage == 1) return engine->RaiseEvent(MIRROR_SEARCH_READING, 0);
    // Other stages, such as the 2 sent at the end of a search, raise no event here; SearchMirrors
    // reports the outcome after it has tried to add the mirrors.
    return stage;
}
