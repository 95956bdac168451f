// The install step against a fresh desktop root, with a stand-in application manager that records the arguments
// it was started with; then the uninstaller it wrote, run as Windows would run it.
#include "vxsetup/InstallStep.h"

#include "DesktopFixture.h"

#include "plat/DevicePath.h"
#include "plat/DeviceRoot.h"
#include "plat/Files.h"
#include "plat/LastError.h"
#include "plat/MessageBox.h"
#include "plat/Process.h"
#include "plat/Registry.h"
#include "plat/Sync.h"
#include "testsupport/ChildProcess.h"
#include "testsupport/DeviceSnapshot.h"
#include "testsupport/FrozenFolder.h"
#include "testsupport/TempDeviceRoot.h"
#include "testsupport/Wait.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <thread>

namespace {

namespace fs = std::filesystem;
using namespace vxsetup_test;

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
        plat::MessageBoxResponder::answerWithDefaultButtons();
        InstallStandInManager(managerHost, argsFile);
    }
    void TearDown() override {
        plat::MessageBoxResponder::uninstall();
        plat::setPathSpace(plat::PathSpace::Device);
    }

    std::optional<std::string> ManagerArguments() { return vxsetup_test::ManagerArguments(argsFile); }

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
        EXPECT_EQ(ReadText(kEntry, u"DisplayVersion"), u"2.0.0.1");
        // The manager's own path is its first argument; the INI's path the only other.
        EXPECT_EQ(ManagerArguments(), "1\nC:\\Program Files\\Microsoft ActiveSync\\Vexo Setup\\Vexov2.ini\n");
    }
}

// Over a newer Vexo the installer asks before it replaces it, and a No leaves it as it is; an older or the same
// one (or one whose version is not on record) is replaced without a question.
TEST_F(InstallStep, ANewerVexoIsReplacedOnlyWhenTheUserSaysSo) {
    const fs::path folder = Host(kInstallFolder);
    const std::u16string question =
        u"Vexo 2.0.1.0 is installed, which is newer than this setup's Vexo 2.0.0.1. Replace it with the older version?";
    struct Case {
        const char16_t* installed;  // nullptr: no version on record
        int answer;
        bool asked;
    };
    const Case cases[] = {
        {u"1.9.0.0", IDYES, false}, {u"1.9.0.0", IDNO, false},  {u"2.0.0.1", IDYES, false},
        {u"2.0.0.1", IDNO, false},  {u"2.0.1.0", IDYES, true},  {u"2.0.1.0", IDNO, true},
        {u"2.0.0.10", IDNO, true},  {u"10.0", IDNO, false},     {nullptr, IDNO, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(plat::toUtf8(c.installed ? c.installed : u"(none)") + (c.answer == IDYES ? ", yes" : ", no"));
        fs::remove_all(folder);
        fs::remove(argsFile);
        RegDeleteTreeW(HKEY_LOCAL_MACHINE, kEntry);
        // What the earlier install left.
        fs::create_directories(folder);
        std::ofstream(folder / "Vexov2.ini") << "installed before";
        SetText(kEntry, u"DisplayName", u"Vexo Setup");
        if (c.installed) SetText(kEntry, u"DisplayVersion", c.installed);
        plat::MessageBoxResponder::uninstall();
        plat::MessageBoxResponder::clearCalls();
        plat::MessageBoxResponder::queueAnswers({c.answer});
        RunInstall();
        const auto asked = plat::MessageBoxResponder::calls();
        if (c.asked) {
            ASSERT_EQ(asked.size(), 1u);
            if (c.installed == std::u16string(u"2.0.1.0")) EXPECT_EQ(asked[0].text, question);
            EXPECT_EQ(asked[0].caption, u"Vexo Setup");
            EXPECT_EQ(asked[0].type, UINT(MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2)) << "No is the default";
        } else {
            EXPECT_TRUE(asked.empty()) << (asked.empty() ? "" : plat::toUtf8(asked[0].text));
        }
        const bool replaced = !c.asked || c.answer == IDYES;
        if (replaced) {
            EXPECT_EQ(ReadFile(folder / "Vexov2.ini"), ReadFile(VXSETUP_INI));
            EXPECT_EQ(ReadText(kEntry, u"DisplayVersion"), u"2.0.0.1");
            EXPECT_TRUE(ManagerArguments());
        } else {
            EXPECT_EQ(ReadFile(folder / "Vexov2.ini"), "installed before");
            EXPECT_EQ(ReadText(kEntry, u"DisplayVersion"), c.installed);
            EXPECT_FALSE(fs::exists(folder / "Vexov2.arm.CAB"));
            EXPECT_FALSE(fs::exists(argsFile)) << "the manager was started";
        }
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

namespace {

std::vector<std::string> Platctl(const std::vector<std::string>& args) {
    return testsupport::runToEnd(PLATCTL, args).lines;
}

}  // namespace

// What cannot be removed is named in a message box, and the uninstaller stays with its entry, so that it can be
// run again; once nothing stands in the way, that run removes the rest and the entry last.
TEST_F(InstallStep, WhatTheUninstallerCannotRemoveIsNamedAndItsEntryStays) {
    RunInstall();
    ASSERT_TRUE(ManagerArguments());
    const fs::path folder = Host(kInstallFolder);
    fs::create_directories(folder / "sub");
    std::ofstream(folder / "sub" / "stuck.txt") << "x";
    const std::u16string command = *ReadText(kEntry, u"UninstallString");
    {
        testsupport::FrozenFolder stuck(folder / "sub");
        if (!stuck.held()) GTEST_SKIP() << "this file system cannot keep a file from being removed";
        // Started by its own path, as the entry names it; a box left open ends with the child.
        testsupport::ChildProcess uninstaller(folder / "Uninstall.exe", {});
        const auto box = Platctl({"wait", "-", "Vexo Setup", "30"});
        ASSERT_EQ(box.size(), 1u);
        std::string texts;
        for (const auto& child : Platctl({"children", box[0]})) texts += child + "\n";
        EXPECT_NE(texts.find("C:\\\\Program Files\\\\Microsoft ActiveSync\\\\Vexo Setup\\\\sub\\\\stuck.txt"),
                  std::string::npos) << texts;
        Platctl({"command", box[0], "1"});
        EXPECT_EQ(uninstaller.wait(30000), 3);
        EXPECT_EQ(ReadText(kEntry, u"UninstallString"), command);
        EXPECT_TRUE(fs::exists(folder / "Uninstall.exe"));
    }
    EXPECT_EQ(RunProgram(command), 0u);
    EXPECT_FALSE(fs::exists(folder));
    EXPECT_EQ(ReadText(kEntry, u"DisplayName"), std::nullopt);
}

// When everything inside its folder went but the folder itself cannot go, the uninstaller is still there and its
// entry still starts it; once the folder can go, running it again finishes the job.
TEST_F(InstallStep, TheUninstallerAndItsEntryGoOnlyOnceItsFolderCanGo) {
    RunInstall();
    ASSERT_TRUE(ManagerArguments());
    const fs::path folder = Host(kInstallFolder);
    std::ofstream(folder / "extra.txt") << "x";
    const std::u16string command = *ReadText(kEntry, u"UninstallString");
    {
        testsupport::FrozenFolder parent(folder.parent_path());
        if (!parent.held()) GTEST_SKIP() << "this file system cannot keep a folder from being removed";
        testsupport::ChildProcess uninstaller(folder / "Uninstall.exe", {});
        const auto box = Platctl({"wait", "-", "Vexo Setup", "30"});
        ASSERT_EQ(box.size(), 1u);
        std::string texts;
        for (const auto& child : Platctl({"children", box[0]})) texts += child + "\n";
        EXPECT_NE(texts.find("C:\\\\Program Files\\\\Microsoft ActiveSync\\\\Vexo Setup"), std::string::npos) << texts;
        Platctl({"command", box[0], "1"});
        EXPECT_EQ(uninstaller.wait(30000), 3);
        EXPECT_FALSE(fs::exists(folder / "extra.txt"));
        EXPECT_EQ(ReadFile(folder / "Uninstall.exe"), ReadFile(VXSETUP_UNINSTALL)) << "the entry still starts it";
        EXPECT_EQ(ReadText(kEntry, u"UninstallString"), command);
    }
    EXPECT_EQ(RunProgram(command), 0u);
    EXPECT_FALSE(fs::exists(folder));
    EXPECT_EQ(ReadText(kEntry, u"DisplayName"), std::nullopt);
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

TEST(DeviceCabinet, HoldsTheProgramTheAddOnTheHelpPageTheShortcutsAndItsDescription) {
    testsupport::ChildProcess list(VXSETUP_GCAB, {"-t", VXSETUP_CAB});
    std::vector<std::string> names;
    while (auto line = list.readLine(30000)) names.push_back(*line);
    ASSERT_EQ(list.wait(30000), 0);
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"Vexo.exe", "Vexo.lnk", "VexoPIE.dll", "Vexov2.htm", "Vexov2.lnk", "_setup.ini"}));
}

// Installed through the real manager, then removed as the device removes it: nothing stays behind, and the
// browser starts without a word about a missing helper.
TEST_F(InstallStep, TheRealManagerInstallsTheCabinetIntoTheDeviceAndItsRemovalLeavesNothing) {
    plat::setPathSpace(plat::PathSpace::Device);
    testsupport::makeStandardDevice();
    const auto before = testsupport::takeDeviceSnapshot();
    plat::setPathSpace(plat::PathSpace::Desktop);
    fs::copy_file(APPMGR, managerHost, fs::copy_options::overwrite_existing);
    fs::copy_file(CABINSTALL, managerHost.parent_path() / "cabinstall");
    RunInstall();
    EXPECT_TRUE(MessageTexts().empty());
    plat::setPathSpace(plat::PathSpace::Device);
    const fs::path program = Host(u"\\Program Files\\Vexo\\Vexo.exe");
    // The manager is not waited for: the install is done once the description's registry value is there.
    std::optional<std::u16string> folder;
    testsupport::waitUntil([&] { return bool(folder = ReadText(u"Software\\Apps\\Torvanel Vexo", u"InstlDir")); });
    EXPECT_EQ(folder, u"\\Program Files\\Vexo");
    EXPECT_TRUE(fs::exists(program));
    EXPECT_TRUE(fs::exists(Host(u"\\Windows\\Vexov2.htm")));
    EXPECT_TRUE(fs::exists(Host(u"\\Windows\\Help\\Vexov2.lnk")));
    EXPECT_TRUE(fs::exists(Host(u"\\Windows\\Start Menu\\Programs\\Vexo.lnk")));

    // The add-on registered itself from where it was placed, as the browser's helper object.
    const auto helpers = SubkeyNames(HKEY_LOCAL_MACHINE, kBrowserHelperObjects);
    ASSERT_EQ(helpers.size(), 1u);
    const std::u16string server = u"CLSID\\" + helpers[0] + u"\\InprocServer32";
    // The library as placed: the layer keeps a library under its Linux name.
    EXPECT_EQ(ReadText(HKEY_CLASSES_ROOT, server.c_str(), nullptr), u"\\Program Files\\Vexo\\VexoPIE.so");

    ASSERT_EQ(testsupport::ChildProcess(CABINSTALL, {"--uninstall", "Torvanel Vexo"}).wait(60000), 0);
    EXPECT_EQ(testsupport::takeDeviceSnapshot(), before);
    const auto browser = testsupport::runToEnd("/bin/sh", {"-c", "\"$0\" 2>&1 </dev/null", BROWSER});
    EXPECT_EQ(browser.exitCode, 0);
    EXPECT_EQ(browser.lines, std::vector<std::string>{});
}

// A device that refuses part of the cabinet is not left half-installed in silence: the manager says what the
// device's installer refused.
TEST_F(InstallStep, ADeviceSideFailureIsShownWithWhatTheDeviceSaid) {
    plat::setPathSpace(plat::PathSpace::Device);
    testsupport::makeStandardDevice();
    std::ofstream(Host(u"\\Windows\\Vexov2.htm")) << "another program's page";
    plat::setPathSpace(plat::PathSpace::Desktop);
    RunInstall();
    ASSERT_TRUE(ManagerArguments());
    // The manager as vxSetup starts it, with the INI file; a box left open ends with the child.
    testsupport::ChildProcess manager(APPMGR, {"C:\\Program Files\\Microsoft ActiveSync\\Vexo Setup\\Vexov2.ini"});
    const auto box = Platctl({"wait", "-", "Application Manager", "60"});
    ASSERT_EQ(box.size(), 1u);
    std::string texts;
    for (const auto& child : Platctl({"children", box[0]})) texts += child + "\n";
    EXPECT_NE(texts.find("\\\\Windows\\\\Vexov2.htm exists and is not Torvanel Vexo's own"), std::string::npos) << texts;
    Platctl({"command", box[0], "1"});
    EXPECT_EQ(manager.wait(30000), 1);
    plat::setPathSpace(plat::PathSpace::Device);
    EXPECT_EQ(ReadFile(Host(u"\\Windows\\Vexov2.htm")), "another program's page");
}
