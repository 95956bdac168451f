// Opening connections and starting a download: one open of a source, which a stop (or, for a split, the end of
// the last section) ends by closing its connection; redirects, moving to another mirror after a failure, the first
// connection, and the resume of the saved sections with the questions the engine asks its owner.
#include "DownloadEngine.h"

#include "AppLog.h"
#include "EngineEvents.h"
#include "Helpers.h"
#include "History.h"
#include "OutOfMemory.h"
#include "Settings.h"
#include "EngineThreads.h"
#include "Transport.h"
#include "Url.h"

#include <memory>

namespace {

// Opens nested deeper than this (redirects and mirror hops) fail.
constexpr int kMaxOpenDepth = 15;
// An open moves to another mirror at most this deep.
constexpr int kMaxMirrorHops = 10;
constexpr size_t kAddressChars = 20000;
// Inside Start only: the resume pass gave up on the saved sections, and the download starts from scratch.
constexpr InetResult kResultStartAgain = -2;

bool isLoginFailure(InetResult result) {
    return result == INET_LOGIN_FAILURE || result == INET_WRONG_PASSWORD || result == INET_WRONG_USER;
}

bool refusesRanges(InetResult result) {
    return result == INET_RANGE_NOT_AVAILABLE || result == INET_CONNECTION_LOST_STOP;
}

bool sameAddress(const SourceInfo& a, const SourceInfo& b) {
    return a.dwProtocol == b.dwProtocol && a.wPort == b.wPort &&
           CompareTextNoCase(a.strHost.GetOrEmpty(), b.strHost.GetOrEmpty()) == 0 &&
           a.strPath.ToCString() == b.strPath.ToCString();
}

// The address without its log-in, for logs.
CString withoutLogin(LPCWSTR address) {
    CUrl url;
    // What does not parse still loses anything that looks like a log-in before its host.
    if (!address || url.Parse(address, FALSE) != INET_SUCCESS || !*url.GetHostName())
        return RemoveAddressLogin(address);
    WCHAR out[kAddressChars];
    DWORD length = kAddressChars;
    if (url.Create(url.GetScheme(), url.GetHostName(), url.GetPort(), nullptr, nullptr, url.GetUrlPath(), out,
                   &length) != INET_SUCCESS)
        return CString();
    return CString(out);
}

CString proxyTextFor(const SourceInfo& source) {
    CString proxy;
    if (!source.strProxy.IsEmpty())
        BuildProxyString(source.strProxy.Get(), static_cast<int>(source.dwProtocol), PROTOCOL_HTTP, proxy);
    return proxy;
}

// The extension of the address path: the characters after its last '.', none without one.
CString pathExtension(const CString& path) {
    CString name = path.SpanExcluding(u"?#");
    const int dot = name.ReverseFind(u'.');
    const int separator = std::max(name.ReverseFind(u'/'), name.ReverseFind(u'\\'));
    if (dot < 0 || dot < separator) return CString();
    return name.Mid(dot + 1);
}

}  // namespace

// Connections ----------------------------------------------------------------------------------------------------

void CDownloadEngine::ConfigureTransport(CTransport& transport, const SourceInfo& source) {
    CString referer = source.strReferer.ToCString();
    const bool web = source.dwProtocol == PROTOCOL_HTTP || source.dwProtocol == PROTOCOL_HTTPS;
    const CString path = source.strPath.ToCString();
    if (referer.IsEmpty() && web && !path.IsEmpty() && path != u"/" && path != u"\\") {
        CUrl url;
        WCHAR address[kAddressChars];
        DWORD length = kAddressChars;
        WCHAR folder[kAddressChars];
        if (url.Create(ProtocolToScheme(static_cast<int>(source.dwProtocol)), source.strHost.GetOrEmpty(),
                       source.wPort, nullptr, nullptr, path, address, &length) == INET_SUCCESS &&
            GetUrlPathNoQuery(address, FALSE, FALSE, folder, kAddressChars)) {
            referer = folder;
            const int cut = std::max(referer.ReverseFind(u'/'), referer.ReverseFind(u'\\'));
            if (cut >= 0) referer = referer.Left(cut + 1);
        }
    }
    transport.SetReferer(referer.IsEmpty() ? nullptr : referer.GetString());
    transport.SetHttp11(source.bHttp11);
    transport.SetUseCookies(source.bCookies);
    transport.SetCookieText(source.strCookie.Get());
    transport.SetPostData(source.strPostData.Get());
    transport.SetFtpPassive((source.dwFtpFlags & kFtpPassive) != 0);
    transport.SetFtpSizeFirst((source.dwFtpFlags & kFtpSizeFirst) != 0);
    if (source.dwProtocol == PROTOCOL_FTP && source.dwFtpType != FTP_TYPE_BY_EXTENSION)
        transport.SetFtpTransferType(static_cast<int>(source.dwFtpType));
}

// A session for the source, handed to the transport that then owns it.
InetResult CDownloadEngine::AttachSession(CTransport& transport, const SourceInfo& source) {
    auto* session = NewWithRetry<CDownloadSession>();
    const InetResult result = session->Open(source.strUserAgent.GetOrEmpty(), static_cast<int>(source.dwAccessType),
                                            proxyTextFor(source), static_cast<int>(source.dwProtocol));
    if (result != INET_SUCCESS) {
        delete session;
        return result;
    }
    session->SetProxyLogin(source.strProxyUser.GetOrEmpty(), source.strProxyPassword.GetOrEmpty());
    session->SetTimeouts(m_dwConnectTimeout);
    transport.SetSession(session, TRUE);
    return INET_SUCCESS;
}

// The open runs on the calling thread; StopAll, or the last section's end while a split opens, closes the
// transport, which ends whatever wait the open is in.
InetResult CDownloadEngine::OpenSource(CTransport& transport, const SourceInfo& source, ULONGLONG offset,
                                       ULONGLONG end) {
    if (m_bStop || IsSplitUnwanted()) return INET_CANCELLED;
    const LONGLONG length = end == kUnknownBytes || end <= offset ? kUnknownSize : static_cast<LONGLONG>(end - offset);
    return transport.OpenBounded(ProtocolToScheme(static_cast<int>(source.dwProtocol)), source.strHost.Get(),
                                 source.strUser.Get(), source.strPassword.Get(), source.wPort, source.strPath.Get(),
                                 static_cast<LONGLONG>(offset), length,
                                 (source.dwSourceFlags & kSourceLoginCookie) != 0);
}

void CDownloadEngine::EndUnwantedSplitOpen() {
    if (!IsSplitUnwanted()) return;
    std::lock_guard hold(m_openingLock);
    if (m_pOpeningTransport) m_pOpeningTransport->Close();
}

InetResult CDownloadEngine::OpenUrl(ULONGLONG offset, CTransport** transportOut, LONG sectionIndex,
                                    LONG* mirrorIndex, BOOL checkSize, int depth, ULONGLONG end, DWORD openFlags) {
    AppLog().LogText(LOG_DEBUG, u"opening url...");
    if (*mirrorIndex != kPrimarySource) AppLog().Log(LOG_DEBUG, u"mirror: %lu", static_cast<DWORD>(*mirrorIndex));
    *transportOut = nullptr;
    if (depth > kMaxOpenDepth) return INET_OTHER_ERROR;

    CCritSecGuard sourceHold(m_sourceLock);
    if (m_bStop) return INET_CANCELLED;

    // The record that is opened: a mirror, or the section's own source.
    LONG opened = *mirrorIndex;
    if (opened == kPrimarySource && sectionIndex >= 0) opened = GetSectionMirror(sectionIndex);
    SourceInfo source = GetSourceRecord(opened);
    SourceInfo origin;
    const bool fromOrigin = (openFlags & kOpenFromOrigin) != 0;
    openFlags &= ~kOpenFromOrigin;
    if (fromOrigin && opened == kPrimarySource && RedirectOrigin(source, &origin)) {
        RestoreSourceRecord(kPrimarySource, origin);
        source = origin;
        openFlags |= kOpenOriginAgain;
    }

    std::unique_ptr<CTransport> owned(NewWithRetry<CTransport>());
    CTransport& transport = *owned;
    transport.SetCallback(&CDownloadEngine::OnTransportProgress, this, static_cast<DWORD>(sectionIndex));
    OpeningTransportScope opening(*this, &transport);

    InetResult result = AttachSession(transport, source);
    if (result != INET_SUCCESS) {
        AppLog().LogText(LOG_DEBUG, u"openurl failed");
        return result;
    }
    ConfigureTransport(transport, source);
    if (!(openFlags & kOpenUnconditional)) transport.SetIfRange(GetIfRange(opened));
    transport.SetAddressOrigin(opened == kPrimarySource ? ADDRESS_TYPED_BY_USER : ADDRESS_FROM_OUTSIDE);
    if (source.dwProtocol == PROTOCOL_FTP && source.dwFtpType == FTP_TYPE_BY_EXTENSION) {
        const CString extension = pathExtension(source.strPath.ToCString());
        const BOOL text = !extension.IsEmpty() && MatchExtensionList(source.strTextExts.GetOrEmpty(), extension);
        transport.SetFtpTransferType(text ? FTP_TYPE_TEXT : FTP_TYPE_BINARY);
    }

    AppLog().Log(LOG_DEBUG, u"opening url %I64u", offset);
    result = OpenSource(transport, source, offset, end);
    NoteRetryAfter(result, transport);
    AppLog().LogText(LOG_DEBUG, u" opened ok.");

    if (m_bStop || IsSplitUnwanted()) {
        AppLog().LogText(LOG_DEBUG, u"openurl failed");
        // A split whose transfer began after the last section ended has nothing to fetch: the transfer is ended
        // as a finished section's is, not dropped under the server.
        if (result == INET_SUCCESS && !m_bStop) transport.EndTransfer();
        else transport.Close();
        return INET_CANCELLED;
    }
    if (result == INET_SUCCESS && checkSize && !IsSameFileVersion(transport, opened)) result = INET_FILE_CHANGED;
    // A mirror's first reply may just have told its validators: the connection's next requests carry them.
    if (result == INET_SUCCESS && !(openFlags & kOpenUnconditional)) transport.SetIfRange(GetIfRange(opened));

    if (result == INET_REDIRECTED) {
        // A redirect is followed before the download has sections, and on the way back from its origin: every
        // reply it leads to is checked against the download's version.
        if (GetSectionCount() == 0 || (openFlags & kOpenOriginAgain)) {
            CString location(transport.GetServerMessage());
            transport.Close();
            opening.Clear();
            if (depth >= kMaxOpenDepth) return INET_TOO_MANY_REDIRECTS;
            const InetResult redirected = FollowRedirect(opened, source, location);
            if (redirected != INET_SUCCESS) return redirected;
            sourceHold.Unlock();
            owned.reset();
            AppLog().LogText(LOG_DEBUG, u"  calling openurl again...");
            if (m_bStop) return INET_CANCELLED;
            const InetResult followed =
                OpenUrl(offset, transportOut, sectionIndex, mirrorIndex, checkSize, depth + 1, end, openFlags);
            if (followed == INET_TOO_MANY_REDIRECTS) RestoreSourceRecord(opened, source);
            return followed;
        }
        result = kResultRedirectedWithSections;
    }
    if (result == INET_SERVER_ERROR) {
        CString message(transport.GetServerMessage());
        RaiseEvent(SERVER_MESSAGE, reinterpret_cast<DWORD_PTR>(message.GetString()));
    }

    // A redirect's target that fails (an address that expired, a mirror gone) is not the download's address: the
    // one the user gave is asked again, once, and may lead somewhere that works.
    if (result != INET_SUCCESS && result != INET_CANCELLED && result != INET_FILE_CHANGED &&
        opened == kPrimarySource && !(openFlags & kOpenOriginAgain) && RedirectOrigin(source, &origin)) {
        transport.Close();
        opening.Clear();
        RestoreSourceRecord(kPrimarySource, origin);
        sourceHold.Unlock();
        owned.reset();
        AppLog().LogText(LOG_DEBUG, u"  the redirect's target failed: its origin again...");
        if (m_bStop) return INET_CANCELLED;
        return OpenUrl(offset, transportOut, sectionIndex, mirrorIndex, checkSize, depth + 1, end,
                       openFlags | kOpenOriginAgain);
    }

    if (result != INET_SUCCESS) {
        if (opened != kPrimarySource) SetMirrorEnabled(opened, FALSE);
        const bool mayTryMirror = opened != kPrimarySource || GetMirrorCount() > 0;
        const LONG tries = m_nTries;
        const LONG next = mayTryMirror && (tries < 0 || depth < tries) && depth < kMaxMirrorHops
                              ? ChooseBestMirror()
                              : kPrimarySource;
        if (next != kPrimarySource && !IsComplete()) {
            if (sectionIndex >= 0) SetSectionMirror(sectionIndex, next);
            *mirrorIndex = next;
            transport.Close();
            opening.Clear();
            if (result == INET_FILE_CHANGED) RaiseEvent(SIZE_INCONSISTENT, 0);
            RaiseEvent(TRYING_OTHER_MIRROR, 0);
            sourceHold.Unlock();
            owned.reset();
            AppLog().LogText(LOG_DEBUG, u"  calling openurl again...");
            return OpenUrl(offset, transportOut, sectionIndex, mirrorIndex, checkSize, depth + 1, end, openFlags);
        }
        if (refusesRanges(result)) m_nResumeSupport = RANGES_NOT_SUPPORTED;
        // A source that reports another size than the download's is never read into the file.
        transport.Close();
        AppLog().LogText(LOG_DEBUG, u" openurl failed");
        return result;
    }

    TakeOverOpenedStream(transport, source);
    opening.Clear();
    *transportOut = owned.release();
    AppLog().LogText(LOG_DEBUG, u"  openurl succeded");
    return INET_SUCCESS;
}

// What a successful open tells about the file: range support, the server's name for it, its type and date.
void CDownloadEngine::TakeOverOpenedStream(CTransport& transport, const SourceInfo& source) {
    if (m_nResumeSupport != RANGES_NOT_SUPPORTED) m_nResumeSupport = transport.GetRangeSupport();
    SetServerFileName(transport.GetDispositionName());
    WCHAR type[512] = {};
    transport.GetContentType(type, static_cast<DWORD>(std::size(type)));
    {
        std::lock_guard hold(m_textLock);
        if (m_strContentType.IsEmpty()) m_strContentType = type;
    }
    if (GetLocalPath().IsEmpty()) {
        CString name = GetServerFileName();
        if (name.IsEmpty()) {
            WCHAR fileName[kAddressChars] = {};
            if (GetUrlFileName(source.strPath.GetOrEmpty(), FALSE, TRUE, fileName, kAddressChars)) name = fileName;
        }
        SetOutputPath(name);
    }
    FILETIME modified{};
    m_ftServerFileTime = transport.GetLastModified(&modified)
                             ? (static_cast<ULONGLONG>(modified.dwHighDateTime) << 32) | modified.dwLowDateTime
                             : 0;
}

// Re-targets the opened record at a redirect's location. Only web and FTP addresses are followed; the old
// log-in stays only with the scheme, host and port it was typed for, and cookies stay with their host and never
// move from HTTPS to HTTP.
InetResult CDownloadEngine::FollowRedirect(LONG opened, const SourceInfo& source, const CString& location) {
    AppLog().Log(LOG_DEBUG, u" Redirecting to: %s", withoutLogin(location));
    CString address;
    CUrl url;
    if (url.Parse(location, TRUE) == INET_SUCCESS) {
        address = location;
    } else {
        CString path;
        if (location.IsEmpty()) {
            path = u"/";
        } else if (location[0] == u'/' || location[0] == u'\\') {
            path = location;
        } else {
            path = source.strPath.ToCString().SpanExcluding(u"?#");
            const int cut = std::max(path.ReverseFind(u'/'), path.ReverseFind(u'\\'));
            path = cut >= 0 ? path.Left(cut + 1) : CString(u"\\");
            path += location;
        }
        WCHAR built[kAddressChars];
        DWORD length = kAddressChars;
        const InetResult made =
            url.Create(ProtocolToScheme(static_cast<int>(source.dwProtocol)), source.strHost.GetOrEmpty(),
                       source.wPort, source.strUser.Get(), source.strPassword.Get(), path, built, &length);
        if (made != INET_SUCCESS) {
            AppLog().LogText(LOG_DEBUG, u"  openurl failed");
            return made;
        }
        address = built;
    }
    if (url.Parse(address, TRUE) != INET_SUCCESS) return INET_BAD_URL;
    const int protocol = SchemeToProtocol(url.GetScheme());
    if (protocol != PROTOCOL_HTTP && protocol != PROTOCOL_HTTPS && protocol != PROTOCOL_FTP) {
        AppLog().LogText(LOG_ERROR, u"A redirect to an address that is not a web or FTP address was refused.");
        return INET_BAD_URL;
    }
    const bool sameHost = CompareTextNoCase(source.strHost.GetOrEmpty(), url.GetHostName()) == 0;
    const bool sameOrigin =
        sameHost && source.dwProtocol == static_cast<DWORD>(protocol) && source.wPort == url.GetPort();
    const bool downgrade = source.dwProtocol == PROTOCOL_HTTPS && protocol != PROTOCOL_HTTPS;
    // The log-in cookie carries the password: it goes where the log-in goes.
    const bool keepCookies = sameHost && !downgrade && (sameOrigin || !(source.dwSourceFlags & kSourceLoginCookie));

    RaiseEvent(REDIRECTING, 0);
    const InetResult refilled = UpdateSourceRecord(opened, [&](SourceInfo& record) -> InetResult {
        const CString user = record.strUser.ToCString();
        const CString password = record.strPassword.ToCString();
        const InetResult result = record.SetFromUrl(address);
        if (result != INET_SUCCESS) return result;
        if (record.strUser.IsEmpty() && sameOrigin) record.SetLogin(user, password);
        if (!keepCookies) {
            record.strCookie.Assign(u"");
            record.dwSourceFlags &= ~kSourceLoginCookie;
        }
        return INET_SUCCESS;
    });
    if (refilled != INET_SUCCESS) {
        AppLog().LogText(LOG_DEBUG, u"  openurl failed");
        return refilled;
    }
    if (opened == kPrimarySource) {
        const SourceInfo target = GetSourceRecord(kPrimarySource);
        std::lock_guard hold(m_originLock);
        if (!m_hasRedirectOrigin || !sameAddress(source, m_redirectTarget)) m_redirectOrigin = source;
        m_hasRedirectOrigin = true;
        m_redirectTarget = target;
    }
    RaiseEvent(REDIRECTED, 0);
    return INET_SUCCESS;
}

InetResult CDownloadEngine::OpenPrimary(ULONGLONG* size, int depth) {
    if (depth > kMaxOpenDepth) return INET_OTHER_ERROR;
    const SourceInfo source = GetSourceRecord(kPrimarySource);
    std::unique_ptr<CTransport> transport(NewWithRetry<CTransport>());
    transport->SetCallback(&CDownloadEngine::OnTransportProgress, this, static_cast<DWORD>(-1));
    OpeningTransportScope opening(*this, transport.get());
    InetResult result = AttachSession(*transport, source);
    if (result != INET_SUCCESS) return result;
    ConfigureTransport(*transport, source);
    transport->SetAddressOrigin(ADDRESS_TYPED_BY_USER);
    result = transport->QueryInfo(ProtocolToScheme(static_cast<int>(source.dwProtocol)), source.strHost.Get(),
                                  source.strUser.Get(), source.strPassword.Get(), source.wPort,
                                  source.strPath.Get(), (source.dwSourceFlags & kSourceLoginCookie) != 0);
    if (result == INET_SUCCESS) {
        TakeOverOpenedStream(*transport, source);
        // The size the download starts from, and the version it belongs to.
        TakeFileVersion(*transport);
        *size = static_cast<ULONGLONG>(transport->GetSize());
        return INET_SUCCESS;
    }
    if (result != INET_REDIRECTED) return result;
    if (GetSectionCount() != 0) return kResultRedirectedWithSections;
    const CString location(transport->GetServerMessage());
    opening.Clear();
    transport.reset();
    if (depth >= kMaxOpenDepth) return INET_TOO_MANY_REDIRECTS;
    result = FollowRedirect(kPrimarySource, source, location);
    if (result != INET_SUCCESS) return result;
    if (m_bStop) return INET_CANCELLED;
    result = OpenPrimary(size, depth + 1);
    if (result == INET_TOO_MANY_REDIRECTS) RestoreSourceRecord(kPrimarySource, source);
    return result;
}

// A chain of redirects that never reaches the file leaves the address as it was before the chain.
void CDownloadEngine::RestoreSourceRecord(LONG index, const SourceInfo& before) {
    UpdateSourceRecord(index, [&](SourceInfo& record) {
        record = before;
        return INET_SUCCESS;
    });
}

InetResult CDownloadEngine::QueryFileInfo() {
    if (IsThreadRunning() || IsAnySourceBusy()) return INET_CANCELLED;
    CCritSecGuard startHold(m_startLock);
    CCritSecGuard sourceHold(m_sourceLock);
    ULONGLONG size = kUnknownBytes;
    const InetResult result = OpenPrimary(&size, 0);
    if (result != INET_SUCCESS) return result;
    m_qwServerSize = size;
    m_qwTotalSize = size;
    if (GetSectionCount() == 0) {
        SectionInfo whole;
        whole.start = 0;
        whole.current = 0;
        whole.end = size;
        whole.state = SECTION_STATE_IDLE;
        AppendSection(whole);
    }
    return INET_SUCCESS;
}

// Starting ---------------------------------------------------------------------------------------------------------

InetResult CDownloadEngine::Start(ULONGLONG offset) {
    if (g_Settings.General.bConnectionManager) {
        if (!m_connection) m_connection = std::make_unique<CConnMgrLogger>();
        m_connection->Stop();
        const CString address = GetUrl(FALSE);
        const BOOL proxy = m_primary.dwAccessType != ACCESS_DIRECT;
        const HRESULT path = m_connection->CheckPath(address, proxy);
        if (path < 0) {
            m_connection->Stop();
            AppLog().LogText(LOG_ERROR, u"CM: cann't connect...");
            return INET_CANNOT_CONNECT;
        }
        if (path == 1) m_connection->StartConnect(address, proxy);
    }
    m_speedMeter.Reset();
    {
        CCritSecGuard hold(m_sectionLock);
        m_qwUnflushed = 0;
        m_qwStallCutAt = kUnknownBytes;
    }
    if (GetSectionCount() == 0) return OpenFirstConnection(offset, TRUE);
    if (IsThreadRunning()) return INET_CANCELLED;
    if (CountSectionsInState(SECTION_STATE_FINISHED) == GetSectionCount()) return INET_CANCELLED;
    return ResumeSections();
}

InetResult CDownloadEngine::OpenFirstConnection(ULONGLONG offset, BOOL ask) {
    m_bStop = 0;
    m_bStarting = 0;
    if (ask && RaiseEvent(ASK_USE_SOURCE, static_cast<DWORD_PTR>(kPrimarySource)) == 0) return INET_CANCELLED;
    RaiseOpenCount(kPrimarySource);
    CCritSecGuard startHold(m_startLock);
    RaiseEvent(FIRST_OPEN_PREPARING, 0);
    RaiseEvent(FIRST_OPEN_STARTING, 0);
    CTransport* transport = nullptr;
    LONG mirror = kPrimarySource;
    // Bounded before the size is known: the sections the reply's size brings never cut into its bytes.
    const ULONGLONG bound = offset + kFirstRequestBytes;
    // The download's first request: whatever version it finds is the one the download holds from now on.
    ForgetFileVersion();
    const InetResult result = OpenUrl(offset, &transport, -1, &mirror, FALSE, 0, bound);
    if (result != INET_SUCCESS) {
        LowerOpenCount(kPrimarySource);
        startHold.Unlock();
        RaiseEvent(FIRST_OPEN_FAILED, 0);
        return result;
    }
    const ULONGLONG size = static_cast<ULONGLONG>(transport->GetSize());
    m_qwServerSize = size;
    m_qwTotalSize = size;
    TakeFileVersion(*transport, mirror);
    // The connection's next requests are conditional like every other's.
    transport->SetIfRange(GetIfRange(mirror));
    AutoSearchMirrors();
    if (mirror != kPrimarySource) MoveOpenCount(kPrimarySource, mirror);

    SectionInfo first;
    first.start = 0;
    first.end = size;
    first.current = offset;
    first.transport = transport;
    first.mirrorIndex = mirror;
    first.askedEnd = AskedEnd(*transport, bound);
    if (CreateSection(first, TRUE, TRUE) != 0) {
        LowerOpenCount(mirror);
        delete transport;
        return INET_CANCELLED;
    }
    return m_bStop ? INET_CANCELLED : INET_SUCCESS;
}

int CDownloadEngine::CreateSection(SectionInfo& record, BOOL startThread, BOOL openCounted) {
    SectionInfo* added = AppendNewSection(record, startThread);
    if (!added) return 1;
    if (startThread) LaunchSection(added, openCounted);
    return 0;
}

SectionInfo* CDownloadEngine::AppendNewSection(SectionInfo& record, BOOL startThread) {
    record.state = startThread ? SECTION_STATE_STARTING : SECTION_STATE_IDLE;
    record.speed = 0;
    record.lastResult = INET_SUCCESS;
    record.speedShare = 0;
    record.unflushed = 0;
    const bool first = GetSectionCount() == 0;
    if (first && startThread && RaiseEvent(ASK_FIRST_CONNECTION, 0) == 0) return nullptr;
    AppendSection(record);
    SectionInfo* added = SectionAt(GetSectionCount() - 1);
    if (first && startThread && RaiseEvent(ASK_OPEN_FILE, 0) == 0) {
        // The section stays for a later start, without the connection its creator frees.
        CCritSecGuard hold(m_sectionLock);
        added->transport = nullptr;
        added->state = SECTION_STATE_IDLE;
        return nullptr;
    }
    return added;
}

void CDownloadEngine::LaunchSection(SectionInfo* section, BOOL openCounted) {
    RaiseEvent(SECTION_CREATED, static_cast<DWORD_PTR>(section->index));
    if (openCounted) LowerOpenCount(section->mirrorIndex);
    StartWorker(section);
}

bool CDownloadEngine::StartWorker(SectionInfo* section) {
    ++m_nRunningThreads;
    ++m_nLiveWorkers;
    ++m_nBusy;
    RaiseEvent(SECTION_STARTED, static_cast<DWORD_PTR>(section->index));
    if (KeepLoneSection(section) || RunOnEngineThread(&CDownloadEngine::SectionThreadProc, section)) return true;
    CTransport* transport;
    {
        CCritSecGuard hold(m_sectionLock);
        transport = section->transport;
        section->transport = nullptr;
    }
    delete transport;
    SetSectionState(*section, SECTION_STATE_IDLE);
    --m_nRunningThreads;
    --m_nLiveWorkers;
    LeaveBusy();
    return false;
}

InetResult CDownloadEngine::ResumeSections() {
    m_bStop = 0;
    if (GetMirrorCount() == 0) {
        AutoSearchMirrors();
        m_dwEngineFlags.fetch_and(~kEngineMirrorSearchResult);
    }
    m_bStarting = 1;
    const int unfinished = GetSectionCount() - CountSectionsInState(SECTION_STATE_FINISHED);
    if (unfinished > 0) m_nSectionBufferSize = static_cast<LONG>(g_Settings.General.Cache / unfinished);

    bool opened = false;
    InetResult result = INET_SUCCESS;
    const int count = GetSectionCount();
    for (int i = 0; i < count && result == INET_SUCCESS; ++i) {
        SectionInfo* section = SectionAt(i);
        if (!section || SectionState(*section) == SECTION_STATE_FINISHED) continue;
        result = ResumeSection(*section, opened);
    }
    m_bStarting = 0;
    m_nSectionBufferSize = -1;
    if (result == kResultStartAgain) return Start(0);
    if (result != INET_SUCCESS) return result;
    // Resumed sections can finish the download before this pass ends; that is a success, not a stop.
    return IsThreadRunning() || IsComplete() ? INET_SUCCESS : INET_CANCELLED;
}

// One saved section of the resume pass: reopened at its current offset and given a worker. INET_SUCCESS to go on
// with the next section, kResultStartAgain to start the whole download again, anything else ends Start.
InetResult CDownloadEngine::ResumeSection(SectionInfo& section, bool& opened) {
    bool asked = false;
    for (;;) {
        LONG mirror = SectionMirror(section);
        if (!asked && RaiseEvent(ASK_USE_SOURCE, static_cast<DWORD_PTR>(static_cast<LONG_PTR>(mirror))) == 0)
            return INET_SUCCESS;
        RaiseOpenCount(mirror);
        ULONGLONG current, end;
        {
            CCritSecGuard hold(m_sectionLock);
            section.transport = nullptr;
            current = section.current;
            end = section.end;
        }
        const LONG counted = mirror;
        CTransport* transport = nullptr;
        const ULONGLONG bound = RequestEnd(current, kFirstRequestBytes, end);
        InetResult result = OpenUrl(current, &transport, -1, &mirror, TRUE, 0, bound);
        SetSectionMirror(section.index, mirror);
        MoveOpenCount(counted, mirror);
        SetSectionResult(section, result);

        if (result == INET_SUCCESS) {
            if (RaiseEvent(ASK_FIRST_CONNECTION, 0) == 0 || RaiseEvent(ASK_OPEN_FILE, 0) == 0) {
                delete transport;
                LowerOpenCount(mirror);
                return INET_CANCELLED;
            }
            opened = true;
        } else if (!opened) {
            ULONGLONG newSize = kUnknownBytes;
            bool versionChanged = false;
            const InetResult verdict = JudgeFirstFailure(result, mirror, newSize, versionChanged);
            if (verdict != INET_FILE_CHANGED) return verdict;
            // The server's file is not the one the download holds: the owner decides. Only a size may be adjusted
            // to: bytes of another version never join the file.
            const ULONGLONG oldSize = m_qwServerSize;
            if (newSize == kUnknownBytes) newSize = oldSize;
            m_qwServerSize = newSize;
            const int answer = RaiseEvent(ASK_SIZE_CHANGED, versionChanged ? 1 : 0);
            m_qwServerSize = oldSize;
            if (answer == 1) {
                EmptySections();
                return kResultStartAgain;
            }
            if (answer != 2) return INET_CANCELLED;
            AdoptNewSize(newSize);
            asked = true;
            continue;
        } else {
            LowerOpenCount(mirror);
            transport = nullptr;
        }
        if (result == INET_SUCCESS) LowerOpenCount(mirror);
        {
            CCritSecGuard hold(m_sectionLock);
            section.transport = transport;
            section.askedEnd = transport ? AskedEnd(*transport, bound) : kUnknownBytes;
        }
        SetSectionState(section, SECTION_STATE_TRANSFERRING);
        StartWorker(&section);
        return INET_SUCCESS;
    }
}

// What a failed open means while no section has been opened yet. INET_FILE_CHANGED with the new size when the
// server now reports another size; kResultStartAgain when the download must start from scratch; otherwise the
// result that ends Start. The open count of the source is lowered in every case.
InetResult CDownloadEngine::JudgeFirstFailure(InetResult result, LONG mirror, ULONGLONG& newSize,
                                              bool& versionChanged) {
    LowerOpenCount(mirror);
    if ((isLoginFailure(result) && m_bStopOnLoginError) || (result == INET_NOT_FOUND && m_bStopOnNotFound) ||
        IsPermanentFailure(result))
        return result;
    if (refusesRanges(result)) {
        if (m_bNoRestartWithoutResume) return result;
        RaiseEvent(RESTART_NO_RESUME, 0);
        StopAll();
        WaitForLiveWorkers();
        EmptySections();
        return kResultStartAgain;
    }
    // Only to compare the size: the same source once more from the start.
    RaiseOpenCount(mirror);
    CTransport* probe = nullptr;
    LONG probeMirror = mirror;
    // Its first byte is enough to learn the size from a server that takes ranges.
    const InetResult probed = OpenUrl(0, &probe, -1, &probeMirror, FALSE, 0, 1, kOpenUnconditional);
    MoveOpenCount(mirror, probeMirror);
    LowerOpenCount(probeMirror);
    if (probed == INET_SUCCESS) {
        newSize = static_cast<ULONGLONG>(probe->GetSize());
        versionChanged = !HasSameValidators(*probe, probeMirror);
        delete probe;
        if (newSize != m_qwServerSize || versionChanged) return INET_FILE_CHANGED;
    }
    // A whole reply to a conditional request says the file changed even when the probe cannot tell how.
    if (result == INET_FILE_CHANGED) versionChanged = true;
    return result;
}

void CDownloadEngine::AdoptNewSize(ULONGLONG newSize) {
    const ULONGLONG oldSize = m_qwServerSize;
    CMutexLockGuard list(m_sections.GetLock());
    CCritSecGuard hold(m_sectionLock);
    for (int i = 0; i < m_sections.GetCount(); ++i) {
        SectionInfo& section = m_sections.GetAt(i)->value;
        if (newSize >= oldSize) {
            if (section.end == oldSize) section.end = section.savedEnd = newSize;
            continue;
        }
        if (section.end > newSize) section.end = section.savedEnd = newSize;
        if (section.current > newSize) {
            section.current = section.savedCurrent = newSize;
            section.state = SECTION_STATE_FINISHED;
        }
    }
    m_qwServerSize = newSize;
    m_qwTotalSize = newSize;
}

void CDownloadEngine::EmptySections() { m_sections.RemoveAll(); }

// The version of the server's file ---------------------------------------------------------------------------------

void CDownloadEngine::WithFileVersion(LONG source, const std::function<void(CString& tag, CString& modified)>& use) {
    if (source != kPrimarySource) {
        CMutexLockGuard list(m_mirrors.GetLock());
        if (auto* node = m_mirrors.GetAt(source)) use(node->value.strVersionTag, node->value.strVersionModified);
        return;
    }
    std::lock_guard hold(m_versionLock);
    use(m_versionTag, m_versionModified);
}

void CDownloadEngine::TakeFileVersion(const CTransport& transport, LONG source) {
    const CHttpStream& stream = transport.GetHttpStream();
    const bool http = transport.GetCurrentStream() == &stream;
    WithFileVersion(source, [&](CString& tag, CString& modified) {
        tag = http ? stream.GetEntityTag() : CString();
        modified = http ? stream.GetLastModifiedText() : CString();
    });
}

void CDownloadEngine::ForgetFileVersion() {
    {
        CMutexLockGuard list(m_mirrors.GetLock());
        for (int i = 0; i < m_mirrors.GetCount(); ++i) {
            MirrorInfo& mirror = m_mirrors.GetAt(i)->value;
            mirror.strVersionTag.Empty();
            mirror.strVersionModified.Empty();
        }
    }
    std::lock_guard hold(m_versionLock);
    m_versionTag.Empty();
    m_versionModified.Empty();
}

void CDownloadEngine::CopyFileVersion(CString& entityTag, CString& lastModified) const {
    std::lock_guard hold(m_versionLock);
    entityTag = m_versionTag;
    lastModified = m_versionModified;
}

void CDownloadEngine::SetFileVersion(const CString& entityTag, const CString& lastModified) {
    std::lock_guard hold(m_versionLock);
    m_versionTag = entityTag;
    m_versionModified = lastModified;
}

CString CDownloadEngine::GetIfRange(LONG source) {
    CString validator;
    WithFileVersion(source, [&](CString& tag, CString& modified) {
        validator = CHttpStream::ChooseIfRange(tag.str(), modified.str());
    });
    return validator;
}

bool CDownloadEngine::IsSameFileVersion(CTransport& transport, LONG source) {
    const ULONGLONG serverSize = m_qwServerSize;
    if (serverSize != kUnknownBytes && static_cast<ULONGLONG>(transport.GetSize()) != serverSize) return false;
    if (source != kPrimarySource) {
        // A mirror's first reply of the right size tells which copy it holds.
        bool taken = false;
        WithFileVersion(source, [&](CString& tag, CString& modified) {
            if (!tag.IsEmpty() || !modified.IsEmpty()) return;
            const CHttpStream& stream = transport.GetHttpStream();
            if (transport.GetCurrentStream() != &stream) return;
            tag = stream.GetEntityTag();
            modified = stream.GetLastModifiedText();
            taken = true;
        });
        if (taken) return true;
    }
    return HasSameValidators(transport, source);
}

bool CDownloadEngine::HasSameValidators(const CTransport& transport, LONG source) {
    const CHttpStream& stream = transport.GetHttpStream();
    if (transport.GetCurrentStream() != &stream) return true;
    const auto differs = [](const CString& held, const CString& now) {
        return !held.IsEmpty() && !now.IsEmpty() && held != now;
    };
    bool same = true;
    WithFileVersion(source, [&](CString& tag, CString& modified) {
        same = !differs(tag, stream.GetEntityTag()) && !differs(modified, stream.GetLastModifiedText());
    });
    return same;
}

void CDownloadEngine::ForgetProgressForRestart() {
    if (HasLiveWorker()) return;
    EmptySections();
    m_qwServerSize = 0;
    m_qwTotalSize = 0;
    ForgetFileVersion();
    ClearFailures();
}

bool CDownloadEngine::RedirectOrigin(const SourceInfo& now, SourceInfo* origin) const {
    std::lock_guard hold(m_originLock);
    if (!m_hasRedirectOrigin || !sameAddress(now, m_redirectTarget)) return false;
    *origin = m_redirectOrigin;
    return true;
}

bool CDownloadEngine::ReadsRedirectTarget(LONG sectionIndex) {
    if (GetSectionMirror(sectionIndex) != kPrimarySource) return false;
    SourceInfo origin;
    return RedirectOrigin(GetSourceRecord(kPrimarySource), &origin);
}
