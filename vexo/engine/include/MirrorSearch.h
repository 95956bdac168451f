// Finding and timing mirrors. vxMirror sends the file's name and size to a file-search service and keeps the
// links of its result page that name the same file on another host; CPinger measures a host's round-trip time
// with one ICMP echo.
#pragma once

#include "ResultCodes.h"
#include "SearchPageFetcher.h"
#include "Transport.h"

#include "plat/AfxString.h"
#include "plat/Icmp.h"
#include "plat/Module.h"
#include "plat/Types.h"

#include <atomic>
#include <vector>

// Stages of a search: 0 connecting to the search page, 1 reading its results, 2 results processed. The answer
// is the receiver's business.
typedef int (*MirrorSearchProgressFunc)(int stage, LPVOID user);

class vxMirror {
public:
    vxMirror();
    virtual ~vxMirror();
    vxMirror(const vxMirror&) = delete;
    vxMirror& operator=(const vxMirror&) = delete;

    // The last word on a result link that passed the checks; the base takes every one.
    virtual BOOL AcceptMirror(LPCWSTR address);
    // Takes the mirrors from the fetched page: 0, or 1 when cancelled.
    virtual InetResult ProcessResults();

    // "Downloads.strMirrorServer2" when the switch is not 0, else "Downloads.strMirrorServer1".
    void SelectServer(DWORD useSecond);
    void SetSearchUrl(LPCWSTR address);
    // The file to search for and the host it already comes from. The session is borrowed for the fetch.
    void Init(LPCWSTR fileName, ULONGLONG size, LPCWSTR primaryHost, CNetSession* session);
    void SetProgressCallback(MirrorSearchProgressFunc callback, LPVOID user);
    // The page is fetched through another transport (not owned) instead of the search's own connection.
    void UseTransport(ISearchPageTransport* transport) { m_fetcher.SetTransport(transport); }

    // 0 on success, else the fetch's error.
    InetResult Search();
    // The search address with the file name (percent-encoded) and the size filled in.
    CString BuildSearchUrl() const;
    int GetResultCount() const { return static_cast<int>(m_results.size()); }
    CString GetResult(int index) const;
    // From any thread: the search in progress ends.
    void Cancel();

private:
    static void OnFetchProgress(int stage, LPVOID self);
    void Progress(int stage);
    // Whether a link of the result page names the same file on another host.
    bool IsMirrorLink(LPCWSTR link) const;

    std::atomic<LONG> m_cancel{0};
    CTransport m_transport;  // the fetch's connection, in the borrowed session
    CSearchPageFetcher m_fetcher;
    // Set before the search, on the searching thread.
    CString m_searchUrl;
    CString m_primaryHost;
    CString m_fileName;
    ULONGLONG m_size = ~0ull;
    std::vector<CString> m_results;
    MirrorSearchProgressFunc m_progress = nullptr;
    LPVOID m_progressUser = nullptr;
};

class CPinger {
public:
    // One echo waits this long for its reply.
    static constexpr DWORD kEchoTimeoutMs = 5000;
    static constexpr WORD kEchoDataBytes = 32;

    CPinger();
    virtual ~CPinger();
    CPinger(const CPinger&) = delete;
    CPinger& operator=(const CPinger&) = delete;

    // The IP helper library and its three echo calls are there.
    bool IsAvailable() const;
    // Round-trip time in milliseconds, or -1 (no ICMP, a host that does not resolve or does not answer).
    LONG Ping(LPCWSTR host) const;

private:
    typedef decltype(&IcmpCreateFile) IcmpCreateFileFunc;
    typedef decltype(&IcmpCloseHandle) IcmpCloseHandleFunc;
    typedef decltype(&IcmpSendEcho) IcmpSendEchoFunc;

    HMODULE m_library = nullptr;
    IcmpCreateFileFunc m_create = nullptr;
    IcmpCloseHandleFunc m_close = nullptr;
    IcmpSendEchoFunc m_send = nullptr;
};

// "%XX" for every byte of the text's UTF-8 form that is not a letter, a digit or one of "-._~".
CString PercentEncode(LPCWSTR text);
