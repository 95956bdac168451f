// The search-page fetcher over a scripted transport: what it asks the transport to open, the page it keeps, its
// size limit, its progress stages and its cancelling from the fetching thread and from another one.
#include "SearchPageFetcher.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <future>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace {

// A transport that serves one body; it records what it was asked and can be told to fail or to block.
class ScriptedTransport : public ISearchPageTransport {
public:
    std::string body;
    // False makes GetSize return -1, the unknown-size case; announcedSize overrides this switch
    // when it is set.
    bool announceSize = true;
    std::optional<LONGLONG> announcedSize;  // a size other than the body's
    InetResult openResult = INET_SUCCESS;
    InetResult readResult = INET_SUCCESS;  // given by the read that finds the body's end
    // The call number starts at 1 and runs on across fetches, because Open does not reset it. It
    // advances only while a hook is set.
    std::function<void(int call)> onRead;  // runs at the start of every read

    // What the fetcher asked.
    bool redirectsAllowed = false;
    int openCalls = 0;
    int scheme = 0;
    std::u16string host, user, password, path;
    WORD port = 0;
    // This and the starting values of authorise and redirectsAllowed differ from what the tests
    // expect, so a value the fetcher never passed shows up as a failure.
    LONGLONG start = -1;
    BOOL authorise = TRUE;

    void SetAllowRedirect(BOOL allow) override { redirectsAllowed = allow != FALSE; }

    // The strings are copied, so they can be checked after the fetch. The copies need non-null
    // pointers: a missing user or password has to arrive as an empty string.
    InetResult Open(int schemeCode, LPCWSTR hostName, LPCWSTR userName, LPCWSTR pass, WORD portNumber,
                    LPCWSTR urlPath, LONGLONG startOffset, BOOL authoriseSwitch) override {
        ++openCalls;
        scheme = schemeCode;
        host = hostName;
        user = userName;
        password = pass;
        port = portNumber;
        path = urlPath;
        start = startOffset;
        authorise = authoriseSwitch;
        // Rewinding here lets one transport serve the same body again to a second fetch.
        m_offset = 0;
        return openResult;
    }

    InetResult Read(void* buffer, DWORD size, DWORD* count) override {
        // The hook runs before any data is copied, and the read then goes on as usual. A Cancel
        // made in the hook therefore does not change what this read returns.
        if (onRead) onRead(++m_reads);
        *count = 0;
        // A scripted read failure comes after the whole body has been delivered, or at once for an
        // empty body. With INET_SUCCESS, the zero count is what marks the end.
        if (m_offset == body.size()) return readResult;
        // A body of 2525 bytes read through a 1024-byte buffer, for example, comes as 1024, 1024
        // and 477 bytes, followed by a read with a zero count.
        const size_t n = std::min<size_t>(size, body.size() - m_offset);
        std::memcpy(buffer, body.data() + m_offset, n);
        m_offset += n;
        *count = static_cast<DWORD>(n);
        return INET_SUCCESS;
    }

    LONGLONG GetSize() override {
        if (announcedSize) return *announcedSize;
        return announceSize ? static_cast<LONGLONG>(body.size()) : -1;
    }
    void Close() override { ++closeCalls; }

    // Atomic because a cancel may close the transport from a thread other than the fetching one.
    std::atomic<int> closeCalls{0};

private:
    size_t m_offset = 0;
    int m_reads = 0;
};

struct ProgressLog {
    std::vector<int> stages;
    // Static, so it fits a plain function pointer; the log comes back through the user pointer
    // given to SetProgress and has to outlive the fetch.
    static void record(int stage, LPVOID user) { static_cast<ProgressLog*>(user)->stages.push_back(stage); }
};

std::string pageOf(const CSearchPageFetcher& fetcher) {
    // Built from the length rather than the closing zero, so a page with extra or embedded zero
    // bytes would not compare equal by accident.
    if (!fetcher.GetPage()) return "(none)";
    return std::string(reinterpret_cast<const char*>(fetcher.GetPage()), static_cast<size_t>(fetcher.GetLength()));
}

TEST(SearchPageFetcher, OpensTheParsedAddressAndKeepsTheWholePage) {
    for (bool announceSize : {true, false}) {
        ScriptedTransport transport;
        transport.body = std::string(2500, 'x') + "<a href=\"http://m/f.zip\">";
        transport.announceSize = announceSize;
        CSearchPageFetcher fetcher;
        ProgressLog progress;
        fetcher.SetTransport(&transport);
        fetcher.SetProgress(&ProgressLog::record, &progress);

        ASSERT_EQ(fetcher.Fetch(u"http://search.example:8080/list.php?string=f.zip&size=1"), INET_SUCCESS);
        EXPECT_EQ(transport.scheme, 3);
        EXPECT_EQ(transport.host, u"search.example");
        EXPECT_EQ(transport.port, 8080);
        EXPECT_EQ(transport.path, u"/list.php?string=f.zip&size=1");
        EXPECT_EQ(transport.start, 0);
        EXPECT_EQ(transport.authorise, FALSE);
        EXPECT_TRUE(transport.redirectsAllowed);
        EXPECT_EQ(pageOf(fetcher), transport.body);
        // Indexing at the length is valid because the page buffer holds one byte more than
        // GetLength reports.
        EXPECT_EQ(fetcher.GetPage()[fetcher.GetLength()], 0) << "the page ends with a zero byte";
        // Stage 0 comes before the open result is known, 1 once the open has succeeded and 2 when
        // the page is complete; the failure cases further down stop at 0 or 1.
        EXPECT_EQ(progress.stages, (std::vector<int>{0, 1, 2}));

        fetcher.FreePage();
        EXPECT_EQ(fetcher.GetPage(), nullptr);
        EXPECT_EQ(fetcher.GetLength(), 0u);
    }
}

TEST(SearchPageFetcher, AnUnsupportedSchemeFailsBeforeAnyProgress) {
    ScriptedTransport transport;
    CSearchPageFetcher fetcher;
    ProgressLog progress;
    fetcher.SetTransport(&transport);
    fetcher.SetProgress(&ProgressLog::record, &progress);
    EXPECT_EQ(fetcher.Fetch(u"gopher://search.example/x"), INET_BAD_URL);
    EXPECT_EQ(fetcher.Fetch(u""), INET_BAD_URL);
    EXPECT_TRUE(progress.stages.empty());
    EXPECT_EQ(transport.openCalls, 0);
}

TEST(SearchPageFetcher, TransportFailuresComeBackAndLeaveNoPage) {
    struct Case {
        const char* what;
        InetResult openResult;
        InetResult readResult;
        LONGLONG announcedSize;  // -1 unknown
        InetResult expected;
        std::vector<int> stages;
    };
    // The body is 4 bytes. The first case announces exactly 4, so the open alone is at fault. The
    // second leaves the size unknown, so reading goes on to the end, where the error waits. The
    // third announces 10, and a clean end after 4 becomes INET_UNKNOWN.
    const Case cases[] = {
        {"the open fails", INET_NAME_NOT_RESOLVED, INET_SUCCESS, 4, INET_NAME_NOT_RESOLVED, {0}},
        {"a read fails", INET_SUCCESS, INET_CONNECTION_LOST, -1, INET_CONNECTION_LOST, {0, 1}},
        {"the body is shorter than announced", INET_SUCCESS, INET_SUCCESS, 10, INET_UNKNOWN, {0, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ScriptedTransport transport;
        transport.body = "page";
        transport.openResult = c.openResult;
        transport.readResult = c.readResult;
        transport.announcedSize = c.announcedSize;
        CSearchPageFetcher fetcher;
        ProgressLog progress;
        fetcher.SetTransport(&transport);
        fetcher.SetProgress(&ProgressLog::record, &progress);
        EXPECT_EQ(fetcher.Fetch(u"http://search.example/"), c.expected);
        EXPECT_EQ(progress.stages, c.stages);
        EXPECT_EQ(fetcher.GetPage(), nullptr);
    }
}

TEST(SearchPageFetcher, ANewFetchDropsThePreviousPage) {
    ScriptedTransport transport;
    transport.body = "first";
    CSearchPageFetcher fetcher;
    fetcher.SetTransport(&transport);
    ASSERT_EQ(fetcher.Fetch(u"http://search.example/"), INET_SUCCESS);
    transport.readResult = INET_TIMEOUT;
    // With the size unknown the fetcher has to read up to the body's end, which is where the
    // scripted timeout is given.
    transport.announceSize = false;
    EXPECT_EQ(fetcher.Fetch(u"http://search.example/"), INET_TIMEOUT);
    EXPECT_EQ(fetcher.GetPage(), nullptr);
}

TEST(SearchPageFetcher, CutsAPageAtItsLimit) {
    for (bool announceSize : {true, false}) {
        ScriptedTransport transport;
        transport.body.assign(static_cast<size_t>(CSearchPageFetcher::kMaxPageBytes) + 5000, 'p');
        // Marks the last byte that must survive the cut, so a limit that is off by one shows up.
        transport.body[static_cast<size_t>(CSearchPageFetcher::kMaxPageBytes) - 1] = 'L';
        transport.announceSize = announceSize;
        CSearchPageFetcher fetcher;
        fetcher.SetTransport(&transport);
        // Cutting counts as success even when the announced size is 5000 bytes over the limit,
        // unlike a body that ends short of its announced size.
        ASSERT_EQ(fetcher.Fetch(u"http://search.example/"), INET_SUCCESS);
        ASSERT_EQ(fetcher.GetLength(), CSearchPageFetcher::kMaxPageBytes);
        EXPECT_EQ(fetcher.GetPage()[CSearchPageFetcher::kMaxPageBytes - 1], 'L');
        EXPECT_EQ(fetcher.GetPage()[CSearchPageFetcher::kMaxPageBytes], 0);
    }
}

TEST(SearchPageFetcher, ACancelBetweenReadsEndsTheFetchWithOne) {
    ScriptedTransport transport;
    transport.body = std::string(5000, 'x');
    CSearchPageFetcher fetcher;
    ProgressLog progress;
    fetcher.SetTransport(&transport);
    fetcher.SetProgress(&ProgressLog::record, &progress);
    // The second read itself still succeeds, so INET_CANCELLED has to come from the fetcher's own
    // flag and not from the transport.
    transport.onRead = [&fetcher](int call) {
        if (call == 2) fetcher.Cancel();
    };
    EXPECT_EQ(fetcher.Fetch(u"http://search.example/"), INET_CANCELLED);
    EXPECT_EQ(fetcher.GetPage(), nullptr);
    EXPECT_EQ(progress.stages, (std::vector<int>{0, 1}));
    // A lower bound, since the cancel and the end of the fetch may both close the transport.
    EXPECT_GE(transport.closeCalls.load(), 1);

    // The flag does not outlive the fetch it stopped.
    transport.onRead = nullptr;
    EXPECT_EQ(fetcher.Fetch(u"http://search.example/"), INET_SUCCESS);
}

// A transport whose read blocks until it is closed, as a platform read on a silent server does.
class StallingTransport : public ScriptedTransport {
public:
    // Fulfilled when the first read begins, so a test can hold back its cancel until then.
    std::promise<void> reading;

    InetResult Read(void*, DWORD, DWORD* count) override {
        *count = 0;
        // Held from the signal until the wait releases it, so a Close prompted by the signal
        // cannot slip in between.
        std::unique_lock lock(m_mutex);
        // Setting a promise twice throws, so later reads skip the signal.
        if (!m_signalled) {
            m_signalled = true;
            reading.set_value();
        }
        // The predicate covers a Close that came before the wait as well as spurious wakeups. The
        // time limit turns a lost cancel into INET_TIMEOUT instead of a hang.
        const bool closed = m_closedChanged.wait_for(lock, std::chrono::seconds(60), [this] { return m_closed; });
        return closed ? INET_ABORTED : INET_TIMEOUT;
    }
    void Close() override {
        std::lock_guard lock(m_mutex);
        // Never reset, not even by Open, so one object serves one stalled fetch; later reads
        // return INET_ABORTED at once.
        m_closed = true;
        m_closedChanged.notify_all();
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_closedChanged;
    bool m_closed = false;     // m_mutex
    bool m_signalled = false;  // m_mutex
};

TEST(SearchPageFetcher, ACancelFromAnotherThreadEndsABlockedRead) {
    StallingTransport transport;
    transport.announceSize = false;
    CSearchPageFetcher fetcher;
    fetcher.SetTransport(&transport);
    std::future<void> reading = transport.reading.get_future();
    // The launch policy forces a real thread; a deferred call would never reach the read. The
    // future is declared last, so its destructor waits for the fetch before the fetcher and
    // transport are destroyed, even when an assertion returns early.
    auto fetched = std::async(std::launch::async, [&fetcher] { return fetcher.Fetch(u"http://search.example/"); });
    ASSERT_EQ(reading.wait_for(std::chrono::seconds(30)), std::future_status::ready);
    fetcher.Cancel();
    ASSERT_EQ(fetched.wait_for(std::chrono::seconds(30)), std::future_status::ready);
    // The closed transport's own error ends the read before the flag is looked at.
    EXPECT_EQ(fetched.get(), INET_ABORTED);
    EXPECT_EQ(fetcher.GetPage(), nullptr);
}

TEST(SearchPageFetcher, FetchingWithoutATransportFailsAfterParsing) {
    CSearchPageFetcher fetcher;
    EXPECT_EQ(fetcher.Fetch(u"http://search.example/"), CSearchPageFetcher::kNoTransport);
    // Still INET_BAD_URL with no transport set, which shows that the address is checked first.
    EXPECT_EQ(fetcher.Fetch(u"mailto:x@y"), INET_BAD_URL);
}

}  // namespace
