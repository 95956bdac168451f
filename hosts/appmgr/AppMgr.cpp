// The desktop application manager stand-in: reads the INI file it is started with and hands the cabinet it names
// to the device's cabinet installer (cabinstall, beside this program) for the device root.
//
//     appmgr INI-PATH        (a desktop path, "C:\...\Vexov2.ini")
#include "plat/DevicePath.h"
#include "plat/Errors.h"
#include "plat/DeviceRoot.h"
#include "plat/Text.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

namespace fs = std::filesystem;

std::string Trim(const std::string& text) {
    const size_t first = text.find_first_not_of(" \t\r");
    if (first == std::string::npos) return {};
    return text.substr(first, text.find_last_not_of(" \t\r") - first + 1);
}

std::map<std::string, std::map<std::string, std::string>> ReadIni(const fs::path& path) {
    std::map<std::string, std::map<std::string, std::string>> sections;
    std::ifstream in(path);
    std::string line, current;
    while (std::getline(in, line)) {
        line = Trim(line);
        if (line.size() > 1 && line.front() == '[' && line.back() == ']') current = line.substr(1, line.size() - 2);
        else if (const size_t eq = line.find('='); eq != std::string::npos)
            sections[current][Trim(line.substr(0, eq))] = Trim(line.substr(eq + 1));
    }
    return sections;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: appmgr INI-PATH\n");
        return 2;
    }
    plat::setPathSpace(plat::PathSpace::Desktop);
    fs::path ini;
    if (plat::mapPath(plat::fromUtf8(argv[1]), ini) != ERROR_SUCCESS || !fs::is_regular_file(ini)) {
        std::fprintf(stderr, "appmgr: no INI file %s\n", argv[1]);
        return 1;
    }
    auto sections = ReadIni(ini);
    const std::string component = sections["CEAppManager"]["Component"];
    const std::string cabinet = sections[component]["CabFiles"];
    // The cabinet lies beside the INI file; a name with a folder in it is refused.
    if (component.empty() || cabinet.empty() || cabinet.find_first_of("/\\") != std::string::npos) {
        std::fprintf(stderr, "appmgr: %s names no cabinet\n", argv[1]);
        return 1;
    }
    const fs::path cab = ini.parent_path() / cabinet;
    const std::string installer = (fs::read_symlink("/proc/self/exe").parent_path() / "cabinstall").string();
    char* args[] = {const_cast<char*>(installer.c_str()), const_cast<char*>(cab.c_str()), nullptr};
    pid_t pid = 0;
    if (posix_spawn(&pid, installer.c_str(), nullptr, nullptr, args, environ) != 0) {
        std::fprintf(stderr, "appmgr: cannot start %s\n", installer.c_str());
        return 1;
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 1;
}
