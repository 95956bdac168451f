// The device's cabinet installer stand-in: unpacks a cabinet, puts its files where its description says in the
// device root, records the install folder under the application's name, and runs the description's setup
// library through its four entry points.
//
//     cabinstall CABINET
//
// The description is the cabinet's "_setup.ini": [Application] Name, InstallDir and Setup (a library among the
// files); [Files] name=folder. Folders may use %CE1% (\Program Files), %CE2% (\Windows), %CE11% (the Start
// menu's programs) and %InstallDir%.
#include "plat/DevicePath.h"
#include "plat/DeviceRoot.h"
#include "plat/Files.h"
#include "plat/Module.h"
#include "plat/Registry.h"
#include "plat/Text.h"
#include "tesserasetup/SetupHook.h"

#include <libgcab.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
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

void WriteInstallFolder(const std::string& application, const std::string& installDir) {
    HKEY key = nullptr;
    const std::u16string name = u"Software\\Apps\\" + plat::fromUtf8(application);
    if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, name.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr) !=
        ERROR_SUCCESS)
        return;
    const std::u16string value = plat::fromUtf8(installDir);
    RegSetValueExW(key, u"InstlDir", 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                   DWORD((value.size() + 1) * sizeof(WCHAR)));
    RegCloseKey(key);
}

// The device's order: Install_Init before the files, Install_Exit after them.
int RunInstall(const std::map<std::string, Section>& description, const fs::path& unpacked,
               const std::u16string& unpackedName) {
    const Section app = description.count("Application") ? description.at("Application") : Section{};
    const std::string name = app.count("Name") ? app.at("Name") : "";
    const std::string installDir = Expand(app.count("InstallDir") ? app.at("InstallDir") : "\\Program Files", "");
    const std::u16string wideDir = plat::fromUtf8(installDir);

    HMODULE hook = nullptr;
    if (app.count("Setup")) {
        hook = LoadLibrary((unpackedName + u"\\" + plat::fromUtf8(app.at("Setup"))).c_str());
        if (!hook) std::fprintf(stderr, "cabinstall: the setup library %s does not load\n", app.at("Setup").c_str());
    }
    const auto entry = [&](const char* n) { return hook ? GetProcAddress(hook, n) : nullptr; };
    if (auto init = reinterpret_cast<InstallInitFn>(entry("Install_Init")))
        if (init(nullptr, TRUE, FALSE, wideDir.c_str()) != codeINSTALL_INIT_CONTINUE) return 2;

    int failedFiles = 0;
    if (description.count("Files"))
        for (const auto& [file, folder] : description.at("Files"))
            if (!Place(unpacked / file, Expand(folder, installDir), file)) {
                std::fprintf(stderr, "cabinstall: could not place %s\n", file.c_str());
                ++failedFiles;
            }
    if (!name.empty()) WriteInstallFolder(name, installDir);

    if (auto exit = reinterpret_cast<InstallExitFn>(entry("Install_Exit")))
        exit(nullptr, wideDir.c_str(), 0, WORD(failedFiles), 0, 0, 0);
    std::printf("installed %s\n", installDir.c_str());
    return failedFiles ? 1 : 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: cabinstall CABINET\n");
        return 2;
    }
    // Unpacked inside the device, so that the setup library loads as a device library.
    const std::u16string unpackedName = u"\\Temp\\cabinstall-" + plat::fromUtf8(std::to_string(::getpid()));
    fs::path unpacked;
    std::error_code ec;
    if (plat::mapPath(unpackedName, unpacked) != ERROR_SUCCESS || !fs::create_directories(unpacked, ec)) return 2;
    int code = 2;
    if (Unpack(argv[1], unpacked)) {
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
