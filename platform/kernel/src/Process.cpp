// Child processes on posix_spawn: program lookup in the root, argument vectors from Windows command lines,
// waitable process handles with a reaper thread per child, and ShellExecuteEx with its association table.
#include "plat/Process.h"

#include "plat/DevicePath.h"
#include "plat/DeviceRoot.h"
#include "plat/Errors.h"
#include "plat/Files.h"
#include "plat/LastError.h"
#include "plat/Module.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <mutex>
#include <optional>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace fs = std::filesystem;

namespace plat {

// ---- command lines -----------------------------------------------------------------------------------------------

namespace {

bool isBlank(char16_t c) { return c == u' ' || c == u'\t'; }

}  // namespace

std::vector<wstring> splitCommandLine(wstring_view line, bool startsWithProgram) {
    std::vector<wstring> arguments;
    size_t i = 0;
    auto skipBlanks = [&] {
        while (i < line.size() && isBlank(line[i])) ++i;
    };
    skipBlanks();
    if (startsWithProgram && i < line.size()) {
        wstring program;
        if (line[i] == u'"') {
            const size_t close = line.find(u'"', i + 1);
            program = line.substr(i + 1, close == wstring_view::npos ? wstring_view::npos : close - i - 1);
            i = close == wstring_view::npos ? line.size() : close + 1;
        }
        while (i < line.size() && !isBlank(line[i])) program += line[i++];
        arguments.push_back(std::move(program));
    }
    for (skipBlanks(); i < line.size(); skipBlanks()) {
        wstring argument;
        bool quoted = false;
        while (i < line.size() && (quoted || !isBlank(line[i]))) {
            if (line[i] == u'\\') {
                size_t slashes = 0;
                while (i < line.size() && line[i] == u'\\') ++slashes, ++i;
                if (i < line.size() && line[i] == u'"') {
                    argument.append(slashes / 2, u'\\');
                    if (slashes % 2) argument += line[i++];
                } else {
                    argument.append(slashes, u'\\');
                }
            } else if (line[i] == u'"') {
                if (quoted && i + 1 < line.size() && line[i + 1] == u'"') {
                    argument += u'"';
                    i += 2;
                } else {
                    quoted = !quoted;
                    ++i;
                }
            } else {
                argument += line[i++];
            }
        }
        arguments.push_back(std::move(argument));
    }
    return arguments;
}

wstring joinCommandLine(const std::vector<wstring>& arguments) {
    wstring line;
    for (const wstring& argument : arguments) {
        if (!line.empty()) line += u' ';
        if (!argument.empty() && argument.find_first_of(u" \t\n\v\"") == wstring::npos) {
            line += argument;
            continue;
        }
        line += u'"';
        size_t slashes = 0;
        for (char16_t c : argument) {
            if (c == u'\\') {
                ++slashes;
                continue;
            }
            // Backslashes before a quote are doubled, and the quote escaped; elsewhere they stay as they are.
            line.append(c == u'"' ? slashes * 2 + 1 : slashes, u'\\');
            slashes = 0;
            line += c;
        }
        line.append(slashes * 2, u'\\');
        line += u'"';
    }
    return line;
}

wstring commandLineFromArgs(int argc, char** argv) {
    std::vector<wstring> arguments;
    for (int i = 1; i < argc; ++i) arguments.push_back(fromUtf8(argv[i]));
    return joinCommandLine(arguments);
}

// ---- association table and recorders -----------------------------------------------------------------------------

namespace {

std::map<wstring, wstring> defaultAssociations() {
    const wstring browser = u"\\Windows\\iexplore.exe";
    const wstring mail = u"\\Windows\\tmail.exe";
    const wstring explorer = u"\\Windows\\fexplore.exe";
    std::map<wstring, wstring> table = {
        {u":mspie", browser},     {u"http:", browser},       {u"https:", browser},
        {u".htm", browser},       {u".html", browser},       {u":msinbox", mail},
        {u"mailto:", mail},       {u":msfexplore", explorer}, {u"folder", explorer},
        {u":msremnet", u"\\Windows\\remnet.exe"},
    };
    for (const char16_t* program : {u"ctlpnl.exe", u"peghelp.exe", u"iexplore.exe", u"fexplore.exe",
                                    u"poutlook.exe", u"tmail.exe"})
        table.emplace(program, u"\\Windows\\" + wstring(program));
    return table;
}

struct ShellState {
    std::mutex lock;  // guards associations, shellRecorder and processRecorder
    std::map<wstring, wstring> associations = defaultAssociations();
    LaunchRecorder shellRecorder;
    LaunchRecorder processRecorder;
};
ShellState& shellState() {
    static ShellState* state = new ShellState;
    return *state;
}

std::optional<wstring> association(wstring_view key) {
    auto& s = shellState();
    std::lock_guard<std::mutex> g(s.lock);
    auto it = s.associations.find(lowerAscii(key));
    if (it == s.associations.end()) return std::nullopt;
    return it->second;
}

// Asks the recorder, outside the lock so that it may call into the layer.
bool recorderHandled(LaunchRecorder ShellState::*which, const LaunchRequest& request) {
    LaunchRecorder recorder;
    {
        auto& s = shellState();
        std::lock_guard<std::mutex> g(s.lock);
        recorder = s.*which;
    }
    return recorder && recorder(request);
}

}  // namespace

void setShellAssociation(wstring_view key, wstring_view program) {
    auto& s = shellState();
    std::lock_guard<std::mutex> g(s.lock);
    s.associations.insert_or_assign(lowerAscii(key), wstring(program));
}

void removeShellAssociation(wstring_view key) {
    auto& s = shellState();
    std::lock_guard<std::mutex> g(s.lock);
    s.associations.erase(lowerAscii(key));
}

void resetShellAssociations() {
    auto& s = shellState();
    std::lock_guard<std::mutex> g(s.lock);
    s.associations = defaultAssociations();
}

void setShellExecuteRecorder(LaunchRecorder recorder) {
    auto& s = shellState();
    std::lock_guard<std::mutex> g(s.lock);
    s.shellRecorder = std::move(recorder);
}

void setCreateProcessRecorder(LaunchRecorder recorder) {
    auto& s = shellState();
    std::lock_guard<std::mutex> g(s.lock);
    s.processRecorder = std::move(recorder);
}

// ---- finding programs --------------------------------------------------------------------------------------------

namespace {

struct FoundFile {
    fs::path host;
    wstring path;  // as a program writes it
};

bool isBareName(wstring_view name) { return name.find_first_of(u"\\/:") == wstring_view::npos; }

wstring extensionOf(wstring_view name) {
    const size_t slash = name.find_last_of(u"\\/");
    const size_t dot = name.rfind(u'.');
    if (dot == wstring_view::npos || (slash != wstring_view::npos && dot < slash)) return {};
    return lowerAscii(name.substr(dot));
}

// The original's program names end in ".exe"; the installed Linux programs may or may not.
std::vector<wstring> programNameVariants(wstring_view name) {
    const wstring ext = extensionOf(name);
    if (ext.empty()) return {wstring(name), wstring(name) + u".exe"};
    if (ext == u".exe") return {wstring(name), wstring(name.substr(0, name.size() - 4))};
    return {wstring(name)};
}

wstring programFolder() {
    WCHAR path[MAX_PATH * 4];
    const DWORD n = GetModuleFileName(nullptr, path, MAX_PATH * 4);
    wstring text(path, n);
    const size_t slash = text.find_last_of(u'\\');
    return slash == wstring::npos ? wstring() : text.substr(0, slash);
}

std::vector<wstring> searchPlaces(wstring_view name) {
    if (!isBareName(name)) return {wstring(name)};
    if (pathSpace() == PathSpace::Device) return {u"\\Windows\\" + wstring(name), u"\\" + wstring(name)};
    std::vector<wstring> places;
    if (wstring folder = programFolder(); !folder.empty()) places.push_back(folder + u"\\" + wstring(name));
    places.push_back(u"C:\\Windows\\" + wstring(name));
    return places;
}

// A file or folder by the name a program gave; ERROR_FILE_NOT_FOUND / ERROR_PATH_NOT_FOUND or mapPath's error.
DWORD findEntry(wstring_view name, bool asProgram, FoundFile& found) {
    DWORD error = ERROR_FILE_NOT_FOUND;
    for (const wstring& place : searchPlaces(name)) {
        for (const wstring& candidate : asProgram ? programNameVariants(place) : std::vector<wstring>{place}) {
            fs::path host;
            const DWORD mapped = mapPath(candidate, host);
            if (mapped != ERROR_SUCCESS) {
                error = mapped;
                continue;
            }
            std::error_code ec;
            const auto status = fs::status(host, ec);
            if (fs::exists(status)) {
                const wstring device = toDevicePath(host);
                found = FoundFile{host, device.empty() ? candidate : device};
                return ERROR_SUCCESS;
            }
            if (!isBareName(name) && error == ERROR_FILE_NOT_FOUND && !fs::is_directory(host.parent_path(), ec))
                error = ERROR_PATH_NOT_FOUND;
        }
    }
    return error;
}

DWORD findProgram(wstring_view name, FoundFile& found) {
    const DWORD error = findEntry(name, true, found);
    std::error_code ec;
    if (error == ERROR_SUCCESS && !fs::is_regular_file(found.host, ec)) return ERROR_ACCESS_DENIED;
    return error;
}

bool isExecutable(const fs::path& host) { return ::access(host.c_str(), X_OK) == 0; }

}  // namespace

// ---- spawning ----------------------------------------------------------------------------------------------------

namespace {

struct LaunchPlan {
    fs::path program;
    std::vector<std::string> argv;
    std::optional<fs::path> folder;
    std::optional<std::vector<std::string>> environment;  // none: this process's
};

DWORD errorOfErrno(int error) {
    switch (error) {
        case ENOENT: return ERROR_FILE_NOT_FOUND;
        case ENOTDIR: return ERROR_PATH_NOT_FOUND;
        case EACCES:
        case EPERM: return ERROR_ACCESS_DENIED;
        case ENOEXEC:
        case ELIBBAD: return ERROR_BAD_EXE_FORMAT;
        case ENOMEM: return ERROR_NOT_ENOUGH_MEMORY;
        case E2BIG: return ERROR_INVALID_PARAMETER;
        default: return ERROR_GEN_FAILURE;
    }
}

class SpawnAttributes {
public:
    SpawnAttributes() {
        posix_spawn_file_actions_init(&m_actions);
        posix_spawnattr_init(&m_attributes);
    }
    ~SpawnAttributes() {
        posix_spawn_file_actions_destroy(&m_actions);
        posix_spawnattr_destroy(&m_attributes);
    }
    // The child starts in its folder, with stdio only, every signal at its default and none blocked.
    void prepare(const LaunchPlan& plan) {
        if (plan.folder) posix_spawn_file_actions_addchdir_np(&m_actions, plan.folder->c_str());
        posix_spawn_file_actions_addclosefrom_np(&m_actions, 3);
        sigset_t none, all;
        sigemptyset(&none);
        sigfillset(&all);
        sigdelset(&all, SIGKILL);
        sigdelset(&all, SIGSTOP);
        posix_spawnattr_setsigmask(&m_attributes, &none);
        posix_spawnattr_setsigdefault(&m_attributes, &all);
        posix_spawnattr_setflags(&m_attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    }
    const posix_spawn_file_actions_t* actions() const { return &m_actions; }
    const posix_spawnattr_t* attributes() const { return &m_attributes; }

private:
    posix_spawn_file_actions_t m_actions;
    posix_spawnattr_t m_attributes;
};

DWORD spawn(const LaunchPlan& plan, pid_t& pid) {
    std::vector<char*> argv;
    for (const auto& a : plan.argv) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    std::vector<char*> envp;
    if (plan.environment) {
        for (const auto& e : *plan.environment) envp.push_back(const_cast<char*>(e.c_str()));
        envp.push_back(nullptr);
    }
    SpawnAttributes attributes;
    attributes.prepare(plan);
    const int error = posix_spawn(&pid, plan.program.c_str(), attributes.actions(), attributes.attributes(),
                                  argv.data(), plan.environment ? envp.data() : environ);
    return error ? errorOfErrno(error) : ERROR_SUCCESS;
}

// How the original reports a process that a signal ended.
DWORD exitCodeOfSignal(int signal) {
    switch (signal) {
        case SIGSEGV:
        case SIGBUS: return 0xC0000005;  // access violation
        case SIGILL: return 0xC000001D;  // illegal instruction
        case SIGFPE: return 0xC0000094;  // integer divide by zero
        case SIGABRT: return 3;          // abort()
        default: return 0xC000013A;      // ended from outside
    }
}

// A child process. Its state is under kernelMutex(); the reaper thread marks it ended.
class ProcessObject : public WaitableObject {
public:
    explicit ProcessObject(DWORD priorityClass) : m_priorityClass(priorityClass) {}

    DWORD priorityClass() const { return m_priorityClass.load(); }
    void setPriorityClass(DWORD priorityClass) { m_priorityClass.store(priorityClass); }

    bool isSignalledFor(DWORD) const override { return m_ended; }
    Take takeFor(DWORD) override { return Take::Acquired; }

    void setMainThread(std::weak_ptr<WaitableObject> thread) {
        std::lock_guard<std::mutex> g(kernelMutex());
        m_mainThread = std::move(thread);
    }
    void holdUntilResumed(LaunchPlan plan) {
        std::lock_guard<std::mutex> g(kernelMutex());
        m_pending = std::move(plan);
    }
    // Spawns the pending plan (a suspended start) or the given one.
    DWORD start(std::optional<LaunchPlan> plan = std::nullopt);
    void endAt(DWORD exitCode) {
        std::lock_guard<std::mutex> g(kernelMutex());
        markEnded(exitCode);
    }

    bool ended() const { return m_ended; }  // under kernelMutex()
    DWORD exitCode() const {
        std::lock_guard<std::mutex> g(kernelMutex());
        return m_exitCode;
    }
    DWORD id() const {
        std::lock_guard<std::mutex> g(kernelMutex());
        return static_cast<DWORD>(m_pid);
    }
    BOOL terminate(UINT exitCode);

private:
    void reap(pid_t pid);
    void markEnded(DWORD exitCode);  // under kernelMutex()

    std::atomic<DWORD> m_priorityClass;
    pid_t m_pid = 0;                       // under kernelMutex(); 0 until spawned
    bool m_ended = false;                  // under kernelMutex()
    DWORD m_exitCode = STILL_ACTIVE;       // under kernelMutex()
    std::optional<DWORD> m_terminateCode;  // under kernelMutex()
    std::optional<LaunchPlan> m_pending;   // under kernelMutex(): the start waiting for ResumeThread
    std::weak_ptr<WaitableObject> m_mainThread;  // under kernelMutex()
};

DWORD ProcessObject::start(std::optional<LaunchPlan> plan) {
    if (!plan) {
        std::lock_guard<std::mutex> g(kernelMutex());
        if (!m_pending) return ERROR_SUCCESS;  // terminated before it was resumed
        plan = std::move(m_pending);
        m_pending.reset();
    }
    pid_t pid = 0;
    if (const DWORD error = spawn(*plan, pid)) return error;
    {
        std::lock_guard<std::mutex> g(kernelMutex());
        m_pid = pid;
        if (m_ended) ::kill(pid, SIGKILL);  // TerminateProcess came while it was being spawned
    }
    std::thread([self = std::static_pointer_cast<ProcessObject>(shared_from_this()), pid] { self->reap(pid); })
        .detach();
    return ERROR_SUCCESS;
}

// Waits for the child without reaping it first, so that TerminateProcess never signals a reused id: the id stays
// the child's until the ended mark is set.
void ProcessObject::reap(pid_t pid) {
    siginfo_t info{};
    int result;
    do {
        result = waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOWAIT);
    } while (result != 0 && errno == EINTR);
    {
        std::lock_guard<std::mutex> g(kernelMutex());
        DWORD code = 0;
        if (result == 0 && info.si_code == CLD_EXITED)
            code = static_cast<DWORD>(info.si_status);
        else if (result == 0)
            code = m_terminateCode ? *m_terminateCode : exitCodeOfSignal(info.si_status);
        markEnded(code);
    }
    while (waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
    }
}

void ProcessObject::markEnded(DWORD exitCode) {
    if (m_ended) return;
    m_ended = true;
    m_exitCode = exitCode;
    stateChanged();
    if (auto thread = m_mainThread.lock()) thread->stateChanged();
}

BOOL ProcessObject::terminate(UINT exitCode) {
    std::lock_guard<std::mutex> g(kernelMutex());
    if (m_ended) {
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    if (m_pending || m_pid == 0) {
        m_pending.reset();
        markEnded(exitCode);
        return TRUE;
    }
    m_terminateCode = exitCode;
    ::kill(m_pid, SIGKILL);
    return TRUE;
}

// The main thread of a child process: what ResumeThread starts when the process was created suspended.
class ProcessMainThread : public ThreadHandleObject {
public:
    ProcessMainThread(std::shared_ptr<ProcessObject> process, DWORD suspendCount)
        : m_process(std::move(process)), m_suspendCount(suspendCount) {}

    bool isSignalledFor(DWORD) const override { return m_process->ended(); }
    Take takeFor(DWORD) override { return Take::Acquired; }

    DWORD resume() override {
        DWORD previous;
        {
            std::lock_guard<std::mutex> g(kernelMutex());
            previous = m_suspendCount;
            if (previous == 0 || --m_suspendCount > 0) return previous;
        }
        if (const DWORD error = m_process->start()) m_process->endAt(error);
        return previous;
    }
    DWORD suspend() override {
        std::lock_guard<std::mutex> g(kernelMutex());
        if (m_suspendCount == 0) {
            SetLastError(ERROR_NOT_SUPPORTED);
            return 0xFFFFFFFF;
        }
        return m_suspendCount++;
    }
    DWORD exitCode() const override { return m_process->exitCode(); }

private:
    std::shared_ptr<ProcessObject> m_process;
    DWORD m_suspendCount;  // under kernelMutex()
};

const HANDLE kCurrentProcess = reinterpret_cast<HANDLE>(static_cast<intptr_t>(-1));
std::atomic<DWORD> g_ownPriorityClass{NORMAL_PRIORITY_CLASS};

constexpr DWORD kPriorityClasses[] = {IDLE_PRIORITY_CLASS,   BELOW_NORMAL_PRIORITY_CLASS, NORMAL_PRIORITY_CLASS,
                                      ABOVE_NORMAL_PRIORITY_CLASS, HIGH_PRIORITY_CLASS,   REALTIME_PRIORITY_CLASS};

DWORD priorityClassOf(DWORD creationFlags) {
    for (DWORD c : kPriorityClasses)
        if (creationFlags & c) return c;
    return NORMAL_PRIORITY_CLASS;
}

// The environment block of CreateProcess: "name=value" texts, each ended by a NUL, the block by another.
std::vector<std::string> environmentFromBlock(const void* block, bool unicode) {
    std::vector<std::string> variables;
    if (unicode) {
        for (auto* p = static_cast<const char16_t*>(block); *p; p += wlen(p) + 1) variables.push_back(toUtf8(view(p)));
    } else {
        for (auto* p = static_cast<const char*>(block); *p; p += std::char_traits<char>::length(p) + 1)
            variables.push_back(toUtf8(fromAnsi(p)));
    }
    // The child keeps this process's roots whatever the block says, so that it cannot leave them.
    for (const char* name : {"DEVICE_ROOT", "DESKTOP_ROOT"}) {
        const std::string prefix = std::string(name) + "=";
        std::erase_if(variables, [&](const std::string& v) { return v.starts_with(prefix); });
        const fs::path root = std::string_view(name) == "DEVICE_ROOT" ? deviceRoot() : desktopRoot();
        variables.push_back(prefix + root.string());
    }
    return variables;
}

// The host folder the child starts in: the one asked for, else (desktop programs) this program's current folder
// when it exists on the host.
DWORD startFolder(LPCWSTR requested, std::optional<fs::path>& folder) {
    std::error_code ec;
    if (requested && *requested) {
        fs::path host;
        if (mapPath(view(requested), host) != ERROR_SUCCESS || !fs::is_directory(host, ec)) return ERROR_DIRECTORY;
        folder = host;
        return ERROR_SUCCESS;
    }
    if (pathSpace() != PathSpace::Desktop) return ERROR_SUCCESS;
    WCHAR current[MAX_PATH * 4];
    const DWORD n = GetCurrentDirectoryW(MAX_PATH * 4, current);
    fs::path host;
    if (n > 0 && n < MAX_PATH * 4 && mapPath(wstring_view(current, n), host) == ERROR_SUCCESS &&
        fs::is_directory(host, ec))
        folder = host;
    return ERROR_SUCCESS;
}

// The argument vector for a program, or for the association that runs a file that is not executable itself.
DWORD planFor(const FoundFile& image, const std::vector<wstring>& arguments, LaunchPlan& plan) {
    std::vector<wstring> argv{image.path};
    FoundFile program = image;
    if (!isExecutable(image.host)) {
        const auto runner = association(extensionOf(image.path));
        if (!runner) return ERROR_BAD_EXE_FORMAT;
        if (const DWORD error = findProgram(*runner, program)) return error;
        if (!isExecutable(program.host)) return ERROR_BAD_EXE_FORMAT;
        argv.insert(argv.begin(), program.path);
    }
    plan.program = program.host;
    plan.argv.clear();
    for (const auto& a : argv) plan.argv.push_back(toUtf8(a));
    for (const auto& a : arguments) plan.argv.push_back(toUtf8(a));
    return ERROR_SUCCESS;
}

struct StartedProcess {
    HANDLE process = nullptr;
    HANDLE thread = nullptr;
    DWORD id = 0;
};

// Makes the kernel objects and handles of a new process and starts it unless it is to wait for ResumeThread.
DWORD startProcess(LaunchPlan plan, DWORD creationFlags, StartedProcess& started) {
    auto process = std::make_shared<ProcessObject>(priorityClassOf(creationFlags));
    const bool suspended = creationFlags & CREATE_SUSPENDED;
    auto thread = std::make_shared<ProcessMainThread>(process, suspended ? 1 : 0);
    process->setMainThread(thread);
    if (suspended) {
        process->holdUntilResumed(std::move(plan));
    } else if (const DWORD error = process->start(std::move(plan))) {
        return error;
    }
    started.id = process->id();
    started.process = insertHandle(process);
    started.thread = insertHandle(thread);
    return ERROR_SUCCESS;
}

// A process that a recorder handled: it never ran and has ended with code 0.
StartedProcess recordedProcess() {
    auto process = std::make_shared<ProcessObject>(NORMAL_PRIORITY_CLASS);
    auto thread = std::make_shared<ProcessMainThread>(process, 0);
    process->setMainThread(thread);
    process->endAt(0);
    return StartedProcess{insertHandle(process), insertHandle(thread), 0};
}

BOOL fail(DWORD error) {
    SetLastError(error);
    return FALSE;
}

}  // namespace

// ---- CreateProcess -----------------------------------------------------------------------------------------------

namespace {

// Device programs name the image and pass the arguments; desktop programs pass a whole command line.
void splitImageAndArguments(LPCWSTR imageName, LPCWSTR commandLine, wstring& image, std::vector<wstring>& arguments) {
    const wstring_view line = view(commandLine);
    if (imageName && pathSpace() == PathSpace::Device) {
        image = view(imageName);
        arguments = splitCommandLine(line);
        return;
    }
    arguments = splitCommandLine(line, true);
    if (!arguments.empty()) {
        if (!imageName) image = arguments.front();
        arguments.erase(arguments.begin());
    }
    if (imageName) image = view(imageName);
}

}  // namespace

}  // namespace plat

BOOL CreateProcess(LPCWSTR imageName, LPWSTR commandLine, LPSECURITY_ATTRIBUTES, LPSECURITY_ATTRIBUTES, BOOL,
                   DWORD creationFlags, LPVOID environment, LPCWSTR currentDirectory, LPSTARTUPINFOW,
                   LPPROCESS_INFORMATION processInformation) {
    using namespace plat;
    if (!processInformation || (!imageName && !commandLine)) return fail(ERROR_INVALID_PARAMETER);
    wstring image;
    std::vector<wstring> arguments;
    splitImageAndArguments(imageName, commandLine, image, arguments);
    if (image.empty()) return fail(ERROR_FILE_NOT_FOUND);

    FoundFile found;
    const DWORD findError = findProgram(image, found);
    LaunchRequest request{LaunchRequest::Via::CreateProcess, {}, image, wstring(view(commandLine)),
                          wstring(view(currentDirectory)), 0, findError ? wstring() : found.path, arguments};
    if (recorderHandled(&ShellState::processRecorder, request)) {
        const StartedProcess p = recordedProcess();
        *processInformation = PROCESS_INFORMATION{p.process, p.thread, 0, 0};
        return TRUE;
    }
    if (findError) return fail(findError);

    LaunchPlan plan;
    if (const DWORD error = planFor(found, arguments, plan)) return fail(error);
    if (const DWORD error = startFolder(currentDirectory, plan.folder)) return fail(error);
    if (environment) plan.environment = environmentFromBlock(environment, creationFlags & CREATE_UNICODE_ENVIRONMENT);
    StartedProcess started;
    if (const DWORD error = startProcess(std::move(plan), creationFlags, started)) return fail(error);
    *processInformation = PROCESS_INFORMATION{started.process, started.thread, started.id, started.id};
    return TRUE;
}

BOOL CreateProcessA(LPCSTR imageName, LPSTR commandLine, LPSECURITY_ATTRIBUTES processAttributes,
                    LPSECURITY_ATTRIBUTES threadAttributes, BOOL inheritHandles, DWORD creationFlags,
                    LPVOID environment, LPCSTR currentDirectory, LPSTARTUPINFOA,
                    LPPROCESS_INFORMATION processInformation) {
    using plat::fromAnsi;
    plat::wstring image = imageName ? fromAnsi(imageName) : plat::wstring();
    plat::wstring line = commandLine ? fromAnsi(commandLine) : plat::wstring();
    plat::wstring folder = currentDirectory ? fromAnsi(currentDirectory) : plat::wstring();
    return CreateProcess(imageName ? image.c_str() : nullptr, commandLine ? line.data() : nullptr, processAttributes,
                         threadAttributes, inheritHandles, creationFlags & ~CREATE_UNICODE_ENVIRONMENT, environment,
                         currentDirectory ? folder.c_str() : nullptr, nullptr, processInformation);
}

BOOL GetExitCodeProcess(HANDLE process, LPDWORD exitCode) {
    if (!exitCode) return plat::fail(ERROR_INVALID_PARAMETER);
    if (process == plat::kCurrentProcess) {
        *exitCode = STILL_ACTIVE;
        return TRUE;
    }
    auto object = plat::lookupHandleAs<plat::ProcessObject>(process);
    if (!object) return FALSE;
    *exitCode = object->exitCode();
    return TRUE;
}

BOOL TerminateProcess(HANDLE process, UINT exitCode) {
    if (process == plat::kCurrentProcess) ExitProcess(exitCode);
    auto object = plat::lookupHandleAs<plat::ProcessObject>(process);
    if (!object) return FALSE;
    return object->terminate(exitCode);
}

HANDLE GetCurrentProcess() { return plat::kCurrentProcess; }

DWORD GetCurrentProcessId() { return static_cast<DWORD>(::getpid()); }

DWORD GetProcessId(HANDLE process) {
    if (process == plat::kCurrentProcess) return GetCurrentProcessId();
    auto object = plat::lookupHandleAs<plat::ProcessObject>(process);
    if (!object) return 0;
    return object->id();
}

void ExitProcess(UINT exitCode) {
    std::fflush(nullptr);
    std::_Exit(static_cast<int>(exitCode));
}

BOOL SetPriorityClass(HANDLE process, DWORD priorityClass) {
    if (std::find(std::begin(plat::kPriorityClasses), std::end(plat::kPriorityClasses), priorityClass) ==
        std::end(plat::kPriorityClasses))
        return plat::fail(ERROR_INVALID_PARAMETER);
    if (process == plat::kCurrentProcess) {
        plat::g_ownPriorityClass.store(priorityClass);
        return TRUE;
    }
    auto object = plat::lookupHandleAs<plat::ProcessObject>(process);
    if (!object) return FALSE;
    object->setPriorityClass(priorityClass);
    return TRUE;
}

DWORD GetPriorityClass(HANDLE process) {
    if (process == plat::kCurrentProcess) return plat::g_ownPriorityClass.load();
    auto object = plat::lookupHandleAs<plat::ProcessObject>(process);
    if (!object) return 0;
    return object->priorityClass();
}

// ---- ShellExecuteEx ----------------------------------------------------------------------------------------------

namespace plat {
namespace {

constexpr int kShortcutDepth = 4;  // shortcuts naming shortcuts stop here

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
    if (hash == std::string::npos || hash == 0 || text.find_first_not_of("0123456789") != hash) return ERROR_BAD_FORMAT;
    std::string command = text.substr(hash + 1);
    while (!command.empty() && (command.back() == '\r' || command.back() == '\n' || command.back() == 0))
        command.pop_back();
    arguments = splitCommandLine(fromAnsi(command), true);
    if (arguments.empty()) return ERROR_BAD_FORMAT;
    file = arguments.front();
    arguments.erase(arguments.begin());
    return ERROR_SUCCESS;
}

DWORD resolveShellTarget(wstring_view file, std::vector<wstring> parameters, int depth, ShellTarget& target);

DWORD resolveAssociated(wstring_view key, std::vector<wstring> arguments, DWORD missing, ShellTarget& target) {
    const auto program = association(key);
    if (!program) return missing;
    target = ShellTarget{*program, std::move(arguments)};
    return ERROR_SUCCESS;
}

DWORD resolveShellTarget(wstring_view file, std::vector<wstring> parameters, int depth, ShellTarget& target) {
    if (file.empty()) return ERROR_FILE_NOT_FOUND;
    if (file[0] == u':') return resolveAssociated(file, std::move(parameters), ERROR_FILE_NOT_FOUND, target);
    if (const auto scheme = schemeOf(file)) {
        parameters.insert(parameters.begin(), wstring(file));
        return resolveAssociated(*scheme, std::move(parameters), ERROR_NO_ASSOCIATION, target);
    }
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
        if (depth >= kShortcutDepth) return ERROR_BAD_FORMAT;
        wstring linked;
        std::vector<wstring> linkedArguments;
        if (const DWORD error = readShortcut(found.host, linked, linkedArguments)) return error;
        linkedArguments.insert(linkedArguments.end(), parameters.begin(), parameters.end());
        return resolveShellTarget(linked, std::move(linkedArguments), depth + 1, target);
    }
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
        default: return SE_ERR_FNF;
    }
}

HINSTANCE shellResult(int code) { return reinterpret_cast<HINSTANCE>(static_cast<intptr_t>(code)); }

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
    if (!info) return fail(ERROR_INVALID_PARAMETER);
    info->hProcess = nullptr;
    auto failWith = [&](DWORD error) {
        info->hInstApp = shellResult(shellErrorCode(error));
        return fail(error);
    };

    ShellTarget target;
    const wstring_view file = view(info->lpFile);
    const std::vector<wstring> parameters = splitCommandLine(view(info->lpParameters));
    DWORD error = isOpenVerb(info->lpVerb) ? resolveShellTarget(file, parameters, 0, target) : ERROR_NO_ASSOCIATION;
    LaunchRequest request{LaunchRequest::Via::ShellExecute, wstring(view(info->lpVerb)), wstring(file),
                          wstring(view(info->lpParameters)), wstring(view(info->lpDirectory)), info->nShow,
                          error ? wstring() : target.program, error ? std::vector<wstring>() : target.arguments};
    if (recorderHandled(&ShellState::shellRecorder, request)) {
        info->hInstApp = shellResult(33);
        return TRUE;
    }
    if (error) return failWith(error);

    HANDLE process = nullptr;
    if ((error = launchShellTarget(target, info->lpDirectory, process))) return failWith(error);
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
    ShellExecuteEx(&info);
    return info.hInstApp;
}
