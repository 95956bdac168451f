// The program `vexo` in a temporary device root with its downloads: each added as the browser add-on hands it over,
// and the list on disk read back as the next start reads it.
#pragma once

#include "VexoProgramFixture.h"

#include "DownloadListFile.h"
#include "DownloadsManager.h"
#include "EngineJobView.h"
#include "ListJournal.h"

#include "AppServices.h"
#include "vxD.h"

#include "plat/DeviceRoot.h"
#include "plat/Text.h"
#include "testsupport/Wait.h"

#include <chrono>
#include <functional>
#include <future>
#include <optional>

namespace vexotest {

// One download of the list on disk: how far it is.
struct SavedDownload {
    bool complete = false;
    ULONGLONG bytes = 0;
};

class DownloadingVexo : public VexoProgram {
protected:
    static constexpr DWORD kStateWaitMs = 90000;
    static constexpr int kReturnKey = 13;

    void SetUp() override {
        VexoProgram::SetUp();
        plat::setDeviceRoot(root.device());
        AppServices services;
        services.dataFilePath = [](LPCTSTR name) { return CString(u"\\Program Files\\Vexo\\Data\\") + name; };
        SetAppServices(services);
        InstallDownloadJobFactory();
        InstallEngineJobView();
    }
    void TearDown() override {
        SetAppServices(AppServices());
        VexoProgram::TearDown();
    }

    // The download of the address in the program's list files, as the next start would read them. The files are
    // read from copies: a start's read may set damaged files aside and write the list again, which must never reach
    // the files of a program still running.
    std::optional<SavedDownload> saved(const std::string& address) const {
        return savedFrom(folder() / "Data", address);
    }

    // The same from the list files in dataSeen (a data folder this process may see only through another namespace).
    std::optional<SavedDownload> savedFrom(const fs::path& dataSeen, const std::string& address) const {
        const fs::path copiedData = m_copies.device() / "Program Files" / "Vexo" / "Data";
        fs::remove_all(copiedData);
        fs::create_directories(copiedData);
        std::error_code error;
        for (auto it = fs::directory_iterator(dataSeen, error); !error && it != fs::directory_iterator();
             it.increment(error)) {
            std::error_code ignored;  // a file the program renames meanwhile is taken at the next look
            if (it->path().filename().string().rfind("downloads.", 0) == 0)
                fs::copy_file(it->path(), copiedData / it->path().filename(), ignored);
        }
        plat::setDeviceRoot(m_copies.device());
        const std::optional<SavedDownload> found = readSaved(address);
        plat::setDeviceRoot(root.device());  // the programs and platctl started later find the device
        return found;
    }

    static bool complete(const std::optional<SavedDownload>& download) { return download && download->complete; }
    static bool started(const std::optional<SavedDownload>& download) { return download && download->bytes > 0; }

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
        ASSERT_FALSE(dialog.empty()) << "no Add Download dialog; the windows:\n" << windowsListed();
        platctl({"key", dialog, std::to_string(kReturnKey)});
        ASSERT_TRUE(testsupport::ready(handOver)) << "the hand-over never returned";
        EXPECT_EQ(handOver.get().exitCode, 0);
    }

    // The downloaded file, wherever the dialog's default folder put it. A running Vexo makes and removes files and
    // folders under the walk: one gone meanwhile ends it with nothing found, and the caller's wait looks again.
    fs::path downloaded(const std::string& name) const {
        std::error_code error;
        for (auto it = fs::recursive_directory_iterator(root.device(), error);
             !error && it != fs::recursive_directory_iterator(); it.increment(error))
            if (it->path().filename() == name && it->path().string().find("nginx") == std::string::npos)
                return it->path();
        return {};
    }

    // The downloaded file of that name is there with that many bytes (it may be moved or gone at any look).
    bool downloadedWhole(const std::string& name, uintmax_t size) const {
        std::error_code error;
        const fs::path file = downloaded(name);
        return !file.empty() && fs::file_size(file, error) == size && !error;
    }

private:
    // The download in the list files of the device root set.
    static std::optional<SavedDownload> readSaved(const std::string& address) {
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

    testsupport::TempDeviceRoot m_copies;
};

}  // namespace vexotest
