// Child processes started from the root with argument vectors, their waitable handles and exit codes, and the
// shell's ShellExecuteEx with its association table. The child is a real program (system/TestChild.cpp) copied
// into the temporary root; it writes down how it was started.
#include "plat/Process.h"

#include "plat/DeviceRoot.h"
#include "plat/Errors.h"
#include "plat/LastError.h"
#include "plat/Sync.h"
#include "plat/Text.h"
#include "plat/Threads.h"
#include "testsupport/TempDeviceRoot.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

constexpr DWORD kLongWait = 60000;  // a child that has not ended by then is stuck

using Strings = std::vector<std::string>;

std::string utf8(plat::wstring_view text) { return plat::toUtf8(text); }

Strings utf8(const std::vector<plat::wstring>& texts) {
    Strings out;
    for (const auto& t : texts) out.push_back(utf8(t));
    return out;
}

// The temporary stream closes at the end of the statement, so the content is written out before a
// caller starts a program that reads it.
void writeFile(const fs::path& path, const std::string& content) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << content;
}

// The tests learn what happened from files the child leaves in the device root. Each test has its
// own root, so those files cannot come from an earlier test; within one test a later child
// replaces what an earlier one noted.
class ProcessTest : public testing::Test {
protected:
    // The program is installed without an extension while many tests ask for child.exe, so they
    // also rely on the name being found without its .exe.
    void SetUp() override { install("Program Files/Child/child"); }

    // Associations, recorders and the path space are shared by the whole process. A recorder left
    // behind would also hold references to local variables of a test that has already returned.
    void TearDown() override {
        plat::resetShellAssociations();
        plat::setShellExecuteRecorder(nullptr);
        plat::setCreateProcessRecorder(nullptr);
        plat::setPathSpace(plat::PathSpace::Device);
    }

    // Copies the child program to a place below the device root.
    void install(const fs::path& relative) { installAt(m_root.device() / relative); }
    // Takes a full host path, so a test can also place the child below the desktop root or outside
    // both roots.
    static void installAt(const fs::path& target) {
        fs::create_directories(target.parent_path());
        fs::copy_file(testsupport::testBinaryDir() / "plat_kernel_test_child", target,
                      fs::copy_options::overwrite_existing);
        fs::permissions(target, fs::perms::owner_all);
    }

    // What the last child received: its argv, its own path as GetModuleFileName gives it, and its host folder.
    Strings childArgs() const {
        std::ifstream in(m_root.device() / "child-args", std::ios::binary);
        Strings args;
        // Each entry ends with a zero byte, so arguments with blanks, tabs or nothing in them stay
        // apart. An empty argument reads as an empty string, and after the last zero the read
        // fails without adding an extra entry. If the file is missing the list is empty.
        for (std::string arg; std::getline(in, arg, '\0');) args.push_back(arg);
        return args;
    }
    Strings childWhere() const {
        std::ifstream in(m_root.device() / "child-where", std::ios::binary);
        Strings parts;
        for (std::string part; std::getline(in, part, '\0');) parts.push_back(part);
        return parts;
    }
    bool childRan() const { return fs::exists(m_root.device() / "child-args"); }

    // Starts a device program with an argument line and waits for its end; returns its exit code.
    DWORD run(const char16_t* image, plat::wstring line, DWORD flags = 0) {
        PROCESS_INFORMATION pi{};
        // The command line parameter is writable text, which is why line is taken by value and
        // passed with data().
        if (!CreateProcess(image, line.data(), nullptr, nullptr, FALSE, flags, nullptr, nullptr, nullptr, &pi)) {
            ADD_FAILURE() << "CreateProcess failed: " << GetLastError();
            // No caller expects this value, so the test's own comparison fails as well.
            return 0xFFFFFFFF;
        }
        return waitAndClose(pi);
    }
    // Closes both handles, so the caller must not use them afterwards. The thread handle may be
    // null when the caller has only a process handle, since the results of CloseHandle are not
    // checked. The checks are EXPECT because ASSERT cannot be used in a function that returns a
    // value.
    static DWORD waitAndClose(const PROCESS_INFORMATION& pi) {
        EXPECT_EQ(WaitForSingleObject(pi.hProcess, kLongWait), WAIT_OBJECT_0);
        // Starts at a value that is not a plausible result, so a failed query is not mistaken for
        // exit code 0.
        DWORD code = 0xFFFFFFFF;
        EXPECT_TRUE(GetExitCodeProcess(pi.hProcess, &code));
        CloseHandle(pi.hThread);
        CloseHandle(pi.hProcess);
        return code;
    }

    testsupport::TempDeviceRoot m_root;
};

TEST(CommandLineSplit, FollowsTheRuntimeQuotingRules) {
    struct Case {
        const char16_t* line;
        bool startsWithProgram;
        Strings expected;
    };
    // Backslashes count as escapes only right before a quote. In a\\\"b the first two give one
    // backslash and the third makes the quote literal: a\"b. In a\\"b c" the pair gives one
    // backslash and the quote opens, so the blank stays inside: a\b c. A doubled quote within
    // quotes gives one quote. With startsWithProgram the first word is the program name, quoted or
    // up to a blank.
    const Case cases[] = {
        {u"a b\t  c", false, {"a", "b", "c"}},
        {u"  ", false, {}},
        {uR"("a b" c)", false, {"a b", "c"}},
        {uR"(x"a b"y)", false, {"xa by"}},
        {uR"(a\\b \c\)", false, {R"(a\\b)", R"(\c\)"}},
        {uR"(a\"b)", false, {R"(a"b)"}},
        {uR"(a\\\"b)", false, {R"(a\"b)"}},
        {uR"(a\\"b c")", false, {R"(a\b c)"}},
        {uR"("a""b" "")", false, {R"(a"b)", ""}},
        {uR"(-service "ActiveSync")", false, {"-service", "ActiveSync"}},
        {uR"("C:\Program Files\x.exe" -a "b c")", true, {R"(C:\Program Files\x.exe)", "-a", "b c"}},
        {uR"(C:\dir\x.exe\ "y")", true, {R"(C:\dir\x.exe\)", "y"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(utf8(c.line));
        EXPECT_EQ(utf8(plat::splitCommandLine(c.line, c.startsWithProgram)), c.expected);
    }
}

TEST(CommandLineSplit, JoinedArgumentsSplitBackUnchanged) {
    const std::vector<plat::wstring> args = {u"plain",   u"two words", u"",           uR"(quote"inside)",
                                             uR"(end\)",  uR"(\\server\share\)",     uR"(a\\"b)",
                                             u"tab\there", u"Zürich €",  uR"(C:\x y\z\\)"};
    EXPECT_EQ(utf8(plat::splitCommandLine(plat::joinCommandLine(args))), utf8(args));
}

TEST_F(ProcessTest, ExitCodeArrivesThroughTheWaitableHandles) {
    // 255 is the largest code a POSIX process can hand to its parent through its exit status.
    for (DWORD expected : {0u, 1u, 7u, 255u}) {
        SCOPED_TRACE(expected);
        // In device space the line holds only arguments; the program is named by the image
        // parameter alone.
        plat::wstring line = u"exit " + plat::fromUtf8(std::to_string(expected));
        PROCESS_INFORMATION pi{};
        ASSERT_TRUE(CreateProcess(u"\\Program Files\\Child\\child.exe", line.data(), nullptr, nullptr, FALSE, 0,
                                  nullptr, nullptr, nullptr, &pi));
        EXPECT_NE(pi.dwProcessId, 0u);
        EXPECT_EQ(GetProcessId(pi.hProcess), pi.dwProcessId);
        // The main thread's handle must become signalled at the child's end and carry the same
        // code as the process handle, which is checked afterwards.
        ASSERT_EQ(WaitForSingleObject(pi.hThread, kLongWait), WAIT_OBJECT_0);
        DWORD threadCode = 0;
        EXPECT_TRUE(GetExitCodeThread(pi.hThread, &threadCode));
        EXPECT_EQ(threadCode, expected);
        EXPECT_EQ(waitAndClose(pi), expected);
    }
}

TEST_F(ProcessTest, ArgumentsArriveIntactWithoutAShell) {
    // Each of these would change on its way through a shell: "; exit 3" would alter the exit code,
    // the touch forms would create a file named pwned, and the star would expand to file names.
    const std::vector<plat::wstring> args = {
        u"record",      u"two words", uR"(quote"inside)", uR"(back\slash)", uR"(trailing\)", u"",
        u"; exit 3",    u"$(touch pwned)", u"`touch pwned`", u"a|b&&c>pwned", u"*", u"'single'",
        u"Zürich € ü", u"tab\there",
    };
    EXPECT_EQ(run(u"\\Program Files\\Child\\child.exe", plat::joinCommandLine(args)), 0u);
    // The child's first argument is its own device path in the spelling on disk, without the .exe
    // that the caller asked for.
    Strings expected{R"(\Program Files\Child\child)"};
    for (const auto& a : utf8(args)) expected.push_back(a);
    EXPECT_EQ(childArgs(), expected);
    EXPECT_FALSE(fs::exists(m_root.device() / "pwned"));
    // The child might run in the device root or inherit the folder of the test program, so both
    // places are checked.
    EXPECT_FALSE(fs::exists(fs::current_path() / "pwned"));
}

TEST_F(ProcessTest, SuspendedProcessStartsWhenItsThreadIsResumed) {
    plat::wstring line = u"exit 5";
    PROCESS_INFORMATION pi{};
    ASSERT_TRUE(CreateProcess(u"\\Program Files\\Child\\child", line.data(), nullptr, nullptr, FALSE,
                              CREATE_SUSPENDED | IDLE_PRIORITY_CLASS, nullptr, nullptr, nullptr, &pi));
    EXPECT_EQ(GetPriorityClass(pi.hProcess), static_cast<DWORD>(IDLE_PRIORITY_CLASS));
    DWORD code = 0;
    // While suspended the process looks alive: STILL_ACTIVE as its code, a time-out on a wait of
    // zero, and no file from the child. The missing file is what shows that it has not begun to
    // run.
    EXPECT_TRUE(GetExitCodeProcess(pi.hProcess, &code));
    EXPECT_EQ(code, static_cast<DWORD>(STILL_ACTIVE));
    EXPECT_EQ(WaitForSingleObject(pi.hProcess, 0), WAIT_TIMEOUT);
    EXPECT_FALSE(childRan());

    // As the uninstaller does: the main thread gets a priority, the process handle goes, the thread is resumed,
    // then its handle goes.
    EXPECT_TRUE(SetThreadPriority(pi.hThread, THREAD_PRIORITY_IDLE));
    EXPECT_EQ(GetThreadPriority(pi.hThread), THREAD_PRIORITY_IDLE);
    // Closing the process handle must neither end the child nor lose its exit code, which is read
    // through the thread handle below.
    EXPECT_TRUE(CloseHandle(pi.hProcess));
    // The result is the suspend count before the call. It is 1 for a thread created suspended, and
    // resuming it brings the count to 0, which lets it run.
    EXPECT_EQ(ResumeThread(pi.hThread), 1u);
    ASSERT_EQ(WaitForSingleObject(pi.hThread, kLongWait), WAIT_OBJECT_0);
    EXPECT_TRUE(GetExitCodeThread(pi.hThread, &code));
    EXPECT_EQ(code, 5u);
    EXPECT_TRUE(childRan());
    EXPECT_TRUE(CloseHandle(pi.hThread));
}

TEST_F(ProcessTest, TerminateEndsAChildWithTheGivenCode) {
    plat::wstring line = u"wait";
    PROCESS_INFORMATION pi{};
    ASSERT_TRUE(CreateProcess(u"\\Program Files\\Child\\child", line.data(), nullptr, nullptr, FALSE, 0, nullptr,
                              nullptr, nullptr, &pi));
    DWORD code = 0;
    EXPECT_TRUE(GetExitCodeProcess(pi.hProcess, &code));
    EXPECT_EQ(code, static_cast<DWORD>(STILL_ACTIVE));
    // A wait of zero only polls, so the test does not block on a child that is still running.
    EXPECT_EQ(WaitForSingleObject(pi.hProcess, 0), WAIT_TIMEOUT);

    EXPECT_TRUE(TerminateProcess(pi.hProcess, 42));
    // Only the process handle goes in. The thread slot is null, so pi.hThread stays open until the
    // next line closes it. The code 42 can come only from TerminateProcess, as the child was not
    // asked for any.
    EXPECT_EQ(waitAndClose(PROCESS_INFORMATION{pi.hProcess, nullptr, 0, 0}), 42u);
    CloseHandle(pi.hThread);
}

TEST_F(ProcessTest, TerminatingAnEndedProcessFails) {
    plat::wstring line = u"exit 2";
    PROCESS_INFORMATION pi{};
    ASSERT_TRUE(CreateProcess(u"\\Program Files\\Child\\child", line.data(), nullptr, nullptr, FALSE, 0, nullptr,
                              nullptr, nullptr, &pi));
    // Without this wait the child might still be running, and the terminate call below could then
    // succeed.
    ASSERT_EQ(WaitForSingleObject(pi.hProcess, kLongWait), WAIT_OBJECT_0);
    SetLastError(0);
    EXPECT_FALSE(TerminateProcess(pi.hProcess, 9));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
    // The refused call must leave the child's own code 2 in place, not replace it with 9.
    EXPECT_EQ(waitAndClose(pi), 2u);
}

TEST_F(ProcessTest, ProgramsThatCannotRunAreRefused) {
    writeFile(m_root.device() / "notes.txt", "not a program");
    struct Case {
        const char16_t* image;
        DWORD error;
    };
    // The second case lacks a folder on the way and so differs from a missing file. The text file
    // counts as a bad program because this fixture sets no association for .txt, and a folder is
    // refused with ERROR_ACCESS_DENIED.
    const Case cases[] = {
        {u"\\Program Files\\Child\\nothere.exe", ERROR_FILE_NOT_FOUND},
        {u"\\No Folder\\child.exe", ERROR_PATH_NOT_FOUND},
        {u"\\notes.txt", ERROR_BAD_EXE_FORMAT},
        {u"\\Program Files", ERROR_ACCESS_DENIED},
        {u"nothere.exe", ERROR_FILE_NOT_FOUND},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(utf8(c.image));
        PROCESS_INFORMATION pi{};
        SetLastError(0);
        EXPECT_FALSE(CreateProcess(c.image, nullptr, nullptr, nullptr, FALSE, 0, nullptr, nullptr, nullptr, &pi));
        EXPECT_EQ(GetLastError(), c.error);
        // The structure is zeroed for each case, so this shows that a failed start puts no handle
        // in it.
        EXPECT_EQ(pi.hProcess, nullptr);
    }
}

TEST_F(ProcessTest, NamesCannotReachProgramsOutsideTheRoot) {
    // A real, runnable child lies just outside the root, so the starts below fail because of where
    // it lies and not because there is nothing to run.
    const fs::path outside = m_root.device().parent_path() / "outside-child";
    installAt(outside);
    // Three ways out are tried: dot-dot from the root, dot-dot in a relative name, and the full
    // host path. Dot-dot stops at the root and a leading slash means the device root, so each of
    // them names something inside it.
    for (const plat::wstring& image : {plat::wstring(u"\\..\\outside-child"), plat::wstring(u"..\\outside-child"),
                                       plat::fromUtf8(outside.string())}) {
        SCOPED_TRACE(utf8(image));
        PROCESS_INFORMATION pi{};
        EXPECT_FALSE(
            CreateProcess(image.c_str(), nullptr, nullptr, nullptr, FALSE, 0, nullptr, nullptr, nullptr, &pi));
    }
    EXPECT_FALSE(childRan());
}

TEST_F(ProcessTest, BareNamesAreFoundInTheWindowsFolder) {
    install("Windows/cprog");
    // A name without a folder is looked for in \Windows, ignoring case and with the .exe dropped
    // when needed: CPROG.EXE finds \Windows\cprog.
    EXPECT_EQ(run(u"CPROG.EXE", u"exit 3"), 3u);
    // The extra parentheses are needed because the macro would otherwise split the braced list at
    // its commas.
    EXPECT_EQ(childArgs(), (Strings{R"(\Windows\cprog)", "exit", "3"}));
}

TEST_F(ProcessTest, FilesThatAreNotProgramsRunThroughTheirAssociation) {
    install("Windows/cmd.exe");
    writeFile(m_root.device() / "DelUS.bat", "del /F /S /Q x\r\n");
    // The extension is registered in capitals while the file ends in .bat, so the table has to
    // match without case.
    plat::setShellAssociation(u".BAT", u"\\Windows\\cmd.exe");
    EXPECT_EQ(run(u"\\delus.bat", u"one \"two three\""), 0u);
    // The file's device path, in the spelling on disk, goes first, and the caller's own arguments
    // follow it.
    EXPECT_EQ(childArgs(), (Strings{R"(\Windows\cmd.exe)", R"(\DelUS.bat)", "one", "two three"}));
}

TEST_F(ProcessTest, ChildStartsInTheRequestedFolder) {
    fs::create_directories(m_root.device() / "Work Folder");
    plat::wstring line = u"record";
    PROCESS_INFORMATION pi{};
    ASSERT_TRUE(CreateProcess(u"\\Program Files\\Child\\child", line.data(), nullptr, nullptr, FALSE, 0, nullptr,
                              u"\\work folder", nullptr, &pi));
    EXPECT_EQ(waitAndClose(pi), 0u);
    // Stops the test here if the child wrote fewer parts, since the next line reads the second
    // one.
    ASSERT_EQ(childWhere().size(), 2u);
    EXPECT_EQ(fs::path(childWhere()[1]), m_root.device() / "Work Folder");

    SetLastError(0);
    // A missing start folder has its own error, ERROR_DIRECTORY, so the caller can tell it from a
    // missing program.
    EXPECT_FALSE(CreateProcess(u"\\Program Files\\Child\\child", line.data(), nullptr, nullptr, FALSE, 0, nullptr,
                               u"\\No Such Folder", nullptr, &pi));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_DIRECTORY));
}

TEST_F(ProcessTest, DesktopProgramsPassAWholeCommandLine) {
    installAt(m_root.desktop() / "C" / "Tools" / "child");
    plat::setPathSpace(plat::PathSpace::Desktop);
    // Without an image name the first word of the line names the program. Here it is quoted, so a
    // folder with blanks would work as well, and the arguments start after it.
    plat::wstring line = uR"("C:\Tools\child.exe" exit 7 "a b")";
    PROCESS_INFORMATION pi{};
    ASSERT_TRUE(CreateProcess(nullptr, line.data(), nullptr, nullptr, FALSE, CREATE_DEFAULT_ERROR_MODE, nullptr,
                              nullptr, nullptr, &pi));
    EXPECT_EQ(waitAndClose(pi), 7u);
    EXPECT_EQ(childArgs(), (Strings{R"(C:\Tools\child)", "exit", "7", "a b"}));

    // With an image name the line's first word is the program's own name, not an argument.
    line = u"child.exe exit 4";
    ASSERT_TRUE(CreateProcess(u"C:\\Tools\\child", line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                              nullptr, &pi));
    EXPECT_EQ(waitAndClose(pi), 4u);
}

TEST_F(ProcessTest, CreateProcessRecorderCanStandInForMissingPrograms) {
    std::vector<plat::LaunchRequest> seen;
    // Returning true takes over the launch: the call succeeds for a program that is not installed,
    // the handles can be waited on, and the exit code is 0.
    plat::setCreateProcessRecorder([&](const plat::LaunchRequest& r) {
        seen.push_back(r);
        return true;
    });
    plat::wstring line;
    PROCESS_INFORMATION pi{};
    ASSERT_TRUE(CreateProcess(u"\\Windows\\cprog.exe", line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                              nullptr, &pi));
    EXPECT_EQ(waitAndClose(pi), 0u);
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(utf8(seen[0].file), R"(\Windows\cprog.exe)");
    // The request keeps the name as the caller wrote it, while program is empty because no such
    // file was found.
    EXPECT_TRUE(seen[0].program.empty());
    EXPECT_FALSE(childRan());
}

// ---- ShellExecuteEx ----

class ShellTest : public ProcessTest {
protected:
    // The base set-up has to run first, because the shortcut names the child that it installs.
    void SetUp() override {
        ProcessTest::SetUp();
        writeFile(m_root.device() / "My Documents" / "note.txt", "hello");
        writeFile(m_root.device() / "My Documents" / "data.xyz", "?");
        writeFile(m_root.device() / "Windows" / "tasks.lnk", R"(36#"\Program Files\Child\child.exe" exit 9)");
        // Nothing installs notepad.exe, so text files resolve to a program but cannot be started
        // unless a recorder takes the launch.
        plat::setShellAssociation(u".txt", u"\\Windows\\notepad.exe");
    }

    // The structure keeps the pointers it is given, so the texts must live until the shell call is
    // over; the tests pass literals. No process handle is requested here, and a test that needs
    // one adds SEE_MASK_NOCLOSEPROCESS.
    static SHELLEXECUTEINFO request(const char16_t* verb, const char16_t* file, const char16_t* parameters) {
        SHELLEXECUTEINFO info{};
        info.cbSize = sizeof info;
        info.fMask = SEE_MASK_FLAG_NO_UI;
        info.lpVerb = verb;
        info.lpFile = file;
        info.lpParameters = parameters;
        info.nShow = 1;
        return info;
    }
};

TEST_F(ShellTest, TargetsResolveThroughTheAssociationTable) {
    struct Case {
        const char16_t* verb;
        const char16_t* file;
        const char16_t* parameters;
        const char* program;
        Strings arguments;
    };
    // Most of these programs are not installed; they resolve because the recorder takes the
    // launch. The parameters follow the quoting rules: in "\My Documents\\" the two backslashes
    // give one and the quote closes, leaving \My Documents\. A shortcut puts its own arguments
    // first, so tasks.lnk with extra gives exit, 9, extra. A null verb works like open.
    const Case cases[] = {
        {u"open", u":MSPIE", u"http://example.com/?a=1&b=2", R"(\Windows\iexplore.exe)",
         {"http://example.com/?a=1&b=2"}},
        {nullptr, u":msinbox", u"mailto:info@example.com?subject=Info", R"(\Windows\tmail.exe)",
         {"mailto:info@example.com?subject=Info"}},
        {u"open", u":MSFEXPLORE", u"\"\\My Documents\\\\\"", R"(\Windows\fexplore.exe)", {R"(\My Documents\)"}},
        {nullptr, u":MSREMNET", u"-CMERROR 0x5 -report", R"(\Windows\remnet.exe)", {"-CMERROR", "0x5", "-report"}},
        {nullptr, u"ctlpnl.exe", u"TesseraTodayCP.cpl,0", R"(\Windows\ctlpnl.exe)", {"TesseraTodayCP.cpl,0"}},
        {u"OPEN", u"http://example.com/x", nullptr, R"(\Windows\iexplore.exe)", {"http://example.com/x"}},
        {u"open", u"\\my documents\\note.txt", nullptr, R"(\Windows\notepad.exe)", {R"(\My Documents\note.txt)"}},
        {u"open", u"\\My Documents", nullptr, R"(\Windows\fexplore.exe)", {R"(\My Documents)"}},
        {u"open", u"\\Program Files\\Child\\child.exe", u"exit 5", R"(\Program Files\Child\child)", {"exit", "5"}},
        {u"open", u"\\Windows\\tasks.lnk", u"extra", R"(\Program Files\Child\child)", {"exit", "9", "extra"}},
    };
    std::vector<plat::LaunchRequest> seen;
    plat::setShellExecuteRecorder([&](const plat::LaunchRequest& r) {
        seen.push_back(r);
        return true;
    });
    for (const auto& c : cases) {
        SCOPED_TRACE(utf8(c.file));
        // Emptied for each case, so that the size of 1 below counts only this launch.
        seen.clear();
        SHELLEXECUTEINFO info = request(c.verb, c.file, c.parameters);
        ASSERT_TRUE(ShellExecuteEx(&info));
        // The shell reports success as a value above 32; smaller values are its error codes.
        EXPECT_GT(reinterpret_cast<intptr_t>(info.hInstApp), 32);
        ASSERT_EQ(seen.size(), 1u);
        // The request holds both ends of the look-up: file stays as the caller wrote it, and
        // program is the device path it resolved to.
        EXPECT_EQ(utf8(seen[0].file), utf8(c.file));
        EXPECT_EQ(utf8(seen[0].program), c.program);
        EXPECT_EQ(utf8(seen[0].arguments), c.arguments);
    }
    EXPECT_FALSE(childRan());
}

TEST_F(ShellTest, FailsClearlyWhenNothingCanOpenTheTarget) {
    struct Case {
        const char16_t* verb;
        const char16_t* file;
        DWORD error;
        intptr_t shellError;
    };
    // No recorder is set here, so the resolved program has to exist. :MSPIE is known but its
    // program is missing, which gives ERROR_FILE_NOT_FOUND, while data.xyz has no entry at all and
    // gives ERROR_NO_ASSOCIATION. The print verb fails for note.txt because the entry for .txt
    // serves only open.
    const Case cases[] = {
        {u"open", u":MSPIE", ERROR_FILE_NOT_FOUND, SE_ERR_FNF},
        {nullptr, u":MSNOSUCHTHING", ERROR_FILE_NOT_FOUND, SE_ERR_FNF},
        {u"open", u"\\My Documents\\note.txt", ERROR_FILE_NOT_FOUND, SE_ERR_FNF},  // notepad is not installed
        {u"open", u"\\My Documents\\data.xyz", ERROR_NO_ASSOCIATION, SE_ERR_NOASSOC},
        {u"open", u"\\My Documents\\missing.txt", ERROR_FILE_NOT_FOUND, SE_ERR_FNF},
        {u"open", u"gopher://example.com/", ERROR_NO_ASSOCIATION, SE_ERR_NOASSOC},
        {u"print", u"\\My Documents\\note.txt", ERROR_NO_ASSOCIATION, SE_ERR_NOASSOC},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(utf8(c.file));
        SHELLEXECUTEINFO info = request(c.verb, c.file, nullptr);
        // A handle is asked for, so the null hProcess below shows that the start failed and not
        // merely that no handle was requested.
        info.fMask |= SEE_MASK_NOCLOSEPROCESS;
        SetLastError(0);
        EXPECT_FALSE(ShellExecuteEx(&info));
        EXPECT_EQ(GetLastError(), c.error);
        EXPECT_EQ(reinterpret_cast<intptr_t>(info.hInstApp), c.shellError);
        EXPECT_EQ(info.hProcess, nullptr);
    }
}

TEST_F(ShellTest, StartsProgramsAndInstalledStandIns) {
    SHELLEXECUTEINFO info = request(u"open", u"\\Program Files\\Child\\child.exe", u"exit 5");
    info.fMask |= SEE_MASK_NOCLOSEPROCESS;
    ASSERT_TRUE(ShellExecuteEx(&info));
    ASSERT_NE(info.hProcess, nullptr);
    EXPECT_EQ(waitAndClose(PROCESS_INFORMATION{info.hProcess, nullptr, 0, 0}), 5u);

    // A copy of the child takes the place of the browser, so :MSPIE now really starts and its
    // arguments can be read back.
    install("Windows/iexplore.exe");
    info = request(nullptr, u":MSPIE", u"http://a.example/b?c=1;d=$(touch pwned)");
    info.fMask |= SEE_MASK_NOCLOSEPROCESS;
    ASSERT_TRUE(ShellExecuteEx(&info));
    EXPECT_EQ(waitAndClose(PROCESS_INFORMATION{info.hProcess, nullptr, 0, 0}), 0u);
    // The parameters are split only at the blank, so the $( ) text arrives as two ordinary
    // arguments, "$(touch" and "pwned)", and nothing is carried out.
    EXPECT_EQ(childArgs(), (Strings{R"(\Windows\iexplore.exe)", "http://a.example/b?c=1;d=$(touch", "pwned)"}));
    EXPECT_FALSE(fs::exists(m_root.device() / "pwned"));
}

TEST_F(ShellTest, ShortcutRunsWhatItNames) {
    SHELLEXECUTEINFO info = request(u"open", u"\\Windows\\tasks.lnk", nullptr);
    info.fMask |= SEE_MASK_NOCLOSEPROCESS;
    ASSERT_TRUE(ShellExecuteEx(&info));
    // Code 9 appears only in the shortcut's own text, so it shows that the stored arguments
    // reached the child.
    EXPECT_EQ(waitAndClose(PROCESS_INFORMATION{info.hProcess, nullptr, 0, 0}), 9u);
}

TEST_F(ShellTest, WithoutNoCloseProcessNoHandleIsReturned) {
    const fs::path gate = m_root.device() / "gate";
    // There will be no process handle to wait on, so a FIFO takes its place: opening it for
    // reading blocks until the child opens it for writing.
    ASSERT_EQ(::mkfifo(gate.c_str(), 0600), 0);
    SHELLEXECUTEINFO info = request(u"open", u"\\Program Files\\Child\\child.exe", u"signal");
    ASSERT_TRUE(ShellExecuteEx(&info));
    EXPECT_EQ(info.hProcess, nullptr);
    // The child opens the FIFO once it has noted its arguments; the read ends when it has let go of it.
    std::string word;
    std::ifstream(gate) >> word;
    EXPECT_EQ(word, "done");
    EXPECT_EQ(childArgs(), (Strings{R"(\Program Files\Child\child)", "signal"}));

    // ShellExecute has no structure to fill in, so its error comes back as the returned instance
    // value, below the success limit of 32.
    HINSTANCE result = ShellExecute(nullptr, u"open", u"\\My Documents\\data.xyz", nullptr, nullptr, 1);
    EXPECT_EQ(reinterpret_cast<intptr_t>(result), SE_ERR_NOASSOC);
}

}  // namespace
