// The cabinet installer run as the device runs it, on cabinets made here: removal undoes exactly what the install
// did, and a hostile cabinet reaches nothing but its own entries.
#include "CabDescription.h"
#include "DeviceLock.h"
#include "Digest.h"
#include "FolderShares.h"
#include "Install.h"
#include "InstallRecord.h"
#include "PlacedFiles.h"
#include "Removal.h"
#include "SetupLibraries.h"

#include "plat/CaseFold.h"
#include "plat/DeviceRoot.h"
#include "plat/Files.h"
#include "plat/Registry.h"
#include "plat/Text.h"
#include "plat/Threads.h"
#include "testsupport/ChildProcess.h"
#include "testsupport/DeviceFiles.h"
#include "testsupport/DeviceSnapshot.h"
#include "testsupport/FrozenFolder.h"
#include "testsupport/SmallDisk.h"
#include "testsupport/TempDeviceRoot.h"

#include <gtest/gtest.h>
#include <libgcab.h>
#include <sqlite3.h>

#include <algorithm>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unordered_set>
#include <unistd.h>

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

// Triggers in the device's registry database that refuse changes to it, as a store that keeps its values does, for
// as long as the fixture lives.
class RegistryRefusal {
public:
    explicit RegistryRefusal(const std::vector<std::string>& when) : m_count(when.size()) {
        for (size_t i = 0; i < when.size(); ++i)
            Exec("CREATE TRIGGER refusal" + std::to_string(i) + " " + when[i] + " BEGIN SELECT RAISE(ABORT, 'held'); END");
    }
    ~RegistryRefusal() {
        for (size_t i = 0; i < m_count; ++i) Exec("DROP TRIGGER IF EXISTS refusal" + std::to_string(i));
    }
    RegistryRefusal(const RegistryRefusal&) = delete;
    RegistryRefusal& operator=(const RegistryRefusal&) = delete;

private:
    static void Exec(const std::string& statement) {
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open((plat::runtimeFolder() / "registry.db").c_str(), &db), SQLITE_OK);
        sqlite3_busy_timeout(db, 10000);
        EXPECT_EQ(sqlite3_exec(db, statement.c_str(), nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
        sqlite3_close(db);
    }
    size_t m_count;
};

// The registry refusing to delete every value of a name.
class HeldValueDeletion : public RegistryRefusal {
public:
    explicit HeldValueDeletion(const std::u16string& name) : RegistryRefusal({"BEFORE DELETE ON vals WHEN old.name = X'" + Hex(name) + "'"}) {}

private:
    // As the registry keeps a name: UTF-16, high byte first.
    static std::string Hex(const std::u16string& name) {
        std::string hex;
        for (const char16_t unit : name)
            for (const unsigned char byte : {char(unit >> 8), char(unit & 0xFF)})
                hex += "0123456789ABCDEF"[byte >> 4], hex += "0123456789ABCDEF"[byte & 15];
        return hex;
    }
};

// This process as a message names a program that holds a file open.
std::string ThisProgram() {
    std::string name;
    std::getline(std::ifstream("/proc/self/comm"), name);
    return name + " (process " + std::to_string(::getpid()) + ")";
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

    // A cabinet made with the cabinet library from bytes, so that its entries may have names no host file has.
    fs::path MakeCabinetOfNames(const std::string& description, const std::map<std::string, std::string>& files) {
        const fs::path stage = root.device().parent_path() / ("cabinet-" + std::to_string(++m_cabinets));
        fs::create_directories(stage);
        GCabCabinet* cabinet = gcab_cabinet_new();
        GCabFolder* folder = gcab_folder_new(GCAB_COMPRESSION_NONE);
        std::map<std::string, std::string> entries = files;
        entries["_setup.ini"] = description;
        GError* error = nullptr;
        for (const auto& [name, bytes] : entries) {
            GBytes* data = g_bytes_new(bytes.data(), bytes.size());
            GCabFile* file = gcab_file_new_with_bytes(name.c_str(), data);
            EXPECT_TRUE(gcab_folder_add_file(folder, file, FALSE, nullptr, &error));
            g_object_unref(file);
            g_bytes_unref(data);
        }
        EXPECT_TRUE(gcab_cabinet_add_folder(cabinet, folder, &error));
        const fs::path path = stage / "test.cab";
        GFile* out = g_file_new_for_path(path.c_str());
        GFileOutputStream* stream = g_file_replace(out, nullptr, FALSE, G_FILE_CREATE_NONE, nullptr, &error);
        EXPECT_TRUE(stream && gcab_cabinet_write_simple(cabinet, G_OUTPUT_STREAM(stream), nullptr, nullptr, nullptr,
                                                        &error));
        EXPECT_EQ(error, nullptr) << error->message;
        if (stream) g_object_unref(stream);
        g_object_unref(out);
        g_object_unref(folder);
        g_object_unref(cabinet);
        return path;
    }

    // The application "Many": count small files in four folders of its install folder.
    fs::path ManyFilesCabinet(int count) {
        std::string description = "[Application]\nName=Many\nInstallDir=%CE1%\\Many\n[Files]\n";
        std::map<std::string, std::string> files;
        for (int i = 0; i < count; ++i) {
            const std::string name = "file" + std::to_string(i) + ".txt";
            description += name + "=%InstallDir%\\Part" + std::to_string(i % 4) + "\n";
            files[name] = "the bytes of " + name;
        }
        return MakeCabinet(description, files);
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

    // One removal of "Many" takes it whole: it says so, its record goes, and the device is as it was before.
    void ExpectManyRemovedWhole(const testsupport::DeviceSnapshot& before) {
        const auto removal = RunPrinting({"--uninstall", "Many"});
        EXPECT_EQ(removal.exitCode, 0) << testing::PrintToString(removal.lines);
        EXPECT_TRUE(HasLine(removal, "removed \\Program Files\\Many")) << testing::PrintToString(removal.lines);
        EXPECT_FALSE(cabinstall::RecordKeyExists("Many"));
        EXPECT_EQ(testsupport::takeDeviceSnapshot(), before);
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
               const std::string& bytes, DWORD type = REG_BINARY) {
    HKEY key = nullptr;
    const std::u16string path = cabinstall::ApplicationKey(application) + u"\\" + list;
    ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    RegSetValueExW(key, item.c_str(), 0, type, reinterpret_cast<const BYTE*>(bytes.data()), DWORD(bytes.size()));
    RegCloseKey(key);
}

// The item's value goes, as the hand of a user or another program would delete it.
void DeleteItem(const std::string& application, const std::u16string& list, const std::u16string& item) {
    HKEY key = nullptr;
    const std::u16string path = cabinstall::ApplicationKey(application) + u"\\" + list;
    ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), 0, KEY_ALL_ACCESS, &key), ERROR_SUCCESS);
    RegDeleteValueW(key, item.c_str());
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
// The digests on record are SHA-256 in lower-case hex: records written before must still compare.
TEST(InstallRecordFormat, DigestsAreSha256InLowerCaseHex) {
    const std::pair<std::string, std::string> cases[] = {
        {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
    };
    for (const auto& [bytes, digest] : cases) EXPECT_EQ(cabinstall::Sha256Of(bytes.data(), bytes.size()), digest);
}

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
        const char16_t* name = u"0";         // the name it is written under, in place of item "0"'s
        DWORD type = REG_BINARY;
    } cases[] = {
        {"written by hand", [] { return EncodeFields({u"\\My Documents\\letter.txt", u"15", u"cc"}); }},
        {"moved from another place", [] { return ReadItem("Mine", u"Files", u"1"); }},
        {"taken from another record", [] { return ReadItem("Other", u"Files", u"0"); }},
        {"cut short", [] { return ReadItem("Mine", u"Files", u"0").substr(0, 20); }},
        {"kept under another type", [] { return ReadItem("Mine", u"Files", u"0"); }, u"0", REG_NONE},
        {"renamed to another spelling of its place", [] { return ReadItem("Mine", u"Files", u"0"); }, u"00"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.tampering);
        ASSERT_TRUE(cabinstall::SaveRecord("Mine", record));
        ASSERT_TRUE(cabinstall::SaveRecord("Other", other));
        const std::string bytes = c.bytes();
        DeleteItem("Mine", u"Files", u"0");
        WriteItem("Mine", u"Files", c.name, bytes, c.type);
        size_t skipped = 0;
        const auto loaded = cabinstall::LoadRecord("Mine", &skipped);
        ASSERT_TRUE(loaded);
        EXPECT_EQ(skipped, 1u);
        EXPECT_EQ(loaded->files, std::vector<cabinstall::RecordedFile>{record.files[1]});
    }
}

namespace {

// The record of "Mine" with count files f0, f1... of sizes 0, 1...
cabinstall::InstallRecord RecordOfFiles(int count) {
    cabinstall::InstallRecord record;
    record.installDir = u"\\Program Files\\Mine";
    for (int i = 0; i < count; ++i)
        record.files.push_back({u"\\Program Files\\Mine\\f" + plat::fromUtf8(std::to_string(i)), uint64_t(i), "aa"});
    return record;
}

}  // namespace

// A value added to a list by hand, under another spelling of a place or a number past any place, takes nothing
// from the items; an item deleted by hand hides none after it. Either counts once, as an entry changed.
TEST(InstallRecordFormat, AValueAddedOrDeletedByHandCountsOnceAndHidesNoOtherItem) {
    testsupport::TempDeviceRoot root;
    const cabinstall::InstallRecord record = RecordOfFiles(10);
    const struct {
        const char16_t* added;   // a value added under this name...
        const char16_t* copyOf;  // ...holding this item's bytes
        int deleted = -1;        // or this item deleted
        int count = 1;           // with the ones after it up to this many
    } cases[] = {
        {u"00", u"0"},
        {u"01", u"1"},
        {u"12", u"0"},
        // 2^64 and 2^64 + 1, which a 64-bit count would take for places 0 and 1
        {u"18446744073709551616", u"0"},
        {u"18446744073709551617", u"1"},
        {nullptr, nullptr, 0},
        {nullptr, nullptr, 5},
        {nullptr, nullptr, 8},
        {nullptr, nullptr, 9},
        {nullptr, nullptr, 7, 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.added ? plat::toUtf8(c.added) : "deleted " + std::to_string(c.deleted) + " x" + std::to_string(c.count));
        ASSERT_TRUE(cabinstall::SaveRecord("Mine", record));
        std::vector<cabinstall::RecordedFile> kept = record.files;
        if (c.added) {
            WriteItem("Mine", u"Files", c.added, ReadItem("Mine", u"Files", c.copyOf));
        } else {
            for (int at = c.deleted; at < c.deleted + c.count; ++at)
                DeleteItem("Mine", u"Files", plat::fromUtf8(std::to_string(at)));
            kept.erase(kept.begin() + c.deleted, kept.begin() + c.deleted + c.count);
        }
        size_t skipped = 0;
        const auto loaded = cabinstall::LoadRecord("Mine", &skipped);
        ASSERT_TRUE(loaded);
        EXPECT_EQ(loaded->files, kept);
        EXPECT_EQ(skipped, c.added ? 1u : size_t(c.count));
    }
}

// The lists' lengths go with the record: deleted by hand they count as an item missing, and a record kept before
// lengths were (no lengths, no name) reads whole with nothing missing.
TEST(InstallRecordFormat, TheRecordsLengthsAreItsOwnAndAnOlderRecordStillReads) {
    testsupport::TempDeviceRoot root;
    const cabinstall::InstallRecord record = RecordOfFiles(4);
    const struct {
        const char* what;
        std::vector<const char16_t*> deleted;  // values of the application's key
        size_t skipped;
    } cases[] = {
        {"as kept", {}, 0},
        {"its lengths deleted", {u"Lengths"}, 1},
        {"kept before lengths were", {u"Lengths", u"Name"}, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(cabinstall::SaveRecord("Mine", record));
        HKEY key = nullptr;
        ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, cabinstall::ApplicationKey("Mine").c_str(), 0, KEY_ALL_ACCESS, &key),
                  ERROR_SUCCESS);
        for (const char16_t* value : c.deleted) EXPECT_EQ(RegDeleteValueW(key, value), ERROR_SUCCESS);
        RegCloseKey(key);
        size_t skipped = 0;
        const auto loaded = cabinstall::LoadRecord("Mine", &skipped);
        ASSERT_TRUE(loaded);
        EXPECT_EQ(loaded->files, record.files);
        EXPECT_EQ(skipped, c.skipped);
    }
}

// A record of thousands of files, whose items are read back by several workers at once, comes back whole and in
// its order; items changed by hand anywhere in it are left out and counted, each one once.
TEST(InstallRecordFormat, AThousandsOfFilesRecordComesBackInItsOrder) {
    testsupport::TempDeviceRoot root;
    cabinstall::InstallRecord record;
    record.installDir = u"\\Program Files\\Many";
    for (int i = 0; i < 5000; ++i)
        record.files.push_back({u"\\Program Files\\Many\\file" + plat::fromUtf8(std::to_string(i)) + u".txt",
                                uint64_t(i), std::to_string(i)});
    ASSERT_TRUE(cabinstall::SaveRecord("Many", record));
    size_t skipped = 1;
    auto loaded = cabinstall::LoadRecord("Many", &skipped);
    ASSERT_TRUE(loaded);
    EXPECT_EQ(skipped, 0u);
    EXPECT_EQ(loaded->files, record.files);

    const size_t changed[] = {0, 1, 2, 3, 2501, 4999};
    for (const size_t place : changed)
        WriteItem("Many", u"Files", plat::fromUtf8(std::to_string(place)), EncodeFields({u"\\x", u"1", u"aa"}));
    std::vector<cabinstall::RecordedFile> kept;
    for (size_t place = 0; place < record.files.size(); ++place)
        if (std::find(std::begin(changed), std::end(changed), place) == std::end(changed))
            kept.push_back(record.files[place]);
    loaded = cabinstall::LoadRecord("Many", &skipped);
    ASSERT_TRUE(loaded);
    EXPECT_EQ(skipped, std::size(changed));
    EXPECT_EQ(loaded->files, kept);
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
    EXPECT_EQ(removal.exitCode, 3) << "what is behind the link stays";
    EXPECT_EQ(ReadBytes(windows / "keep.txt"), "the system's own");
    EXPECT_TRUE(HasLine(removal, "left \\Program Files\\Sample\\keep.txt: it is reached through a link"));
    EXPECT_TRUE(fs::is_symlink(fs::symlink_status(folder)));
    EXPECT_EQ(ReadBytes(other), "another program");
}

// Removal takes a file only while it is what the install placed and says what it left; what was written into the
// record by hand (other programs' files and values, the user's letter) is not touched. The changed file stays the
// application's, on record, until it is gone.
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
    EXPECT_EQ(removal.exitCode, 3);
    EXPECT_TRUE(HasLine(removal, "removed, 5 left of \\Program Files\\Sample"));
    EXPECT_TRUE(HasLine(removal, "left \\Windows\\Sample.htm: it was changed after the install"));
    EXPECT_TRUE(HasLine(removal, "left what 4 entries of the install record name: they were changed after the install"));
    std::erase_if(expected.files, [](const auto& entry) { return entry.first.rfind("Program Files/Sample", 0) == 0; });
    std::erase_if(expected.registry, [](const auto& entry) {
        return entry.first.rfind("HKLM\\Software\\Sample", 0) == 0 || entry.first.rfind("HKLM\\Software\\Apps\\Sample", 0) == 0;
    });
    auto removed = testsupport::takeDeviceSnapshot();
    std::erase_if(removed.registry, [](const auto& entry) { return entry.first.rfind("HKLM\\Software\\Apps\\Sample", 0) == 0; });
    EXPECT_EQ(removed, expected);
    const auto record = cabinstall::LoadRecord("Sample");
    ASSERT_TRUE(record);
    EXPECT_EQ(record->files.size(), 1u);
    EXPECT_TRUE(record->values.empty());

    fs::remove(testsupport::hostPath(u"\\Windows\\Sample.htm"));
    EXPECT_EQ(Run({"--uninstall", "Sample"}), 0);
    EXPECT_FALSE(cabinstall::LoadRecord("Sample"));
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
            // Each in whole blocks: 128 times 4 GiB at least.
            unsigned long long needed = 0;
            EXPECT_TRUE(std::any_of(install.lines.begin(), install.lines.end(), [&](const std::string& line) {
                return std::sscanf(line.c_str(), "cabinstall: the install needs %llu bytes", &needed) == 1 &&
                       line.ends_with("; nothing was installed");
            })) << testing::PrintToString(install.lines);
            EXPECT_GE(needed, 128ull << 32);
        }
        EXPECT_EQ(testsupport::takeDeviceSnapshot(), before);
    }
}

// The room an install needs is counted in blocks of the file system its files go to: small files that fit by their
// bytes but not by their blocks are refused before anything is written, and that is said once.
TEST_F(CabinetInstaller, RoomIsCountedInBlocksOfTheFileSystemTheFilesGoTo) {
    if (!testsupport::smallDisksWork()) GTEST_SKIP() << "this machine lets no user mount a file system of its own";
    for (const int count : {40, 100}) {
        SCOPED_TRACE(count);
        testsupport::TempDeviceRoot device;
        SeedDevice();
        // Files of 1 KiB each on a file system of 256 KiB in blocks of 4 KiB: 40 fit, 100 fit by bytes alone.
        std::string description = "[Application]\nName=Small\nInstallDir=%CE1%\\Small\n[Files]\n";
        std::map<std::string, std::string> files;
        for (int i = 0; i < count; ++i) {
            const std::string name = "file" + std::to_string(i) + ".txt";
            description += name + "=%InstallDir%\n";
            files[name] = std::string(1024, char('a' + i % 26));
        }
        const fs::path cabinet = MakeCabinet(description, files);
        std::vector<std::string> args =
            testsupport::smallDiskLauncher(testsupport::hostPath(u"\\Program Files"), 256 * 1024);
        const std::string launcher = args.front();
        args.erase(args.begin());
        args.insert(args.end(), {CABINSTALL, cabinet.string()});
        const auto install = testsupport::runToEnd(launcher, args, 60000, testsupport::ChildOutput::WithErrors);
        const auto said = std::count_if(install.lines.begin(), install.lines.end(), [](const std::string& line) {
            return line.starts_with("cabinstall: the install needs ");
        });
        const auto full = std::count_if(install.lines.begin(), install.lines.end(), [](const std::string& line) {
            return line.find("No space left") != std::string::npos;
        });
        EXPECT_EQ(install.exitCode, count == 40 ? 0 : 2) << testing::PrintToString(install.lines);
        EXPECT_EQ(said, count == 40 ? 0 : 1) << testing::PrintToString(install.lines);
        EXPECT_EQ(full, 0) << testing::PrintToString(install.lines);
        EXPECT_EQ(cabinstall::RecordKeyExists("Small"), count == 40);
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

// An unpacked file of the device goes into place without a copy: moved, or given a second name when the install
// needs it again (its setup library); either way the place holds its bytes and the mark is its own.
TEST_F(CabinetInstaller, AnUnpackedFileIsMovedIntoPlaceUnlessItIsNeededAgain) {
    const fs::path unpacked = testsupport::hostPath(u"\\Temp\\cabinstall-1");
    const fs::path folder = testsupport::hostPath(u"\\Program Files\\Moved");
    for (const bool keep : {true, false}) {
        SCOPED_TRACE(keep);
        fs::create_directories(unpacked);
        fs::create_directories(folder);
        WriteBytes(unpacked / "a.txt", "placed bytes");
        const auto sourceMark = cabinstall::MarkOf(unpacked / "a.txt");
        ASSERT_TRUE(sourceMark);
        std::string fault;
        const auto mark = cabinstall::PlaceFile(u"\\Program Files\\Moved\\a.txt", unpacked / "a.txt", false, fault,
                                                nullptr, &*sourceMark, keep);
        ASSERT_TRUE(mark) << fault;
        EXPECT_EQ(*mark, *sourceMark);
        EXPECT_EQ(ReadBytes(folder / "a.txt"), "placed bytes");
        EXPECT_EQ(fs::exists(unpacked / "a.txt"), keep);
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
        EXPECT_EQ(names, std::vector<std::string>{"a.txt"});
        fs::remove_all(unpacked);
        fs::remove_all(folder);
    }
}

// An install whose entries are too large to hold in memory unpacks them into its folder and places them as an
// install from memory does: the same bytes, their marks on record, the description itself when it is named, and a
// removal that leaves the device as it was.
TEST_F(CabinetInstaller, AnInstallTooLargeForMemoryPlacesAsOneFromMemoryDoes) {
    struct Case {
        const char* what;
        size_t bytesEach;
    };
    const Case cases[] = {{"held in memory", 1000}, {"unpacked into its folder", 9 << 20}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        testsupport::TempDeviceRoot device;
        SeedDevice();
        const auto before = testsupport::takeDeviceSnapshot();
        const std::string description =
            "[Application]\nName=Large\nInstallDir=%CE1%\\Large\n[Files]\n_setup.ini=%InstallDir%\n"
            "one.bin=%InstallDir%\ntwo.bin=%InstallDir%\n";
        const std::map<std::string, std::string> files = {{"one.bin", std::string(c.bytesEach, '1')},
                                                          {"two.bin", std::string(c.bytesEach, '2')}};
        // Stored without compression: quick to make at this size.
        const auto install = RunPrinting({MakeCabinetOfNames(description, files).string()});
        ASSERT_EQ(install.exitCode, 0) << testing::PrintToString(install.lines);
        std::map<std::string, std::string> placed = files;
        placed["_setup.ini"] = description;
        const auto record = cabinstall::LoadRecord("Large");
        ASSERT_TRUE(record);
        ASSERT_EQ(record->files.size(), placed.size());
        for (const auto& file : record->files) {
            const fs::path host = testsupport::hostPath(file.path.c_str());
            std::string bytes(fs::file_size(host), '\0');
            std::ifstream(host, std::ios::binary).read(bytes.data(), std::streamsize(bytes.size()));
            EXPECT_TRUE(bytes == placed[host.filename().string()]) << host;
            EXPECT_EQ(file.size, bytes.size());
            EXPECT_EQ(file.digest, cabinstall::Sha256Of(bytes.data(), bytes.size()));
        }
        EXPECT_EQ(Run({"--uninstall", "Large"}), 0);
        EXPECT_EQ(testsupport::takeDeviceSnapshot(), before);
    }
}

// A file from memory, copied or moved in from the unpacked folder takes only a place where nothing is, unless the
// place is the application's own already: an entry put there meanwhile (a file, a link, a folder) stays as it is,
// and no part of the file is left beside it.
TEST_F(CabinetInstaller, AFileTakesOnlyAFreePlaceUnlessItIsTheApplicationsOwn) {
    enum class There { Nothing, File, Link, Folder };
    struct Case {
        const char* what;
        There there;
        bool replace;  // the place is the application's own
        bool placed;
    };
    const Case cases[] = {
        {"a free place", There::Nothing, false, true},
        {"a file put there", There::File, false, false},
        {"a link put there", There::Link, false, false},
        {"a folder put there", There::Folder, false, false},
        {"the application's own file", There::File, true, true},
        {"a link in place of its own file", There::Link, true, true},
    };
    const fs::path folder = testsupport::hostPath(u"\\Program Files\\Placed");
    const fs::path outside = root.device().parent_path() / "outside.txt";
    const fs::path unpacked = testsupport::hostPath(u"\\Temp\\unpacked");
    enum class From { Memory, Copy, Move };
    for (const auto& c : cases)
    for (const From from : {From::Memory, From::Copy, From::Move}) {
        SCOPED_TRACE(std::string(c.what) + (from == From::Memory ? ", from memory" : from == From::Copy ? ", copied" : ", moved"));
        fs::remove_all(folder);
        fs::create_directories(folder);
        WriteBytes(outside, "not the device's");
        WriteBytes(unpacked / "a.txt", "placed bytes");
        if (c.there == There::File) WriteBytes(folder / "a.txt", "there before");
        if (c.there == There::Link) fs::create_symlink(outside, folder / "a.txt");
        if (c.there == There::Folder) fs::create_directory(folder / "a.txt");
        std::string fault;
        const auto sourceMark = cabinstall::MarkOf(unpacked / "a.txt");
        const bool placed =
            from == From::Memory
                ? cabinstall::PlaceBytes(u"\\Program Files\\Placed\\a.txt", "placed bytes", false, c.replace, fault)
                : cabinstall::PlaceFile(u"\\Program Files\\Placed\\a.txt", unpacked / "a.txt", false, fault, nullptr,
                                        from == From::Move ? &*sourceMark : nullptr, false, c.replace)
                      .has_value();
        EXPECT_EQ(placed, c.placed) << fault;
        EXPECT_EQ(fault.empty(), c.placed) << fault;
        if (c.placed) EXPECT_EQ(ReadBytes(folder / "a.txt"), "placed bytes");
        if (!c.placed && c.there == There::File) EXPECT_EQ(ReadBytes(folder / "a.txt"), "there before");
        if (!c.placed && c.there == There::Link) EXPECT_TRUE(fs::is_symlink(folder / "a.txt"));
        if (!c.placed && c.there == There::Folder) EXPECT_TRUE(fs::is_directory(fs::symlink_status(folder / "a.txt")));
        EXPECT_EQ(ReadBytes(outside), "not the device's");
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
        EXPECT_EQ(names, std::vector<std::string>{"a.txt"});
    }
}

// A removal takes the part a stopped install left beside a file it removes, whether or not the file is still
// there; a part beside no file of the record stays.
TEST_F(CabinetInstaller, ARemovalTakesThePartsAStoppedInstallLeftBesideItsFiles) {
    const fs::path folder = testsupport::hostPath(u"\\Program Files\\Leftovers");
    fs::create_directories(folder);
    WriteBytes(folder / "a.txt", "placed a");
    WriteBytes(folder / cabinstall::PartName("a.txt"), "half of a");
    WriteBytes(folder / cabinstall::PartName("b.txt"), "half of b");  // b itself never took its name
    WriteBytes(folder / "c.txt", "placed c");
    WriteBytes(folder / cabinstall::PartName("other.txt"), "someone else's");
    cabinstall::OpenFolders opened;
    cabinstall::FolderEntries listed;
    for (const char* name : {"a.txt", "b.txt", "c.txt"}) {
        const std::string bytes = name == std::string("a.txt") ? "placed a" : "placed c";
        const cabinstall::FileMark mark{bytes.size(), cabinstall::Sha256Of(bytes.data(), bytes.size())};
        std::string why;
        cabinstall::RemovePlacedFile(u"\\Program Files\\Leftovers\\" + plat::fromUtf8(name), mark, why, &opened, &listed);
        EXPECT_EQ(why, "") << name;
    }
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
    EXPECT_EQ(names, std::vector<std::string>{cabinstall::PartName("other.txt")});
}

// A removal's look at a file leaves its access time as it was, also of a file it keeps.
TEST_F(CabinetInstaller, ARemovalReadsAFileWithoutTouchingItsAccessTime) {
    const fs::path file = testsupport::hostPath(u"\\Program Files\\Looked\\a.txt");
    WriteBytes(file, "changed by hand");
    // An access time before the last write, which any read that keeps access times moves on.
    struct stat before {};
    ASSERT_EQ(::stat(file.c_str(), &before), 0);
    const struct timespec times[2] = {{before.st_mtim.tv_sec - 3600, 0}, {0, UTIME_OMIT}};
    ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), times, 0), 0);
    const std::string placed = "placed bytes";
    const cabinstall::FileMark mark{placed.size(), cabinstall::Sha256Of(placed.data(), placed.size())};
    std::string why;
    EXPECT_FALSE(cabinstall::RemovePlacedFile(u"\\Program Files\\Looked\\a.txt", mark, why));
    EXPECT_EQ(why, cabinstall::kChangedAfterInstall);
    struct stat after {};
    ASSERT_EQ(::stat(file.c_str(), &after), 0);
    EXPECT_EQ(after.st_atim.tv_sec, times[0].tv_sec);
}

// Folders asked for in turns, in another spelling and more of them than are held open at once: each answer is
// the folder asked for, opened, and its own listing.
TEST_F(CabinetInstaller, EachFolderAskedForIsTheOneGivenAndListed) {
    constexpr int kFolders = 70;
    const auto folderName = [](int i) { return u"\\Program Files\\Turns\\F" + plat::fromUtf8(std::to_string(i)); };
    for (int i = 0; i < kFolders; ++i)
        WriteBytes(testsupport::hostPath(folderName(i).c_str()) / ("in" + std::to_string(i) + ".txt"), "bytes");
    std::vector<int> asked = {0, 1, 0, 1, 1, 2};
    for (int i = 0; i < kFolders; ++i) asked.push_back(i);
    asked.insert(asked.end(), {kFolders - 1, 0, kFolders - 1});
    cabinstall::OpenFolders opened;
    cabinstall::FolderEntries listed;
    for (size_t at = 0; at < asked.size(); ++at) {
        const int i = asked[at];
        // Every third ask spells the folder in capitals.
        std::u16string folder = folderName(i);
        if (at % 3 == 2) std::transform(folder.begin(), folder.end(), folder.begin(), [](char16_t c) {
            return c >= u'a' && c <= u'z' ? char16_t(c - u'a' + u'A') : c;
        });
        SCOPED_TRACE(plat::toUtf8(folder));
        const plat::LinkFreeFolder* held = nullptr;
        ASSERT_EQ(opened.open(folder, held), DWORD(ERROR_SUCCESS));
        struct stat given {}, wanted {};
        ASSERT_EQ(::fstat(held->fd(), &given), 0);
        ASSERT_EQ(::stat(testsupport::hostPath(folderName(i).c_str()).c_str(), &wanted), 0);
        EXPECT_EQ(given.st_ino, wanted.st_ino);
        const cabinstall::FolderEntries::Listing* listing = listed.of(folder, held->fd());
        ASSERT_NE(listing, nullptr);
        EXPECT_EQ(listing->files, std::unordered_set<std::string>{"in" + std::to_string(i) + ".txt"});
    }
}

// The folders the entries are shared out by: each entry in its folder's run (one folder in any spelling), each
// folder's in their order, the largest folders first.
TEST(RemovalShares, EachFolderIsOneRunOfItsEntriesInTheirOrderTheLargestFirst) {
    // Folders of 15, 32, 30 and 40 entries, spelled in two ways and interleaved.
    const std::pair<const char16_t*, int> folders[] = {{u"\\A", 10}, {u"\\B", 20}, {u"\\a", 5},
                                                       {u"\\C\\D", 30}, {u"\\b", 12}, {u"\\E", 40}};
    std::vector<const char16_t*> folderOf;
    for (const auto& [folder, entries] : folders) folderOf.insert(folderOf.end(), entries, folder);
    std::shuffle(folderOf.begin(), folderOf.end(), std::mt19937(66));
    std::vector<std::u16string> paths;
    for (size_t i = 0; i < folderOf.size(); ++i)
        paths.push_back(folderOf[i] + (u"\\f" + plat::fromUtf8(std::to_string(i))));
    std::vector<const std::u16string*> given;
    for (const auto& path : paths) given.push_back(&path);
    const cabinstall::FolderShares shares = cabinstall::ShareByFolder(given, 1);
    std::vector<size_t> taken;
    std::set<std::u16string> foldersDone;
    for (size_t run = 0; run < shares.folders.size(); ++run) {
        const std::vector<size_t>& entries = shares.folders[run];
        ASSERT_FALSE(entries.empty());
        const std::u16string folder = plat::foldCase(cabinstall::FolderOf(paths[entries.front()]));
        EXPECT_TRUE(foldersDone.insert(folder).second) << "a folder in two runs";
        for (size_t at = 0; at < entries.size(); ++at) {
            EXPECT_EQ(plat::foldCase(cabinstall::FolderOf(paths[entries[at]])), folder);
            if (at > 0) EXPECT_LT(entries[at - 1], entries[at]) << "out of order in its folder";
        }
        if (run > 0) EXPECT_GE(shares.folders[run - 1].size(), entries.size()) << "a larger folder after a smaller";
        taken.insert(taken.end(), entries.begin(), entries.end());
    }
    std::sort(taken.begin(), taken.end());
    std::vector<size_t> all(paths.size());
    for (size_t at = 0; at < all.size(); ++at) all[at] = at;
    EXPECT_EQ(taken, all);
}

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

namespace {

fs::path g_placeToTake;  // taken by TakeThePlace once the first run of files is on record

void TakeThePlace(cabinstall::FilesMoment moment, size_t run) {
    if (moment == cabinstall::FilesMoment::PlacesOnRecord && run == 0) WriteBytes(g_placeToTake, "put there meanwhile");
}

}  // namespace

// A place that was free when it went on record and is taken before the file is written there stays whoever's it is:
// the install says so, the record no longer names it, and the removal leaves it as it is.
TEST_F(CabinetInstaller, APlaceTakenBeforeItsFileIsWrittenLeavesTheRecord) {
    SeedDevice();
    const auto before = testsupport::takeDeviceSnapshot();
    const fs::path unpacked = root.device().parent_path() / "unpacked";
    WriteBytes(unpacked / "_setup.ini",
               "[Application]\nName=Taken\nInstallDir=%CE1%\\Taken\n[Files]\na.txt=%InstallDir%\nb.txt=%InstallDir%\n");
    WriteBytes(unpacked / "a.txt", "a");
    WriteBytes(unpacked / "b.txt", "b");
    const fs::path taken = testsupport::hostPath(u"\\Program Files\\Taken\\b.txt");
    g_placeToTake = taken;
    cabinstall::SetFilesMomentHook(TakeThePlace);
    testing::internal::CaptureStderr();
    testing::internal::CaptureStdout();
    const int code = cabinstall::RunInstall(cabinstall::ReadDescription((unpacked / "_setup.ini").string()), unpacked,
                                            u"\\Temp\\unpacked");
    cabinstall::SetFilesMomentHook(nullptr);
    testing::internal::GetCapturedStdout();
    const std::string said = testing::internal::GetCapturedStderr();
    EXPECT_EQ(code, 1);
    EXPECT_NE(said.find("cabinstall: \\Program Files\\Taken\\b.txt could not be written: something else was put in "
                        "its place meanwhile\n"),
              std::string::npos)
        << said;
    const auto record = cabinstall::LoadRecord("Taken");
    ASSERT_TRUE(record);
    std::vector<std::u16string> named;
    for (const auto& file : record->files)
        if (!file.path.empty()) named.push_back(file.path);
    EXPECT_EQ(named, std::vector<std::u16string>{u"\\Program Files\\Taken\\a.txt"});

    testing::internal::CaptureStdout();
    EXPECT_EQ(cabinstall::RunUninstall("Taken"), 0);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(ReadBytes(taken), "put there meanwhile");
    fs::remove_all(taken.parent_path());
    EXPECT_EQ(testsupport::takeDeviceSnapshot(), before);
}

// With no thread to be had, the install and the removal do all their work on their own thread: every file placed
// with its mark on record, and every file removed.
TEST_F(CabinetInstaller, WithoutThreadsTheInstallAndTheRemovalDoEverything) {
    SeedDevice();
    const auto before = testsupport::takeDeviceSnapshot();
    const fs::path unpacked = root.device().parent_path() / "unpacked";
    std::string description = "[Application]\nName=Sample\nInstallDir=%CE1%\\Sample\n[Files]\n";
    for (int i = 0; i < 600; ++i) {
        const std::string name = "file" + std::to_string(i) + ".txt";
        description += name + "=%InstallDir%\\Part" + std::to_string(i % 8) + "\n";
        WriteBytes(unpacked / name, "the bytes of " + name);
    }
    WriteBytes(unpacked / "_setup.ini", description);
    testing::internal::CaptureStdout();
    plat::failThreadCreationForTesting(1000);
    const int installed = cabinstall::RunInstall(cabinstall::ReadDescription((unpacked / "_setup.ini").string()),
                                                 unpacked, u"\\Temp\\unpacked");
    plat::failThreadCreationForTesting(0);
    testing::internal::GetCapturedStdout();
    ASSERT_EQ(installed, 0);
    const auto record = cabinstall::LoadRecord("Sample");
    ASSERT_TRUE(record);
    ASSERT_EQ(record->files.size(), 600u);
    for (const auto& file : record->files) {
        const std::string bytes = ReadBytes(testsupport::hostPath(file.path.c_str()));
        EXPECT_EQ(file.digest, cabinstall::Sha256Of(bytes.data(), bytes.size())) << plat::toUtf8(file.path);
    }

    testing::internal::CaptureStdout();
    plat::failThreadCreationForTesting(1000);
    EXPECT_EQ(cabinstall::RunUninstall("Sample"), 0);
    plat::failThreadCreationForTesting(0);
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

// The cabinet library is loaded when a cabinet is read: one that lacks its calls fails the install in words.
TEST_F(CabinetInstaller, ACabinetLibraryWithoutItsCallsFailsTheInstallInWords) {
    testsupport::makeStandardDevice();
    const fs::path cab = MakeCabinet("[Application]\nName=S\nInstallDir=%CE1%\\S\n[Files]\na.txt=%InstallDir%\n",
                                     {{"a.txt", "a"}});
    const fs::path libraries = root.device().parent_path() / "libraries";
    fs::create_directories(libraries);
    fs::copy_file("/lib/x86_64-linux-gnu/libz.so.1", libraries / "libgcab-1.0.so.0");
    ::setenv("LD_LIBRARY_PATH", libraries.c_str(), 1);
    const auto run = RunPrinting({cab.string()});
    ::unsetenv("LD_LIBRARY_PATH");
    EXPECT_EQ(run.exitCode, 2);
    EXPECT_TRUE(HasLineStartingWith(run, "cabinstall: the cabinet library cannot be loaded: "))
        << testing::PrintToString(run.lines);
    EXPECT_FALSE(fs::exists(testsupport::hostPath(u"\\Program Files\\S")));
    EXPECT_EQ(RunPrinting({cab.string()}).exitCode, 0);
}

namespace {

constexpr char kSampleCabinet[] =
    "[Application]\nName=%s\nInstallDir=%%CE1%%\\Sample\n"
    "[Files]\nSample.exe=%%InstallDir%%\nSample.dat=%%InstallDir%%\nSample.htm=%%CE2%%\n"
    "[Registry]\nHKLM\\Software\\Sample,Level=dword:3\n";

std::string SampleDescription(const std::string& name) {
    char text[512];
    std::snprintf(text, sizeof text, kSampleCabinet, name.c_str());
    return text;
}

const std::map<std::string, std::string> kSampleFiles = {
    {"Sample.exe", "program"}, {"Sample.dat", "data"}, {"Sample.htm", "help"}};

}  // namespace

// A file held open is judged by one rule, the device's, in the install and in the removal: an open that denies
// delete keeps it from being replaced and from being deleted, said with the program that holds it; an open that
// allows delete keeps it from neither.
TEST_F(CabinetInstaller, AFileHeldOpenIsJudgedAlikeByTheInstallAndTheRemoval) {
    struct Case {
        const char* what;
        DWORD share;
        bool held;
    };
    const Case cases[] = {
        {"denying write and delete", FILE_SHARE_READ, true},
        {"denying delete only", FILE_SHARE_READ | FILE_SHARE_WRITE, true},
        {"allowing delete", FILE_SHARE_READ | FILE_SHARE_DELETE, false},
    };
    auto files = kSampleFiles;
    files["Sample.exe"] = "program, version 2";
    const fs::path first = MakeCabinet(SampleDescription("Sample"), kSampleFiles);
    const fs::path second = MakeCabinet(SampleDescription("Sample"), files);
    const std::string exe = "\\Program Files\\Sample\\Sample.exe";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        testsupport::TempDeviceRoot device;
        SeedDevice();
        const auto before = testsupport::takeDeviceSnapshot();
        ASSERT_EQ(Run({first.string()}), 0);
        const HANDLE open = CreateFileW(u"\\Program Files\\Sample\\Sample.exe", GENERIC_READ, c.share, nullptr,
                                        OPEN_EXISTING, 0, nullptr);
        ASSERT_NE(open, INVALID_HANDLE_VALUE);

        const auto upgrade = RunPrinting({second.string()});
        EXPECT_EQ(upgrade.exitCode, c.held ? 1 : 0) << testing::PrintToString(upgrade.lines);
        EXPECT_EQ(HasLine(upgrade, "cabinstall: " + exe + " could not be written: " +
                                       cabinstall::HeldOpen(ThisProgram(), true)),
                  c.held)
            << testing::PrintToString(upgrade.lines);
        EXPECT_EQ(ReadBytes(device.device() / "Program Files" / "Sample" / "Sample.exe"),
                  c.held ? "program" : "program, version 2");
        const auto removal = RunPrinting({"--uninstall", "Sample"});
        EXPECT_EQ(removal.exitCode, c.held ? 3 : 0) << testing::PrintToString(removal.lines);
        EXPECT_EQ(HasLine(removal, "left " + exe + ": " + cabinstall::HeldOpen(ThisProgram(), false)), c.held)
            << testing::PrintToString(removal.lines);
        CloseHandle(open);
        if (c.held) EXPECT_EQ(Run({"--uninstall", "Sample"}), 0);
        EXPECT_EQ(testsupport::takeDeviceSnapshot(), before);
    }
}

namespace {

// The key and all it holds copied to a new path under HKLM, as a hand edit that renames it does, then deleted.
void MoveKey(const std::u16string& from, const std::u16string& to) {
    HKEY source = nullptr, target = nullptr;
    ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, from.c_str(), 0, KEY_ALL_ACCESS, &source), ERROR_SUCCESS);
    ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, to.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &target, nullptr),
              ERROR_SUCCESS);
    for (DWORD index = 0;; ++index) {
        WCHAR name[256];
        DWORD length = 256, type = 0, size = 0;
        if (RegEnumValueW(source, index, name, &length, nullptr, &type, nullptr, &size) != ERROR_SUCCESS) break;
        std::vector<BYTE> data(size);
        length = 256;
        ASSERT_EQ(RegEnumValueW(source, index, name, &length, nullptr, &type, data.data(), &size), ERROR_SUCCESS);
        RegSetValueExW(target, name, 0, type, data.data(), size);
    }
    std::vector<std::u16string> subkeys;
    for (DWORD index = 0;; ++index) {
        WCHAR name[256];
        DWORD length = 256;
        if (RegEnumKeyExW(source, index, name, &length, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
        subkeys.emplace_back(name, length);
    }
    RegCloseKey(source);
    RegCloseKey(target);
    for (const auto& subkey : subkeys) MoveKey(from + u"\\" + subkey, to + u"\\" + subkey);
    RegDeleteTreeW(HKEY_LOCAL_MACHINE, from.c_str());
}

}  // namespace

// A record whose key was renamed by hand still says whose it is: an install of either name says where it is and
// how to remove it, and a removal under either name takes it whole.
TEST_F(CabinetInstaller, ARecordWhoseKeyWasRenamedIsFoundAndRemovedUnderEitherName) {
    const fs::path cabinet = MakeCabinet(SampleDescription("Sample"), kSampleFiles);
    const fs::path other = MakeCabinet(SampleDescription("Renamed"), kSampleFiles);
    const std::string where = "the install record of Sample is under Software\\Apps\\Renamed (its key was renamed by hand)";
    for (const char* removedAs : {"Sample", "Renamed"}) {
        SCOPED_TRACE(removedAs);
        testsupport::TempDeviceRoot device;
        SeedDevice();
        const auto before = testsupport::takeDeviceSnapshot();
        ASSERT_EQ(Run({cabinet.string()}), 0);
        MoveKey(cabinstall::ApplicationKey("Sample"), cabinstall::ApplicationKey("Renamed"));
        const auto placed = testsupport::takeDeviceSnapshot();

        for (const fs::path& again : {cabinet, other}) {
            const auto install = RunPrinting({again.string()});
            EXPECT_EQ(install.exitCode, 2);
            EXPECT_TRUE(HasLineStartingWith(install, "cabinstall: " + where + ": remove it with"))
                << testing::PrintToString(install.lines);
            EXPECT_EQ(testsupport::takeDeviceSnapshot(), placed);
        }
        const auto removal = RunPrinting({"--uninstall", removedAs});
        EXPECT_EQ(removal.exitCode, 0) << testing::PrintToString(removal.lines);
        EXPECT_TRUE(HasLine(removal, "cabinstall: " + where + "; it is removed from there"))
            << testing::PrintToString(removal.lines);
        EXPECT_TRUE(HasLine(removal, "removed \\Program Files\\Sample")) << testing::PrintToString(removal.lines);
        EXPECT_FALSE(cabinstall::RecordKeyExists("Renamed"));
        EXPECT_FALSE(cabinstall::RecordKeyExists("Sample"));
        EXPECT_EQ(testsupport::takeDeviceSnapshot(), before);
    }
}

// The device names applications without regard to case: a cabinet spelling the name otherwise is the same
// application, installed over its own files and record, and a removal in any spelling takes all of it.
TEST_F(CabinetInstaller, NamesThatDifferOnlyInCaseAreOneApplication) {
    struct Case {
        const char* installed;
        const char* again;
        const char* removed;
    } cases[] = {
        {"AppB", "appb", "AppB"},
        {"AppB", "APPB", "appb"},
        {"appb", "AppB", "aPpB"},
        {"AppB", "AppB", "APPB"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.installed) + " / " + c.again + " / " + c.removed);
        testsupport::TempDeviceRoot device;
        SeedDevice();
        const auto before = testsupport::takeDeviceSnapshot();
        ASSERT_EQ(Run({MakeCabinet(SampleDescription(c.installed), kSampleFiles).string()}), 0);
        auto files = kSampleFiles;
        files["Sample.exe"] = "program, version 2";
        const auto again = RunPrinting({MakeCabinet(SampleDescription(c.again), files).string()});
        EXPECT_EQ(again.exitCode, 0) << testing::PrintToString(again.lines);
        EXPECT_EQ(ReadBytes(testsupport::hostPath(u"\\Program Files\\Sample\\Sample.exe")), "program, version 2");
        const auto record = cabinstall::LoadRecord(c.installed);
        ASSERT_TRUE(record);
        EXPECT_EQ(record->files.size(), 3u);

        const auto removal = RunPrinting({"--uninstall", c.removed});
        EXPECT_EQ(removal.exitCode, 0) << testing::PrintToString(removal.lines);
        EXPECT_TRUE(HasLine(removal, "removed \\Program Files\\Sample"));
        EXPECT_EQ(testsupport::takeDeviceSnapshot(), before);
    }
}

// A record that does not read is never written over: the install is refused and the device is left as it was,
// so the application's own removal can still be mended; nothing is taken as anyone's own.
TEST_F(CabinetInstaller, AnInstallOverARecordThatDoesNotReadChangesNothing) {
    SeedDevice();
    ASSERT_EQ(Run({MakeCabinet(SampleDescription("AppB"), kSampleFiles).string()}), 0);
    HKEY key = nullptr;
    ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, cabinstall::ApplicationKey("AppB").c_str(), 0, KEY_ALL_ACCESS, &key),
              ERROR_SUCCESS);
    const std::string garbage = "not sealed by the installer";
    RegSetValueExW(key, u"Folder", 0, REG_BINARY, reinterpret_cast<const BYTE*>(garbage.data()), DWORD(garbage.size()));
    RegCloseKey(key);
    const auto before = testsupport::takeDeviceSnapshot();
    for (const char* spelling : {"AppB", "appb"}) {
        SCOPED_TRACE(spelling);
        const auto install = RunPrinting({MakeCabinet(SampleDescription(spelling), kSampleFiles).string()});
        EXPECT_EQ(install.exitCode, 2);
        EXPECT_TRUE(HasLine(install, "cabinstall: AppB is installed, but its install record does not read (it was "
                                     "changed by hand); nothing was installed"))
            << testing::PrintToString(install.lines);
        EXPECT_EQ(testsupport::takeDeviceSnapshot(), before);
    }
    // Another installer's application of that name, with no record of ours, is not taken over either.
    const auto other = RunPrinting({MakeCabinet(
        "[Application]\nName=other\nInstallDir=%CE1%\\Other\n[Files]\nOther.exe=%InstallDir%\n",
        {{"Other.exe", "overwritten"}}).string()});
    EXPECT_EQ(other.exitCode, 2);
    EXPECT_EQ(testsupport::takeDeviceSnapshot(), before);
}

// What a removal cannot take stays the application's: on record, said with a count and a status that is not
// success; once what stood in the way is gone, the next removal takes the rest and the device is as before. A file
// goes only as the device's DeleteFile lets it (not read-only, not held open against deletion); a value that stays
// keeps the record as a file does.
TEST_F(CabinetInstaller, WhatARemovalLeavesStaysOnRecordForTheNextRemoval) {
    fs::path folder, moved, windows;  // in each case's device
    struct Case {
        const char* what;
        std::function<bool()> block;  // false when this file system cannot
        std::function<void()> unblock;
        size_t left;
        std::string line;
        size_t files;  // on record after the first removal
        size_t values;
    };
    const std::string exe = "left \\Program Files\\Sample\\Sample.exe: ";
    std::unique_ptr<testsupport::FrozenFolder> frozen;
    std::unique_ptr<HeldValueDeletion> heldValue;
    HANDLE openFile = INVALID_HANDLE_VALUE;
    // The install folder moved aside and a link to target put in its place; then the folder back.
    const auto linkInPlace = [&](const fs::path& target) {
        return [&] {
            fs::rename(folder, moved);
            fs::create_directory_symlink(target, folder);
            return true;
        };
    };
    const auto folderBack = [&] {
        fs::remove(folder);
        fs::rename(moved, folder);
    };
    const Case cases[] = {
        {"a link in place of the install folder", linkInPlace(moved), folderBack, 3,
         exe + "it is reached through a link", 2, 0},
        {"a link to a system folder in place of the install folder", linkInPlace(windows), folderBack, 3,
         "left \\Program Files\\Sample: \\Program Files\\Sample is a link", 2, 0},
        {"a file in place of the install folder",
         [&] {
             fs::rename(folder, moved);
             WriteBytes(folder, "a file of the user's");
             return true;
         },
         folderBack, 3, exe + "\\Program Files\\Sample is no folder", 2, 0},
        {"a file changed after the install",
         [&] {
             WriteBytes(folder / "Sample.exe", "the user's own version");
             return true;
         },
         [&] { WriteBytes(folder / "Sample.exe", "program"); }, 1, exe + "it was changed after the install", 1, 0},
        {"an install folder that keeps its entries",
         [&] {
             frozen = std::make_unique<testsupport::FrozenFolder>(folder);
             return frozen->held();
         },
         [&] { frozen.reset(); }, 3, exe + "its folder does not let it be deleted", 2, 0},
        {"a read-only file",
         [&] {
             fs::permissions(folder / "Sample.exe", fs::perms::owner_write, fs::perm_options::remove);
             return true;
         },
         [&] { fs::permissions(folder / "Sample.exe", fs::perms::owner_write, fs::perm_options::add); }, 1,
         exe + "it is read-only", 1, 0},
        {"a file held open against deletion",
         [&] {
             openFile = CreateFileW(u"\\Program Files\\Sample\\Sample.exe", GENERIC_READ, FILE_SHARE_READ, nullptr,
                                    OPEN_EXISTING, 0, nullptr);
             return openFile != INVALID_HANDLE_VALUE;
         },
         [&] { CloseHandle(openFile); }, 1, exe + cabinstall::HeldOpen(ThisProgram(), false), 1, 0},
        {"only a registry value",
         [&] {
             heldValue = std::make_unique<HeldValueDeletion>(u"Level");
             return true;
         },
         [&] { heldValue.reset(); }, 1, "left HKLM\\Software\\Sample,Level: it could not be deleted", 0, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        testsupport::TempDeviceRoot device;
        folder = device.device() / "Program Files" / "Sample";
        moved = device.device() / "Program Files" / "Sample.moved";
        windows = device.device() / "Windows";
        SeedDevice();
        const auto before = testsupport::takeDeviceSnapshot();
        ASSERT_EQ(Run({MakeCabinet(SampleDescription("Sample"), kSampleFiles).string()}), 0);
        if (!c.block()) {
            std::printf("skipped: this file system cannot keep a folder's entries\n");
            continue;
        }
        const auto first = RunPrinting({"--uninstall", "Sample"});
        EXPECT_EQ(first.exitCode, 3);
        EXPECT_TRUE(HasLine(first, "removed, " + std::to_string(c.left) + " left of \\Program Files\\Sample"))
            << testing::PrintToString(first.lines);
        EXPECT_TRUE(HasLine(first, c.line)) << testing::PrintToString(first.lines);
        EXPECT_TRUE(HasLine(first, "Sample stays installed with what is left: remove it again once that can go"));
        const auto record = cabinstall::LoadRecord("Sample");
        ASSERT_TRUE(record) << "what is left stays on record";
        EXPECT_EQ(record->files.size(), c.files);
        EXPECT_EQ(record->values.size(), c.values);
        EXPECT_FALSE(fs::exists(device.device() / "Windows" / "Sample.htm"));
        c.unblock();

        const auto second = RunPrinting({"--uninstall", "Sample"});
        EXPECT_EQ(second.exitCode, 0) << testing::PrintToString(second.lines);
        EXPECT_TRUE(HasLine(second, "removed \\Program Files\\Sample"));
        EXPECT_EQ(testsupport::takeDeviceSnapshot(), before);
    }
}

// A description is bounded by what a cabinet's files can use, not by a few lines: one of 50,000 ordinary lines
// (1.5 MB) installs, and one larger than the bound is refused from the cabinet's header, before it is read.
TEST_F(CabinetInstaller, ADescriptionIsBoundedByWhatACabinetsFilesCanUse) {
    std::string description = "[Application]\nName=S\nInstallDir=%CE1%\\S\n[Files]\na.txt=%InstallDir%\n[Notes]\n";
    for (int i = 0; i < 50000; ++i) description += "note" + std::to_string(i) + "=an ordinary line of the notes\n";
    ASSERT_GT(description.size(), 1500000u);
    for (const bool claimsMore : {false, true}) {
        SCOPED_TRACE(claimsMore ? "its header claims more than the bound" : "50,000 lines");
        testsupport::TempDeviceRoot device;
        SeedDevice();
        const auto before = testsupport::takeDeviceSnapshot();
        const fs::path cabinet = MakeCabinet(description, {{"a.txt", "a"}});
        if (claimsMore) {
            // The entry's size is the first field of its header, 16 bytes before its name.
            std::string bytes = ReadBytes(cabinet);
            const size_t at = bytes.find("_setup.ini");
            ASSERT_NE(at, std::string::npos);
            const uint32_t size = 65535u * 2048u + 1u;
            for (int i = 0; i < 4; ++i) bytes[at - 16 + i] = char((size >> (8 * i)) & 0xFF);
            WriteBytes(cabinet, bytes);
        }
        const auto install = RunPrinting({cabinet.string()});
        if (!claimsMore) {
            EXPECT_EQ(install.exitCode, 0) << testing::PrintToString(install.lines);
            EXPECT_EQ(ReadBytes(device.device() / "Program Files" / "S" / "a.txt"), "a");
            EXPECT_EQ(Run({"--uninstall", "S"}), 0);
        } else {
            EXPECT_EQ(install.exitCode, 2);
            EXPECT_TRUE(HasLine(install, "cabinstall: the cabinet's description (_setup.ini) is larger than 131070 KiB, "
                                         "more than a cabinet's files can use; nothing was installed"))
                << testing::PrintToString(install.lines);
        }
        EXPECT_EQ(testsupport::takeDeviceSnapshot(), before);
    }
}

namespace {

// The install run in this process, with what it printed and said: the folder it unpacks into is named by this
// process's id, which a test can then know.
testsupport::ProgramRun InstallHere(const fs::path& cabinet) {
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    testsupport::ProgramRun run;
    run.exitCode = cabinstall::InstallCabinet(cabinet);
    std::istringstream printed(testing::internal::GetCapturedStdout() + testing::internal::GetCapturedStderr());
    for (std::string line; std::getline(printed, line);) run.lines.push_back(line);
    return run;
}

}  // namespace

// Each refusal says its own reason in the device's terms, and no host path: a link where
// the installer unpacks, a file name longer than the device keeps (only that file is refused), and a system folder
// that is a link (only what goes there is refused).
TEST_F(CabinetInstaller, EachRefusalSaysItsOwnReason) {
    const std::string unpackFolder = "\\Temp\\cabinstall-" + std::to_string(::getpid());
    const std::string longName = std::string(252, 'n') + ".txt";
    fs::path dev, elsewhere;  // each case's device, and a folder outside it
    const std::string plain = "[Application]\nName=S\nInstallDir=%CE1%\\S\n[Files]\na.txt=%InstallDir%\n";
    struct Case {
        const char* what;
        std::string description;
        std::function<void()> arrange;
        int exitCode;
        std::string message;
        bool placesA;  // a.txt goes in all the same
    };
    const Case cases[] = {
        {"\\Temp a link out of the device", plain,
         [&] { fs::create_directory_symlink(elsewhere, dev / "Temp"); }, 2,
         "cabinstall: cannot unpack into " + unpackFolder + ": \\Temp is a link; nothing was installed", false},
        {"\\Temp a link into the device", plain,
         [&] { fs::create_directory_symlink(dev / "My Documents", dev / "Temp"); }, 2,
         "cabinstall: cannot unpack into " + unpackFolder + ": \\Temp is a link; nothing was installed", false},
        {"a link where the installer unpacks", plain,
         [&] {
             fs::create_directories(dev / "Temp");
             fs::create_directory_symlink(elsewhere, dev / "Temp" / unpackFolder.substr(6));
         },
         2, "cabinstall: cannot unpack into " + unpackFolder + ": " + unpackFolder + " is a link; nothing was installed",
         false},
        {"a file name of 256 characters", plain + longName + "=%InstallDir%\n", [] {}, 1,
         "cabinstall: the file name nnnnnnnnnnnnnnnnnnnnnnnn... (256 characters) is refused: it is longer than a "
         "file name on the device can be (255 characters)",
         true},
        {"\\Windows a link out of the device", plain + "b.txt=%CE2%\n",
         [&] {
             fs::remove_all(dev / "Windows");
             fs::create_directory_symlink(elsewhere, dev / "Windows");
         },
         1, "cabinstall: b.txt is not placed: \\Windows is a link", true},
        {"\\Windows a link into the device", plain + "b.txt=%CE2%\\Help\n",
         [&] {
             fs::remove_all(dev / "Windows");
             fs::create_directory_symlink(dev / "My Documents", dev / "Windows");
         },
         1, "cabinstall: b.txt is not placed: \\Windows is a link", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        testsupport::TempDeviceRoot device;
        dev = device.device();
        elsewhere = dev.parent_path() / "elsewhere";
        fs::create_directories(elsewhere);
        testsupport::makeStandardDevice();
        const fs::path cabinet =
            MakeCabinetOfNames(c.description, {{"a.txt", "a"}, {"b.txt", "b"}, {longName, "long"}});
        c.arrange();
        const auto run = InstallHere(cabinet);
        EXPECT_EQ(run.exitCode, c.exitCode);
        EXPECT_TRUE(HasLine(run, c.message)) << testing::PrintToString(run.lines);
        for (const auto& line : run.lines)
            for (const fs::path& host : {dev.parent_path(), root.device().parent_path()})
                EXPECT_EQ(line.find(host.string()), std::string::npos) << line;
        EXPECT_EQ(fs::exists(dev / "Program Files" / "S" / "a.txt"), c.placesA);
        EXPECT_TRUE(fs::is_empty(elsewhere)) << "nothing is written through a link";
        testing::internal::CaptureStdout();
        cabinstall::RunUninstall("S");
        testing::internal::GetCapturedStdout();
    }
}

// An install stopped at any moment leaves no file that its record does not name, and its record marks no file
// that is not there as placed; the removal takes what it can, the install run again takes everything left as its
// own, and the removal after it leaves the device as it was.
// What killed installs left in \Temp goes with the next install; a running install's folder stays, and a link
// left there goes without what it points at.
TEST_F(CabinetInstaller, TheNextInstallTakesAwayWhatKilledInstallsUnpacked) {
    SeedDevice();
    pid_t gone = 0;
    {
        testsupport::ChildProcess ended("/bin/true", {});
        gone = static_cast<pid_t>(ended.pid());
        ended.wait(10000);
    }
    const fs::path temp = testsupport::hostPath(u"\\Temp");
    const fs::path dead = temp / ("cabinstall-" + std::to_string(gone));
    const fs::path running = temp / ("cabinstall-" + std::to_string(::getpid()));
    const fs::path outside = root.device().parent_path() / "outside";
    WriteBytes(dead / "sub" / "Setup.dll", "unpacked");
    WriteBytes(running / "App.exe", "being installed");
    WriteBytes(outside / "keep.txt", "not the device's");
    fs::create_directory_symlink(outside, temp / "cabinstall-1");  // pid 1 runs: kept as it is
    fs::create_directory_symlink(outside, dead / "sub" / "link");

    const fs::path cabinet = MakeCabinet("[Application]\nName=Small\nInstallDir=%CE1%\\Small\n[Files]\na.txt=%InstallDir%\n",
                                         {{"a.txt", "a"}});
    ASSERT_EQ(Run({cabinet.string()}), 0);
    EXPECT_FALSE(fs::exists(fs::symlink_status(dead)));
    EXPECT_EQ(ReadBytes(running / "App.exe"), "being installed");
    EXPECT_TRUE(fs::is_symlink(temp / "cabinstall-1"));
    EXPECT_EQ(ReadBytes(outside / "keep.txt"), "not the device's");
}

// An install killed while it places files leaves its unpack folder, and \Temp when it made it; the next install or
// removal takes both away as it starts, whatever it then does, and leaves a \Temp that was there before.
TEST_F(CabinetInstaller, WhatAKilledInstallUnpackedGoesAtTheNextStart) {
    const fs::path many = ManyFilesCabinet(300);
    const fs::path small = MakeCabinet("[Application]\nName=Small\nInstallDir=%CE1%\\Small\n[Files]\na.txt=%InstallDir%\n",
                                       {{"a.txt", "a"}});
    struct Next {
        const char* what;
        std::vector<std::string> args;
        int code;
    };
    const Next nexts[] = {
        {"an install", {small.string()}, 0},
        {"a removal of what is not installed", {"--uninstall", "Nothing"}, 1},
    };
    for (const auto& next : nexts)
        for (const bool tempBefore : {false, true}) {
            SCOPED_TRACE(std::string(next.what) + (tempBefore ? ", \\Temp there before" : ", no \\Temp before"));
            testsupport::TempDeviceRoot device;
            SeedDevice();
            const fs::path temp = testsupport::hostPath(u"\\Temp");
            if (tempBefore) fs::create_directories(temp);
            testsupport::ChildProcess killed(CABINSTALL_STOPPING, {"file", "100", many.string()});
            const fs::path unpacked = temp / ("cabinstall-" + std::to_string(killed.pid()));
            ASSERT_EQ(killed.wait(60000), -SIGKILL);
            ASSERT_TRUE(fs::is_directory(unpacked)) << "the killed install left no unpack folder";

            EXPECT_EQ(Run(next.args), next.code);
            EXPECT_FALSE(fs::exists(unpacked));
            EXPECT_EQ(fs::exists(temp), tempBefore);
            if (tempBefore) EXPECT_TRUE(fs::is_empty(temp));
        }
}

TEST_F(CabinetInstaller, AnInstallStoppedAtAnyMomentLeavesNothingItsRecordDoesNotName) {
    const fs::path cabinet = ManyFilesCabinet(1000);
    for (const int percent : {2, 45, 90}) {
        SCOPED_TRACE(percent);
        testsupport::TempDeviceRoot device;
        SeedDevice();
        const auto before = testsupport::takeDeviceSnapshot();
        {
            testsupport::ChildProcess install(CABINSTALL, {cabinet.string()});
            while (auto line = install.readLine(60000)) {
                int shown = 0;
                if (std::sscanf(line->c_str(), "placing files: %d%%", &shown) == 1 && shown >= percent) break;
            }
            install.kill(SIGKILL);
            install.wait(60000);
        }
        const auto record = cabinstall::LoadRecord("Many");
        ASSERT_TRUE(record);
        std::set<std::string> named;  // with the part each is written as
        for (const auto& file : record->files) {
            const fs::path host = testsupport::hostPath(file.path.c_str());
            named.insert(host.string());
            named.insert((host.parent_path() / cabinstall::PartName(host.filename().string())).string());
            // A mark goes on record with the place, before the file: until the file is there, nothing is.
            if (file.digest.empty() || !fs::exists(fs::symlink_status(host))) continue;
            const std::string bytes = ReadBytes(host);
            EXPECT_EQ(cabinstall::Sha256Of(bytes.data(), bytes.size()), file.digest) << host;
        }
        for (const auto& entry : fs::recursive_directory_iterator(device.device() / "Program Files" / "Many"))
            if (entry.is_regular_file()) {
                EXPECT_EQ(named.count(entry.path().string()), 1u) << entry.path();
            }

        EXPECT_EQ(Run({"--uninstall", "Many"}), 0);
        EXPECT_EQ(Run({cabinet.string()}), 0);
        EXPECT_EQ(Run({"--uninstall", "Many"}), 0);
        // The removal after the kill took away what the killed install had unpacked, and \Temp it had made.
        EXPECT_EQ(testsupport::takeDeviceSnapshot(), before);
    }
}

// An install killed between any two of its batches is removed whole by one removal: the files whose marks were not
// on record yet among them, and what it had unpacked; nothing is left and the removal says so.
TEST_F(CabinetInstaller, AnInstallKilledBetweenItsBatchesIsRemovedWhole) {
    const fs::path cabinet = ManyFilesCabinet(600);  // three runs of files
    const std::pair<const char*, const char*> moments[] = {
        {"places", "0"}, {"written", "0"}, {"marks", "0"}, {"written", "1"}, {"written", "2"}};
    for (const auto& [moment, run] : moments) {
        SCOPED_TRACE(std::string(moment) + " " + run);
        testsupport::TempDeviceRoot device;
        SeedDevice();
        const auto before = testsupport::takeDeviceSnapshot();
        EXPECT_EQ(testsupport::ChildProcess(CABINSTALL_STOPPING, {moment, run, cabinet.string()}).wait(60000), -SIGKILL);
        ASSERT_TRUE(cabinstall::LoadRecord("Many"));
        ExpectManyRemovedWhole(before);
    }
}

// An upgrade stopped at any moment, amid its writes over the application's own files too, leaves each recorded
// place holding what the record names (the old bytes or the new): one removal takes the application whole.
TEST_F(CabinetInstaller, AnUpgradeStoppedAtAnyMomentIsRemovedWhole) {
    // Version v of "Many": 600 small files (three runs of files) in four folders, the second version with 40 more,
    // and with largeBytes a large file as well, so that the entries are unpacked into the device instead of memory.
    const auto version = [&](int v, size_t largeBytes) {
        std::string description = "[Application]\nName=Many\nInstallDir=%CE1%\\Many\n[Files]\n";
        std::map<std::string, std::string> files;
        const int count = v == 1 ? 600 : 640;
        for (int i = 0; i < count; ++i) {
            const std::string name = "file" + std::to_string(i) + ".txt";
            description += name + "=%InstallDir%\\Part" + std::to_string(i % 4) + "\n";
            files[name] = "version " + std::to_string(v) + " of " + name;
        }
        if (largeBytes) {
            description += "large.bin=%InstallDir%\n";
            files["large.bin"] = std::string(largeBytes, char('0' + v));
        }
        return MakeCabinetOfNames(description, files);
    };
    struct Case {
        const char* what;
        size_t largeBytes;
        std::vector<std::pair<const char*, const char*>> moments;
    };
    const Case cases[] = {
        {"from memory", 0, {{"file", "1"}, {"file", "130"}, {"written", "0"}, {"file", "400"}, {"written", "2"}}},
        {"unpacked", 17 << 20, {{"file", "1"}, {"written", "0"}}},
    };
    for (const auto& c : cases) {
        const fs::path first = version(1, c.largeBytes), second = version(2, c.largeBytes);
        for (const auto& [moment, at] : c.moments) {
            SCOPED_TRACE(std::string(c.what) + ": " + moment + " " + at);
            testsupport::TempDeviceRoot device;
            SeedDevice();
            const auto before = testsupport::takeDeviceSnapshot();
            ASSERT_EQ(Run({first.string()}), 0);
            EXPECT_EQ(testsupport::ChildProcess(CABINSTALL_STOPPING, {moment, at, second.string()}).wait(60000),
                      -SIGKILL);
            ExpectManyRemovedWhole(before);
        }
    }
}

// With a registry that keeps no value, the install says once that it could not be recorded and how often, says
// once how many files it did not place for that, and places none of them.
TEST_F(CabinetInstaller, AnInstallThatCannotBeRecordedSaysSoOnce) {
    SeedDevice();
    const fs::path cabinet = ManyFilesCabinet(600);
    const auto before = testsupport::takeDeviceSnapshot();
    testsupport::ProgramRun install;
    {
        const RegistryRefusal keepsNoValue({"BEFORE INSERT ON vals", "BEFORE UPDATE ON vals"});
        install = RunPrinting({cabinet.string()});
    }
    const auto count = [&](const std::string& start) {
        return std::count_if(install.lines.begin(), install.lines.end(),
                             [&](const std::string& line) { return line.starts_with(start); });
    };
    EXPECT_EQ(install.exitCode, 1);
    EXPECT_EQ(count("cabinstall: could not record the install of Many (the registry refused "), 1)
        << testing::PrintToString(install.lines);
    EXPECT_EQ(count("cabinstall: 600 files were not placed: their places could not go on record"), 1)
        << testing::PrintToString(install.lines);
    EXPECT_LE(count("cabinstall: "), 4) << testing::PrintToString(install.lines);
    size_t placed = 0;
    for (const auto& entry : fs::recursive_directory_iterator(root.device() / "Program Files"))
        placed += entry.is_regular_file() && entry.path().filename().string().starts_with("file");
    EXPECT_EQ(placed, 0u);
    EXPECT_EQ(testsupport::takeDeviceSnapshot(), before);
}

// One install or removal at a time on a device: a second waits, saying so, and changes nothing until the first
// has ended.
TEST_F(CabinetInstaller, ASecondInstallOrRemovalWaitsForTheFirst) {
    const fs::path cabinet = ManyFilesCabinet(8);
    for (const bool removal : {false, true}) {
        SCOPED_TRACE(removal ? "removal" : "install");
        testsupport::TempDeviceRoot device;
        SeedDevice();
        if (removal) ASSERT_EQ(Run({cabinet.string()}), 0);
        const auto before = testsupport::takeDeviceSnapshot();
        auto first = std::make_unique<cabinstall::DeviceLock>();
        ASSERT_TRUE(first->take());
        testsupport::ChildProcess second(CABINSTALL, removal ? std::vector<std::string>{"--uninstall", "Many"}
                                                             : std::vector<std::string>{cabinet.string()});
        const auto said = second.readLine(60000);
        ASSERT_TRUE(said);
        EXPECT_EQ(*said, "another install or removal is running on this device; waiting for it to end");
        EXPECT_EQ(testsupport::takeDeviceSnapshot(), before);
        EXPECT_EQ(cabinstall::RecordKeyExists("Many"), removal);
        first.reset();
        EXPECT_EQ(second.wait(60000), 0);
        EXPECT_EQ(cabinstall::RecordKeyExists("Many"), !removal);
    }
}

// Two installers started at once into one folder with files of the same names and bytes: one installs, the other
// finds every place taken and records none of them, so that its removal takes nothing of the first's.
TEST_F(CabinetInstaller, TwoApplicationsInstalledAtOnceNeverShareAPlace) {
    const auto application = [&](const std::string& name) {
        std::string description = "[Application]\nName=" + name + "\nInstallDir=%CE1%\\Shared\n[Files]\n";
        std::map<std::string, std::string> files;
        for (int i = 0; i < 300; ++i) {
            const std::string file = "file" + std::to_string(i) + ".txt";
            description += file + "=%InstallDir%\n";
            files[file] = "the same bytes of " + file;
        }
        return MakeCabinet(description, files);
    };
    const fs::path first = application("First"), second = application("Second");
    SeedDevice();
    const auto before = testsupport::takeDeviceSnapshot();
    testsupport::ChildProcess one(CABINSTALL, {first.string()}), other(CABINSTALL, {second.string()});
    const int codes[] = {one.wait(60000), other.wait(60000)};
    ASSERT_EQ(std::min(codes[0], codes[1]), 0);
    ASSERT_EQ(std::max(codes[0], codes[1]), 1);
    const std::string winner = codes[0] == 0 ? "First" : "Second", loser = codes[0] == 0 ? "Second" : "First";
    const auto placed = testsupport::takeDeviceSnapshot();

    EXPECT_NE(Run({"--uninstall", loser}), 0);  // nothing of it is installed
    EXPECT_EQ(testsupport::takeDeviceSnapshot(), placed);
    EXPECT_EQ(Run({"--uninstall", winner}), 0);
    EXPECT_EQ(testsupport::takeDeviceSnapshot(), before);
}

// The install's own values are its own in any spelling of their key and name, as the registry names them: an
// install again that spells them otherwise writes over them, and its removal takes them.
TEST_F(CabinetInstaller, AnInstallsOwnValuesAreItsOwnInAnySpelling) {
    const char* again[] = {"HKLM\\SOFTWARE\\sample,Level", "HKLM\\Software\\Sample,LEVEL", "HKLM\\software\\SAMPLE,level"};
    for (const char* spelling : again) {
        SCOPED_TRACE(spelling);
        testsupport::TempDeviceRoot device;
        SeedDevice();
        const auto before = testsupport::takeDeviceSnapshot();
        ASSERT_EQ(Run({MakeCabinet(SampleDescription("Sample"), kSampleFiles).string()}), 0);
        std::string description = SampleDescription("Sample");
        description.replace(description.find("HKLM\\Software\\Sample,Level=dword:3"),
                            std::strlen("HKLM\\Software\\Sample,Level=dword:3"), std::string(spelling) + "=dword:4");
        const auto second = RunPrinting({MakeCabinet(description, kSampleFiles).string()});
        EXPECT_EQ(second.exitCode, 0) << testing::PrintToString(second.lines);
        HKEY key = nullptr;
        DWORD level = 0, size = sizeof level;
        ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"Software\\Sample", 0, KEY_READ, &key), ERROR_SUCCESS);
        EXPECT_EQ(RegQueryValueExW(key, u"Level", nullptr, nullptr, reinterpret_cast<BYTE*>(&level), &size), ERROR_SUCCESS);
        RegCloseKey(key);
        EXPECT_EQ(level, 4u);
        EXPECT_EQ(Run({"--uninstall", "Sample"}), 0);
        EXPECT_EQ(testsupport::takeDeviceSnapshot(), before);
    }
}

// An install that fails before anything of it is placed leaves no application behind, under any name the device
// keeps: nothing to remove, and the device as it was.
TEST_F(CabinetInstaller, AnInstallThatPlacedNothingLeavesNoRecord) {
    for (const char* name : {"AppB", "AppB ", "AppB."}) {
        SCOPED_TRACE(std::string("\"") + name + "\"");
        testsupport::TempDeviceRoot device;
        SeedDevice();
        const auto before = testsupport::takeDeviceSnapshot();
        const auto install = RunPrinting({MakeCabinet(std::string("[Application]\nName=") + name +
                                                          "\nInstallDir=%CE1%\\AppB\n[Files]\nmissing.txt=%InstallDir%\n",
                                                      {{"a.txt", "a"}}).string()});
        EXPECT_EQ(install.exitCode, 1);
        EXPECT_TRUE(HasLine(install, "cabinstall: the install into \\Program Files\\AppB placed nothing: 1 files and "
                                     "0 registry values failed"))
            << testing::PrintToString(install.lines);
        EXPECT_FALSE(cabinstall::RecordKeyExists(name));
        EXPECT_EQ(testsupport::takeDeviceSnapshot(), before);
        EXPECT_EQ(Run({"--uninstall", name}), 1);
    }
}

// A removal of many files in several folders, which it takes folder by folder at once, leaves exactly the files it
// cannot take wherever they are, says each in the order it met them (the last placed first), and keeps exactly them
// on record; every other file goes, and the next removal takes the rest once it can go.
TEST_F(CabinetInstaller, AManyFolderRemovalLeavesExactlyWhatCannotGo) {
    SeedDevice();
    const auto before = testsupport::takeDeviceSnapshot();
    ASSERT_EQ(Run({ManyFilesCabinet(2000).string()}), 0);  // file N in Part(N % 4)
    const auto installed = cabinstall::LoadRecord("Many");
    ASSERT_TRUE(installed);
    const std::pair<std::u16string, std::string> staying[] = {
        {u"\\Program Files\\Many\\Part3\\file7.txt", cabinstall::kChangedAfterInstall},
        {u"\\Program Files\\Many\\Part2\\file1998.txt", cabinstall::kReadOnly},
        {u"\\Program Files\\Many\\Part1\\file1001.txt", cabinstall::HeldOpen(ThisProgram(), false)},
    };
    WriteBytes(testsupport::hostPath(staying[0].first.c_str()), "changed by hand");
    fs::permissions(testsupport::hostPath(staying[1].first.c_str()), fs::perms::owner_write, fs::perm_options::remove);
    const HANDLE held = CreateFileW(staying[2].first.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0,
                                    nullptr);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    fs::remove(testsupport::hostPath(u"\\Program Files\\Many\\Part0\\file0.txt"));  // gone already: nothing to say

    const auto removal = RunPrinting({"--uninstall", "Many"});
    EXPECT_EQ(removal.exitCode, 3);
    EXPECT_TRUE(HasLine(removal, "removed, 3 left of \\Program Files\\Many")) << testing::PrintToString(removal.lines);
    // The order the record has them in, the last first, is the order they are said in.
    std::vector<std::string> expectedLeft;
    std::vector<cabinstall::RecordedFile> expectedKept;
    for (const auto& file : installed->files)
        for (const auto& [path, why] : staying)
            if (file.path == path) expectedKept.push_back(file);
    for (auto it = expectedKept.rbegin(); it != expectedKept.rend(); ++it)
        for (const auto& [path, why] : staying)
            if (it->path == path) expectedLeft.push_back("left " + plat::toUtf8(path) + ": " + why);
    std::vector<std::string> left;
    for (const auto& line : removal.lines)
        if (line.rfind("left \\Program Files\\Many\\Part", 0) == 0 && line.find(".txt:") != std::string::npos)
            left.push_back(line);
    EXPECT_EQ(left, expectedLeft);
    const auto record = cabinstall::LoadRecord("Many");
    ASSERT_TRUE(record);
    EXPECT_EQ(record->files, expectedKept);
    size_t filesLeft = 0;
    for (const auto& entry : fs::recursive_directory_iterator(root.device() / "Program Files" / "Many"))
        filesLeft += entry.is_regular_file();
    EXPECT_EQ(filesLeft, 3u);

    CloseHandle(held);
    fs::remove(testsupport::hostPath(staying[0].first.c_str()));
    fs::permissions(testsupport::hostPath(staying[1].first.c_str()), fs::perms::owner_write, fs::perm_options::add);
    EXPECT_EQ(Run({"--uninstall", "Many"}), 0);
    EXPECT_EQ(testsupport::takeDeviceSnapshot(), before);
}
