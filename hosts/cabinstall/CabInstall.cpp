// The device's cabinet installer stand-in: unpacks a cabinet, does what its description asks, keeps a record of
// everything it did under the application's name, and runs the description's setup library through its four
// entry points. Removal undoes exactly what the record holds.
//
//     cabinstall CABINET               installs
//     cabinstall --uninstall NAME      removes the application installed under NAME
//
// The description is the cabinet's "_setup.ini": [Application] Name, InstallDir and Setup (a library among the
// files); [Files] name=folder; [SelfRegister] name=folder, placed libraries whose DllRegisterServer runs;
// [Registry] HKLM\key,value=data. Folders may use %CE1% (\Program Files), %CE2% (\Windows), %CE11% (the Start
// menu's programs) and %InstallDir%. As on the device, the setup library is kept as "\Windows\NAME.dll" for the
// removal. Only the cabinet's own entries are ever copied, nothing that exists and is not the application's own
// is overwritten, and neither a root nor a system folder is taken as an install folder or removed.
#include "CabDescription.h"
#include "InstallRecord.h"
#include "SystemFolders.h"

#include "plat/CaseFold.h"
#include "plat/DevicePath.h"
#include "plat/Errors.h"
#include "plat/Module.h"
#include "plat/Registry.h"
#include "plat/Text.h"
#include "tesserasetup/SetupHook.h"

#include <libgcab.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using namespace cabinstall;

// Only plain names are unpacked: nothing in a cabinet can point outside the unpacking folder.
gboolean PlainNameOnly(GCabFile* file, gpointer) { return IsPlainName(gcab_file_get_name(file)); }

bool Unpack(const char* cabinet, const fs::path& folder) {
    GError* error = nullptr;
    GCabCabinet* cab = gcab_cabinet_new();
    GFile* file = g_file_new_for_path(cabinet);
    GFile* target = g_file_new_for_path(folder.c_str());
    GFileInputStream* in = g_file_read(file, nullptr, &error);
    bool ok = in && gcab_cabinet_load(cab, G_INPUT_STREAM(in), nullptr, &error) &&
              gcab_cabinet_extract_simple(cab, target, PlainNameOnly, nullptr, nullptr, &error);
    if (error) {
        std::fprintf(stderr, "cabinstall: %s\n", error->message);
        g_error_free(error);
    }
    if (in) g_object_unref(in);
    g_object_unref(target);
    g_object_unref(file);
    g_object_unref(cab);
    return ok;
}

// A program or library keeps its Linux name for the layer's lookups (".dll" as ".so").
std::string PlacedName(const std::string& name) {
    const fs::path path(name);
    return path.extension() == ".dll" ? fs::path(name).replace_extension(".so").string() : name;
}

// Where the device keeps an application's setup library for its removal.
std::u16string KeptSetupLibrary(const std::string& application) {
    return u"\\Windows\\" + plat::fromUtf8(PlacedName(application + ".dll"));
}

std::u16string JoinDevice(const std::string& folder, const std::string& name) {
    return plat::fromUtf8(folder + "\\" + name);
}

// What one install does, each step recorded as soon as it is done.
class Installer {
public:
    Installer(std::string application, InstallRecord record, const fs::path& unpacked)
        : m_application(std::move(application)), m_record(std::move(record)), m_unpacked(unpacked) {}

    bool place(const std::string& source, const std::string& folder, const std::string& name);
    bool writeValue(const RegistryLine& line);
    bool selfRegister(const std::string& folder, const std::string& name);
    void save() {
        if (!SaveRecord(m_application, m_record))
            std::fprintf(stderr, "cabinstall: could not record the install of %s\n", m_application.c_str());
    }

private:
    bool makeFolders(const fs::path& host);
    bool makeKey(const RegistryLine& line, HKEY& key);

    std::string m_application;
    InstallRecord m_record;
    fs::path m_unpacked;
};

// Each folder that does not exist yet is created and recorded, the outermost first.
bool Installer::makeFolders(const fs::path& host) {
    std::vector<fs::path> missing;
    std::error_code ec;
    for (fs::path at = host; !fs::exists(at, ec); at = at.parent_path()) {
        if (at == at.parent_path()) return false;
        missing.push_back(at);
    }
    for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
        if (!fs::create_directory(*it, ec)) return false;
        m_record.folders.push_back(plat::toDevicePath(*it));
        save();
    }
    return fs::is_directory(host, ec);
}

bool Installer::place(const std::string& source, const std::string& folder, const std::string& name) {
    std::error_code ec;
    const fs::path from = m_unpacked / source;
    if (!IsPlainName(source) || !fs::is_regular_file(fs::symlink_status(from, ec))) {
        std::fprintf(stderr, "cabinstall: %s is not in the cabinet\n", source.c_str());
        return false;
    }
    fs::path host;
    if (plat::mapPath(JoinDevice(folder, PlacedName(name)), host) != ERROR_SUCCESS) return false;
    if (!makeFolders(host.parent_path())) return false;
    const std::u16string placed = plat::toDevicePath(host);
    if (fs::exists(fs::symlink_status(host, ec)) && !m_record.holdsFile(placed)) {
        std::fprintf(stderr, "cabinstall: %s exists and is not %s's own\n", plat::toUtf8(placed).c_str(),
                     m_application.c_str());
        return false;
    }
    if (!m_record.holdsFile(placed)) {
        m_record.files.push_back(placed);
        save();
    }
    fs::copy_file(from, host, fs::copy_options::overwrite_existing, ec);
    if (!ec && (from.extension() == ".exe" || from.extension() == ".dll"))
        fs::permissions(host, fs::perms::owner_all | fs::perms::group_exec, fs::perm_options::add, ec);
    return !ec;
}

// Each key of the path that does not exist yet is created and recorded, the outermost first.
bool Installer::makeKey(const RegistryLine& line, HKEY& key) {
    const std::u16string path = plat::fromUtf8(line.key);
    for (size_t end = 0; end != std::u16string::npos;) {
        end = path.find(u'\\', end + 1);
        const std::u16string part = path.substr(0, end);
        DWORD disposition = 0;
        HKEY opened = nullptr;
        if (RegCreateKeyExW(line.root, part.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &opened,
                            &disposition) != ERROR_SUCCESS)
            return false;
        if (disposition == REG_CREATED_NEW_KEY) {
            m_record.keys.push_back(plat::fromUtf8(line.rootName) + u"\\" + part);
            save();
        }
        if (end == std::u16string::npos) key = opened;
        else RegCloseKey(opened);
    }
    return true;
}

bool Installer::writeValue(const RegistryLine& line) {
    const std::u16string name = plat::fromUtf8(line.value);
    const std::u16string path = plat::fromUtf8(line.key);
    const RecordedValue recorded{plat::fromUtf8(line.rootName) + u"\\" + path, name};
    // The installer's own bookkeeping is not the cabinet's to write; the install folder it writes anyway.
    if (line.root == HKEY_LOCAL_MACHINE && IsBookkeepingKey(path))
        return plat::sameFolded(path, ApplicationKey(m_application)) && plat::sameFolded(name, u"InstlDir");
    HKEY key = nullptr;
    if (!makeKey(line, key)) return false;
    const bool exists = RegQueryValueExW(key, name.c_str(), nullptr, nullptr, nullptr, nullptr) == ERROR_SUCCESS;
    if (exists && !m_record.holdsValue(recorded)) {
        RegCloseKey(key);
        std::fprintf(stderr, "cabinstall: %s,%s exists and is not %s's own\n", plat::toUtf8(recorded.key).c_str(),
                     line.value.c_str(), m_application.c_str());
        return false;
    }
    if (!exists) {
        m_record.values.push_back(recorded);
        save();
    }
    const std::u16string text = plat::fromUtf8(line.text);
    const LONG written =
        line.type == REG_DWORD
            ? RegSetValueExW(key, name.c_str(), 0, REG_DWORD, reinterpret_cast<const BYTE*>(&line.number),
                             sizeof line.number)
            : RegSetValueExW(key, name.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                             DWORD((text.size() + 1) * sizeof(WCHAR)));
    RegCloseKey(key);
    return written == ERROR_SUCCESS;
}

using ServerFn = HRESULT (*)();

bool CallServerEntry(const std::u16string& library, const char* entry) {
    HMODULE module = LoadLibrary(library.c_str());
    if (!module) return false;
    auto call = reinterpret_cast<ServerFn>(GetProcAddress(module, entry));
    const bool done = call && SUCCEEDED(call());
    FreeLibrary(module);
    return done;
}

// Only a library this install placed registers itself.
bool Installer::selfRegister(const std::string& folder, const std::string& name) {
    fs::path host;
    if (plat::mapPath(JoinDevice(folder, PlacedName(name)), host) != ERROR_SUCCESS) return false;
    const std::u16string library = plat::toDevicePath(host);
    if (!m_record.holdsFile(library)) return false;
    // On record first: a library that registered half-way still gets its unregistration.
    if (std::none_of(m_record.registered.begin(), m_record.registered.end(),
                     [&](const auto& held) { return plat::sameFolded(held, library); })) {
        m_record.registered.push_back(library);
        save();
    }
    return CallServerEntry(library, "DllRegisterServer");
}

HMODULE LoadSetupLibrary(const std::u16string& path) {
    HMODULE hook = LoadLibrary(path.c_str());
    if (!hook) std::fprintf(stderr, "cabinstall: the setup library %s does not load\n", plat::toUtf8(path).c_str());
    return hook;
}

template <typename Entry>
Entry SetupEntry(HMODULE hook, const char* name) {
    return hook ? reinterpret_cast<Entry>(GetProcAddress(hook, name)) : nullptr;
}

// The install folder as written, when it is one an application may have.
std::optional<std::string> InstallFolderOf(const Section& app) {
    const auto given = app.find("InstallDir");
    const std::string folder = Expand(given != app.end() ? given->second : "", "");
    fs::path host;
    if (folder.empty() || plat::mapPath(plat::fromUtf8(folder), host) != ERROR_SUCCESS || IsSystemFolder(host)) {
        std::fprintf(stderr, "cabinstall: %s is no folder to install into\n", folder.c_str());
        return std::nullopt;
    }
    return folder;
}

void Failed(int& count, const std::string& what) {
    std::fprintf(stderr, "cabinstall: %s failed\n", what.c_str());
    ++count;
}

// The [Registry] lines: how many were refused or could not be written.
int WriteRegistryLines(Installer& installer, const Section& lines, const std::string& installDir) {
    int failed = 0;
    for (const auto& [target, data] : lines) {
        std::string fault;
        const auto line = ParseRegistryLine(target, data, installDir, fault);
        if (!line) {
            std::fprintf(stderr, "cabinstall: the registry line %s is refused: %s\n", Printable(target).c_str(),
                         fault.c_str());
            ++failed;
        } else if (!installer.writeValue(*line)) {
            Failed(failed, "writing " + Printable(target));
        }
    }
    return failed;
}

// The device's order: Install_Init before the files, self-registration once they are placed, Install_Exit last.
int RunInstall(const Description& description, const fs::path& unpacked, const std::u16string& unpackedName) {
    const Section app = SectionOf(description, "Application");
    const std::string name = app.count("Name") ? app.at("Name") : "";
    const std::string setup = app.count("Setup") ? app.at("Setup") : "";
    if (!IsPlainName(name) || (!setup.empty() && !IsPlainName(setup))) {
        std::fprintf(stderr, "cabinstall: the cabinet names no application\n");
        return 2;
    }
    const auto installDir = InstallFolderOf(app);
    if (!installDir) return 2;
    const std::u16string wideDir = plat::fromUtf8(*installDir);

    HMODULE hook = setup.empty() ? nullptr : LoadSetupLibrary(unpackedName + u"\\" + plat::fromUtf8(setup));
    if (auto init = SetupEntry<InstallInitFn>(hook, "Install_Init"))
        if (init(nullptr, TRUE, FALSE, wideDir.c_str()) != codeINSTALL_INIT_CONTINUE) {
            FreeLibrary(hook);
            return 2;
        }

    InstallRecord previous = LoadRecord(name).value_or(InstallRecord{});
    previous.installDir = wideDir;
    Installer installer(name, std::move(previous), unpacked);
    installer.save();
    int failedFiles = 0;
    for (const auto& [file, folder] : SectionOf(description, "Files"))
        if (!installer.place(file, Expand(folder, *installDir), file)) Failed(failedFiles, "placing " + Printable(file));
    for (const auto& [file, folder] : SectionOf(description, "SelfRegister"))
        if (!installer.selfRegister(Expand(folder, *installDir), file))
            Failed(failedFiles, "registering " + Printable(file));
    int failedValues = WriteRegistryLines(installer, SectionOf(description, "Registry"), *installDir);
    if (hook && !installer.place(setup, "\\Windows", name + ".dll")) Failed(failedFiles, "keeping " + setup);
    if (!PublishInstallFolder(name, wideDir)) Failed(failedValues, "writing the install folder");

    if (auto exit = SetupEntry<InstallExitFn>(hook, "Install_Exit"))
        exit(nullptr, wideDir.c_str(), 0, WORD(failedFiles), 0, WORD(failedValues), 0);
    if (hook) FreeLibrary(hook);
    std::printf("installed %s\n", installDir->c_str());
    return failedFiles || failedValues ? 1 : 0;
}

bool SplitRecordedKey(const std::u16string& recorded, HKEY& root, std::u16string& path) {
    const size_t slash = recorded.find(u'\\');
    if (slash == std::u16string::npos) return false;
    const std::u16string rootName = recorded.substr(0, slash);
    root = rootName == u"HKLM" ? HKEY_LOCAL_MACHINE
           : rootName == u"HKCU" ? HKEY_CURRENT_USER
           : rootName == u"HKCR" ? HKEY_CLASSES_ROOT
                                 : nullptr;
    path = recorded.substr(slash + 1);
    return root && !path.empty() && path.find(u'\0') == std::u16string::npos &&
           !(root == HKEY_LOCAL_MACHINE && IsBookkeepingKey(path));
}

bool KeyIsEmpty(HKEY root, const std::u16string& path) {
    HKEY key = nullptr;
    if (RegOpenKeyExW(root, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return false;
    DWORD subkeys = 0, values = 0;
    const LONG queried = RegQueryInfoKeyW(key, nullptr, nullptr, nullptr, &subkeys, nullptr, nullptr, &values,
                                          nullptr, nullptr, nullptr, nullptr);
    RegCloseKey(key);
    return queried == ERROR_SUCCESS && subkeys == 0 && values == 0;
}

// The recorded values go, then each recorded key that nothing else has put anything into.
void RemoveRegistryEntries(const InstallRecord& record) {
    for (const RecordedValue& value : record.values) {
        HKEY root = nullptr, key = nullptr;
        std::u16string path;
        // A name is taken only up to a NUL: one holding a NUL would name another value.
        if (value.name.find(u'\0') != std::u16string::npos || !SplitRecordedKey(value.key, root, path) ||
            RegOpenKeyExW(root, path.c_str(), 0, KEY_ALL_ACCESS, &key) != ERROR_SUCCESS)
            continue;
        RegDeleteValueW(key, value.name.c_str());
        RegCloseKey(key);
    }
    for (auto it = record.keys.rbegin(); it != record.keys.rend(); ++it) {
        HKEY root = nullptr;
        std::u16string path;
        if (SplitRecordedKey(*it, root, path) && KeyIsEmpty(root, path)) RegDeleteKeyW(root, path.c_str());
    }
}

// Recorded files only (never a folder through them); then each recorded folder left empty, never a system one.
void RemoveFiles(const InstallRecord& record, const std::u16string& keptSetup) {
    std::error_code ec;
    for (auto it = record.files.rbegin(); it != record.files.rend(); ++it) {
        fs::path host;
        if (plat::sameFolded(*it, keptSetup) || plat::mapPath(*it, host) != ERROR_SUCCESS) continue;
        if (fs::is_regular_file(fs::symlink_status(host, ec)) || fs::is_symlink(fs::symlink_status(host, ec)))
            fs::remove(host, ec);
    }
    for (auto it = record.folders.rbegin(); it != record.folders.rend(); ++it) {
        fs::path host;
        if (plat::mapPath(*it, host) != ERROR_SUCCESS || IsSystemFolder(host)) continue;
        if (fs::is_directory(fs::symlink_status(host, ec)) && fs::is_empty(host, ec)) fs::remove(host, ec);
    }
}

// The device's order: Uninstall_Init may refuse; then the registered libraries unregister while their files are
// still there, everything on record goes, and Uninstall_Exit runs last.
int RunUninstall(const std::string& name) {
    const auto record = IsPlainName(name) ? LoadRecord(name) : std::nullopt;
    if (!record) {
        std::fprintf(stderr, "cabinstall: %s is not installed\n", name.c_str());
        return 1;
    }
    const std::u16string keptSetup = KeptSetupLibrary(name);
    const bool hasSetup = record->holdsFile(keptSetup);
    HMODULE hook = hasSetup ? LoadSetupLibrary(keptSetup) : nullptr;
    if (auto init = SetupEntry<UninstallInitFn>(hook, "Uninstall_Init"))
        if (init(nullptr, record->installDir.c_str()) != codeUNINSTALL_INIT_CONTINUE) {
            FreeLibrary(hook);
            return 2;
        }
    for (auto it = record->registered.rbegin(); it != record->registered.rend(); ++it)
        if (record->holdsFile(*it) && !CallServerEntry(*it, "DllUnregisterServer"))
            std::fprintf(stderr, "cabinstall: %s did not unregister\n", plat::toUtf8(*it).c_str());
    RemoveRegistryEntries(*record);
    RemoveFiles(*record, keptSetup);
    if (auto exit = SetupEntry<UninstallExitFn>(hook, "Uninstall_Exit")) exit(nullptr);
    if (hook) FreeLibrary(hook);
    if (hasSetup) {
        InstallRecord setupLibrary;
        setupLibrary.files = {keptSetup};
        RemoveFiles(setupLibrary, {});
    }
    DeleteRecord(name);
    std::printf("removed %s\n", plat::toUtf8(record->installDir).c_str());
    return 0;
}

int Install(const char* cabinet) {
    // Unpacked inside the device, so that the setup library loads as a device library.
    const std::u16string unpackedName = u"\\Temp\\cabinstall-" + plat::fromUtf8(std::to_string(::getpid()));
    fs::path unpacked;
    std::error_code ec;
    if (plat::mapPath(unpackedName, unpacked) != ERROR_SUCCESS) return 2;
    const bool hadTemp = fs::exists(unpacked.parent_path(), ec);
    if (!fs::create_directories(unpacked, ec)) return 2;
    int code = 2;
    if (Unpack(cabinet, unpacked)) {
        for (const auto& entry : fs::directory_iterator(unpacked, ec))
            if (entry.path().extension() == ".dll") {
                fs::path library = entry.path();
                fs::copy_file(entry.path(), library.replace_extension(".so"), ec);
            }
        code = RunInstall(ReadDescription((unpacked / "_setup.ini").string()), unpacked, unpackedName);
    }
    fs::remove_all(unpacked, ec);
    if (!hadTemp) fs::remove(unpacked.parent_path(), ec);
    return code;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 3 && !std::strcmp(argv[1], "--uninstall")) return RunUninstall(argv[2]);
    if (argc != 2) {
        std::fprintf(stderr, "usage: cabinstall CABINET | cabinstall --uninstall NAME\n");
        return 2;
    }
    return Install(argv[1]);
}
