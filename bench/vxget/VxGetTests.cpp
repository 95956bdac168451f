// vxget against an HTTPS server whose certificate is refused: it ends at once, non-zero, and says why; with -v it
// shows the download's lines and the engine's log; with -i it fetches a list one file after another.
#include "testsupport/ChildProcess.h"
#include "testsupport/NginxServer.h"
#include "testsupport/TempDeviceRoot.h"
#include "testsupport/TestCa.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

namespace {

constexpr int kRunLimitMs = 60000;

// Runs vxget to its end with its error output joined to its output: the exit code and every line.
int runVxget(const std::vector<std::string>& args, std::vector<std::string>& lines) {
    std::vector<std::string> shellArgs{"-c", "exec \"$0\" \"$@\" 2>&1", VXGET_PATH};
    shellArgs.insert(shellArgs.end(), args.begin(), args.end());
    testsupport::ChildProcess vxget("/bin/sh", shellArgs);
    while (auto line = vxget.readLine(kRunLimitMs)) lines.push_back(*line);
    return vxget.wait(kRunLimitMs);
}

}  // namespace

TEST(VxGet, ARefusedCertificateEndsTheRunWithItsReason) {
    if (!testsupport::NginxServer::available()) GTEST_SKIP() << testsupport::NginxServer::missingReason();
    testsupport::TestCa ca;
    struct Case {
        const char* name;
        const testsupport::CertFiles& cert;
        const char* reason;
    };
    const Case cases[] = {
        {"self-signed", ca.selfSignedCert(), "vxget: Internet operation: Certificate not trusted"},
        {"from an authority nobody trusts", ca.serverCert(), "vxget: Internet operation: Certificate not trusted"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testsupport::NginxOptions options;
        options.https = c.cert;
        testsupport::NginxServer nginx(options);
        nginx.writeFile("t.bin", std::string(100000, 'x'));
        testsupport::TempDeviceRoot root;
        std::vector<std::string> lines;
        const int exitCode = runVxget({nginx.httpsUrl("/t.bin"), (root.device() / "t.bin").string()}, lines);
        EXPECT_EQ(exitCode, 1);
        std::string all;
        for (const auto& line : lines) all += line + "\n";
        EXPECT_NE(all.find(std::string(c.reason) + "\n"), std::string::npos) << all;
    }
}

TEST(VxGet, VerboseShowsTheDownloadsLinesAndTheEnginesLog) {
    if (!testsupport::NginxServer::available()) GTEST_SKIP() << testsupport::NginxServer::missingReason();
    testsupport::NginxServer nginx;
    nginx.writeFile("t.bin", std::string(100000, 'x'));
    testsupport::TempDeviceRoot root;
    std::vector<std::string> lines;
    EXPECT_EQ(runVxget({"-v", nginx.url("/t.bin"), (root.device() / "t.bin").string()}, lines), 0);
    std::string all;
    for (const auto& line : lines) all += line + "\n";
    EXPECT_NE(all.find("vxget: Download Complete\n"), std::string::npos) << all;
    EXPECT_NE(all.find("vxget log: Section 0: exit.\n"), std::string::npos) << all;
}

TEST(VxGet, AListIsFetchedOneFileAfterAnotherIntoTheFolder) {
    if (!testsupport::NginxServer::available()) GTEST_SKIP() << testsupport::NginxServer::missingReason();
    testsupport::NginxServer nginx;
    testsupport::TempDeviceRoot root;
    const std::vector<std::pair<std::string, std::string>> files = {
        {"a.bin", std::string(10000, 'a')}, {"b.bin", std::string(20000, 'b')}, {"c.bin", std::string(5, 'c')}};
    const std::filesystem::path list = root.device() / "list.txt";
    {
        std::ofstream out(list);
        for (const auto& [name, content] : files) {
            nginx.writeFile(name, content);
            out << nginx.url("/" + name) << "\n\n";
        }
    }
    std::vector<std::string> lines;
    EXPECT_EQ(runVxget({"-i", list.string(), root.device().string()}, lines), 0);
    for (const auto& [name, content] : files) {
        std::ifstream in(root.device() / name, std::ios::binary);
        EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), content) << name;
    }
    const auto log = nginx.waitForAccessLog(files.size());
    ASSERT_EQ(log.size(), files.size());
    for (const auto& entry : log) EXPECT_EQ(entry.connection, log[0].connection) << entry.requestLine;
}

// Names the engine refuses from servers are refused from the list too: no file named after a device is written,
// and the addresses after it are still fetched.
TEST(VxGet, AListNeverWritesAFileNamedAfterADevice) {
    if (!testsupport::NginxServer::available()) GTEST_SKIP() << testsupport::NginxServer::missingReason();
    testsupport::NginxServer nginx;
    testsupport::TempDeviceRoot root;
    const std::vector<std::string> refused = {"CON", "COM1", "NUL.txt", "aux"};
    const std::filesystem::path list = root.device() / "list.txt";
    {
        std::ofstream out(list);
        for (const auto& name : refused) {
            nginx.writeFile(name, "device");
            out << nginx.url("/" + name) << "\n";
        }
        nginx.writeFile("last.bin", "last");
        out << nginx.url("/last.bin") << "\n";
    }
    std::vector<std::string> lines;
    EXPECT_EQ(runVxget({"-i", list.string(), root.device().string()}, lines), 1);
    std::string all;
    for (const auto& line : lines) all += line + "\n";
    for (const auto& name : refused) {
        EXPECT_FALSE(std::filesystem::exists(root.device() / name)) << name;
        EXPECT_NE(all.find("vxget: no file name for " + nginx.url("/" + name) + "\n"), std::string::npos) << all;
    }
    std::ifstream in(root.device() / "last.bin", std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "last");
}
