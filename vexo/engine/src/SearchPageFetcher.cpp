// Fetching a search-result page: parse the address, open it through the transport, read the whole body.
#include "SearchPageFetcher.h"

#include "Transport.h"
#include "Url.h"
#include "WholeStream.h"

#include <algorithm>

// Fetches one page into memory in a single blocking call: the address is parsed, the transport
// opened, and the body read through a WholeStreamSource whose callbacks cap it at kMaxPageBytes.
// Stages 0, 1 and 2 are reported after the parse, the open and the storing of the page, so a
// failure shows as a stage that never comes. A transport must be set before a fetch, or it ends
// with kNoTransport. Cancelling sets a flag that the read polls and closes the transport.
CSearchPageFetcher::CSearchPageFetcher() = default;
CSearchPageFetcher::~CSearchPageFetcher() = default;

void CSearchPageFetcher::SetSession(CNetSession* session) {
    // Made on the first call and reused later; m_ownTransport keeps ownership, and SetTransport
    // gets only the raw pointer.
    if (!m_ownTransport) m_ownTransport = std::make_unique<CTransport>();
    m_ownTransport->SetSession(session, FALSE);
    SetTransport(m_ownTransport.get());
}

void CSearchPageFetcher::SetProgress(SearchProgressFunc callback, LPVOID user) {
    m_progress = callback;
    m_progressUser = user;
}

void CSearchPageFetcher::Progress(int stage) const {
    if (m_progress) m_progress(stage, m_progressUser);
}

void CSearchPageFetcher::FreePage() {
    m_page.reset();
    m_length = 0;
}

void CSearchPageFetcher::Cancel() {
    // The flag is set before the close, so a read that the close ends already finds the cancel
    // recorded.
    m_cancel.store(1);
    if (ISearchPageTransport* transport = m_transport.load()) transport->Close();
}

InetResult CSearchPageFetcher::Fetch(LPCWSTR address) {
    // Cleared before the open, so that a cancel that comes while the open runs is not forgotten.
    m_cancel.store(0);
    CUrl url;
    if (InetResult result = url.Parse(address, TRUE)) return result;
    Progress(0);
    ISearchPageTransport* transport = m_transport.load();
    if (!transport) return kNoTransport;
    transport->SetAllowRedirect(TRUE);
    if (InetResult result = transport->Open(url.GetScheme(), url.GetHostName(), url.GetUserName(),
                                            url.GetPassword(), url.GetPort(), url.GetUrlPath(), 0, FALSE))
        return result;
    Progress(1);
    // Only now is the previous page given up: a bad address, no transport or a failed open leaves
    // it in place.
    FreePage();

    // The transport seen through the page limit: a longer page reads as if it ended there.
    ULONGLONG delivered = 0;
    WholeStreamSource source;
    source.getSize = [transport] {
        const LONGLONG size = transport->GetSize();
        if (size < 0) return kUnknownStreamSize;
        return std::min(static_cast<ULONGLONG>(size), kMaxPageBytes);
    };
    source.read = [transport, &delivered](void* buffer, DWORD size, DWORD* count) {
        *count = 0;
        // With 100 bytes left under the limit, a 4096-byte request shrinks to 100; the next gets
        // room 0 and returns success with no bytes, as at a stream's end.
        const auto room = static_cast<DWORD>(std::min<ULONGLONG>(size, kMaxPageBytes - delivered));
        if (room == 0) return static_cast<int>(INET_SUCCESS);
        const InetResult result = transport->Read(buffer, room, count);
        *count = std::min(*count, room);
        delivered += *count;
        return static_cast<int>(result);
    };
    source.cancelled = [this] { return m_cancel.load() != 0; };

    BYTE* page = nullptr;
    ULONGLONG length = 0;
    const InetResult result = ReadWholeStreamFrom(source, &page, &length);
    transport->Close();
    if (result == INET_SUCCESS) {
        m_page.reset(page);
        m_length = length;
        Progress(2);
    }
    return result;
}
