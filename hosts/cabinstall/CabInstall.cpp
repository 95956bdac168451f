// The device's cabinet installer stand-in: unpacks a cabinet, puts its files where its description says in the
// device root, registers its self-registering libraries, records the install folder under the application's
// name, and runs the description's setup library through its four entry points.
//
//     cabinstall CABINET               installs
//     cabinstall --uninstall NAME      removes the application installed under NAME
//
// The description is the cabinet's "_setup.ini": [Application] Name, InstallDir and Setup (a library among the
// files); [Files] name=folder; [SelfRegister] name=folder, libraries whose DllRegisterServer runs once they are
// placed. Folders may use %CE1% (\Program Files), %CE2% (\Windows), %CE11% (the Start menu's programs) and
// %InstallDir%. As on the device, the setup library is kept as "\Windows\NAME.dll" for the removal.
#include "plat/DevicePath.h"
#include "plat/DeviceRoot.h"
#include "plat/Files.h"
#include "plat/Module.h"
#include "plat/Registry.h"
#include "plat/Text.h"
#include "tesserasetup/SetupHook.h"

#include <libgcab.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;

// Only plain names are unpacked: nothing in a cabinet can point outside the unpacking folder.
gboolean PlainNameOnly(GCabFile* file, gpointer) {
    const std::string name = gcab_file_get_name(file);
    return name.find_first_of("/\\") == std::string::npos && name != "." && name != "..";
}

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

using Section = std::map<std::string, std::string>;

std::map<std::string, Section> ReadDescription(const fs::path& path) {
    std::map<std::string, Section> sections;
    std::ifstream in(path);
    std::string line, current;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.empty() || line[0] == ';') continue;
        if (line[0] == '[' && line.back() == ']') {
            current = line.substr(1, line.size() - 2);
            continue;
        }
        const size_t eq = line.find('=');
        if (eq != std::string::npos) sections[current][line.substr(0, eq)] = line.substr(eq + 1);
    }
    return sections;
}

std::string Expand(std::string folder, const std::string& installDir) {
    const std::vector<std::pair<std::string, std::string>> names = {
        {"%InstallDir%", installDir}, {"%CE11%", "\\Windows\\Start Menu\\Programs"}, {"%CE1%", "\\Program Files"},
        {"%CE2%", "\\Windows"}};
    for (const auto& [name, value] : names)
        for (size_t at; (at = folder.find(name)) != std::string::npos;) folder.replace(at, name.size(), value);
    return folder;
}

bool Place(const fs::path& from, const std::string& folder, const std::string& name) {
    fs::path host;
    if (plat::mapPath(plat::fromUtf8(folder + "\\" + name), host) != ERROR_SUCCESS) return false;
    std::error_code ec;
    fs::create_directories(host.parent_path(), ec);
    // A program or library keeps its Linux name for the layer's lookups (".exe" dropped, ".dll" as ".so").
    if (host.extension() == ".dll") host.replace_extension(".so");
    fs::copy_file(from, host, fs::copy_options::overwrite_existing, ec);
    if (!ec && (from.extension() == ".exe" || from.extension() == ".dll"))
        fs::permissions(host, fs::perms::owner_all | fs::perms::group_exec, fs::perm_options::add, ec);
    return !ec;
}

std::u16string ApplicationKey(const std::string& application) { return u"Software\\Apps\\" + plat::fromUtf8(application); }

// Where the device keeps an application's setup library for its removal.
std::u16string KeptSetupLibrary(const std::string& application) {
    return u"\\Windows\\" + plat::fromUtf8(application) + u".dll";
}

void WriteInstallFolder(const std::string& application, const std::string& installDir) {
    HKEY key = nullptr;
    const std::u16string name = ApplicationKey(application);
    if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, name.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr) !=
        ERROR_SUCCESS)
        return;
    const std::u16string value = plat::fromUtf8(installDir);
    RegSetValueExW(key, u"InstlDir", 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                   DWORD((value.size() + 1) * sizeof(WCHAR)));
    RegCloseKey(key);
}

// Loads a placed library and runs its DllRegisterServer, as the device does for a self-registering file.
bool SelfRegister(const std::string& folder, const std::string& file) {
    HMODULE library = LoadLibrary(plat::fromUtf8(folder + "\\" + file).c_str());
    if (!library) return false;
    using RegisterFn = HRESULT (*)();
    auto registerServer = reinterpret_cast<RegisterFn>(GetProcAddress(library, "DllRegisterServer"));
    const bool registered = registerServer && SUCCEEDED(registerServer());
    FreeLibrary(library);
    return registered;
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

// The device's order: Install_Init before the files, self-registration once they are placed, Install_Exit last.
int RunInstall(const std::map<std::string, Section>& description, const fs::path& unpacked,
               const std::u16string& unpackedName) {
    const Section app = description.count("Application") ? description.at("Application") : Section{};
    const std::string name = app.count("Name") ? app.at("Name") : "";
    const std::string installDir = Expand(app.count("InstallDir") ? app.at("InstallDir") : "\\Program Files", "");
    const std::u16string wideDir = plat::fromUtf8(installDir);

    const std::string setup = app.count("Setup") ? app.at("Setup") : "";
    HMODULE hook = setup.empty() ? nullptr : LoadSetupLibrary(unpackedName + u"\\" + plat::fromUtf8(setup));
    if (auto init = SetupEntry<InstallInitFn>(hook, "Install_Init"))
        if (init(nullptr, TRUE, FALSE, wideDir.c_str()) != codeINSTALL_INIT_CONTINUE) return 2;

    int failedFiles = 0;
    const auto section = [&](const char* title) { return description.count(title) ? description.at(title) : Section{}; };
    for (const auto& [file, folder] : section("Files"))
        if (!Place(unpacked / file, Expand(folder, installDir), file)) {
            std::fprintf(stderr, "cabinstall: could not place %s\n", file.c_str());
            ++failedFiles;
        }
    for (const auto& [file, folder] : section("SelfRegister"))
        if (!SelfRegister(Expand(folder, installDir), file)) {
            std::fprintf(stderr, "cabinstall: %s did not register\n", file.c_str());
            ++failedFiles;
        }
    if (!name.empty()) WriteInstallFolder(name, installDir);
    if (hook && !name.empty() && !Place(unpacked / setup, "\\Windows", name + ".dll")) ++failedFiles;

    if (auto exit = SetupEntry<InstallExitFn>(hook, "Install_Exit"))
        exit(nullptr, wideDir.c_str(), 0, WORD(failedFiles), 0, 0, 0);
    if (hook) FreeLibrary(hook);
    std::printf("installed %s\n", installDir.c_str());
    return failedFiles ? 1 : 0;
}

std::optional<std::u16string> ReadInstallFolder(const std::string& application) {
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, ApplicationKey(application).c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS)
        return std::nullopt;
    WCHAR folder[MAX_PATH] = {};
    DWORD size = sizeof folder - sizeof(WCHAR), type = 0;
    const LONG read = RegQueryValueExW(key, u"InstlDir", nullptr, &type, reinterpret_cast<BYTE*>(folder), &size);
    RegCloseKey(key);
    if (read != ERROR_SUCCESS || type != REG_SZ || !folder[0]) return std::nullopt;
    return std::u16string(folder);
}

// The device's order: Uninstall_Init may refuse; then the install folder and the application's key go, and
// Uninstall_Exit runs last.
int RunUninstall(const std::string& name) {
    const auto installDir = ReadInstallFolder(name);
    if (!installDir) {
        std::fprintf(stderr, "cabinstall: %s is not installed\n", name.c_str());
        return 1;
    }
    const std::u16string keptSetup = KeptSetupLibrary(name);
    fs::path keptHost;
    std::error_code ec;
    const bool hasSetup = plat::mapPath(keptSetup, keptHost) == ERROR_SUCCESS &&
                          fs::exists(keptHost.replace_extension(".so"), ec);
    HMODULE hook = hasSetup ? LoadSetupLibrary(keptSetup) : nullptr;
    if (auto init = SetupEntry<UninstallInitFn>(hook, "Uninstall_Init"))
        if (init(nullptr, installDir->c_str()) != codeUNINSTALL_INIT_CONTINUE) {
            FreeLibrary(hook);
            return 2;
        }
    fs::path folder;
    if (plat::mapPath(*installDir, folder) == ERROR_SUCCESS) fs::remove_all(folder, ec);
    RegDeleteTreeW(HKEY_LOCAL_MACHINE, ApplicationKey(name).c_str());
    if (auto exit = SetupEntry<UninstallExitFn>(hook, "Uninstall_Exit")) exit(nullptr);
    if (hook) FreeLibrary(hook);
    if (hasSetup) fs::remove(keptHost, ec);
    std::printf("removed %s\n", plat::toUtf8(*installDir).c_str());
    return 0;
}

int Install(const char* cabinet) {
    // Unpacked inside the device, so that the setup library loads as a device library.
    const std::u16string unpackedName = u"\\Temp\\cabinstall-" + plat::fromUtf8(std::to_string(::getpid()));
    fs::path unpacked;
    std::error_code ec;
    if (plat::mapPath(unpackedName, unpacked) != ERROR_SUCCESS || !fs::create_directories(unpacked, ec)) return 2;
    int code = 2;
    if (Unpack(cabinet, unpacked)) {
        for (const auto& entry : fs::directory_iterator(unpacked, ec))
            if (entry.path().extension() == ".dll") {
                fs::path library = entry.path();
                fs::copy_file(entry.path(), library.replace_extension(".so"), ec);
            }
        code = RunInstall(ReadDescription(unpacked / "_setup.ini"), unpacked, unpackedName);
    }
    fs::remove_all(unpacked, ec);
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
