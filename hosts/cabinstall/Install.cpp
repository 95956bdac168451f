// One install: the folders, files, self-registrations and registry values a description asks for. Only the
// cabinet's own entries are ever copied, nothing that exists and is not the application's own is overwritten,
// and neither a root nor a system folder is taken as an install folder.
#include "Install.h"

#include "InstallRecord.h"
#include "SetupLibraries.h"
#include "SystemFolders.h"

#include "plat/CaseFold.h"
#include "plat/DevicePath.h"
#include "plat/Errors.h"
#include "plat/Registry.h"
#include "plat/Text.h"
#include "tesserasetup/SetupHook.h"

#include <algorithm>
#include <cstdio>

namespace cabinstall {
namespace {

namespace fs = std::filesystem;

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

}  // namespace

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
        if (!installer.place(file, Expand(folder, *installDir), file))
            Failed(failedFiles, "placing " + Printable(file));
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

}  // namespace cabinstall
