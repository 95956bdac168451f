// Child processes on posix_spawn: waitable process handles with a reaper thread per child, suspended starts,
// exit codes and priority classes, and CreateProcess.
#include "ProcessInternal.h"

#include "plat/DevicePath.h"
#include "plat/DeviceRoot.h"
#include "plat/Errors.h"
#include "plat/Files.h"
#include "plat/LastError.h"
#include "plat/Threads.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

// Starts child programs and shows each as two waitable handles, one for the process and one for
// its main thread. CreateProcess finds the image, offers the request to a recorder, builds a
// LaunchPlan and passes it to startProcess, which spawns it at once or parks it in the
// ProcessObject until its thread is resumed. A detached thread per spawned child waits for its end
// and records the exit code. Both handles read that one ended state under kernelMutex(). The mutex
// is not held while posix_spawn runs, so start() and terminate() each allow for the other coming
// in between.
extern char** environ;

namespace fs = std::filesystem;

namespace plat {

using namespace launch;

// ---- spawning ----------------------------------------------------------------------------------------------------

namespace {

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
        // File actions run in the child, so this process's own folder stays as it is.
        if (plan.folder) posix_spawn_file_actions_addchdir_np(&m_actions, plan.folder->c_str());
        // Closes everything from descriptor 3 up in the child, so files and sockets opened here
        // without close-on-exec do not stay open there.
        posix_spawn_file_actions_addclosefrom_np(&m_actions, 3);
        sigset_t none, all;
        sigemptyset(&none);
        sigfillset(&all);
        // The system lets nobody change the action of SIGKILL and SIGSTOP, so they are left out of
        // the set to reset.
        sigdelset(&all, SIGKILL);
        sigdelset(&all, SIGSTOP);
        posix_spawnattr_setsigmask(&m_attributes, &none);
        posix_spawnattr_setsigdefault(&m_attributes, &all);
        // Without these flags posix_spawn ignores the mask and the default set stored above.
        posix_spawnattr_setflags(&m_attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    }
    const posix_spawn_file_actions_t* actions() const { return &m_actions; }
    const posix_spawnattr_t* attributes() const { return &m_attributes; }

private:
    posix_spawn_file_actions_t m_actions;
    posix_spawnattr_t m_attributes;
};

DWORD spawn(const LaunchPlan& plan, pid_t& pid) {
    // These pointers borrow the plan's strings, so the plan must stay unchanged until posix_spawn
    // returns. Both lists need a closing null pointer. A plan without an environment passes on
    // this process's own.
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
    // posix_spawn returns the error number itself and does not report through errno. With glibc a
    // failed chdir or exec in the child comes back here as well.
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
        // Reached for a SIGKILL or SIGTERM from elsewhere. After terminate() has signalled the
        // child, reap() uses the code given there instead.
        default: return 0xC000013A;      // ended from outside
    }
}

// A child process. Its state is under kernelMutex(); the reaper thread marks it ended.
class ProcessObject : public WaitableObject {
public:
    explicit ProcessObject(DWORD priorityClass) : m_priorityClass(priorityClass) {}

    DWORD priorityClass() const { return m_priorityClass.load(); }
    void setPriorityClass(DWORD priorityClass) { m_priorityClass.store(priorityClass); }

    // Reads m_ended without locking, so whoever asks must already hold kernelMutex().
    bool isSignalledFor(DWORD) const override { return m_ended; }
    // A wait uses nothing up: m_ended never goes back to false, so an ended process satisfies
    // every later wait too.
    Take takeFor(DWORD) override { return Take::Acquired; }

    // Held weakly because the thread object owns the process object; a strong pointer back would
    // form a cycle and neither would be freed.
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

    // Atomic, so it is read and set without kernelMutex(). The value is only remembered and handed
    // back.
    std::atomic<DWORD> m_priorityClass;
    pid_t m_pid = 0;                       // under kernelMutex(); 0 until spawned
    bool m_ended = false;                  // under kernelMutex()
    DWORD m_exitCode = STILL_ACTIVE;       // under kernelMutex()
    // Set by terminate() before it signals the child, so that reap() can report the caller's code
    // rather than one derived from SIGKILL.
    std::optional<DWORD> m_terminateCode;  // under kernelMutex()
    std::optional<LaunchPlan> m_pending;   // under kernelMutex(): the start waiting for ResumeThread
    std::weak_ptr<WaitableObject> m_mainThread;  // under kernelMutex()
};

// Takes the plan under the lock, spawns without it so that other handles are not held up, then
// stores the id under the lock again. On failure the object is not marked ended: startProcess
// drops it, while resume() ends it with the error.
DWORD ProcessObject::start(std::optional<LaunchPlan> plan) {
    if (!plan) {
        std::lock_guard<std::mutex> g(kernelMutex());
        if (!m_pending) return ERROR_SUCCESS;  // terminated before it was resumed
        plan = std::move(m_pending);
        // A moved-from optional still counts as holding a value. Without the reset, terminate()
        // would take the running child for one still waiting and would not signal it.
        m_pending.reset();
    }
    pid_t pid = 0;
    if (const DWORD error = spawn(*plan, pid)) return error;
    {
        std::lock_guard<std::mutex> g(kernelMutex());
        // Until the id is stored, terminate() finds 0 and can only mark the process ended, which
        // is why m_ended is looked at right after.
        m_pid = pid;
        if (m_ended) ::kill(pid, SIGKILL);  // TerminateProcess came while it was being spawned
    }
    // The captured pointer keeps the object alive until the child has been collected, even when
    // the program closes its handles at once.
    startDetachedThread([self = std::static_pointer_cast<ProcessObject>(shared_from_this()), pid] { self->reap(pid); });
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
        // Stays 0 when waitid fails for a reason other than EINTR; the process is still marked
        // ended, so waiters are released.
        DWORD code = 0;
        // A child that exits by itself keeps its own code even if terminate() was called
        // meanwhile: with terminate(5) racing an exit(2), CLD_EXITED gives 2. The noted code
        // counts only when a signal ended the child.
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
    // The first end wins. If terminate(7) came before the id was stored, 7 stays, and the
    // 0xC000013A that reap() later derives from the SIGKILL is dropped.
    if (m_ended) return;
    m_ended = true;
    m_exitCode = exitCode;
    stateChanged();
    // The thread handle is signalled by this same m_ended, but its waiters wait on another object
    // and need their own notice. It comes after the flag is set, so that they find it true.
    if (auto thread = m_mainThread.lock()) thread->stateChanged();
}

BOOL ProcessObject::terminate(UINT exitCode) {
    std::lock_guard<std::mutex> g(kernelMutex());
    if (m_ended) {
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    // Nothing to signal yet: either the plan still waits for a resume, or start() has taken it and
    // not stored an id. Dropping the plan makes a later start() do nothing.
    if (m_pending || m_pid == 0) {
        m_pending.reset();
        markEnded(exitCode);
        return TRUE;
    }
    // The code is only noted here. The reaper publishes it once the child is gone, so exitCode()
    // can still give STILL_ACTIVE after this returns TRUE.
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
            // A count of 0 stays 0 and starts nothing. From 2 the call returns 2 and leaves 1;
            // from 1 it goes on to start the process and returns 1. The lock ends before that,
            // because start() takes it itself.
            if (previous == 0 || --m_suspendCount > 0) return previous;
        }
        // The return value has room only for the old count, so a failed spawn shows as a process
        // that ended with the error as its exit code: 2 for ERROR_FILE_NOT_FOUND.
        if (const DWORD error = m_process->start()) m_process->endAt(error);
        return previous;
    }
    DWORD suspend() override {
        std::lock_guard<std::mutex> g(kernelMutex());
        // Suspending only nests on a start that is still held back. Once the count has reached 0
        // the request is refused, with 0xFFFFFFFF as the failure value.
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

// A pseudo handle that stands for the calling process and has no ProcessObject, so the functions
// below compare with it before they look a handle up.
const HANDLE kCurrentProcess = reinterpret_cast<HANDLE>(static_cast<intptr_t>(-1));
std::atomic<DWORD> g_ownPriorityClass{NORMAL_PRIORITY_CLASS};

// Serves both as the list of values SetPriorityClass accepts and as the order of precedence in
// priorityClassOf.
constexpr DWORD kPriorityClasses[] = {IDLE_PRIORITY_CLASS,   BELOW_NORMAL_PRIORITY_CLASS, NORMAL_PRIORITY_CLASS,
                                      ABOVE_NORMAL_PRIORITY_CLASS, HIGH_PRIORITY_CLASS,   REALTIME_PRIORITY_CLASS};

// With several class flags set, the first in the table wins: IDLE together with HIGH gives IDLE.
DWORD priorityClassOf(DWORD creationFlags) {
    for (DWORD c : kPriorityClasses)
        if (creationFlags & c) return c;
    return NORMAL_PRIORITY_CLASS;
}

// The environment block of CreateProcess: "name=value" texts, each ended by a NUL, the block by another.
std::vector<std::string> environmentFromBlock(const void* block, bool unicode) {
    std::vector<std::string> variables;
    if (unicode) {
        // Each step skips a text and its NUL, and an empty text ends the block: "A=1", NUL, "B=2",
        // NUL, NUL gives two variables, the first step being 4 characters.
        for (auto* p = static_cast<const char16_t*>(block); *p; p += wlen(p) + 1) variables.push_back(toUtf8(view(p)));
    } else {
        for (auto* p = static_cast<const char*>(block); *p; p += std::char_traits<char>::length(p) + 1)
            variables.push_back(toUtf8(fromAnsi(p)));
    }
    // The child keeps this process's roots whatever the block says, so that it cannot leave them.
    for (const char* name : {"DEVICE_ROOT", "DESKTOP_ROOT"}) {
        // The "=" spares names that merely begin alike, such as DEVICE_ROOT2. Each root then goes
        // in once, however often the block named it.
        const std::string prefix = std::string(name) + "=";
        std::erase_if(variables, [&](const std::string& v) { return v.starts_with(prefix); });
        const fs::path root = std::string_view(name) == "DEVICE_ROOT" ? deviceRoot() : desktopRoot();
        variables.push_back(prefix + root.string());
    }
    return variables;
}

// A process that a recorder handled: it never ran and has ended with code 0.
StartedProcess recordedProcess() {
    // The handles behave like those of a finished child: a wait is satisfied at once and the exit
    // code reads 0. The id is 0 because no child exists.
    auto process = std::make_shared<ProcessObject>(NORMAL_PRIORITY_CLASS);
    auto thread = std::make_shared<ProcessMainThread>(process, 0);
    process->setMainThread(thread);
    process->endAt(0);
    return StartedProcess{insertHandle(process), insertHandle(thread), 0};
}

}  // namespace

// ---- launching ---------------------------------------------------------------------------------------------------

namespace launch {

DWORD startFolder(LPCWSTR requested, std::optional<fs::path>& folder) {
    std::error_code ec;
    if (requested && *requested) {
        fs::path host;
        if (mapPath(view(requested), host) != ERROR_SUCCESS || !fs::is_directory(host, ec)) return ERROR_DIRECTORY;
        folder = host;
        return ERROR_SUCCESS;
    }
    // A desktop child takes its first current folder from the host folder it starts in, so the one
    // kept by this process has to be turned into a real one. Device programs leave folder unset
    // and the child inherits the host folder.
    if (pathSpace() != PathSpace::Desktop) return ERROR_SUCCESS;
    WCHAR current[MAX_PATH * 4];
    const DWORD n = GetCurrentDirectoryW(MAX_PATH * 4, current);
    fs::path host;
    // On success n is the length without the NUL; a buffer too small would give the needed size
    // instead, which the second test rejects. If the folder cannot be mapped or is gone, the
    // launch goes on without one.
    if (n > 0 && n < MAX_PATH * 4 && mapPath(wstring_view(current, n), host) == ERROR_SUCCESS &&
        fs::is_directory(host, ec))
        folder = host;
    return ERROR_SUCCESS;
}

// A file that is not executable runs through the program associated with its extension: the
// runner's path becomes argv[0], the file's own path argv[1], and the arguments follow. The runner
// must itself be executable; associations are not followed a second time.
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

// Handles are inserted only after the start has succeeded, so a failure leaves none behind and
// started untouched.
DWORD startProcess(LaunchPlan plan, DWORD creationFlags, StartedProcess& started) {
    auto process = std::make_shared<ProcessObject>(priorityClassOf(creationFlags));
    const bool suspended = creationFlags & CREATE_SUSPENDED;
    auto thread = std::make_shared<ProcessMainThread>(process, suspended ? 1 : 0);
    // Must come before the start: a child can end at once, and markEnded() finds the thread's
    // waiters only through this pointer.
    process->setMainThread(thread);
    if (suspended) {
        process->holdUntilResumed(std::move(plan));
    } else if (const DWORD error = process->start(std::move(plan))) {
        return error;
    }
    // Still 0 for a suspended start, since the host process does not exist until the resume;
    // GetProcessId gives the real id afterwards.
    started.id = process->id();
    started.process = insertHandle(process);
    started.thread = insertHandle(thread);
    return ERROR_SUCCESS;
}

BOOL fail(DWORD error) {
    SetLastError(error);
    return FALSE;
}

}  // namespace launch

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
    // The first word of the line names the program and is dropped from the arguments either way.
    // For "tool.exe a b" the arguments are a and b; tool.exe becomes the image only when imageName
    // is null.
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
    using namespace plat::launch;
    if (!processInformation || (!imageName && !commandLine)) return fail(ERROR_INVALID_PARAMETER);
    wstring image;
    std::vector<wstring> arguments;
    splitImageAndArguments(imageName, commandLine, image, arguments);
    if (image.empty()) return fail(ERROR_FILE_NOT_FOUND);

    FoundFile found;
    // The error is held back until the recorder has seen the request, so a recorder can take a
    // launch whose program is not found. The path it gets is then empty.
    const DWORD findError = findProgram(image, found);
    LaunchRequest request{LaunchRequest::Via::CreateProcess, {}, image, wstring(view(commandLine)),
                          wstring(view(currentDirectory)), 0, findError ? wstring() : found.path, arguments};
    if (recorderHandled(request)) {
        const StartedProcess p = recordedProcess();
        *processInformation = PROCESS_INFORMATION{p.process, p.thread, 0, 0};
        return TRUE;
    }
    if (findError) return fail(findError);

    LaunchPlan plan;
    if (const DWORD error = planFor(found, arguments, plan)) return fail(error);
    if (const DWORD error = startFolder(currentDirectory, plan.folder)) return fail(error);
    if (environment) plan.environment = environmentFromBlock(environment, creationFlags & CREATE_UNICODE_ENVIRONMENT);
    // On Linux the main thread's id equals the process id, so one value fills both id fields.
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
    // Null stays null instead of becoming an empty text, because CreateProcess chooses between
    // image name and command line by it. The converted texts live until the call returns.
    return CreateProcess(imageName ? image.c_str() : nullptr, commandLine ? line.data() : nullptr, processAttributes,
                         threadAttributes, inheritHandles, creationFlags & ~CREATE_UNICODE_ENVIRONMENT, environment,
                         currentDirectory ? folder.c_str() : nullptr, nullptr, processInformation);
}

BOOL GetExitCodeProcess(HANDLE process, LPDWORD exitCode) {
    if (!exitCode) return plat::launch::fail(ERROR_INVALID_PARAMETER);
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
    // ExitProcess does not return, so the pseudo handle never reaches the look-up.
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
    // 0 stands for a failed look-up, and also comes from id() for a process not yet spawned.
    if (!object) return 0;
    return object->id();
}

void ExitProcess(UINT exitCode) {
    // _Exit skips the exit handlers and the flushing of C streams, so buffered output has to be
    // written first.
    std::fflush(nullptr);
    std::_Exit(static_cast<int>(exitCode));
}

BOOL SetPriorityClass(HANDLE process, DWORD priorityClass) {
    // Exactly one class must be given; a combination that CreateProcess would narrow to one is
    // refused here.
    if (std::find(std::begin(plat::kPriorityClasses), std::end(plat::kPriorityClasses), priorityClass) ==
        std::end(plat::kPriorityClasses))
        return plat::launch::fail(ERROR_INVALID_PARAMETER);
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
    // No priority class has the value 0, so it can mark failure.
    if (!object) return 0;
    return object->priorityClass();
}
