// What the sources of processes and the shell share: programs found in the root, the association table and the
// launch recorders, and the way from a found program to a started process.
#pragma once

#include "plat/Process.h"
#include "plat/Text.h"
#include "plat/Types.h"

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace plat::launch {

struct FoundFile {
    std::filesystem::path host;
    wstring path;  // as a program writes it
};

// A name without any folder or drive, looked for in the search places.
bool isBareName(wstring_view name);
// The lowercase extension with its dot, or nothing.
wstring extensionOf(wstring_view name);
// A file or folder by the name a program gave; ERROR_FILE_NOT_FOUND / ERROR_PATH_NOT_FOUND or mapPath's error.
DWORD findEntry(wstring_view name, bool asProgram, FoundFile& found);
// A program file; a folder by that name is ERROR_ACCESS_DENIED.
DWORD findProgram(wstring_view name, FoundFile& found);
bool isExecutable(const std::filesystem::path& host);

// The program registered for an extension, scheme, ":name" or program name (compared without ASCII case).
std::optional<wstring> association(wstring_view key);
// Asks the recorder for the request's kind of call, outside the table's lock so that it may call into the layer.
bool recorderHandled(const LaunchRequest& request);

struct LaunchPlan {
    std::filesystem::path program;
    std::vector<std::string> argv;
    std::optional<std::filesystem::path> folder;
    std::optional<std::vector<std::string>> environment;  // none: this process's
};

// The host folder the child starts in: the one asked for, else (desktop programs) this program's current folder
// when it exists on the host.
DWORD startFolder(LPCWSTR requested, std::optional<std::filesystem::path>& folder);
// The argument vector for a program, or for the association that runs a file that is not executable itself.
DWORD planFor(const FoundFile& image, const std::vector<wstring>& arguments, LaunchPlan& plan);

struct StartedProcess {
    HANDLE process = nullptr;
    HANDLE thread = nullptr;
    DWORD id = 0;
};
// Makes the kernel objects and handles of a new process and starts it unless it is to wait for ResumeThread.
DWORD startProcess(LaunchPlan plan, DWORD creationFlags, StartedProcess& started);

BOOL fail(DWORD error);

}  // namespace plat::launch
