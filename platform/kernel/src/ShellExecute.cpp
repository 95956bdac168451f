// ShellExecuteEx: files, folders, shortcuts, addresses and ":names" resolved through the association table to a
// program that is started with an argument vector.
#include "ProcessInternal.h"

#include "plat/Errors.h"
#include "plat/LastError.h"

#include <fstream>
#include <iterator>

namespace fs = std::filesystem;

namespace plat {
namespace {

using namespace launch;

// Carries a shell request through two stages: resolveShellTarget turns the file into a program and
// its arguments, and launchShellTarget finds that program and starts it. Between the two,
// ShellExecuteEx offers the request to the recorder, which may end it before a process exists.
// Errors travel as DWORD codes and become SE_ERR values only at the end, in hInstApp. ShellExecute
// is a wrapper that returns that field.
constexpr int kShortcutDepth = 4;  // shortcuts naming shortcuts stop here

// The program is still a name here; launchShellTarget searches for it, so an association to a
// program that is not installed fails only there.
struct ShellTarget {
    wstring program;
    std::vector<wstring> arguments;
};

bool isOpenVerb(LPCWSTR verb) { return !verb || !*verb || lowerAscii(view(verb)) == u"open"; }

// "http:", "mailto:" ...: a scheme of two or more letters, so that "C:\x" stays a path.
std::optional<wstring> schemeOf(wstring_view file) {
    const size_t colon = file.find(u':');
    if (colon == wstring_view::npos || colon < 2) return std::nullopt;
    for (size_t i = 0; i < colon; ++i) {
        const char16_t c = file[i];
        const bool letter = (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z');
        // The first character must be a letter; digits, plus, minus and dot may follow.
        if (!letter && (i == 0 || !((c >= u'0' && c <= u'9') || c == u'+' || c == u'-' || c == u'.')))
            return std::nullopt;
    }
    return lowerAscii(file.substr(0, colon + 1));
}

// A device shortcut: "<length>#<command line>", the command naming a program or file and its arguments.
DWORD readShortcut(const fs::path& host, wstring& file, std::vector<wstring>& arguments) {
    std::ifstream in(host, std::ios::binary);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const size_t hash = text.find('#');
    // Everything before the first '#' must be digits, and at least one: "12a#x" fails because the
    // first non-digit is at 2 and the '#' at 3.
    if (hash == std::string::npos || hash == 0 || text.find_first_not_of("0123456789") != hash) return ERROR_BAD_FORMAT;
    std::string command = text.substr(hash + 1);
    // Line ends and zero bytes after the command would otherwise become part of its last argument.
    while (!command.empty() && (command.back() == '\r' || command.back() == '\n' || command.back() == 0))
        command.pop_back();
    arguments = splitCommandLine(fromAnsi(command), true);
    if (arguments.empty()) return ERROR_BAD_FORMAT;
    file = arguments.front();
    arguments.erase(arguments.begin());
    return ERROR_SUCCESS;
}

DWORD resolveShellTarget(wstring_view file, std::vector<wstring> parameters, int depth, ShellTarget& target);

// The caller chooses the error for a missing key, and the target is left untouched in that case.
DWORD resolveAssociated(wstring_view key, std::vector<wstring> arguments, DWORD missing, ShellTarget& target) {
    const auto program = association(key);
    if (!program) return missing;
    target = ShellTarget{*program, std::move(arguments)};
    return ERROR_SUCCESS;
}

// The order of the tests matters: ":names" and schemes are settled before any file search, since
// they name no file. When a handler opens an address, folder or document, that item goes in front
// of the caller's parameters as its first argument.
DWORD resolveShellTarget(wstring_view file, std::vector<wstring> parameters, int depth, ShellTarget& target) {
    if (file.empty()) return ERROR_FILE_NOT_FOUND;
    if (file[0] == u':') return resolveAssociated(file, std::move(parameters), ERROR_FILE_NOT_FOUND, target);
    if (const auto scheme = schemeOf(file)) {
        parameters.insert(parameters.begin(), wstring(file));
        return resolveAssociated(*scheme, std::move(parameters), ERROR_NO_ASSOCIATION, target);
    }
    // The table comes before the file search, so a registered bare name leads to its program even
    // if a file of that name could be found.
    if (isBareName(file) && association(file))
        return resolveAssociated(file, std::move(parameters), ERROR_FILE_NOT_FOUND, target);

    FoundFile found;
    if (const DWORD error = findEntry(file, true, found)) return error;
    std::error_code ec;
    if (fs::is_directory(found.host, ec)) {
        parameters.insert(parameters.begin(), found.path);
        return resolveAssociated(u"Folder", std::move(parameters), ERROR_NO_ASSOCIATION, target);
    }
    const wstring extension = extensionOf(found.path);
    if (extension == u".lnk") {
        // Depth starts at 0, so a chain of four shortcuts is followed and a fifth is refused; this
        // also ends shortcuts that name each other.
        if (depth >= kShortcutDepth) return ERROR_BAD_FORMAT;
        wstring linked;
        std::vector<wstring> linkedArguments;
        if (const DWORD error = readShortcut(found.host, linked, linkedArguments)) return error;
        // The shortcut's own arguments come first, then those of the caller.
        linkedArguments.insert(linkedArguments.end(), parameters.begin(), parameters.end());
        return resolveShellTarget(linked, std::move(linkedArguments), depth + 1, target);
    }
    // A file the host lets us execute is its own program and needs no association, whatever its
    // extension.
    if (isExecutable(found.host)) {
        target = ShellTarget{found.path, std::move(parameters)};
        return ERROR_SUCCESS;
    }
    parameters.insert(parameters.begin(), found.path);
    return resolveAssociated(extension, std::move(parameters), ERROR_NO_ASSOCIATION, target);
}

int shellErrorCode(DWORD error) {
    switch (error) {
        case ERROR_FILE_NOT_FOUND: return SE_ERR_FNF;
        case ERROR_PATH_NOT_FOUND: return SE_ERR_PNF;
        case ERROR_ACCESS_DENIED: return SE_ERR_ACCESSDENIED;
        case ERROR_NOT_ENOUGH_MEMORY: return SE_ERR_OOM;
        case ERROR_NO_ASSOCIATION: return SE_ERR_NOASSOC;
        // Errors without a shell code of their own, such as ERROR_BAD_FORMAT from a broken
        // shortcut, are shown as file not found.
        default: return SE_ERR_FNF;
    }
}

HINSTANCE shellResult(int code) { return reinterpret_cast<HINSTANCE>(static_cast<intptr_t>(code)); }

// Everything that can fail beforehand is settled before the process starts. On success the caller
// owns the process handle and must close it; the thread handle is closed here.
DWORD launchShellTarget(const ShellTarget& target, LPCWSTR directory, HANDLE& process) {
    FoundFile program;
    if (const DWORD error = findProgram(target.program, program)) return error;
    LaunchPlan plan;
    if (const DWORD error = planFor(program, target.arguments, plan)) return error;
    if (const DWORD error = startFolder(directory, plan.folder)) return error;
    StartedProcess started;
    if (const DWORD error = startProcess(std::move(plan), 0, started)) return error;
    CloseHandle(started.thread);
    process = started.process;
    return ERROR_SUCCESS;
}

}  // namespace
}  // namespace plat

BOOL ShellExecuteEx(LPSHELLEXECUTEINFO info) {
    using namespace plat;
    using namespace plat::launch;
    if (!info) return fail(ERROR_INVALID_PARAMETER);
    // Cleared first, so that a failure or a recorded request leaves no stale handle for the caller
    // to close.
    info->hProcess = nullptr;
    auto failWith = [&](DWORD error) {
        info->hInstApp = shellResult(shellErrorCode(error));
        return fail(error);
    };

    ShellTarget target;
    const wstring_view file = view(info->lpFile);
    const std::vector<wstring> parameters = splitCommandLine(view(info->lpParameters));
    // Verbs other than "open" are not resolved at all, but their error is held back until the
    // recorder has seen the request.
    DWORD error = isOpenVerb(info->lpVerb) ? resolveShellTarget(file, parameters, 0, target) : ERROR_NO_ASSOCIATION;
    // A request that failed to resolve is still offered, with empty program and arguments, so a
    // recorder can accept files that do not exist here.
    LaunchRequest request{LaunchRequest::Via::ShellExecute, wstring(view(info->lpVerb)), wstring(file),
                          wstring(view(info->lpParameters)), wstring(view(info->lpDirectory)), info->nShow,
                          error ? wstring() : target.program, error ? std::vector<wstring>() : target.arguments};
    if (recorderHandled(request)) {
        // Values above 32 mean success to callers of this interface; no process was started, so
        // hProcess stays null.
        info->hInstApp = shellResult(33);
        return TRUE;
    }
    if (error) return failWith(error);

    HANDLE process = nullptr;
    if ((error = launchShellTarget(target, info->lpDirectory, process))) return failWith(error);
    // The process handle goes to the caller only on request; otherwise it is closed here, which
    // does not end the process.
    if (info->fMask & SEE_MASK_NOCLOSEPROCESS)
        info->hProcess = process;
    else
        CloseHandle(process);
    info->hInstApp = shellResult(33);
    return TRUE;
}

HINSTANCE ShellExecute(HWND window, LPCWSTR verb, LPCWSTR file, LPCWSTR parameters, LPCWSTR directory, int show) {
    SHELLEXECUTEINFO info{};
    info.cbSize = sizeof info;
    info.hwnd = window;
    info.lpVerb = verb;
    info.lpFile = file;
    info.lpParameters = parameters;
    info.lpDirectory = directory;
    info.nShow = show;
    // The BOOL result can be ignored because success and failure both set hInstApp, to 33 or to an
    // SE_ERR code.
    ShellExecuteEx(&info);
    return info.hInstApp;
}
