// Adding a download through the real program `vexo`, driven only by platctl from this process as the browser
// add-on and the user would: the clipboard, the hand-over, the Add Download dialog, and the same address again.
#include "testsupport/ChildProcess.h"
#include "testsupport/PlatctlSession.h"
#include "testsupport/NginxServer.h"
#include "testsupport/TempDeviceRoot.h"
#include "testsupport/Wait.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <iterator>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;
using testsupport::ChildProcess;

constexpr int kOk = 1;
constexpr int kExitCommand = 32784;
constexpr int kDeleteAndRestart = 1163;

testsupport::ProgramRun platctl(const std::vector<std::string>& args) {
    return testsupport::runPlatctl(PLATCTL_PROGRAM, args);
}

std::string firstLine(const testsupport::ProgramRun& run) { return run.lines.empty() ? "" : run.lines.front(); }

std::string readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The child of a window with that control id, from platctl's "HWND ID CLASS "text" RECT" lines.
std::string childWithId(const std::string& window, int id) {
    for (const std::string& line : platctl({"children", window}).lines) {
        std::istringstream fields(line);
        std::string handle;
        int childId = 0;
        if (fields >> handle >> childId && childId == id) return handle;
    }
    return "";
}

// Every file below the device root with this name.
std::vector<fs::path> filesNamed(const fs::path& root, const std::string& stem) {
    std::vector<fs::path> found;
    for (const auto& entry : fs::recursive_directory_iterator(root))
        if (entry.is_regular_file() && entry.path().filename().string().rfind(stem, 0) == 0 &&
            entry.path().extension() == ".bin")
            found.push_back(entry.path());
    return found;
}

bool waitFor(const std::function<bool()>& done, std::chrono::seconds limit) {
    return testsupport::waitUntil(done, limit);
}

// Body bytes nginx sent for the path, over all requests and sections.
uint64_t bytesServed(const testsupport::NginxServer& nginx, const std::string& path) {
    uint64_t bytes = 0;
    for (const auto& entry : nginx.accessLog())
        if (entry.requestLine.find(" " + path + " ") != std::string::npos) bytes += entry.bodyBytes;
    return bytes;
}

class AddDownloadProgram : public ::testing::Test {
protected:
    void SetUp() override {
        if (!testsupport::NginxServer::available()) GTEST_SKIP() << testsupport::NginxServer::missingReason();
        ::setenv("DEVICE_ROOT", root.device().c_str(), 1);
        fs::create_directories(folder() / "Data");
        fs::copy_file(VEXO_PROGRAM, folder() / "vexo");
    }

    fs::path folder() const { return root.device() / "Program Files" / "Vexo"; }

    // The address on the clipboard, the add-on's hand-over, and OK in the Add Download dialog; the hand-over
    // returns only once the dialog has closed.
    std::future<testsupport::ProgramRun> handOver(const std::string& url, std::string& dialog) {
        EXPECT_EQ(platctl({"clipboard", url}).exitCode, 0);
        auto sent = std::async(std::launch::async, [] {
            return platctl({"copydata", "WCE_VEXO2_CLASS", "Vexo", "VexoPIE"});
        });
        dialog = firstLine(platctl({"wait", "-", "Add Download", "20"}));
        return sent;
    }

    testsupport::TempDeviceRoot root;
};

TEST_F(AddDownloadProgram, ADownloadAddedThroughTheDialogArrivesWholeAndTheSameAddressRestartsIt) {
    std::string content(300 * 1024, '\0');
    std::mt19937 random(17);
    for (char& c : content) c = static_cast<char>(random());
    testsupport::NginxServer nginx;
    nginx.writeFile("pub/data.bin", content);
    const std::string url = nginx.url("/pub/data.bin");

    ChildProcess vexo(folder() / "vexo", {});
    const std::string window = firstLine(platctl({"wait", "WCE_VEXO2_CLASS", "Vexo", "20"}));
    ASSERT_FALSE(window.empty()) << "no Vexo window";

    std::string dialog;
    auto sent = handOver(url, dialog);
    ASSERT_FALSE(dialog.empty()) << "no Add Download dialog";
    ASSERT_EQ(platctl({"command", dialog, std::to_string(kOk)}).exitCode, 0);
    ASSERT_TRUE(testsupport::ready(sent)) << "the hand-over never returned";
    ASSERT_EQ(sent.get().exitCode, 0);

    fs::path saved;
    ASSERT_TRUE(waitFor(
        [&] {
            for (const fs::path& file : filesNamed(root.device(), "data"))
                if (readFile(file) == content) saved = file;
            return !saved.empty();
        },
        std::chrono::seconds(60)))
        << "the download never arrived whole";
    const uint64_t firstFetch = bytesServed(nginx, "/pub/data.bin");
    EXPECT_GE(firstFetch, content.size());

    // The same address again: the dialog offers the listed download; "Delete and Restart" fetches it anew.
    sent = handOver(url, dialog);
    ASSERT_FALSE(dialog.empty());
    ASSERT_EQ(platctl({"command", dialog, std::to_string(kOk)}).exitCode, 0);
    const std::string exists = firstLine(platctl({"wait", "-", "Download Already Exist", "20"}));
    ASSERT_FALSE(exists.empty()) << "no Download Already Exist dialog";
    // Found by its title while it may still be making its controls.
    ASSERT_EQ(platctl({"settle", exists, "30"}).exitCode, 0);
    const std::string restart = childWithId(exists, kDeleteAndRestart);
    ASSERT_FALSE(restart.empty());
    ASSERT_EQ(platctl({"tap", restart, "4", "4"}).exitCode, 0);
    // The choice is taken before the posted OK reads it.
    ASSERT_EQ(platctl({"settle", exists, "30"}).exitCode, 0);
    ASSERT_EQ(platctl({"command", exists, std::to_string(kOk)}).exitCode, 0);
    ASSERT_TRUE(testsupport::ready(sent)) << "the hand-over never returned";
    ASSERT_EQ(sent.get().exitCode, 0) << "the Add Download dialog ended once the listed download was handled";

    EXPECT_TRUE(waitFor([&] { return bytesServed(nginx, "/pub/data.bin") >= firstFetch + content.size(); },
                        std::chrono::seconds(60)))
        << "the listed download was not fetched again";
    // Served is not yet written: an Exit before the last bytes reach the file would stop the download short.
    const auto allWhole = [&] {
        const std::vector<fs::path> files = filesNamed(root.device(), "data");
        return !files.empty() &&
               std::all_of(files.begin(), files.end(), [&](const fs::path& file) { return readFile(file) == content; });
    };
    EXPECT_TRUE(waitFor(allWhole, std::chrono::seconds(60))) << "the download fetched again never ended whole";
    ASSERT_EQ(platctl({"command", window, std::to_string(kExitCommand)}).exitCode, 0);
    EXPECT_EQ(vexo.wait(30000), 0);
    for (const fs::path& file : filesNamed(root.device(), "data"))
        EXPECT_TRUE(readFile(file) == content) << file << " differs after the exit";
}

// Two addresses whose files share one name, each added with the dialog's defaults: two local files, each whole.
TEST_F(AddDownloadProgram, TwoAddressesOfOneFileNameGiveTwoWholeFiles) {
    const std::string first(999, 'a'), second(777, 'b');
    testsupport::NginxServer nginx;
    nginx.writeFile("report.pdf", first);
    nginx.writeFile("other/report.pdf", second);

    ChildProcess vexo(folder() / "vexo", {});
    const std::string window = firstLine(platctl({"wait", "WCE_VEXO2_CLASS", "Vexo", "20"}));
    ASSERT_FALSE(window.empty()) << "no Vexo window";
    for (const char* path : {"/report.pdf", "/other/report.pdf"}) {
        std::string dialog;
        auto sent = handOver(nginx.url(path), dialog);
        ASSERT_FALSE(dialog.empty()) << "no Add Download dialog";
        ASSERT_EQ(platctl({"command", dialog, std::to_string(kOk)}).exitCode, 0);
        ASSERT_TRUE(testsupport::ready(sent)) << "the hand-over never returned";
        ASSERT_EQ(sent.get().exitCode, 0);
    }

    auto reports = [&] {
        std::vector<std::string> contents;
        for (const auto& entry : fs::recursive_directory_iterator(root.device()))
            if (entry.is_regular_file() && entry.path().extension() == ".pdf") contents.push_back(readFile(entry));
        std::sort(contents.begin(), contents.end());
        return contents;
    };
    const std::vector<std::string> both = {first, second};
    EXPECT_TRUE(waitFor([&] { return reports() == both; }, std::chrono::seconds(60)))
        << "not one whole file for each address";
    ASSERT_EQ(platctl({"command", window, std::to_string(kExitCommand)}).exitCode, 0);
    EXPECT_EQ(vexo.wait(30000), 0);
    EXPECT_EQ(reports(), both);
}

}  // namespace
