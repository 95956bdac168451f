// A download resumed after the program restarted: the version of the server's file it held comes back from the
// saved list, so its resume asks on condition of it, and a file replaced meanwhile by one of the same size is told
// apart by its validators and handled as the download says.
#include "ManagerDownloadFixture.h"

#include "../../engine/tests/DownloadHarness.h"

#include "ResultCodes.h"

#include "testsupport/NumberedBytes.h"

#include <atomic>

namespace {

using namespace manager_download_test;
using testsupport::FaultServer;

constexpr size_t kServedSize = 400 * 1024;
constexpr size_t kFirstPart = 64 * 1024;

// One version of the file as the server gives it; an empty field is left out of the replies.
struct ServedVersion {
    std::string body;
    std::string etag;
    std::string lastModified;
};

// Before the restart: the first request is answered from `first`, every later one is refused, so the download
// stops holding only its first part. After it: the file is `second`, and If-Range is evaluated as RFC 9110 asks.
FaultServer::Handler beforeAndAfterRestart(const ServedVersion& first, const ServedVersion& second,
                                           const std::atomic<bool>& restarted) {
    return [&first, &second, &restarted](const FaultServer::Request& request, size_t hit) -> std::string {
        if (!restarted && hit > 0) return "HTTP/1.1 503 Service Unavailable\r\nContent-Length: 0\r\n\r\n";
        const ServedVersion& v = restarted ? second : first;
        std::string fields = "Accept-Ranges: bytes\r\n";
        if (!v.etag.empty()) fields += "ETag: " + v.etag + "\r\n";
        if (!v.lastModified.empty()) fields += "Last-Modified: " + v.lastModified + "\r\n";
        const std::string condition = request.header("if-range");
        const bool holds =
            condition.empty() || (condition.front() == '"' ? condition == v.etag : condition == v.lastModified);
        return enginetest::replyForRange(v.body, holds ? request.header("range") : std::string(), fields);
    };
}

}  // namespace

// Each row: the validators the server gives, whether its file was replaced (same size) while the program was not
// running, the download's "Server File Modified Action", and what the resumed download must end with.
TEST_F(ManagerDownloadTest, AResumeAfterARestartAsksOnConditionOfTheVersionItHeld) {
    const std::string v1 = testsupport::numberedBytes(kServedSize, 1);
    const std::string v2 = testsupport::numberedBytes(kServedSize, 2);
    const std::string date1 = "Tue, 14 Mar 2023 10:15:00 GMT", date2 = "Wed, 15 Mar 2023 10:15:00 GMT";
    // Without validators nothing tells two versions of one size apart: the resume goes on where it stopped.
    const std::string joined = v1.substr(0, kFirstPart) + v2.substr(kFirstPart);
    enum End { kCompleteV1, kCompleteV2, kCompleteJoined, kChanged };
    struct Case {
        const char* name;
        ServedVersion first, second;
        DWORD mode;
        std::string ifRange;  // of the resumed request; empty: none
        End end;
    };
    const Case cases[] = {
        {"ETag, unchanged", {v1, "\"a1\"", ""}, {v1, "\"a1\"", ""}, IF_MODIFIED_ASK, "\"a1\"", kCompleteV1},
        {"ETag, changed", {v1, "\"a1\"", ""}, {v2, "\"a2\"", ""}, IF_MODIFIED_ASK, "\"a1\"", kChanged},
        {"date, unchanged", {v1, "", date1}, {v1, "", date1}, IF_MODIFIED_ASK, date1, kCompleteV1},
        {"date, changed", {v1, "", date1}, {v2, "", date2}, IF_MODIFIED_ASK, date1, kChanged},
        {"both, unchanged", {v1, "\"a1\"", date1}, {v1, "\"a1\"", date1}, IF_MODIFIED_ASK, "\"a1\"", kCompleteV1},
        {"both, changed", {v1, "\"a1\"", date1}, {v2, "\"a2\"", date2}, IF_MODIFIED_ASK, "\"a1\"", kChanged},
        {"none, unchanged", {v1, "", ""}, {v1, "", ""}, IF_MODIFIED_ASK, "", kCompleteV1},
        {"none, changed", {v1, "", ""}, {v2, "", ""}, IF_MODIFIED_ASK, "", kCompleteJoined},
        {"both, changed, restart", {v1, "\"a1\"", date1}, {v2, "\"a2\"", date2}, IF_MODIFIED_RESTART, "\"a1\"",
         kCompleteV2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each row from no saved files and no file on the device.
        for (LPCTSTR folder : {u"\\Data", u"\\Downloads"}) {
            std::filesystem::path host;
            ASSERT_EQ(plat::mapPath(plat::view(folder), host), static_cast<DWORD>(ERROR_SUCCESS));
            std::filesystem::remove_all(host);
            std::filesystem::create_directories(host);
        }
        std::atomic<bool> restarted{false};
        FaultServer server;
        server.route(FaultServer::Route("/f.bin", FaultServer::Fault::Handler)
                         .answeredBy(beforeAndAfterRestart(c.first, c.second, restarted)));
        CDownloadsManager first;
        first.SetCatalogue(&m_sites, &m_groups);
        first.LoadSettings();
        RunTracker firstTracker(first);
        first.SetEventCallback(&RunTracker::receive, &firstTracker);
        const CRefPtr added = NewLoopbackDownload(server.url("/f.bin"), m_groups);
        ASSERT_TRUE(added);
        vxD* job = EntryOf(added)->GetHandle()->GetDownload<vxD>();
        job->GetOptions().dwMaxTries = 1;
        job->GetOptions().dwIfModified = c.mode;
        first.AddDownload(added, FALSE, FALSE);
        first.ProcessQueue();
        CDownloadHandle* handle = EntryOf(added)->GetHandle();
        const bool stopped = firstTracker.waitFor(
            [&] { return server.requests().size() >= 2 && !handle->IsRunning() && !handle->IsWaitingToRetry(); },
            60s);
        // The program ends: its list is written as it stands.
        const bool saved = first.SaveAll();
        first.SetAutoProcessing(FALSE);
        first.StopAll(FALSE);
        firstTracker.waitFor([&] { return !handle->IsRunning(); }, 30s);
        first.SetEventCallback(nullptr, nullptr);
        first.Shutdown();
        ASSERT_TRUE(stopped);
        ASSERT_TRUE(saved);
        ASSERT_FALSE(handle->IsComplete());

        // The next run, from the saved files, with the server's file as the row says.
        restarted = true;
        const size_t before = server.requests().size();
        CDownloadsManager next;
        next.SetCatalogue(&m_sites, &m_groups);
        next.LoadSettings();
        ASSERT_TRUE(next.LoadAll());
        DownloadSet loaded = next.GetAllDownloads();
        ASSERT_EQ(loaded.size(), 1u);
        RunTracker tracker(next);
        next.SetEventCallback(&RunTracker::receive, &tracker);
        CDownloadHandle* resumed = EntryOf(loaded[0])->GetHandle();
        next.StartDownloads(loaded);
        const bool ended = tracker.waitFor(
            [&] { return server.requests().size() > before && !resumed->IsRunning() && !resumed->IsWaitingToRetry(); },
            60s);
        vxD* resumedJob = resumed->GetDownload<vxD>();
        const bool complete = resumed->IsComplete();
        const CString reason = GetFailureReason(resumedJob->GetFailure());
        const std::string held = readHostFile(localPath(loaded[0]));
        next.SetAutoProcessing(FALSE);
        next.StopAll(FALSE);
        tracker.waitFor([&] { return !resumed->IsRunning(); }, 30s);
        next.SetEventCallback(nullptr, nullptr);
        next.Shutdown();
        ASSERT_TRUE(ended);

        const auto requests = server.requests();
        ASSERT_GT(requests.size(), before);
        const auto& again = requests[before];
        EXPECT_EQ(again.header("range"), "bytes=" + std::to_string(kFirstPart) + "-" +
                                             std::to_string(std::min(kServedSize, 2 * kFirstPart) - 1))
            << again.head;
        EXPECT_EQ(again.has("if-range"), !c.ifRange.empty()) << again.head;
        EXPECT_EQ(again.header("if-range"), c.ifRange) << again.head;
        switch (c.end) {
            case kCompleteV1:
            case kCompleteV2:
            case kCompleteJoined: {
                EXPECT_TRUE(complete) << plat::toUtf8(reason.str());
                const std::string& expected = c.end == kCompleteV1 ? v1 : c.end == kCompleteV2 ? v2 : joined;
                EXPECT_TRUE(held == expected) << "the file is not the one the row expects";
                if (c.end == kCompleteV1) {
                    // Resumed where it stopped: no byte asked for twice.
                    for (size_t i = before; i < requests.size(); ++i)
                        EXPECT_GE(std::stoull(requests[i].header("range").substr(6)), kFirstPart) << requests[i].head;
                }
                break;
            }
            case kChanged:
                EXPECT_FALSE(complete);
                EXPECT_EQ(reason, CString(u"The file changed on the server"));
                EXPECT_TRUE(held.compare(0, kFirstPart, v1, 0, kFirstPart) == 0);
                EXPECT_LE(held.size(), kServedSize);
                break;
        }
    }
}
