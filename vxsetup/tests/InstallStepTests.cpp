// The install step against a fresh desktop root, with a stand-in application manager that records the arguments
// it was started with; then the uninstaller it wrote, run as Windows would run it.
#include "vxsetup/InstallStep.h"

#include "plat/DevicePath.h"
#include "plat/DeviceRoot.h"
#include "plat/Files.h"
#include "plat/LastError.h"
#include "plat/MessageBox.h"
#include "plat/Process.h"
#include "plat/Registry.h"
#include "plat/Sync.h"
#include "testsupport/TempDeviceRoot.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <thread>

namespace {

namespace fs = std::filesystem;

constexpr char16_t kManager[] = u"C:\\Program Files\\Microsoft ActiveSync\\CEAPPMGR.EXE";
constexpr char16_t kInstallFolder[] = u"C:\\Program Files\\Microsoft ActiveSync\\Vexo Setup";
constexpr char16_t kEntry[] = u"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Vexo Setup";

std::string ReadFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

fs::path Host(const std::u16string& path) {
    fs::path host;
    EXPECT_EQ(plat::mapPath(path, host), ERROR_SUCCESS);
    return host;
}

std::optional<std::u16string> ReadText(LPCWSTR keyName, LPCWSTR value) {
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, keyName, 0, KEY_READ, &key) != ERROR_SUCCESS) return std::nullopt;
    WCHAR text[512] = {};
    DWORD size = sizeof text - 2, type = 0;
    const LONG rc = RegQueryValueExW(key, value, nullptr, &type, reinterpret_cast<BYTE*>(text), &size);
    RegCloseKey(key);
    if (rc != ERROR_SUCCESS || type != REG_SZ) return std::nullopt;
    return std::u16string(text);
}

void SetText(LPCWSTR keyName, LPCWSTR value, const std::u16string& text) {
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, keyName, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    RegSetValueExW(key, value, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                   DWORD((text.size() + 1) * 2));
    RegCloseKey(key);
}

std::vector<std::u16string> MessageTexts() {
    std::vector<std::u16string> texts;
    for (const auto& call : plat::MessageBoxResponder::calls()) texts.push_back(call.text);
    return texts;
}

// Runs a desktop program as Windows' program removal would, and gives its exit code.
DWORD RunProgram(const std::u16string& commandLine) {
    std::u16string line = commandLine;
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    if (!CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process))
        return 0xFFFFFFFF;
    CloseHandle(process.hThread);
    WaitForSingleObject(process.hProcess, INFINITE);
    DWORD code = 0;
    GetExitCodeProcess(process.hProcess, &code);
    CloseHandle(process.hProcess);
    return code;
}

class InstallStep : public ::testing::Test {
protected:
    void SetUp() override {
        plat::setPathSpace(plat::PathSpace::Desktop);
        plat::MessageBoxResponder::clearCalls();
        managerHost = Host(kManager);
        fs::create_directories(managerHost.parent_path());
        argsFile = managerHost.parent_path() / "arguments";
        // The stand-in manager writes its argument count and arguments, then renames the file into place so the
        // test never reads half of it.
        std::ofstream(managerHost) << "#!/bin/sh\n{ echo \"$#\"; for a in \"$@\"; do echo \"$a\"; done; } > '"
                                   << argsFile.string() << ".tmp' && mv '" << argsFile.string() << ".tmp' '"
                                   << argsFile.string() << "'\n";
        fs::permissions(managerHost, fs::perms::owner_all);
        SetText(u"Software\\Microsoft\\Windows\\CurrentVersion\\App Paths\\CEAPPMGR.EXE", nullptr, kManager);
        // Present on every Windows desktop.
        SetText(u"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall", u"", u"");
    }
    void TearDown() override { plat::setPathSpace(plat::PathSpace::Device); }

    // The manager's recorded arguments, once it has run.
    std::optional<std::string> ManagerArguments() {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (!fs::exists(argsFile)) {
            if (std::chrono::steady_clock::now() > deadline) return std::nullopt;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        std::string text = ReadFile(argsFile);
        fs::remove(argsFile);
        return text;
    }

    testsupport::TempDeviceRoot root;
    fs::path managerHost;
    fs::path argsFile;
};

}  // namespace

TEST_F(InstallStep, WritesTheFilesAndTheEntryAndStartsTheManagerWithTheIni) {
    const fs::path folder = Host(kInstallFolder);
    for (int run = 0; run < 2; ++run) {
        SCOPED_TRACE(run);
        RunInstall();
        EXPECT_TRUE(MessageTexts().empty());
        EXPECT_EQ(ReadFile(folder / "Vexov2.ini"),
                  "[CEAppManager]\r\nVersion = 1.0     \r\nComponent = Vexo\r\n\r\n[Vexo]\r\nDescription = Vexo\r\n"
                  "DeviceFile   = Vexo.exe\r\nCabFiles = Vexov2.arm.CAB\r\n\r\n\r\n");
        EXPECT_EQ(ReadFile(folder / "Vexov2.arm.CAB"), ReadFile(VXSETUP_CAB));
        EXPECT_EQ(ReadFile(folder / "Uninstall.exe"), ReadFile(VXSETUP_UNINSTALL));
        EXPECT_EQ(ReadText(kEntry, u"DisplayName"), u"Vexo Setup");
        EXPECT_EQ(ReadText(kEntry, u"UninstallString"),
                  u"\"C:\\Program Files\\Microsoft ActiveSync\\Vexo Setup\\Uninstall.exe\"");
        // The manager's own path is its first argument; the INI's path the only other.
        EXPECT_EQ(ManagerArguments(), "1\nC:\\Program Files\\Microsoft ActiveSync\\Vexo Setup\\Vexov2.ini\n");
    }
}

TEST_F(InstallStep, WithoutAManagerOnlyTheMessageIsShown) {
    RegDeleteTreeW(HKEY_LOCAL_MACHINE, u"Software\\Microsoft\\Windows\\CurrentVersion\\App Paths");
    RunInstall();
    EXPECT_EQ(MessageTexts(), std::vector<std::u16string>{u"We can not locate ActiveSync! Have you installed ActiveSync?"});
    EXPECT_FALSE(fs::exists(Host(kInstallFolder)));
    EXPECT_EQ(ReadText(kEntry, u"DisplayName"), std::nullopt);
}

TEST_F(InstallStep, AManagerPathWithoutAFolderCountsAsMissing) {
    SetText(u"Software\\Microsoft\\Windows\\CurrentVersion\\App Paths\\CEAPPMGR.EXE", nullptr, u"CEAPPMGR.EXE");
    RunInstall();
    EXPECT_EQ(MessageTexts(), std::vector<std::u16string>{u"We can not locate ActiveSync! Have you installed ActiveSync?"});
}

TEST_F(InstallStep, AFolderThatCannotBeMadeStopsTheInstall) {
    SetText(u"Software\\Microsoft\\Windows\\CurrentVersion\\App Paths\\CEAPPMGR.EXE", nullptr,
            u"C:\\Gone\\CEAPPMGR.EXE");
    RunInstall();
    EXPECT_EQ(MessageTexts(), std::vector<std::u16string>{u"Can not create directory!"});
    EXPECT_FALSE(fs::exists(argsFile));
}

TEST_F(InstallStep, AReadOnlyCabinetStopsTheInstallAfterTheIni) {
    const fs::path folder = Host(kInstallFolder);
    fs::create_directories(folder);
    std::ofstream(folder / "Vexov2.ini") << "old";
    std::ofstream(folder / "Vexov2.arm.CAB") << "old";
    ASSERT_TRUE(SetFileAttributesW((std::u16string(kInstallFolder) + u"\\Vexov2.arm.CAB").c_str(),
                                   FILE_ATTRIBUTE_READONLY));
    RunInstall();
    EXPECT_EQ(MessageTexts(), std::vector<std::u16string>{u"Installation files creation unsuccessful!"});
    EXPECT_EQ(ReadFile(folder / "Vexov2.ini"), ReadFile(VXSETUP_INI));
    EXPECT_FALSE(fs::exists(folder / "Uninstall.exe"));
    EXPECT_EQ(ReadText(kEntry, u"DisplayName"), std::nullopt);
    EXPECT_FALSE(fs::exists(argsFile));
}

TEST_F(InstallStep, AMissingUninstallEntryIsReportedAndTheInstallGoesOn) {
    RegDeleteTreeW(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall");
    RunInstall();
    EXPECT_EQ(MessageTexts(), std::vector<std::u16string>{u"Can not write uninstall information!"});
    EXPECT_TRUE(ManagerArguments());
}

TEST_F(InstallStep, TheInstalledUninstallerRemovesExactlyItsFolderAndItsEntry) {
    RunInstall();
    ASSERT_TRUE(ManagerArguments());
    const fs::path folder = Host(kInstallFolder);
    fs::create_directories(folder / "sub");
    std::ofstream(folder / "sub" / "extra") << "x";
    std::ofstream(managerHost.parent_path() / "keep.txt") << "x";
    SetText((std::u16string(kEntry) + u"\\Child").c_str(), u"x", u"y");

    EXPECT_EQ(RunProgram(*ReadText(kEntry, u"UninstallString")), 0u);
    EXPECT_FALSE(fs::exists(folder));
    EXPECT_EQ(ReadText(kEntry, u"DisplayName"), std::nullopt);
    EXPECT_TRUE(fs::exists(managerHost));
    EXPECT_TRUE(fs::exists(managerHost.parent_path() / "keep.txt"));
}

TEST_F(InstallStep, AnUninstallerAnywhereElseRemovesNothing) {
    RunInstall();
    ASSERT_TRUE(ManagerArguments());
    // A copy in a folder of its own: no entry of that name. A copy in a folder named like the entry but elsewhere:
    // the entry names another program.
    for (const std::u16string copy : {u"C:\\Downloads\\Uninstall.exe", u"C:\\Other\\Vexo Setup\\Uninstall.exe"}) {
        SCOPED_TRACE(plat::toUtf8(copy));
        const fs::path host = Host(copy);
        fs::create_directories(host.parent_path());
        fs::copy_file(Host(std::u16string(kInstallFolder) + u"\\Uninstall.exe"), host,
                      fs::copy_options::overwrite_existing);
        std::ofstream(host.parent_path() / "mine.txt") << "x";
        EXPECT_EQ(RunProgram(u"\"" + copy + u"\""), 1u);
        EXPECT_TRUE(fs::exists(host.parent_path() / "mine.txt"));
        EXPECT_TRUE(fs::exists(host));
        EXPECT_TRUE(ReadText(kEntry, u"DisplayName"));
        EXPECT_TRUE(fs::exists(Host(kInstallFolder)));
    }
}
