// Fetches one page of a file-search service into memory, for the mirror search to read its links.
#pragma once

#include "ResultCodes.h"

#include "plat/Types.h"

#include <atomic>
#include <cstdlib>
#include <memory>

class CNetSession;
class CTransport;

// What the fetcher needs of a transport: the calls of CTransport it makes, with CTransport's arguments. The
// transport facade implements it (SetSession); tests may hand in another through SetTransport.
class ISearchPageTransport {
public:
    virtual ~ISearchPageTransport() = default;
    virtual void SetAllowRedirect(BOOL allow) = 0;
    virtual InetResult Open(int scheme, LPCWSTR host, LPCWSTR user, LPCWSTR password, WORD port, LPCWSTR path,
                            LONGLONG start, BOOL authorise) = 0;
    virtual InetResult Read(void* buffer, DWORD size, DWORD* count) = 0;
    // The size of the open resource, -1 when not known.
    virtual LONGLONG GetSize() = 0;
    // May come from any thread; ends an open or read blocked in another.
    virtual void Close() = 0;
};

// Stages: 0 connecting, 1 reading, 2 page read.
typedef void (*SearchProgressFunc)(int stage, LPVOID user);

class CSearchPageFetcher {
public:
    // A page longer than this is cut here: the links of a result page stand near its top.
    static constexpr ULONGLONG kMaxPageBytes = 4 * 1024 * 1024;
    // The transport's own result for a fetch without a session to run in.
    static constexpr InetResult kNoTransport = 4;

    CSearchPageFetcher();
    virtual ~CSearchPageFetcher();
    CSearchPageFetcher(const CSearchPageFetcher&) = delete;
    CSearchPageFetcher& operator=(const CSearchPageFetcher&) = delete;

    void SetProgress(SearchProgressFunc callback, LPVOID user);
    // The transport to fetch through (not owned); it must outlive the fetches.
    void SetTransport(ISearchPageTransport* transport) { m_transport.store(transport); }
    // Fetches through the fetcher's own transport in this session (not owned; it must outlive the fetches).
    void SetSession(CNetSession* session);

    // Strict address parse (7 for a scheme other than FTP, HTTP, HTTPS and file, before any progress), then the
    // whole page. On 0 the page and its length are set; 1 when cancelled.
    InetResult Fetch(LPCWSTR address);
    // From any thread: the fetch in progress ends with 1 (or with the transport's error for a blocked open).
    void Cancel();

    ULONGLONG GetLength() const { return m_length; }
    // The page read, followed by a zero byte; null when there is none.
    const BYTE* GetPage() const { return m_page.get(); }
    void FreePage();

private:
    struct FreeDeleter {
        void operator()(BYTE* block) const { std::free(block); }
    };

    void Progress(int stage) const;

    std::unique_ptr<BYTE, FreeDeleter> m_page;  // the fetching thread's
    ULONGLONG m_length = 0;
    std::atomic<int> m_cancel{0};
    std::atomic<ISearchPageTransport*> m_transport{nullptr};
    std::unique_ptr<CTransport> m_ownTransport;  // made by SetSession before fetching
    SearchProgressFunc m_progress = nullptr;  // set before fetching
    LPVOID m_progressUser = nullptr;
};
