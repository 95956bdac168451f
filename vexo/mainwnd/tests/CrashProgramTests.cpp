// The program `vexo` killed with SIGKILL in the middle of its work, then started again: its list on disk, read as
// the next start reads it, holds every download the user added, a finished one is never asked for again, and a
// running one resumes where it was and ends byte for byte.
#include "VexoProgramFixture.h"

#include "DownloadListFile.h"
#include "DownloadsManager.h"
#include "EngineJobView.h"
#include "ListJournal.h"

#include "AppServices.h"
#include "vxD.h"

#include "plat/DeviceRoot.h"
#include "plat/Text.h"
#include "plat/Threads.h"
#include "testsupport/NginxServer.h"
#include "testsupport/NumberedBytes.h"
#include "testsupport/Wait.h"

#include <chrono>
#include <csignal>
#include <functional>
#include <future>
#include <optional>

namespace {

using testsupport::numberedBytes;

namespace fs = std::filesystem;
using vexotest::firstLine;
using vexotest::platctl;
using vexotest::readFile;

constexpr int kExitCommand = 32784;
constexpr int kReturnKey = 13;
constexpr DWORD kStateWaitMs = 90000;

// One download of the list on disk: how far it is.
struct SavedDownload {
    bool complete = false;
    ULONGLONG bytes = 0;
};

class KilledVexo : public vexotest::VexoProgram {
protected:
    void SetUp() override {
        VexoProgram::SetUp();
        plat::setDeviceRoot(root.device());
        AppServices services;
        services.dataFilePath = [](LPCTSTR name) { return CString(u"\\Program Files\\Vexo\\Data\\") + name; };
        SetAppServices(services);
        InstallDownloadJobFactory();
        InstallEngineJobView();
    }
    void TearDown() override { SetAppServices(AppServices()); }

    // The download of the address in the list files, as the next start would read it.
    static std::optional<SavedDownload> saved(const std::string& address) {
        CGroupStore groups;
        groups.CreateDefaultGroups();
        DownloadSet list;
        CListJournal(kDownloadListName).Load(list, groups);
        for (const CRefPtr& download : list) {
            CDownloadHandle* handle = EntryOf(download)->GetHandle();
            CString url;
            handle->GetUrl(url, FALSE);
            if (plat::toUtf8(url.GetString()) != address) continue;
            return SavedDownload{handle->IsComplete() != FALSE, handle->GetDownloadedBytes()};
        }
        return std::nullopt;
    }

    static bool waitFor(const std::function<bool()>& done) {
        return testsupport::waitUntil(done, std::chrono::milliseconds(kStateWaitMs));
    }

    // The address handed over as the browser add-on does, and the Add Download dialog confirmed.
    static void addThroughTheDialog(const std::string& address) {
        ASSERT_EQ(platctl({"clipboard", address}).exitCode, 0);
        auto handOver = std::async(std::launch::async, [] {
            return platctl({"copydata", "WCE_VEXO2_CLASS", "Vexo", "VexoPIE"});
        });
        const std::string dialog = firstLine(platctl({"wait", "-", "Add Download", "20"}));
        ASSERT_FALSE(dialog.empty()) << "no Add Download dialog";
        platctl({"key", dialog, std::to_string(kReturnKey)});
        EXPECT_EQ(handOver.get().exitCode, 0);
    }

    // The downloaded file, wherever the dialog's default folder put it.
    fs::path downloaded(const std::string& name) const {
        for (const auto& entry : fs::recursive_directory_iterator(root.device()))
            if (entry.path().filename() == name && entry.path().string().find("nginx") == std::string::npos)
                return entry.path();
        return {};
    }
};

TEST_F(KilledVexo, KeepsEveryDownloadFetchesNoFinishedFileAgainAndResumesTheRunningOne) {
    if (!testsupport::NginxServer::available()) GTEST_SKIP() << testsupport::NginxServer::missingReason();
    testsupport::NginxOptions options;
    options.extraServerConfig = "location /slow/ { limit_rate 100k; }";
    testsupport::NginxServer nginx(options);
    const std::string done = numberedBytes(200000, 1);
    const std::string running = numberedBytes(6000000, 2);
    nginx.writeFile("done.bin", done);
    nginx.writeFile("slow/running.bin", running);
    const std::string doneAddress = nginx.url("/done.bin");
    const std::string runningAddress = nginx.url("/slow/running.bin");

    std::string window;
    auto vexo = start(window);
    ASSERT_FALSE(window.empty()) << "no Vexo window";
    addThroughTheDialog(doneAddress);
    ASSERT_TRUE(waitFor([&] { return saved(doneAddress) && saved(doneAddress)->complete; }))
        << "the finished download is not saved finished";
    addThroughTheDialog(runningAddress);
    ASSERT_TRUE(waitFor([&] { return saved(runningAddress) && saved(runningAddress)->bytes > 0; }))
        << "the running download's progress is not saved";
    vexo->kill(SIGKILL);
    vexo->wait();
    const double killedAt = std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
    ASSERT_FALSE(saved(runningAddress)->complete) << "the download ended before the kill: nothing to resume";

    auto again = start(window);
    ASSERT_FALSE(window.empty()) << "no Vexo window after the kill";
    ASSERT_TRUE(saved(doneAddress).has_value());
    ASSERT_TRUE(waitFor([&] { return saved(runningAddress) && saved(runningAddress)->complete; }))
        << "the running download did not end after the restart";
    ASSERT_EQ(platctl({"command", window, std::to_string(kExitCommand)}).exitCode, 0);
    EXPECT_EQ(again->wait(30000), 0);

    EXPECT_TRUE(readFile(downloaded("done.bin")) == done) << "done.bin differs";
    EXPECT_TRUE(readFile(downloaded("running.bin")) == running) << "running.bin differs";
    int doneFetches = 0;
    int resumedRequests = 0;
    for (const auto& entry : nginx.accessLog()) {
        if (entry.requestLine.find(" /done.bin ") != std::string::npos) ++doneFetches;
        if (entry.requestLine.find(" /slow/running.bin ") == std::string::npos) continue;
        if (entry.endSeconds - entry.durationSeconds < killedAt) continue;
        ++resumedRequests;
        EXPECT_TRUE(entry.range.rfind("bytes=", 0) == 0 && entry.range.rfind("bytes=0-", 0) != 0)
            << "after the restart the running download asked for " << (entry.range.empty() ? "the whole file" : entry.range);
    }
    EXPECT_EQ(doneFetches, 1) << "the finished file was asked for again";
    EXPECT_GT(resumedRequests, 0);
}

}  // namespace
