// The desktop application manager stand-in: reads the INI file it is started with and hands the cabinet it names
// to the device's cabinet installer (cabinstall, beside this program) for the device root. When the device side
// fails, a message box says so with what the installer said, as the manager shows the device's failures.
//
//     appmgr INI-PATH        (a desktop path, "C:\...\Vexov2.ini")
#include "plat/DevicePath.h"
#include "plat/Errors.h"
#include "plat/DeviceRoot.h"
#include "plat/MessageBox.h"
#include "plat/Module.h"
#include "plat/Registry.h"
#include "plat/Text.h"

#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <map>
#include <spawn.h>
#include <sstream>
#include <unistd.h>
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

bool SetText(LPCWSTR keyName, const std::u16string& text) {
    HKEY key = nullptr;
    if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, keyName, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr) !=
        ERROR_SUCCESS)
        return false;
    const LONG written = RegSetValueExW(key, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                                        DWORD((text.size() + 1) * sizeof(WCHAR)));
    RegCloseKey(key);
    return written == ERROR_SUCCESS;
}

// The manager's path where installers look for it, and the uninstall list every Windows desktop has.
int Register() {
    WCHAR path[MAX_PATH * 4] = {};
    if (!GetModuleFileNameW(nullptr, path, MAX_PATH * 4)) return 1;
    HKEY uninstall = nullptr;
    if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall", 0, nullptr, 0,
                        KEY_ALL_ACCESS, nullptr, &uninstall, nullptr) == ERROR_SUCCESS)
        RegCloseKey(uninstall);
    if (!SetText(u"Software\\Microsoft\\Windows\\CurrentVersion\\App Paths\\CEAPPMGR.EXE", path)) return 1;
    std::printf("registered %s\n", plat::toUtf8(path).c_str());
    return 0;
}

// Runs the installer on the cabinet; its exit code, and what it printed in output.
int RunInstaller(const fs::path& cabinet, std::string& output) {
    const std::string installer = (fs::read_symlink("/proc/self/exe").parent_path() / "cabinstall").string();
    char* args[] = {const_cast<char*>(installer.c_str()), const_cast<char*>(cabinet.c_str()), nullptr};
    int pipeEnds[2];
    if (::pipe2(pipeEnds, O_CLOEXEC) != 0) return 1;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], STDERR_FILENO);
    pid_t pid = 0;
    const bool started = posix_spawn(&pid, installer.c_str(), &actions, nullptr, args, environ) == 0;
    posix_spawn_file_actions_destroy(&actions);
    ::close(pipeEnds[1]);
    char block[4096];
    for (ssize_t got; started && (got = ::read(pipeEnds[0], block, sizeof block)) != 0;)
        if (got > 0) output.append(block, size_t(got));
    ::close(pipeEnds[0]);
    if (!started) {
        output = "cannot start " + installer;
        return 1;
    }
    std::fputs(output.c_str(), stdout);
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 1;
}

// The installer's messages (its progress aside).
void SayTheDeviceFailed(const std::string& output) {
    std::u16string text = u"The installation on the device did not complete:";
    std::istringstream lines(output);
    for (std::string line; std::getline(lines, line);)
        if (line.rfind("cabinstall: ", 0) == 0) text += u"\n" + plat::fromUtf8(line.substr(12));
    MessageBox(nullptr, text.c_str(), u"Application Manager", MB_OK | MB_ICONERROR);
}

}  // namespace

int main(int argc, char** argv) {
    plat::setPathSpace(plat::PathSpace::Desktop);
    if (argc == 2 && !std::strcmp(argv[1], "--register")) return Register();
    if (argc != 2) {
        std::fprintf(stderr, "usage: appmgr INI-PATH | appmgr --register\n");
        return 2;
    }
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
    std::string output;
    const int code = RunInstaller(ini.parent_path() / cabinet, output);
    if (code != 0) SayTheDeviceFailed(output);
    return code;
}
