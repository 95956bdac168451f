// Processes: starting programs with an argument vector (never a shell), waitable process handles and exit codes,
// and the shell's ShellExecuteEx with its association table.
//
// Image names are device (or desktop) paths mapped into the root; the file found there is a Linux executable.
// A bare name is looked for in "\Windows" and then "\" (device programs) or beside the running program and then
// in "C:\Windows" (desktop programs). Where the name is missing, the ".exe" the original names carry is added or
// dropped to find the file. A file that is not executable itself runs through its extension's association
// (".bat" -> an interpreter program), as the original's command processor runs batch files.
//
// Command lines follow the device's rules: device programs pass the image name and a command line holding the
// arguments only; desktop programs pass a full command line whose first word names the program. Either way the
// line is split into arguments with the C runtime's quoting rules and handed to posix_spawn as they are.
//
// Deviations from the original: exit codes travel through Linux as 8 bits; a process created suspended is not
// spawned until its main thread is resumed, so its process and thread ids are 0 until then; priority classes are
// remembered and reported back, and Linux scheduling is left as it is; STARTUPINFO is accepted and ignored.
#pragma once

#include "plat/Errors.h"
#include "plat/KernelObject.h"
#include "plat/Text.h"
#include "plat/Threads.h"
#include "plat/Types.h"

#include <functional>
#include <vector>

#define DEBUG_PROCESS 0x00000001
#define DEBUG_ONLY_THIS_PROCESS 0x00000002
#define DETACHED_PROCESS 0x00000008
#define CREATE_NEW_CONSOLE 0x00000010
#define NORMAL_PRIORITY_CLASS 0x00000020
#define IDLE_PRIORITY_CLASS 0x00000040
#define HIGH_PRIORITY_CLASS 0x00000080
#define REALTIME_PRIORITY_CLASS 0x00000100
#define CREATE_NEW_PROCESS_GROUP 0x00000200
#define CREATE_UNICODE_ENVIRONMENT 0x00000400
#define BELOW_NORMAL_PRIORITY_CLASS 0x00004000
#define ABOVE_NORMAL_PRIORITY_CLASS 0x00008000
#define CREATE_DEFAULT_ERROR_MODE 0x04000000
#define CREATE_NO_WINDOW 0x08000000

#define STARTF_USESHOWWINDOW 0x00000001
#define STARTF_USESTDHANDLES 0x00000100

struct STARTUPINFOW {
    DWORD cb;
    LPWSTR lpReserved;
    LPWSTR lpDesktop;
    LPWSTR lpTitle;
    DWORD dwX;
    DWORD dwY;
    DWORD dwXSize;
    DWORD dwYSize;
    DWORD dwXCountChars;
    DWORD dwYCountChars;
    DWORD dwFillAttribute;
    DWORD dwFlags;
    WORD wShowWindow;
    WORD cbReserved2;
    LPBYTE lpReserved2;
    HANDLE hStdInput;
    HANDLE hStdOutput;
    HANDLE hStdError;
};
struct STARTUPINFOA {
    DWORD cb;
    LPSTR lpReserved;
    LPSTR lpDesktop;
    LPSTR lpTitle;
    DWORD dwX;
    DWORD dwY;
    DWORD dwXSize;
    DWORD dwYSize;
    DWORD dwXCountChars;
    DWORD dwYCountChars;
    DWORD dwFillAttribute;
    DWORD dwFlags;
    WORD wShowWindow;
    WORD cbReserved2;
    LPBYTE lpReserved2;
    HANDLE hStdInput;
    HANDLE hStdOutput;
    HANDLE hStdError;
};
typedef STARTUPINFOW STARTUPINFO;
typedef STARTUPINFOW* LPSTARTUPINFOW;
typedef STARTUPINFOA* LPSTARTUPINFOA;
typedef STARTUPINFO* LPSTARTUPINFO;

struct PROCESS_INFORMATION {
    HANDLE hProcess;
    HANDLE hThread;
    DWORD dwProcessId;
    DWORD dwThreadId;
};
typedef PROCESS_INFORMATION* LPPROCESS_INFORMATION;

// Errors: ERROR_FILE_NOT_FOUND / ERROR_PATH_NOT_FOUND (no such program), ERROR_BAD_EXE_FORMAT (not executable and
// no association), ERROR_DIRECTORY (bad current folder), ERROR_ACCESS_DENIED, and mapPath's errors for the name.
// The process and thread handles are waitable and signalled when the process ends.
BOOL CreateProcess(LPCWSTR imageName, LPWSTR commandLine, LPSECURITY_ATTRIBUTES processAttributes,
                   LPSECURITY_ATTRIBUTES threadAttributes, BOOL inheritHandles, DWORD creationFlags,
                   LPVOID environment, LPCWSTR currentDirectory, LPSTARTUPINFOW startupInfo,
                   LPPROCESS_INFORMATION processInformation);
BOOL CreateProcessA(LPCSTR imageName, LPSTR commandLine, LPSECURITY_ATTRIBUTES processAttributes,
                    LPSECURITY_ATTRIBUTES threadAttributes, BOOL inheritHandles, DWORD creationFlags,
                    LPVOID environment, LPCSTR currentDirectory, LPSTARTUPINFOA startupInfo,
                    LPPROCESS_INFORMATION processInformation);
inline BOOL CreateProcessW(LPCWSTR imageName, LPWSTR commandLine, LPSECURITY_ATTRIBUTES processAttributes,
                           LPSECURITY_ATTRIBUTES threadAttributes, BOOL inheritHandles, DWORD creationFlags,
                           LPVOID environment, LPCWSTR currentDirectory, LPSTARTUPINFOW startupInfo,
                           LPPROCESS_INFORMATION processInformation) {
    return CreateProcess(imageName, commandLine, processAttributes, threadAttributes, inheritHandles, creationFlags,
                         environment, currentDirectory, startupInfo, processInformation);
}

// STILL_ACTIVE while the process runs.
BOOL GetExitCodeProcess(HANDLE process, LPDWORD exitCode);
// The process is killed (SIGKILL) and ends with exitCode. On the current process it ends it at once.
BOOL TerminateProcess(HANDLE process, UINT exitCode);
// The pseudo-handle (-1) that stands for the calling process.
HANDLE GetCurrentProcess();
DWORD GetCurrentProcessId();
DWORD GetProcessId(HANDLE process);
// Ends the process at once: stdio is flushed, but static destructors do not run, as other threads may still be
// using the objects they would destroy.
[[noreturn]] void ExitProcess(UINT exitCode);
BOOL SetPriorityClass(HANDLE process, DWORD priorityClass);
DWORD GetPriorityClass(HANDLE process);

// ---- the shell ---------------------------------------------------------------------------------------------------

#define SEE_MASK_CLASSNAME 0x00000001
#define SEE_MASK_CLASSKEY 0x00000003
#define SEE_MASK_IDLIST 0x00000004
#define SEE_MASK_NOCLOSEPROCESS 0x00000040
#define SEE_MASK_FLAG_DDEWAIT 0x00000100
#define SEE_MASK_NOASYNC 0x00000100
#define SEE_MASK_DOENVSUBST 0x00000200
#define SEE_MASK_FLAG_NO_UI 0x00000400
#define SEE_MASK_NO_CONSOLE 0x00008000

#define SE_ERR_FNF 2
#define SE_ERR_PNF 3
#define SE_ERR_ACCESSDENIED 5
#define SE_ERR_OOM 8
#define SE_ERR_NOASSOC 31

struct SHELLEXECUTEINFO {
    DWORD cbSize;
    ULONG fMask;
    HWND hwnd;
    LPCWSTR lpVerb;
    LPCWSTR lpFile;
    LPCWSTR lpParameters;
    LPCWSTR lpDirectory;
    int nShow;
    HINSTANCE hInstApp;
    LPVOID lpIDList;
    LPCWSTR lpClass;
    HKEY hkeyClass;
    DWORD dwHotKey;
    union {
        HANDLE hIcon;
        HANDLE hMonitor;
    };
    HANDLE hProcess;
};
typedef SHELLEXECUTEINFO SHELLEXECUTEINFOW;
typedef SHELLEXECUTEINFO* LPSHELLEXECUTEINFO;
typedef SHELLEXECUTEINFO* LPSHELLEXECUTEINFOW;

// Verb null or "open". lpFile is one of:
//  - a program (runs with lpParameters split into arguments);
//  - a document or folder (runs its association with the document's path, then the parameters);
//  - a shortcut (".lnk", "<length>#<command line>"), which runs what it names;
//  - an address ("http://...", "mailto:..."), which runs the association of its scheme with the address;
//  - a special target of the device (":MSPIE", ":MSINBOX", ":MSFEXPLORE", ":MSREMNET") or a system program by its
//    bare name ("ctlpnl.exe", "iexplore.exe"), which runs the stand-in program the association table names.
// Errors: ERROR_FILE_NOT_FOUND (nothing there, or the program it needs is not installed), ERROR_NO_ASSOCIATION,
// and those of CreateProcess. hInstApp is above 32 on success, else an SE_ERR_ value.
BOOL ShellExecuteEx(LPSHELLEXECUTEINFO info);
inline BOOL ShellExecuteExW(LPSHELLEXECUTEINFO info) { return ShellExecuteEx(info); }
HINSTANCE ShellExecute(HWND window, LPCWSTR verb, LPCWSTR file, LPCWSTR parameters, LPCWSTR directory, int show);
inline HINSTANCE ShellExecuteW(HWND window, LPCWSTR verb, LPCWSTR file, LPCWSTR parameters, LPCWSTR directory,
                               int show) {
    return ShellExecute(window, verb, file, parameters, directory, show);
}

namespace plat {

// Splits a command line into arguments by the C runtime's rules: blanks separate; double quotes group; 2n
// backslashes before a quote give n and the quote groups, 2n+1 give n and a literal quote; "" inside a quoted
// part is a literal quote. With startsWithProgram, the first word follows the program-name rule (quotes group,
// backslashes are plain).
std::vector<wstring> splitCommandLine(wstring_view commandLine, bool startsWithProgram = false);
// The inverse: a command line that splitCommandLine turns back into exactly these arguments.
wstring joinCommandLine(const std::vector<wstring>& arguments);
// For a program's main: the command line the original would have given it (the arguments after argv[0]).
wstring commandLineFromArgs(int argc, char** argv);

// The shell's association table. Keys, compared without regard to case: a document extension (".txt"), an
// address scheme ("http:"), "Folder", a special target (":MSPIE") or a system program's bare name ("ctlpnl.exe").
// Values are program paths as a program writes them. The defaults name the device's usual programs:
// ":MSPIE", "http:", "https:", ".htm", ".html" -> "\Windows\iexplore.exe"; ":MSINBOX", "mailto:" ->
// "\Windows\tmail.exe"; ":MSFEXPLORE", "Folder" -> "\Windows\fexplore.exe"; ":MSREMNET" -> "\Windows\remnet.exe";
// "ctlpnl.exe", "peghelp.exe", "iexplore.exe", "fexplore.exe", "poutlook.exe", "tmail.exe" -> "\Windows\<name>".
void setShellAssociation(wstring_view key, wstring_view program);
void removeShellAssociation(wstring_view key);
void resetShellAssociations();

// What a program asked to start, and what the layer made of it.
struct LaunchRequest {
    enum class Via { ShellExecute, CreateProcess };
    Via via;
    wstring verb;        // ShellExecute only
    wstring file;        // lpFile, or the image name
    wstring parameters;  // lpParameters, or the command line
    wstring directory;
    int show = 0;
    wstring program;                // the program path that would run; empty when none was found
    std::vector<wstring> arguments;  // its arguments after the program name
};
// Returns true when it handled the request: nothing is started and the call succeeds (a CreateProcess gets
// handles of a process that has ended with code 0; ShellExecuteEx returns no process handle).
using LaunchRecorder = std::function<bool(const LaunchRequest&)>;
// Sees every ShellExecute/ShellExecuteEx call once the layer has worked out which program it needs, before
// anything starts and before the call fails for want of that program. Null removes it.
void setShellExecuteRecorder(LaunchRecorder recorder);
// The same for CreateProcess.
void setCreateProcessRecorder(LaunchRecorder recorder);

}  // namespace plat
