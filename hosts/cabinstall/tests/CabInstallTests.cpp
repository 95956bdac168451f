// The cabinet installer run as the device runs it, on cabinets made here: removal undoes exactly what the install
// did, and a hostile cabinet reaches nothing but its own entries.
#include "CabDescription.h"
#include "Digest.h"
#include "Install.h"
#include "InstallRecord.h"
#include "Removal.h"

#include "plat/DeviceRoot.h"
#include "plat/Registry.h"
#include "testsupport/ChildProcess.h"
#include "testsupport/DeviceFiles.h"
#include "testsupport/DeviceSnapshot.h"
#include "testsupport/TempDeviceRoot.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <string>
#include <sys/resource.h>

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

bool HasLine(const testsupport::ProgramRun& run, const std::string& line) {
    return std::find(run.lines.begin(), run.lines.end(), line) != run.lines.end();
}

bool HasLineStartingWith(const testsupport::ProgramRun& run, const std::string& prefix) {
    return std::any_of(run.lines.begin(), run.lines.end(),
                       [&](const std::string& line) { return line.rfind(prefix, 0) == 0; });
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
    // A run with what it printed, its messages among it.
    testsupport::ProgramRun RunPrinting(const std::vector<std::string>& args) {
        return testsupport::runToEnd(CABINSTALL, args, 60000, testsupport::ChildOutput::WithErrors);
    }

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

namespace {

// A list item as the record encodes it: each field's length in UTF-16 units, then its units, little-endian.
std::string EncodeFields(const std::vector<std::u16string>& fields) {
    std::string bytes;
    for (const auto& field : fields) {
        for (int shift = 0; shift < 32; shift += 8) bytes += char((field.size() >> shift) & 0xFF);
        for (const char16_t unit : field) bytes += {char(unit & 0xFF), char(unit >> 8)};
    }
    return bytes;
}

std::string ReadItem(const std::string& application, const std::u16string& list, const std::u16string& item) {
    HKEY key = nullptr;
    const std::u16string path = cabinstall::ApplicationKey(application) + u"\\" + list;
    EXPECT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), 0, KEY_READ, &key), ERROR_SUCCESS);
    DWORD size = 4096;
    std::string bytes(size, '\0');
    RegQueryValueExW(key, item.c_str(), nullptr, nullptr, reinterpret_cast<BYTE*>(bytes.data()), &size);
    RegCloseKey(key);
    bytes.resize(size);
    return bytes;
}

// Writes an item's value as the hand of a user or another program would, bypassing the installer.
void WriteItem(const std::string& application, const std::u16string& list, const std::u16string& item,
               const std::string& bytes) {
    HKEY key = nullptr;
    const std::u16string path = cabinstall::ApplicationKey(application) + u"\\" + list;
    ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    RegSetValueExW(key, item.c_str(), 0, REG_BINARY, reinterpret_cast<const BYTE*>(bytes.data()), DWORD(bytes.size()));
    RegCloseKey(key);
}

}  // namespace

// What the record keeps comes back exactly, whatever characters its names hold.
TEST(InstallRecordFormat, EveryNameComesBackAsItWasKept) {
    testsupport::TempDeviceRoot root;
    const std::u16string nul(1, u'\0');
    cabinstall::InstallRecord record;
    record.installDir = u"\\Program Files\\Mine";
    record.files = {{u"\\Program Files\\Mine\\a" + nul + u"b", 12, "00ff"}, {u"", 0, ""},
                    {u"\\Windows\\Mine.so", 18446744073709551615u, "ab"}};
    record.folders = {u"\\Program Files\\Mine"};
    record.keys = {u"HKLM\\Software\\Mine", u"HKLM\\Software\\Mine" + nul + u"Hidden"};
    record.values = {{u"HKLM\\Software\\Mine", u"x" + nul + u"HKLM\\Software\\Foreign" + nul + u"@Value"},
                     {u"HKLM\\Software\\Mine", u""},
                     {u"HKLM\\Software\\Mine", u"@"}};
    record.registered = {u"\\Windows\\Mine.so"};
    ASSERT_TRUE(cabinstall::SaveRecord("Mine", record));
    size_t skipped = 1;
    const auto loaded = cabinstall::LoadRecord("Mine", &skipped);
    ASSERT_TRUE(loaded);
    EXPECT_EQ(skipped, 0u);
    EXPECT_EQ(loaded->installDir, record.installDir);
    EXPECT_EQ(loaded->files, record.files);
    EXPECT_EQ(loaded->folders, record.folders);
    EXPECT_EQ(loaded->keys, record.keys);
    EXPECT_EQ(loaded->values, record.values);
    EXPECT_EQ(loaded->registered, record.registered);
}

// An item written by hand, moved to another place, or taken from another application's record does not read
// back: it is left out and counted, and the rest of the record still reads.
TEST(InstallRecordFormat, AnItemNotWrittenByTheInstallerIsLeftOut) {
    testsupport::TempDeviceRoot root;
    cabinstall::InstallRecord record;
    record.installDir = u"\\Program Files\\Mine";
    record.files = {{u"\\Program Files\\Mine\\Mine.exe", 7, "aa"}, {u"\\Windows\\Mine.htm", 4, "bb"}};
    cabinstall::InstallRecord other = record;
    other.files = {{u"\\My Documents\\letter.txt", 15, "cc"}};
    struct Case {
        const char* tampering;
        std::function<std::string()> bytes;  // the new value of Files item "0"
    } cases[] = {
        {"written by hand", [] { return EncodeFields({u"\\My Documents\\letter.txt", u"15", u"cc"}); }},
        {"moved from another place", [] { return ReadItem("Mine", u"Files", u"1"); }},
        {"taken from another record", [] { return ReadItem("Other", u"Files", u"0"); }},
        {"cut short", [] { return ReadItem("Mine", u"Files", u"0").substr(0, 20); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.tampering);
        ASSERT_TRUE(cabinstall::SaveRecord("Mine", record));
        ASSERT_TRUE(cabinstall::SaveRecord("Other", other));
        WriteItem("Mine", u"Files", u"0", c.bytes());
        size_t skipped = 0;
        const auto loaded = cabinstall::LoadRecord("Mine", &skipped);
        ASSERT_TRUE(loaded);
        EXPECT_EQ(skipped, 1u);
        EXPECT_EQ(loaded->files, std::vector<cabinstall::RecordedFile>{record.files[1]});
    }
}

// The setup library's removal works in the recorded install folder: one written by hand, or taken from another
// application's record, makes no record at all.
TEST(InstallRecordFormat, AnInstallFolderNotWrittenByTheInstallerMakesNoRecord) {
    testsupport::TempDeviceRoot root;
    cabinstall::InstallRecord record;
    record.installDir = u"\\Program Files\\Mine";
    ASSERT_TRUE(cabinstall::SaveRecord("Other", record));
    const auto folderOf = [](const char* application) {
        HKEY key = nullptr;
        RegOpenKeyExW(HKEY_LOCAL_MACHINE, cabinstall::ApplicationKey(application).c_str(), 0, KEY_READ, &key);
        DWORD size = 4096, type = 0;
        std::string bytes(size, '\0');
        RegQueryValueExW(key, u"Folder", nullptr, &type, reinterpret_cast<BYTE*>(bytes.data()), &size);
        RegCloseKey(key);
        bytes.resize(size);
        return std::make_pair(type, bytes);
    };
    const auto [otherType, otherFolder] = folderOf("Other");
    const std::u16string handWritten = u"\\Program Files\\Other";
    struct Case {
        const char* tampering;
        DWORD type;
        std::string bytes;
    } cases[] = {
        {"written by hand", REG_SZ, std::string(reinterpret_cast<const char*>(handWritten.c_str()), (handWritten.size() + 1) * 2)},
        {"taken from another record", otherType, otherFolder},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.tampering);
        ASSERT_TRUE(cabinstall::SaveRecord("Mine", record));
        ASSERT_TRUE(cabinstall::LoadRecord("Mine"));
        HKEY key = nullptr;
        ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, cabinstall::ApplicationKey("Mine").c_str(), 0, KEY_ALL_ACCESS, &key),
                  ERROR_SUCCESS);
        RegSetValueExW(key, u"Folder", 0, c.type, reinterpret_cast<const BYTE*>(c.bytes.data()), DWORD(c.bytes.size()));
        RegCloseKey(key);
        EXPECT_FALSE(cabinstall::LoadRecord("Mine"));
    }
}

// A link placed at an installed file is replaced by the file itself, never written through; an install folder
// turned into a link is neither written nor emptied through it, though what it leads to has the installed bytes.
TEST_F(CabinetInstaller, NoLinkLeadsTheInstallOrTheRemovalElsewhere) {
    SeedDevice();
    const fs::path cab = MakeCabinet(
        "[Application]\nName=Sample\nInstallDir=%CE1%\\Sample\n[Files]\nSample.exe=%InstallDir%\nkeep.txt=%InstallDir%\n",
        {{"Sample.exe", "program"}, {"keep.txt", "the system's own"}});
    ASSERT_EQ(Run({cab.string()}), 0);
    const fs::path folder = testsupport::hostPath(u"\\Program Files\\Sample");
    const fs::path other = testsupport::hostPath(u"\\Program Files\\Other\\Other.exe");
    fs::remove(folder / "Sample.exe");
    fs::create_symlink(other, folder / "Sample.exe");
    ASSERT_EQ(Run({cab.string()}), 0);
    EXPECT_EQ(ReadBytes(other), "another program");
    EXPECT_FALSE(fs::is_symlink(fs::symlink_status(folder / "Sample.exe")));
    EXPECT_EQ(ReadBytes(folder / "Sample.exe"), "program");

    const fs::path windows = testsupport::hostPath(u"\\Windows");
    fs::remove_all(folder);
    fs::create_directory_symlink(windows, folder);
    EXPECT_NE(Run({cab.string()}), 0);
    EXPECT_FALSE(fs::exists(windows / "Sample.exe"));
    const auto removal = RunPrinting({"--uninstall", "Sample"});
    EXPECT_EQ(removal.exitCode, 0);
    EXPECT_EQ(ReadBytes(windows / "keep.txt"), "the system's own");
    EXPECT_TRUE(HasLine(removal, "left \\Program Files\\Sample\\keep.txt: it is reached through a link"));
    EXPECT_TRUE(fs::is_symlink(fs::symlink_status(folder)));
    EXPECT_EQ(ReadBytes(other), "another program");
}

// Removal takes a file only while it is what the install placed and says what it left; what was written into the
// record by hand (other programs' files and values, the user's letter) is not touched.
TEST_F(CabinetInstaller, RemovalTakesOnlyWhatTheInstallPlacedAndListsWhatItLeft) {
    SeedDevice();
    const fs::path cab = MakeCabinet(
        "[Application]\nName=Sample\nInstallDir=%CE1%\\Sample\n[Files]\nSample.exe=%InstallDir%\nSample.htm=%CE2%\n"
        "[Registry]\nHKLM\\Software\\Sample,Level=dword:3\n",
        {{"Sample.exe", "program"}, {"Sample.htm", "help"}});
    ASSERT_EQ(Run({cab.string()}), 0);
    std::ofstream(testsupport::hostPath(u"\\Windows\\Sample.htm"), std::ios::binary) << "the user's notes";
    fs::create_directories(testsupport::hostPath(u"\\My Documents\\Projects"));
    SetText(HKEY_LOCAL_MACHINE, u"Software\\Empty", u"x", u"");
    HKEY empty = nullptr;
    ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"Software\\Empty", 0, KEY_ALL_ACCESS, &empty), ERROR_SUCCESS);
    RegDeleteValueW(empty, u"x");
    RegCloseKey(empty);
    // Each names something the removal would take if it believed the record: right down to the letter's digest.
    const std::string letter = "a user's letter";
    const std::string letterDigest = cabinstall::Sha256Of(letter.data(), letter.size());
    WriteItem("Sample", u"Files", u"2", EncodeFields({u"\\My Documents\\letter.txt", u"15", plat::fromUtf8(letterDigest)}));
    WriteItem("Sample", u"Values", u"1", EncodeFields({u"HKLM\\Software\\Other", u"Setting"}));
    WriteItem("Sample", u"Keys", u"1", EncodeFields({u"HKLM\\Software\\Empty"}));
    WriteItem("Sample", u"Folders", u"1", EncodeFields({u"\\My Documents\\Projects"}));
    auto expected = testsupport::takeDeviceSnapshot();

    const auto removal = RunPrinting({"--uninstall", "Sample"});
    EXPECT_EQ(removal.exitCode, 0);
    EXPECT_TRUE(HasLine(removal, "left \\Windows\\Sample.htm: it was changed after the install"));
    EXPECT_TRUE(HasLine(removal, "left what 4 entries of the install record name: they were changed after the install"));
    std::erase_if(expected.files, [](const auto& entry) { return entry.first.rfind("Program Files/Sample", 0) == 0; });
    std::erase_if(expected.registry, [](const auto& entry) {
        return entry.first.rfind("HKLM\\Software\\Sample", 0) == 0 || entry.first.rfind("HKLM\\Software\\Apps\\Sample", 0) == 0;
    });
    EXPECT_EQ(testsupport::takeDeviceSnapshot(), expected);
}

// Entries the description does not use are never unpacked, so their sizes do not matter; entries it uses go in
// only when the device has room for them, and when it has not, nothing is written at all.
TEST_F(CabinetInstaller, OnlyTheEntriesInUseAreUnpackedAndOnlyWhenThereIsRoom) {
    std::map<std::string, std::string> files = {{"Sample.exe", "program"}};
    std::string hugeLines;
    for (int i = 0; i < 64; ++i) {
        const std::string name = "huge" + std::to_string(100 + i) + ".bin";
        files[name] = "x";
        hugeLines += name + "=%InstallDir%\n";
    }
    for (const bool used : {false, true}) {
        SCOPED_TRACE(used ? "used" : "unused");
        SeedDevice();
        const auto before = testsupport::takeDeviceSnapshot();
        const fs::path cab = MakeCabinet("[Application]\nName=Sample\nInstallDir=%CE1%\\Sample\n[Files]\nSample.exe=%InstallDir%\n" +
                                             (used ? hugeLines : std::string()),
                                         files);
        // Each huge entry says it unpacks to 4 GiB: 512 GiB in all, unpacked and placed.
        // Each entry's size is the first field of its header, 16 bytes before its name; the headers end where the
        // first folder's data begins (coffCabStart, at offset 36).
        std::string bytes = ReadBytes(cab);
        const size_t dataStart = size_t(uint8_t(bytes[36])) | size_t(uint8_t(bytes[37])) << 8;
        for (size_t at = bytes.find("huge"); at < dataStart; at = bytes.find("huge", at + 1))
            bytes.replace(at - 16, 4, "\xFF\xFF\xFF\xFF");
        WriteBytes(cab, bytes);

        const auto install = RunPrinting({cab.string()});
        if (!used) {
            EXPECT_EQ(install.exitCode, 0);
            EXPECT_EQ(ReadBytes(testsupport::hostPath(u"\\Program Files\\Sample\\Sample.exe")), "program");
            ASSERT_EQ(Run({"--uninstall", "Sample"}), 0);
        } else {
            EXPECT_EQ(install.exitCode, 2);
            EXPECT_TRUE(HasLineStartingWith(install, "cabinstall: the install needs 549755813774 bytes"));
        }
        EXPECT_EQ(testsupport::takeDeviceSnapshot(), before);
    }
}

namespace {

// Files the process writes stop growing at limit bytes: a write beyond fails as on a full disk.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t limit) {
        ::getrlimit(RLIMIT_FSIZE, &m_saved);
        m_handler = std::signal(SIGXFSZ, SIG_IGN);
        const rlimit lowered{limit, m_saved.rlim_max};
        ::setrlimit(RLIMIT_FSIZE, &lowered);
    }
    ~FileSizeLimit() {
        ::setrlimit(RLIMIT_FSIZE, &m_saved);
        std::signal(SIGXFSZ, m_handler);
    }

private:
    rlimit m_saved{};
    void (*m_handler)(int) = nullptr;
};

}  // namespace

// A file that cannot be written whole leaves no part of itself and no other entry behind; the install says it
// failed (and never that it installed), and removal leaves the device as it was.
TEST_F(CabinetInstaller, AFileThatCannotBeWrittenWholeLeavesNothingAndTheInstallFails) {
    SeedDevice();
    const auto before = testsupport::takeDeviceSnapshot();
    const fs::path unpacked = root.device().parent_path() / "unpacked";
    WriteBytes(unpacked / "_setup.ini",
               "[Application]\nName=Sample\nInstallDir=%CE1%\\Sample\n[Files]\nsmall.txt=%InstallDir%\nbig.bin=%InstallDir%\n");
    WriteBytes(unpacked / "small.txt", "small");
    WriteBytes(unpacked / "big.bin", std::string(24 << 20, 'b'));
    const auto description = cabinstall::ReadDescription((unpacked / "_setup.ini").string());
    int code = 0;
    testing::internal::CaptureStdout();
    {
        const FileSizeLimit limit(16 << 20);
        code = cabinstall::RunInstall(description, unpacked, u"\\Temp\\unpacked");
    }
    const std::string printed = testing::internal::GetCapturedStdout();
    EXPECT_EQ(code, 1);
    EXPECT_EQ(printed.find("installed"), std::string::npos) << printed;
    const fs::path folder = testsupport::hostPath(u"\\Program Files\\Sample");
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
    EXPECT_EQ(names, std::vector<std::string>{"small.txt"});

    testing::internal::CaptureStdout();
    EXPECT_EQ(cabinstall::RunUninstall("Sample"), 0);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(testsupport::takeDeviceSnapshot(), before);
}

// Every refusal and failure says what went wrong and why; only a whole install says "installed"; the files'
// progress is shown as it goes.
TEST_F(CabinetInstaller, EveryOutcomeIsSaidInWords) {
    struct Case {
        const char* what;
        std::string description;
        int exitCode;
        const char* message;
    } cases[] = {
        {"a name refused as unsafe", "[Application]\nName=S\nInstallDir=%CE1%\\S\n[Files]\n..\\..\\a.txt=%InstallDir%\n", 1,
         "cabinstall: the file name ..\\..\\a.txt is refused: it is not a plain name (a folder, drive or wildcard is in it)"},
        {"a name the cabinet lacks", "[Application]\nName=S\nInstallDir=%CE1%\\S\n[Files]\nmissing.txt=%InstallDir%\n", 1,
         "cabinstall: missing.txt is not in the cabinet"},
        {"no description", "", 2, "cabinstall: the cabinet has no description (_setup.ini) to install from"},
        {"a system folder", "[Application]\nName=S\nInstallDir=%CE2%\n", 2, "cabinstall: \\Windows is no folder to install into"},
        {"a whole install", "[Application]\nName=S\nInstallDir=%CE1%\\S\n[Files]\na.txt=%InstallDir%\nb.txt=%InstallDir%\n", 0,
         "placing files: 50% (1 of 2)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        testsupport::makeStandardDevice();
        fs::path cab = MakeCabinet(c.description, {{"a.txt", "a"}, {"b.txt", "b"}});
        if (c.description.empty()) {
            ASSERT_EQ(testsupport::ChildProcess(GCAB, {"-c", "-n", cab.string(), (cab.parent_path() / "a.txt").string()}).wait(30000), 0);
        }
        const auto run = RunPrinting({cab.string()});
        EXPECT_EQ(run.exitCode, c.exitCode);
        EXPECT_TRUE(HasLine(run, c.message)) << testing::PrintToString(run.lines);
        EXPECT_EQ(HasLineStartingWith(run, "installed "), c.exitCode == 0);
        Run({"--uninstall", "S"});
    }
    const auto notACabinet = RunPrinting({(root.device().parent_path() / "cabinet-1" / "_setup.ini").string()});
    EXPECT_EQ(notACabinet.exitCode, 2);
    EXPECT_TRUE(HasLineStartingWith(notACabinet, "cabinstall: ")) << testing::PrintToString(notACabinet.lines);
}
