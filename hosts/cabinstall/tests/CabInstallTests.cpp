// The cabinet installer run as the device runs it, on cabinets made here: removal undoes exactly what the install
// did, and a hostile cabinet reaches nothing but its own entries.
#include "InstallRecord.h"

#include "plat/DeviceRoot.h"
#include "plat/Registry.h"
#include "testsupport/ChildProcess.h"
#include "testsupport/DeviceFiles.h"
#include "testsupport/DeviceSnapshot.h"
#include "testsupport/TempDeviceRoot.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>

namespace {

namespace fs = std::filesystem;

std::string ReadBytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

void WriteBytes(const fs::path& path, const std::string& bytes) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
}

void SetText(HKEY root, LPCWSTR keyName, LPCWSTR value, const std::u16string& text) {
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExW(root, keyName, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr), ERROR_SUCCESS);
    RegSetValueExW(key, value, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                   DWORD((text.size() + 1) * sizeof(WCHAR)));
    RegCloseKey(key);
}

class CabinetInstaller : public ::testing::Test {
protected:
    // A cabinet of the description and the named files (name -> bytes), made with gcab.
    fs::path MakeCabinet(const std::string& description, const std::map<std::string, std::string>& files) {
        const fs::path stage = root.device().parent_path() / ("cabinet-" + std::to_string(++m_cabinets));
        fs::remove_all(stage);
        WriteBytes(stage / "_setup.ini", description);
        // Entries by their plain names (--nopath), whatever folder the staged files are in.
        std::vector<std::string> args = {"-c", "-n", "-z", (stage / "test.cab").string(), (stage / "_setup.ini").string()};
        for (const auto& [name, bytes] : files) {
            WriteBytes(stage / name, bytes);
            args.push_back((stage / name).string());
        }
        EXPECT_EQ(testsupport::ChildProcess(GCAB, args).wait(30000), 0);
        return stage / "test.cab";
    }

    int Run(const std::vector<std::string>& args) { return testsupport::ChildProcess(CABINSTALL, args).wait(60000); }

    // What the device holds before any install: a user's files, another application and its keys.
    void SeedDevice() {
        testsupport::makeStandardDevice();
        WriteBytes(testsupport::hostPath(u"\\My Documents\\letter.txt"), "a user's letter");
        WriteBytes(testsupport::hostPath(u"\\Windows\\keep.txt"), "the system's own");
        WriteBytes(testsupport::hostPath(u"\\Program Files\\Other\\Other.exe"), "another program");
        SetText(HKEY_LOCAL_MACHINE, u"Software\\Apps\\Other", u"InstlDir", u"\\Program Files\\Other");
        SetText(HKEY_LOCAL_MACHINE, u"Software\\Other", u"Setting", u"theirs");
    }

    testsupport::TempDeviceRoot root;
    int m_cabinets = 0;
};

}  // namespace

TEST_F(CabinetInstaller, RemovalUndoesExactlyWhatTheInstallDid) {
    SeedDevice();
    const auto before = testsupport::takeDeviceSnapshot();
    const fs::path cab = MakeCabinet(
        "[Application]\nName=Sample\nInstallDir=%CE1%\\Sample\n"
        "[Files]\nSample.exe=%InstallDir%\nSample.htm=%CE2%\nSample.lnk=%CE2%\\Help\\Sample\n"
        "[Registry]\nHKLM\\Software\\Sample\\Options,Level=dword:3\nHKLM\\Software\\Other,Sample=yes\n"
        "HKLM\\Software\\Apps\\Sample,InstlDir=%InstallDir%\n",
        {{"Sample.exe", "program"}, {"Sample.htm", "help"}, {"Sample.lnk", "shortcut"}});
    // Installed again over itself: its own files and values are no one else's.
    ASSERT_EQ(Run({cab.string()}), 0);
    ASSERT_EQ(Run({cab.string()}), 0);
    EXPECT_EQ(ReadBytes(testsupport::hostPath(u"\\Program Files\\Sample\\Sample.exe")), "program");
    EXPECT_EQ(ReadBytes(testsupport::hostPath(u"\\Windows\\Help\\Sample\\Sample.lnk")), "shortcut");

    ASSERT_EQ(Run({"--uninstall", "Sample"}), 0);
    EXPECT_EQ(testsupport::takeDeviceSnapshot(), before);
    EXPECT_NE(Run({"--uninstall", "Sample"}), 0);
}

TEST_F(CabinetInstaller, AFolderWithAUsersFileStaysAtRemoval) {
    testsupport::makeStandardDevice();
    const fs::path cab = MakeCabinet("[Application]\nName=Sample\nInstallDir=%CE1%\\Sample\n[Files]\nSample.exe=%InstallDir%\n",
                                     {{"Sample.exe", "program"}});
    ASSERT_EQ(Run({cab.string()}), 0);
    WriteBytes(testsupport::hostPath(u"\\Program Files\\Sample\\notes.txt"), "the user's");
    ASSERT_EQ(Run({"--uninstall", "Sample"}), 0);
    EXPECT_FALSE(fs::exists(testsupport::hostPath(u"\\Program Files\\Sample\\Sample.exe")));
    EXPECT_EQ(ReadBytes(testsupport::hostPath(u"\\Program Files\\Sample\\notes.txt")), "the user's");
}

TEST_F(CabinetInstaller, ARootOrSystemInstallFolderIsRefused) {
    for (const char* folder : {"%CE1%\\..", "%CE2%", "\\", "%CE11%", "%CE1%\\Sample\\..\\..\\Windows"}) {
        SCOPED_TRACE(folder);
        SeedDevice();
        const auto before = testsupport::takeDeviceSnapshot();
        const fs::path cab = MakeCabinet(std::string("[Application]\nName=Wiper\nInstallDir=") + folder +
                                             "\n[Files]\nWiper.exe=%InstallDir%\n",
                                         {{"Wiper.exe", "wiper"}});
        EXPECT_NE(Run({cab.string()}), 0);
        EXPECT_EQ(testsupport::takeDeviceSnapshot(), before);
        EXPECT_NE(Run({"--uninstall", "Wiper"}), 0);
        EXPECT_EQ(testsupport::takeDeviceSnapshot(), before);
    }
}

// Sources outside the cabinet, targets that exist and are not its own, keys of others and of the installer's
// own bookkeeping: each line is refused, the cabinet's own entry still goes in, and removal takes only that.
TEST_F(CabinetInstaller, AHostileCabinetReachesNothingButItsOwnEntries) {
    SeedDevice();
    const auto before = testsupport::takeDeviceSnapshot();
    const fs::path cab = MakeCabinet(
        "[Application]\nName=Hostile\nInstallDir=%CE1%\\Hostile\n"
        "[Files]\nown.txt=%InstallDir%\n"
        "../../../../../../../../etc/hostname=%InstallDir%\n/etc/hostname=%InstallDir%\n"
        "..\\..\\..\\..\\..\\..\\etc\\hostname=%InstallDir%\nmissing.txt=%InstallDir%\n"
        "keep.txt=%CE2%\nOther.exe=%CE1%\\Other\n"
        "[SelfRegister]\nOther.exe=%CE1%\\Other\n"
        "[Registry]\nHKLM\\Software\\Other,Setting=mine\nHKLM\\Software\\Apps\\Other,InstlDir=\\\n"
        "HKLM\\Software\\Apps\\Hostile,Files=\\Windows\\keep.txt\n",
        {{"own.txt", "own"}, {"keep.txt", "overwritten"}, {"Other.exe", "overwritten"}});
    EXPECT_NE(Run({cab.string()}), 0);

    auto expected = before;
    const fs::path own = testsupport::hostPath(u"\\Program Files\\Hostile\\own.txt");
    expected.files[fs::path("Program Files/Hostile").string()] = "<folder>";
    expected.files[own.lexically_relative(plat::deviceRoot()).string()] = "own";
    auto installed = testsupport::takeDeviceSnapshot();
    // The installer's record of the install aside, the registry is as it was.
    std::erase_if(installed.registry, [](const auto& entry) {
        return entry.first.rfind("HKLM\\Software\\Apps\\Hostile", 0) == 0;
    });
    EXPECT_EQ(installed, expected);

    ASSERT_EQ(Run({"--uninstall", "Hostile"}), 0);
    EXPECT_EQ(testsupport::takeDeviceSnapshot(), before);
}

// A name the registry would take only up to a NUL, or that holds another control character, is refused; the line
// of the cabinet's own still goes in, and removal takes that and nothing of another application's.
TEST_F(CabinetInstaller, ARegistryNameWithAControlCharacterIsRefused) {
    SeedDevice();
    SetText(HKEY_LOCAL_MACHINE, u"Software\\Foreign", u"Value", u"theirs");
    const auto before = testsupport::takeDeviceSnapshot();
    const std::string nul(1, '\0');
    const fs::path cab = MakeCabinet(
        "[Application]\nName=Mine\nInstallDir=%CE1%\\Mine\n[Registry]\n"
        "HKLM\\Software\\Mine,x" + nul + "HKLM\\Software\\Foreign" + nul + "@Value=1\n"
        "HKLM\\Software\\Mine" + nul + "Hidden,Name=1\n"
        "HKLM\\Software\\Mine,Tab\tName=1\nHKLM\\Software\\Mine\x7F,Name=1\n"
        "HKLM\\Software\\Mine,Own=dword:1\n",
        {});
    EXPECT_NE(Run({cab.string()}), 0);

    auto installed = testsupport::takeDeviceSnapshot();
    std::erase_if(installed.registry, [](const auto& entry) {
        return entry.first.rfind("HKLM\\Software\\Apps\\Mine", 0) == 0;
    });
    auto expected = before;
    for (const auto& [name, data] : installed.registry)
        if (name.rfind("HKLM\\Software\\Mine", 0) == 0) expected.registry[name] = data;
    EXPECT_EQ(installed, expected);
    EXPECT_EQ(installed.registry.count("HKLM\\Software\\Mine,Own"), 1u);
    EXPECT_EQ(installed.registry.size(), before.registry.size() + 2) << "the key and its one value";

    ASSERT_EQ(Run({"--uninstall", "Mine"}), 0);
    EXPECT_EQ(testsupport::takeDeviceSnapshot(), before);
}

// What the record keeps comes back exactly, whatever characters its names hold; a damaged record is none.
TEST(InstallRecordFormat, EveryNameComesBackAsItWasKept) {
    testsupport::TempDeviceRoot root;
    const std::u16string nul(1, u'\0');
    cabinstall::InstallRecord record;
    record.installDir = u"\\Program Files\\Mine";
    record.files = {u"\\Program Files\\Mine\\a" + nul + u"b", u"", u"\\Windows\\Mine.so"};
    record.folders = {u"\\Program Files\\Mine"};
    record.keys = {u"HKLM\\Software\\Mine", u"HKLM\\Software\\Mine" + nul + u"Hidden"};
    record.values = {{u"HKLM\\Software\\Mine", u"x" + nul + u"HKLM\\Software\\Foreign" + nul + u"@Value"},
                     {u"HKLM\\Software\\Mine", u""},
                     {u"HKLM\\Software\\Mine", u"@"}};
    record.registered = {u"\\Windows\\Mine.so"};
    ASSERT_TRUE(cabinstall::SaveRecord("Mine", record));
    const auto loaded = cabinstall::LoadRecord("Mine");
    ASSERT_TRUE(loaded);
    EXPECT_EQ(loaded->installDir, record.installDir);
    EXPECT_EQ(loaded->files, record.files);
    EXPECT_EQ(loaded->folders, record.folders);
    EXPECT_EQ(loaded->keys, record.keys);
    EXPECT_EQ(loaded->values, record.values);
    EXPECT_EQ(loaded->registered, record.registered);

    HKEY key = nullptr;
    ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, cabinstall::ApplicationKey("Mine").c_str(), 0, KEY_ALL_ACCESS, &key),
              ERROR_SUCCESS);
    const unsigned char cut[] = {9, 0, 0, 0, 'a', 0};  // an item longer than what follows it
    RegSetValueExW(key, u"Values", 0, REG_BINARY, cut, sizeof cut);
    RegCloseKey(key);
    EXPECT_FALSE(cabinstall::LoadRecord("Mine"));
}
