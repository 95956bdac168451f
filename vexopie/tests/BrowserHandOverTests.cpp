// The stand-in browser with the registered add-on handing downloads to a Vexo window in another process.
#include "AddOnSettings.h"
#include "HandOver.h"
#include "VexoHO.h"

#include "plat/Errors.h"
#include "plat/Module.h"
#include "plat/Registry.h"
#include "plat/Text.h"

#include "testsupport/ChildProcess.h"
#include "testsupport/PlatctlSession.h"
#include "testsupport/NginxServer.h"
#include "testsupport/TempDeviceRoot.h"
#include "testsupport/Wait.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <thread>
#include <filesystem>
#include <string>
#include <vector>

namespace {

// Runs the add-on end to end across processes: a browser program loads the registered library, and
// either the stub or the real Vexo answers its signal. The fixture prepares a device folder with
// the library registered in it, and each test then starts its processes, feeds addresses to the
// browser and reads back what each side printed. The order of reads matters, since a line from one
// process is often the proof that it has reached the state the next step needs.
void setText(HKEY root, LPCWSTR keyPath, LPCWSTR name, const std::u16string& value) {
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExW(root, keyPath, 0, nullptr, 0, 0, nullptr, &key, nullptr), ERROR_SUCCESS);
    // The size is in bytes and counts the closing zero: a text of 5 characters is stored as 2 * (5
    // + 1) = 12 bytes.
    RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                   static_cast<DWORD>(2 * (value.size() + 1)));
    RegCloseKey(key);
}

void setNumber(HKEY root, LPCWSTR keyPath, LPCWSTR name, DWORD value) {
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExW(root, keyPath, 0, nullptr, 0, 0, nullptr, &key, nullptr), ERROR_SUCCESS);
    RegSetValueExW(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof(value));
    RegCloseKey(key);
}

using Outcome = testsupport::ProgramRun;

Outcome platctl(const std::vector<std::string>& args) {
    return testsupport::runPlatctl(PLATCTL, args);
}

// Empty text stands for a command that printed nothing, which the tests take as a window not found
// in time.
std::string firstLine(const Outcome& outcome) { return outcome.lines.empty() ? "" : outcome.lines.front(); }

class BrowserHandOver : public ::testing::Test {
protected:
    // The environment variable is set before anything touches the device, and child processes
    // inherit it, so the browser finds the registration made here. An assertion that fails in
    // SetUp keeps the test body from running.
    void SetUp() override {
        ::setenv("DEVICE_ROOT", m_root.device().c_str(), 1);
        auto folder = m_root.device() / "Program Files" / "VexoPIE";
        std::filesystem::create_directories(folder);
        std::filesystem::copy_file(VEXOPIE_LIBRARY, folder / "vexopie.so");
        // The library is loaded by its device path, not the host path it was copied to, because
        // DllRegisterServer writes the module's own path into the registry.
        HMODULE library = LoadLibraryW(u"\\Program Files\\VexoPIE\\vexopie.so");
        ASSERT_NE(library, nullptr);
        auto registerServer = reinterpret_cast<HRESULT (*)()>(GetProcAddress(library, "DllRegisterServer"));
        ASSERT_EQ(registerServer(), S_OK);
    }

    testsupport::TempDeviceRoot m_root;
};

TEST_F(BrowserHandOver, RunningVexoGetsOneSignalWithTheAddressOnTheClipboard) {
    testsupport::ChildProcess vexo(STUB_VEXO, {});
    // Reading "ready" guarantees the stub's window exists before the browser looks for it;
    // otherwise the add-on might find no running Vexo.
    ASSERT_EQ(vexo.readLine(), "ready");
    testsupport::ChildProcess browser(BROWSER, {});
    // Interception off in Vexo's settings: the browser keeps its download and Vexo hears nothing.
    setNumber(HKEY_CURRENT_USER, kInternetSettingsKey, u"bInterceptIE", 0);
    browser.writeLine("http://127.0.0.1/files/first.zip");
    EXPECT_EQ(browser.readLine(), "kept http://127.0.0.1/files/first.zip");
    setNumber(HKEY_CURRENT_USER, kInternetSettingsKey, u"bInterceptIE", 1);
    browser.writeLine("http://127.0.0.1/files/a.zip");
    // The stub prints the signal's size in bytes: "VexoPIE" has 7 characters, and with the closing
    // zero 2 * 8 = 16. Had the first address been signalled as well, its lines would come here
    // instead.
    EXPECT_EQ(vexo.readLine(), "signal 16 VexoPIE");
    EXPECT_EQ(vexo.readLine(), "clipboard http://127.0.0.1/files/a.zip");
    EXPECT_EQ(browser.readLine(), "cancelled http://127.0.0.1/files/a.zip");
    // The stub ends by itself after its first signal, so a normal exit also shows that the signal
    // was answered.
    EXPECT_EQ(vexo.wait(), 0);
    browser.closeInput();
    EXPECT_EQ(browser.wait(), 0);
}

TEST_F(BrowserHandOver, VexoNotRunningIsStartedFromItsInstallFolder) {
    auto folder = m_root.device() / "Program Files" / "Vexo";
    std::filesystem::create_directories(folder);
    // The stub takes the place of the installed program, under the file name the add-on is
    // expected to start.
    std::filesystem::copy_file(STUB_VEXO, folder / "Vexo.exe");
    setText(HKEY_LOCAL_MACHINE, kInstallKey, kInstallFolderValue, u"\\Program Files\\Vexo");
    testsupport::ChildProcess browser(BROWSER, {});
    browser.writeLine("http://127.0.0.1/files/a.zip");
    // The started Vexo writes to the browser's output, which it inherits.
    EXPECT_TRUE(browser.lineStartingWith("signal 16 VexoPIE"));
    EXPECT_EQ(browser.readLine(), "clipboard http://127.0.0.1/files/a.zip");
    EXPECT_EQ(browser.readLine(), "cancelled http://127.0.0.1/files/a.zip");
    browser.closeInput();
    EXPECT_EQ(browser.wait(), 0);
}

// Neither a Vexo window nor an install folder in the registry exists here, so the hand-over fails
// and Cancel stays untouched. The address comes as a program argument this time.
TEST_F(BrowserHandOver, NothingToStartLeavesTheDownloadToTheBrowser) {
    testsupport::ChildProcess browser(BROWSER, {"http://127.0.0.1/files/a.zip"});
    EXPECT_EQ(browser.readLine(), "kept http://127.0.0.1/files/a.zip");
    browser.closeInput();
    EXPECT_EQ(browser.wait(), 0);
}

// Addresses the browser has taken while a hand-over holds it (a line of its input, a navigation sent to its window,
// the start of a line whose end has not come) are named on its standard error at an end signal, at once, not
// opened afterwards; the hand-over under way gets its answer and the browser ends normally.
TEST_F(BrowserHandOver, WhatWasTakenButNotOpenedAtAnEndSignalIsNamed) {
    // With --hold the stub prints the signal but answers only after a line of input, which keeps
    // the browser inside the hand-over for as long as the test needs.
    testsupport::ChildProcess vexo(STUB_VEXO, {"--hold"});
    ASSERT_EQ(vexo.readLine(), "ready");
    // Error output is included because the names of unopened addresses are written there.
    testsupport::ChildProcess browser(BROWSER, {}, testsupport::ChildOutput::WithErrors);
    ASSERT_FALSE(firstLine(platctl({"wait", "IExplore", "-", "20"})).empty()) << "no browser window";
    const std::string underWay = "http://127.0.0.1/files/under-way.zip";
    ASSERT_TRUE(browser.writeLine(underWay));
    ASSERT_EQ(vexo.readLine(), "signal 16 VexoPIE");
    // The clipboard line is printed from within the stub's message handler, so from here on the
    // browser is waiting for the answer.
    ASSERT_EQ(vexo.readLine(), "clipboard " + underWay) << "the browser is not in the hand-over";

    const std::string line = "http://127.0.0.1/files/a-line.zip";
    const std::string sent = "http://127.0.0.1/files/sent.zip";
    const std::string part = "http://127.0.0.1/files/part-of-a-line";
    // An empty input pipe shows that the browser has taken the text. Without this wait the signal
    // could arrive while an address is still unread, and it would not be named.
    auto allRead = [&] { return testsupport::waitUntil([&] { return browser.unreadInput() == 0; }); };
    ASSERT_TRUE(browser.writeLine(line));
    ASSERT_TRUE(allRead());
    ASSERT_EQ(platctl({"navigate", sent}).exitCode, 0);
    // Sent without a line end, so the browser holds an address it cannot yet know to be complete.
    ASSERT_TRUE(browser.write(part));
    ASSERT_TRUE(allRead());
    browser.kill(SIGTERM);
    // Expected in the order in which they were taken, and before the stub answers: the naming must
    // not wait for the hand-over to finish.
    for (const std::string& address : {line, sent, part})
        EXPECT_EQ(browser.readLine(30000), "browser: closed before opening " + address);

    ASSERT_TRUE(vexo.writeLine("answer"));
    EXPECT_EQ(browser.readLine(30000), "cancelled " + underWay);
    // No value means the output has ended, so none of the three addresses was opened after all.
    EXPECT_EQ(browser.readLine(30000), std::nullopt) << "the browser went on after the signal";
    EXPECT_EQ(browser.wait(30000), 0);
    EXPECT_EQ(vexo.wait(), 0);
}

// The file of that name under the folder (the download's group may give it a folder of its own) once it has the
// expected bytes, or what the last one found had when the time ran out.
std::string WaitForFile(const std::filesystem::path& folder, const std::string& name, const std::string& expected,
                        int seconds) {
    std::string bytes;
    testsupport::waitUntil(
        [&] {
            // With an error code a folder that does not exist yet gives an empty walk instead of
            // an exception, and the next round tries again.
            std::error_code error;
            for (auto it = std::filesystem::recursive_directory_iterator(folder, error);
                 it != std::filesystem::recursive_directory_iterator(); it.increment(error)) {
                if (error) break;
                if (it->path().filename() != name) continue;
                std::ifstream in(it->path(), std::ios::binary);
                // Overwritten at each round, since a download in progress may show a partial file.
                // Declared outside the lambda, it still holds the last state after a timeout.
                bytes.assign(std::istreambuf_iterator<char>(in), {});
                if (bytes == expected) return true;
            }
            return false;
        },
        std::chrono::seconds(seconds));
    return bytes;
}

TEST_F(BrowserHandOver, RealVexoTakesTheBrowsersDownloadAndFetchesTheFile) {
    if (!testsupport::NginxServer::available()) GTEST_SKIP() << testsupport::NginxServer::missingReason();
    constexpr int kExitCommand = 32784;
    constexpr int kReturnKey = 13;
    testsupport::NginxServer nginx;
    std::string content(300 * 1024, '\0');
    // The product alone repeats every 256 bytes; adding i / 977 shifts the pattern every 977
    // bytes. Byte 977 is (127987 + 1) & 0xFF = 244 instead of 243, so blocks that were swapped or
    // fetched from a wrong offset show up in the comparison.
    for (size_t i = 0; i < content.size(); ++i) content[i] = static_cast<char>((i * 131 + i / 977) & 0xFF);
    nginx.writeFile("files/archive.zip", content);

    auto folder = m_root.device() / "Program Files" / "Vexo";
    std::filesystem::create_directories(folder / "Data");
    std::filesystem::copy_file(VEXO_PROGRAM, folder / "vexo");
    testsupport::ChildProcess vexo(folder / "vexo", {});
    // Vexo's window must exist before the browser navigates, and its handle is needed again at the
    // end for the exit command.
    const std::string window = firstLine(platctl({"wait", "WCE_VEXO2_CLASS", "Vexo", "20"}));
    ASSERT_FALSE(window.empty()) << "no Vexo window";

    testsupport::ChildProcess browser(BROWSER, {});
    ASSERT_FALSE(firstLine(platctl({"wait", "IExplore", "-", "20"})).empty()) << "no browser window";
    const std::string url = nginx.url("/files/archive.zip");
    ASSERT_EQ(platctl({"navigate", url}).exitCode, 0);
    const std::string dialog = firstLine(platctl({"wait", "-", "Add Download", "20"}));
    ASSERT_FALSE(dialog.empty()) << "no Add Download dialog";
    // Found by its title while it may still be filling its fields.
    ASSERT_EQ(platctl({"settle", dialog, "30"}).exitCode, 0);
    bool addressShown = false;
    // The quotes around the address demand that it be a child's whole text, not just a part of a
    // longer one.
    for (const std::string& child : platctl({"children", dialog}).lines)
        addressShown = addressShown || child.find("\"" + url + "\"") != std::string::npos;
    EXPECT_TRUE(addressShown) << "the dialog takes the address from the clipboard";
    // The browser waits for Vexo's answer before it learns its download was taken.
    platctl({"key", dialog, std::to_string(kReturnKey)});
    EXPECT_EQ(browser.readLine(30000), "cancelled " + url);
    // Compared inside EXPECT_TRUE so that a failure does not print 300 KB of binary data twice.
    EXPECT_TRUE(WaitForFile(m_root.device() / "Downloads", "archive.zip", content, 60) == content)
        << "the file Vexo fetched differs from the server's";

    // Interception switched off in the registry takes effect at the next download.
    setNumber(HKEY_CURRENT_USER, kInternetSettingsKey, u"bInterceptIE", 0);
    const std::string other = nginx.url("/files/other.zip");
    browser.writeLine(other);
    EXPECT_EQ(browser.readLine(30000), "kept " + other);
    // The clipboard still holds the first address: with interception off the add-on stops before
    // it writes anything there.
    EXPECT_EQ(firstLine(platctl({"clipboard"})), url);

    browser.closeInput();
    EXPECT_EQ(browser.wait(), 0);
    ASSERT_EQ(platctl({"command", window, std::to_string(kExitCommand)}).exitCode, 0);
    EXPECT_EQ(vexo.wait(30000), 0);
}

}  // namespace
