// File handles and names: dispositions, share modes (also against another process), 64-bit pointers, attributes
// and times kept beside the files, and the errors callers act on.
#include "plat/Files.h"

#include "../src/FileInternal.h"
#include "FileTestHelpers.h"
#include "plat/DeviceRoot.h"
#include "plat/Errors.h"
#include "plat/LastError.h"
#include "plat/LinkFreeFolder.h"
#include "plat/Text.h"
#include "testsupport/TempDeviceRoot.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <functional>
#include <iterator>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

// POSIX has the program declare this itself; Holder copies the parent's variables from it.
extern char** environ;

namespace fs = std::filesystem;
using filetest::Handle;
using filetest::open;
using filetest::readFile;
using filetest::writeFile;

namespace {

// A child started by ShareModesAcrossProcesses runs this before main: it opens the file it is given, reports on
// fd 3 whether that worked, and keeps the file open until it is killed.
constexpr const char* kHoldFile = "PLAT_TEST_HOLD_FILE";
constexpr const char* kHoldAccess = "PLAT_TEST_HOLD_ACCESS";
constexpr const char* kHoldShare = "PLAT_TEST_HOLD_SHARE";
// A fixed number agreed by both sides: Holder duplicates its pipe onto it, so the child needs no
// further argument to find where to report.
constexpr int kReportFd = 3;

// Returns false in an ordinary test run, where the variable is unset. In a child it never returns:
// it either pauses for good or leaves through _exit.
bool holdFileIfAsked() {
    const char* path = std::getenv(kHoldFile);
    if (!path) return false;
    // The path variable being set implies the other two, since strtoul cannot take a null string;
    // Holder adds all three together. Base 0 accepts the decimal text that Holder writes.
    const DWORD access = static_cast<DWORD>(std::strtoul(std::getenv(kHoldAccess), nullptr, 0));
    const DWORD share = static_cast<DWORD>(std::strtoul(std::getenv(kHoldShare), nullptr, 0));
    const plat::wstring name = plat::fromUtf8(path);
    // The handle is deliberately never closed, so its claim on the file lasts exactly as long as
    // the process.
    HANDLE file = CreateFileW(name.c_str(), access, share, nullptr, OPEN_EXISTING, 0, nullptr);
    const char status = file != INVALID_HANDLE_VALUE ? 'y' : 'n';
    // If the report cannot be written nobody can be waiting for it, so the child ends. _exit skips
    // destructors and exit handlers, which belong to a test run that never began.
    if (::write(kReportFd, &status, 1) != 1) ::_exit(2);
    // A child whose open failed waits here too, after reporting 'n'; both outcomes end only with
    // the kill from Holder.
    for (;;) ::pause();
}
// Its initialiser is what matters: it runs during static initialisation, ahead of any test. The
// names it reads are constexpr and so are ready however early that is.
const bool g_isHolder = holdFileIfAsked();

// GoogleTest builds a new fixture object for each test, so each has its own root. Tests count on
// that, for instance when they open a name with CREATE_NEW without deleting it first.
class FileTest : public ::testing::Test {
protected:
    testsupport::TempDeviceRoot root;
};

// The call under test is evaluated as the argument, before the body starts, so GetLastError here
// still reads what that call left.
void expectError(BOOL ok, DWORD error) {
    EXPECT_FALSE(ok);
    EXPECT_EQ(GetLastError(), error);
}

// Runs each disposition with and without a file in place. The last error is checked after
// successes too, because it is how a caller learns whether CREATE_ALWAYS or OPEN_ALWAYS found a
// file.
TEST_F(FileTest, DispositionsCreateOpenOrTruncateAsAsked) {
    struct Case {
        DWORD disposition;
        bool exists;
        DWORD error;      // of a failed open
        DWORD lastError;  // after a successful open
        const char* contentAfter;
    };
    // A zero error means the open must succeed, and a null contentAfter means no file may exist
    // afterwards. CREATE_ALWAYS over "old", for example, succeeds, reports ERROR_ALREADY_EXISTS
    // and leaves an empty file.
    const Case cases[] = {
        {CREATE_NEW, false, 0, ERROR_SUCCESS, ""},
        {CREATE_NEW, true, ERROR_FILE_EXISTS, 0, "old"},
        {CREATE_ALWAYS, false, 0, ERROR_SUCCESS, ""},
        {CREATE_ALWAYS, true, 0, ERROR_ALREADY_EXISTS, ""},
        {OPEN_EXISTING, false, ERROR_FILE_NOT_FOUND, 0, nullptr},
        {OPEN_EXISTING, true, 0, ERROR_SUCCESS, "old"},
        {OPEN_ALWAYS, false, 0, ERROR_SUCCESS, ""},
        {OPEN_ALWAYS, true, 0, ERROR_ALREADY_EXISTS, "old"},
        {TRUNCATE_EXISTING, false, ERROR_FILE_NOT_FOUND, 0, nullptr},
        {TRUNCATE_EXISTING, true, 0, ERROR_SUCCESS, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "disposition " << c.disposition << (c.exists ? " over a file" : ""));
        // Clears what the previous row left. The result is ignored, since often there is nothing
        // to delete.
        DeleteFileW(u"\\f.dat");
        if (c.exists) writeFile(u"\\f.dat", "old");
        // A leftover value no row expects: it shows that a successful open sets the last error
        // itself, even when it sets ERROR_SUCCESS.
        SetLastError(12345);
        Handle file = open(u"\\f.dat", GENERIC_READ | GENERIC_WRITE, 0, c.disposition);
        EXPECT_EQ(file.valid(), c.error == 0);
        EXPECT_EQ(GetLastError(), c.error ? c.error : c.lastError);
        // The handle shares nothing, so it must be closed before readFile opens the same name, or
        // that would fail with a sharing violation.
        file.reset();
        if (c.contentAfter) {
            EXPECT_EQ(readFile(u"\\f.dat"), c.contentAfter);
        }
        if (!c.contentAfter) {
            EXPECT_EQ(GetFileAttributesW(u"\\f.dat"), INVALID_FILE_ATTRIBUTES);
        }
    }
}

// Each row has one reason to fail, and the error must name that reason rather than a general
// refusal.
TEST_F(FileTest, OpenFailuresNameTheirCause) {
    writeFile(u"\\plain.txt", "x");
    // The read-only attribute does not hinder the handle that creates the file, so writeFile can
    // still put the content in.
    writeFile(u"\\locked.txt", "x", FILE_ATTRIBUTE_READONLY);
    ASSERT_TRUE(CreateDirectoryW(u"\\Folder", nullptr));
    // A backslash followed by MAX_PATH letters makes the name one character longer than MAX_PATH.
    const std::u16string tooLong = u"\\" + std::u16string(MAX_PATH, u'n');
    struct Case {
        std::u16string path;
        DWORD access;
        DWORD disposition;
        DWORD error;
    };
    // Some rows turn on a detail. CREATE_ALWAYS on the read-only file is refused even when only
    // reading is asked, as it would replace the content. TRUNCATE_EXISTING needs write access, so
    // with GENERIC_READ it is an invalid parameter. The dispositions 0 and 6 lie just outside the
    // valid 1 to 5, and 0xD800 is half of a surrogate pair, which has no UTF-8 form.
    const Case cases[] = {
        {u"\\Missing\\f.txt", GENERIC_WRITE, OPEN_ALWAYS, ERROR_PATH_NOT_FOUND},
        {u"\\plain.txt\\f.txt", GENERIC_READ, OPEN_EXISTING, ERROR_PATH_NOT_FOUND},
        {u"\\locked.txt", GENERIC_WRITE, OPEN_EXISTING, ERROR_ACCESS_DENIED},
        {u"\\locked.txt", GENERIC_READ, CREATE_ALWAYS, ERROR_ACCESS_DENIED},
        {u"\\Folder", GENERIC_READ, OPEN_EXISTING, ERROR_ACCESS_DENIED},
        {u"\\Folder", GENERIC_READ, CREATE_NEW, ERROR_FILE_EXISTS},
        {u"\\", GENERIC_READ, OPEN_EXISTING, ERROR_ACCESS_DENIED},
        {u"\\.plat\\x", GENERIC_WRITE, CREATE_ALWAYS, ERROR_ACCESS_DENIED},
        {u"\\\\server\\share\\f", GENERIC_READ, OPEN_EXISTING, ERROR_BAD_NETPATH},
        {u"\\a>b", GENERIC_WRITE, CREATE_ALWAYS, ERROR_INVALID_NAME},
        {u"\\bad\xD800", GENERIC_WRITE, CREATE_ALWAYS, ERROR_INVALID_NAME},
        {tooLong, GENERIC_WRITE, CREATE_ALWAYS, ERROR_FILENAME_EXCED_RANGE},
        {u"\\plain.txt", GENERIC_READ, TRUNCATE_EXISTING, ERROR_INVALID_PARAMETER},
        {u"\\plain.txt", GENERIC_READ, 0, ERROR_INVALID_PARAMETER},
        {u"\\plain.txt", GENERIC_READ, 6, ERROR_INVALID_PARAMETER},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(plat::toUtf8(c.path));
        Handle file = open(c.path.c_str(), c.access, 0, c.disposition);
        EXPECT_FALSE(file.valid());
        EXPECT_EQ(GetLastError(), c.error);
    }
    // Tested apart from the table because a std::u16string cannot hold a null name.
    EXPECT_EQ(CreateFileW(nullptr, GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
}

// Covers two kinds of refusal: a real handle lacking the access a call needs gives
// ERROR_ACCESS_DENIED, and a value that is no open handle gives ERROR_INVALID_HANDLE.
TEST_F(FileTest, HandleCallsRefuseWhatTheHandleCannotDo) {
    writeFile(u"\\f.txt", "content");
    // Both opens share reading and writing; otherwise the second would fail on the share modes
    // before any handle call could be tried.
    Handle reader = open(u"\\f.txt", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, OPEN_EXISTING);
    Handle writer = open(u"\\f.txt", GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, OPEN_EXISTING);
    ASSERT_TRUE(reader.valid() && writer.valid());
    char buffer[8];
    // Starts at a value other than zero so that the check after the refused write proves the call
    // reset it.
    DWORD count = 99;
    FILETIME now{1, 1};
    expectError(WriteFile(reader.get(), "x", 1, &count, nullptr), ERROR_ACCESS_DENIED);
    EXPECT_EQ(count, 0u);
    expectError(ReadFile(writer.get(), buffer, sizeof buffer, &count, nullptr), ERROR_ACCESS_DENIED);
    expectError(SetEndOfFile(reader.get()), ERROR_ACCESS_DENIED);
    expectError(SetFileTime(reader.get(), &now, nullptr, nullptr), ERROR_ACCESS_DENIED);
    // This handle may read, so the refusal comes from the null buffer paired with a count of 4.
    expectError(ReadFile(reader.get(), nullptr, 4, &count, nullptr), ERROR_INVALID_PARAMETER);

    // The last value is neither of the usual empty markers and was never returned by an open. The
    // calls must tell that it is not theirs without reading memory at that address.
    const HANDLE bogus[] = {INVALID_HANDLE_VALUE, nullptr, reinterpret_cast<HANDLE>(0x1234)};
    for (HANDLE handle : bogus) {
        expectError(ReadFile(handle, buffer, sizeof buffer, &count, nullptr), ERROR_INVALID_HANDLE);
        expectError(WriteFile(handle, "x", 1, &count, nullptr), ERROR_INVALID_HANDLE);
        // These two calls return a number instead of a BOOL, so expectError does not fit. Their
        // failure value can also be a genuine low half, hence the check of the last error beside
        // it.
        EXPECT_EQ(SetFilePointer(handle, 0, nullptr, FILE_BEGIN), INVALID_SET_FILE_POINTER);
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
        EXPECT_EQ(GetFileSize(handle, nullptr), INVALID_FILE_SIZE);
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
        expectError(GetFileTime(handle, &now, nullptr, nullptr), ERROR_INVALID_HANDLE);
        expectError(FlushFileBuffers(handle), ERROR_INVALID_HANDLE);
    }
}

// A second open must pass both ways: its access has to be shared by the first handle, and the
// first handle's access has to be shared by it.
TEST_F(FileTest, ShareModesDecideWhetherASecondOpenSucceeds) {
    constexpr DWORD R = GENERIC_READ, W = GENERIC_WRITE, RW = GENERIC_READ | GENERIC_WRITE;
    constexpr DWORD SR = FILE_SHARE_READ, SW = FILE_SHARE_WRITE, SRW = FILE_SHARE_READ | FILE_SHARE_WRITE;
    struct Case {
        DWORD firstAccess, firstShare, secondAccess, secondShare;
        bool secondOpens;
    };
    // In {W, SRW, R, SR} the first handle allows everything asked, yet the second open fails
    // because it shares only reading while the first is writing. In {W, SR, R, SRW} both
    // directions fit, so it succeeds.
    const Case cases[] = {
        {R, SR, R, SR, true},
        {R, SR, R, SRW, true},
        {W, 0, W, SRW, false},   // the log: one writer, nobody else
        {W, 0, R, SRW, false},
        {R, SR, W, SRW, false},  // the first denies writing
        {R, SRW, W, SRW, true},
        {W, SRW, R, SR, false},  // the second would deny the first's writing
        {W, SR, R, SRW, true},
        {RW, SRW, RW, SRW, true},
        {R, SW, R, SRW, false},
        {W, 0, 0, 0, true},  // attributes-only opens neither conflict nor count
        {0, 0, W, 0, true},
    };
    writeFile(u"\\shared.txt", "data");
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.firstAccess << "/" << c.firstShare << " then "
                                        << c.secondAccess << "/" << c.secondShare);
        Handle first = open(u"\\shared.txt", c.firstAccess, c.firstShare, OPEN_EXISTING);
        ASSERT_TRUE(first.valid());
        // Spelled in another case on purpose: the claim belongs to the file, not to the spelling
        // it was opened by.
        Handle second = open(u"\\SHARED.TXT", c.secondAccess, c.secondShare, OPEN_EXISTING);
        EXPECT_EQ(second.valid(), c.secondOpens);
        if (!c.secondOpens) {
            EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SHARING_VIOLATION));
        }
        // Both handles go before the last open, since either one could still conflict with it.
        second.reset();
        first.reset();
        // The same open that may just have been refused now succeeds alone. Its temporary handle
        // closes at the end of the statement, leaving the file free for the next row.
        EXPECT_TRUE(open(u"\\shared.txt", c.secondAccess, c.secondShare, OPEN_EXISTING).valid())
            << "closing the first handle ends its claim";
    }
}

// Deleting, moving and replacing all need delete access, so an open handle blocks them unless it
// shares FILE_SHARE_DELETE. The test runs the same file through both situations.
TEST_F(FileTest, DeleteAndMoveRespectOpensThatDenyDelete) {
    writeFile(u"\\busy.txt", "x");
    writeFile(u"\\target.txt", "y");
    {
        // Shares reading and writing but not deleting. The file is then protected as the source of
        // a move and equally as the target of a replacing move or copy.
        Handle holder = open(u"\\busy.txt", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, OPEN_EXISTING);
        expectError(DeleteFileW(u"\\busy.txt"), ERROR_SHARING_VIOLATION);
        expectError(MoveFileW(u"\\busy.txt", u"\\moved.txt"), ERROR_SHARING_VIOLATION);
        expectError(MoveFileExW(u"\\target.txt", u"\\busy.txt", MOVEFILE_REPLACE_EXISTING), ERROR_SHARING_VIOLATION);
        expectError(CopyFileW(u"\\target.txt", u"\\busy.txt", FALSE), ERROR_SHARING_VIOLATION);
    }
    {
        // With delete shared, the file can be renamed and then deleted under its new name while
        // this handle is still open.
        Handle holder = open(u"\\busy.txt", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_DELETE, OPEN_EXISTING);
        EXPECT_TRUE(MoveFileW(u"\\busy.txt", u"\\moved.txt"));
        EXPECT_TRUE(DeleteFileW(u"\\moved.txt"));
    }
    // Checked after the block, when the handle has closed: closing must not bring the name back.
    EXPECT_EQ(GetFileAttributesW(u"\\moved.txt"), INVALID_FILE_ATTRIBUTES);
}

// Starts this test binary as a child that holds path open with the given access and share mode.
class Holder {
public:
    // Returns once the child has reported or the wait has ended, so a caller that sees holding()
    // true knows the claim is already in place.
    Holder(const std::u16string& devicePath, DWORD access, DWORD share) {
        int fds[2];
        // Close-on-exec keeps both original pipe ends out of the child. Only the duplicate made
        // for kReportFd survives the exec, because dup2 does not pass the flag on.
        EXPECT_EQ(::pipe2(fds, O_CLOEXEC), 0);
        std::vector<std::string> env;
        // The child's variables go into a copy of the environment, so the test process never sees
        // them and cannot be taken for a holder.
        for (char** e = environ; *e; ++e) env.emplace_back(*e);
        env.push_back(std::string(kHoldFile) + "=" + plat::toUtf8(devicePath));
        env.push_back(std::string(kHoldAccess) + "=" + std::to_string(access));
        env.push_back(std::string(kHoldShare) + "=" + std::to_string(share));
        // These pointers lead into the strings of env, so they are collected only after the last
        // push_back; a later one could move the strings and leave the pointers dangling.
        std::vector<char*> envp;
        for (auto& e : env) envp.push_back(e.data());
        envp.push_back(nullptr);
        // The child has to be this very binary, since holdFileIfAsked is what makes it a holder.
        // The link names it wherever it was started from.
        std::string exe = fs::read_symlink("/proc/self/exe").string();
        char* argv[] = {exe.data(), nullptr};
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, fds[1], kReportFd);
        EXPECT_EQ(::posix_spawn(&m_pid, exe.c_str(), &actions, nullptr, argv, envp.data()), 0);
        posix_spawn_file_actions_destroy(&actions);
        ::close(fds[1]);
        // The parent has closed its own write end by now. If the child dies before reporting, the
        // pipe therefore hangs up at once and read returns 0, instead of the parent waiting out
        // the full 60 seconds. In each failing case m_holding stays false.
        pollfd ready{fds[0], POLLIN, 0};
        char status = 0;
        if (::poll(&ready, 1, 60000) == 1 && ::read(fds[0], &status, 1) == 1) m_holding = status == 'y';
        ::close(fds[0]);
    }
    ~Holder() { crash(); }
    bool holding() const { return m_holding; }
    // Ends the child the hard way: whatever it held must be free afterwards.
    void crash() {
        // Guards against a failed spawn and a second call. It matters because kill with -1 would
        // signal every process this user may signal.
        if (m_pid <= 0) return;
        ::kill(m_pid, SIGKILL);
        // SIGKILL gives the child no chance to close anything itself. Waiting for it then makes
        // sure the process has ended before the test tries the file again.
        int status = 0;
        ::waitpid(m_pid, &status, 0);
        // Once reaped, the number may be given to another process, so the destructor must not use
        // it again.
        m_pid = -1;
    }

private:
    pid_t m_pid = -1;
    bool m_holding = false;
};

// Repeats the share rules with the first handle in another process, then kills that process to
// show that its claim does not outlive it.
TEST_F(FileTest, ShareModesHoldAcrossProcessesAndEndWithTheHolder) {
    writeFile(u"\\Vexo.log", "log");
    struct Case {
        DWORD holderAccess, holderShare, access, share;
        bool opens;
    };
    // A holder writing with FILE_SHARE_READ lets a reader in, provided the reader shares writing
    // in turn, but no second writer.
    const Case cases[] = {
        {GENERIC_WRITE, 0, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, false},
        {GENERIC_WRITE, 0, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, false},
        {GENERIC_WRITE, FILE_SHARE_READ, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, true},
        {GENERIC_WRITE, FILE_SHARE_READ, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, false},
        {GENERIC_READ, FILE_SHARE_READ, GENERIC_READ, FILE_SHARE_READ, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.holderAccess << "/" << c.holderShare << " held, then "
                                        << c.access << "/" << c.share);
        // The child opens the file by another case than the parent, so the two processes must
        // agree on the file itself for a conflict to be seen.
        Holder holder(u"\\vexo.LOG", c.holderAccess, c.holderShare);
        // Without this check a child that failed to open the file would let the later opens
        // succeed for the wrong reason.
        ASSERT_TRUE(holder.holding());
        Handle second = open(u"\\Vexo.log", c.access, c.share, OPEN_EXISTING);
        EXPECT_EQ(second.valid(), c.opens);
        if (!c.opens) {
            EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SHARING_VIOLATION));
        }
        // No row shares FILE_SHARE_DELETE, so the holder's claim stops a delete as well as an
        // open.
        if (!c.opens) expectError(DeleteFileW(u"\\Vexo.log"), ERROR_SHARING_VIOLATION);
        // Must go before the final open, which shares nothing and would otherwise conflict with
        // this test's own handle.
        second.reset();
        holder.crash();
        // Asks for writing and shares nothing, so it would fail on any claim to read or write that
        // was left behind.
        EXPECT_TRUE(open(u"\\Vexo.log", GENERIC_WRITE, 0, OPEN_EXISTING).valid()) << "a dead holder holds nothing";
    }
}

// Walks one file through positions past 32 bits, where the old calls split each value into a
// returned low half and a high half passed by pointer. The steps build on each other: each
// relative seek starts where the last successful call left the pointer.
TEST_F(FileTest, PointersAndSizesReachBeyondFourGigabytes) {
    Handle file = open(u"\\big.bin", GENERIC_READ | GENERIC_WRITE, 0, CREATE_NEW);
    ASSERT_TRUE(file.valid());
    // That is 5368709123, or 1 * 2^32 + 1073741827, so the high half is 1 and the low half
    // 1073741827. Only three bytes are written there; what lies before them is a hole.
    const int64_t far = (int64_t(5) << 30) + 3;  // 5 GiB + 3, sparse
    LONG high = static_cast<LONG>(far >> 32);
    EXPECT_EQ(SetFilePointer(file.get(), static_cast<LONG>(far & 0xFFFFFFFF), &high, FILE_BEGIN),
              static_cast<DWORD>(far));
    EXPECT_EQ(high, 1);
    DWORD count = 0;
    ASSERT_TRUE(WriteFile(file.get(), "xyz", 3, &count, nullptr));
    EXPECT_EQ(count, 3u);

    DWORD sizeHigh = 0;
    // Three bytes written at far end the file at far + 3, which is 5368709126: high half 1, low
    // half 1073741830.
    EXPECT_EQ(GetFileSize(file.get(), &sizeHigh), static_cast<DWORD>(far + 3));
    EXPECT_EQ(sizeHigh, 1u);
    LARGE_INTEGER size;
    ASSERT_TRUE(GetFileSizeEx(file.get(), &size));
    EXPECT_EQ(size.QuadPart, far + 3);

    // Back by two from the end, with the distance's sign carried in the high part.
    high = -1;
    // The halves -1 and -2 join into the 64-bit distance -2. From far + 3 that leads to far + 1,
    // past the "x", so two bytes remain to be read.
    EXPECT_EQ(SetFilePointer(file.get(), -2, &high, FILE_END), static_cast<DWORD>(far + 1));
    char buffer[8] = {};
    ASSERT_TRUE(ReadFile(file.get(), buffer, sizeof buffer, &count, nullptr));
    EXPECT_EQ(std::string(buffer, count), "yz") << "a read at the end comes back short";
    ASSERT_TRUE(ReadFile(file.get(), buffer, sizeof buffer, &count, nullptr));
    EXPECT_EQ(count, 0u) << "end of file reads as success with nothing";

    // Two large steps as the engine takes them: 0xFFFFFFFF from the start, then 6 more.
    high = 0;
    // With a high part given, the low part counts as unsigned: this is 4294967295 forward, not one
    // back. The result equals INVALID_SET_FILE_POINTER, so only the last error tells it from a
    // failure.
    EXPECT_EQ(SetFilePointer(file.get(), static_cast<LONG>(0xFFFFFFFF), &high, FILE_BEGIN), 0xFFFFFFFFu);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SUCCESS)) << "a low part of 0xFFFFFFFF is not a failure";
    high = 0;
    // 0xFFFFFFFF + 6 is 0x100000005, which comes back as low half 5 and high half 1.
    EXPECT_EQ(SetFilePointer(file.get(), 6, &high, FILE_CURRENT), 5u);
    EXPECT_EQ(high, 1);

    // Without a high part the same 32 bits are a signed distance, so this asks for one byte before
    // the start.
    EXPECT_EQ(SetFilePointer(file.get(), -1, nullptr, FILE_BEGIN), INVALID_SET_FILE_POINTER);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NEGATIVE_SEEK));
    // The refused seek left the pointer at 0x100000005, whose high half has nowhere to go here.
    EXPECT_EQ(SetFilePointer(file.get(), 0, nullptr, FILE_CURRENT), INVALID_SET_FILE_POINTER)
        << "without a high part the position must fit in 32 bits";
    // The move methods are 0, 1 and 2, so 7 names none of them.
    EXPECT_EQ(SetFilePointer(file.get(), 0, nullptr, 7), INVALID_SET_FILE_POINTER);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));

    LARGE_INTEGER distance;
    LARGE_INTEGER position;
    // The file is cut here, at 4 GiB + 1, well below its present size, so SetEndOfFile must
    // shorten it at the pointer and keep the full 64-bit position.
    distance.QuadPart = (int64_t(4) << 30) + 1;
    ASSERT_TRUE(SetFilePointerEx(file.get(), distance, &position, FILE_BEGIN));
    EXPECT_EQ(position.QuadPart, distance.QuadPart);
    ASSERT_TRUE(SetEndOfFile(file.get()));
    ASSERT_TRUE(GetFileSizeEx(file.get(), &size));
    EXPECT_EQ(size.QuadPart, distance.QuadPart);
    // From 4294967297 a step of -4294967298 would land on -1, the nearest position that must be
    // refused.
    distance.QuadPart = -distance.QuadPart - 1;
    expectError(SetFilePointerEx(file.get(), distance, &position, FILE_CURRENT), ERROR_NEGATIVE_SEEK);
}

// Callers may read the open's result only after asking for a sparse file, so a successful request
// must leave the last error as the open set it.
TEST_F(FileTest, SparseRequestSucceedsAndKeepsTheOpenResult) {
    writeFile(u"\\part.dat", "x");
    Handle file = open(u"\\part.dat", GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, OPEN_ALWAYS);
    ASSERT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));
    // Both codes are accepted and change nothing in the last error, which still says that
    // OPEN_ALWAYS found the file.
    for (DWORD code : {FSCTL_SET_SPARSE, 0x000980C4u}) {
        DWORD returned = 7;
        EXPECT_TRUE(DeviceIoControl(file.get(), code, nullptr, 0, nullptr, 0, &returned, nullptr));
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));
    }
    // Any success here would mean unknown codes are swallowed; this one must fail with
    // ERROR_INVALID_FUNCTION. The null count pointer is allowed.
    expectError(DeviceIoControl(file.get(), 0x00090018u, nullptr, 0, nullptr, 0, nullptr, nullptr),
                ERROR_INVALID_FUNCTION);
}

// All rows work on the same few files and every call must fail, so a row that wrongly succeeded
// could upset the rows after it.
TEST_F(FileTest, NameOperationsSetTheErrorCallersActOn) {
    ASSERT_TRUE(CreateDirectoryW(u"\\Data", nullptr));
    writeFile(u"\\Data\\a.txt", "a");
    writeFile(u"\\Data\\b.txt", "b");
    writeFile(u"\\ro.txt", "r", FILE_ATTRIBUTE_READONLY);
    struct Case {
        const char* what;
        // Kept as a function so that the call happens inside the loop, after the last error has
        // been cleared, and not while the table is being built.
        std::function<BOOL()> call;
        DWORD error;
    };
    // Similar refusals differ in their codes: an existing target gives ERROR_ALREADY_EXISTS for a
    // move but ERROR_FILE_EXISTS for a copy. Likewise a missing last part gives
    // ERROR_FILE_NOT_FOUND, while a missing folder on the way gives ERROR_PATH_NOT_FOUND.
    const Case cases[] = {
        {"create existing folder", [] { return CreateDirectoryW(u"\\DATA", nullptr); }, ERROR_ALREADY_EXISTS},
        {"create below missing", [] { return CreateDirectoryW(u"\\No\\Such", nullptr); }, ERROR_PATH_NOT_FOUND},
        {"remove non-empty", [] { return RemoveDirectoryW(u"\\Data"); }, ERROR_DIR_NOT_EMPTY},
        {"remove a file", [] { return RemoveDirectoryW(u"\\Data\\a.txt"); }, ERROR_DIRECTORY},
        {"remove missing", [] { return RemoveDirectoryW(u"\\Gone"); }, ERROR_FILE_NOT_FOUND},
        {"remove the root", [] { return RemoveDirectoryW(u"\\"); }, ERROR_ACCESS_DENIED},
        {"delete a folder", [] { return DeleteFileW(u"\\Data"); }, ERROR_ACCESS_DENIED},
        {"delete read-only", [] { return DeleteFileW(u"\\ro.txt"); }, ERROR_ACCESS_DENIED},
        {"delete missing", [] { return DeleteFileW(u"\\Data\\none.txt"); }, ERROR_FILE_NOT_FOUND},
        {"delete in missing folder", [] { return DeleteFileW(u"\\None\\x.txt"); }, ERROR_PATH_NOT_FOUND},
        {"move onto existing", [] { return MoveFileW(u"\\Data\\a.txt", u"\\Data\\B.TXT"); }, ERROR_ALREADY_EXISTS},
        {"move missing", [] { return MoveFileW(u"\\Data\\none.txt", u"\\x.txt"); }, ERROR_FILE_NOT_FOUND},
        {"move into missing folder", [] { return MoveFileW(u"\\Data\\a.txt", u"\\None\\x.txt"); },
         ERROR_PATH_NOT_FOUND},
        {"replace read-only", [] { return MoveFileExW(u"\\Data\\a.txt", u"\\ro.txt", MOVEFILE_REPLACE_EXISTING); },
         ERROR_ACCESS_DENIED},
        {"replace a folder", [] { return MoveFileExW(u"\\Data\\a.txt", u"\\Data", MOVEFILE_REPLACE_EXISTING); },
         ERROR_ACCESS_DENIED},
        {"delayed move", [] { return MoveFileExW(u"\\Data\\a.txt", u"\\x.txt", MOVEFILE_DELAY_UNTIL_REBOOT); },
         ERROR_INVALID_PARAMETER},
        {"copy onto existing", [] { return CopyFileW(u"\\Data\\a.txt", u"\\Data\\b.txt", TRUE); }, ERROR_FILE_EXISTS},
        {"copy a folder", [] { return CopyFileW(u"\\Data", u"\\Copy", FALSE); }, ERROR_ACCESS_DENIED},
        {"copy over read-only", [] { return CopyFileW(u"\\Data\\a.txt", u"\\ro.txt", FALSE); }, ERROR_ACCESS_DENIED},
        {"null name", [] { return DeleteFileW(nullptr); }, ERROR_INVALID_PARAMETER},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Clearing first proves that the code found afterwards came from this call and not from
        // the previous row.
        SetLastError(0);
        EXPECT_FALSE(c.call());
        EXPECT_EQ(GetLastError(), c.error);
    }
    // A refused call must also have no effect: the sources are still there, and the targets were
    // neither replaced nor emptied.
    EXPECT_EQ(readFile(u"\\Data\\a.txt"), "a");
    EXPECT_EQ(readFile(u"\\Data\\b.txt"), "b");
    EXPECT_EQ(readFile(u"\\ro.txt"), "r");
}

// The usual way to save: write a temporary file, then move it over the old one. Spellings are
// checked through the host's own file system, since the layer's look-ups ignore case and would
// find either.
TEST_F(FileTest, SavingThroughATemporaryFileReplacesTheOld) {
    writeFile(u"\\Data.dat", "old");
    writeFile(u"\\Data.tmp", "new");
    ASSERT_TRUE(MoveFileExW(u"\\Data.tmp", u"\\data.DAT", MOVEFILE_REPLACE_EXISTING));
    EXPECT_EQ(readFile(u"\\Data.dat"), "new");
    EXPECT_EQ(GetFileAttributesW(u"\\Data.tmp"), INVALID_FILE_ATTRIBUTES);
    EXPECT_TRUE(fs::exists(root.device() / "Data.dat")) << "the replaced entry keeps its spelling";

    // Looked up without regard to case, the new name already exists, but as the source itself. It
    // must not be refused with ERROR_ALREADY_EXISTS.
    ASSERT_TRUE(MoveFileW(u"\\Data.dat", u"\\DATA.dat")) << "a change of case alone is a rename";
    EXPECT_TRUE(fs::exists(root.device() / "DATA.dat"));
    EXPECT_FALSE(fs::exists(root.device() / "Data.dat"));
}

// Source and target are one file here. The plain move must not call it an existing target, and the
// replacing move must not remove it to make room.
TEST_F(FileTest, AMoveOntoItselfSucceedsAndLeavesTheFile) {
    writeFile(u"\\Data.dat", "kept");
    ASSERT_TRUE(MoveFileW(u"\\Data.dat", u"\\Data.dat"));
    ASSERT_TRUE(MoveFileExW(u"\\Data.dat", u"\\Data.dat", MOVEFILE_REPLACE_EXISTING));
    EXPECT_EQ(readFile(u"\\Data.dat"), "kept");
}

// Closing the handle is what deletes the file, so for as long as it is open it counts as holding
// delete access, which later opens must share.
TEST_F(FileTest, DeleteOnCloseClaimsDeleteAccessAndRemovesTheFile) {
    Handle scratch = open(u"\\scratch.tmp", GENERIC_WRITE, FILE_SHARE_READ, CREATE_NEW, FILE_FLAG_DELETE_ON_CLOSE);
    ASSERT_TRUE(scratch.valid());
    EXPECT_FALSE(open(u"\\scratch.tmp", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, OPEN_EXISTING).valid())
        << "a reader that does not share delete conflicts with the pending delete";
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SHARING_VIOLATION));
    scratch.reset();
    // After the close the name is gone altogether, and looking it up reports a missing file
    // instead of a sharing conflict.
    EXPECT_EQ(GetFileAttributesW(u"\\scratch.tmp"), INVALID_FILE_ATTRIBUTES);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
}

// The pending delete belongs to the file that was opened, not to its name, so a newcomer under
// that name must survive the close.
TEST_F(FileTest, DeleteOnCloseSparesAnotherFileThatTookTheName) {
    Handle scratch = open(u"\\scratch.tmp", GENERIC_WRITE, FILE_SHARE_READ, CREATE_NEW, FILE_FLAG_DELETE_ON_CLOSE);
    ASSERT_TRUE(scratch.valid());
    // Renamed directly on the host, behind the layer's back, so the layer still remembers the old
    // name when the handle closes.
    fs::rename(root.device() / "scratch.tmp", root.device() / "moved.tmp");
    // Succeeds while the first handle is open, since that claim went away with the renamed file.
    writeFile(u"\\scratch.tmp", "keep me");
    scratch.reset();
    EXPECT_EQ(readFile(u"\\scratch.tmp"), "keep me");
}

// In Windows-1252 the byte 0xE9 is the letter e with an acute accent, which UTF-8 writes as 0xC3
// 0xA9, the form expected on the host. In the desktop space the name lands in the folder "C".
TEST_F(FileTest, AnsiNamesAreWindows1252) {
    plat::setPathSpace(plat::PathSpace::Desktop);
    HANDLE batch = CreateFileA("\\caf\xE9.bat", GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    // Put back before the first ASSERT, which could leave the test early and hand the desktop
    // space on to later tests.
    plat::setPathSpace(plat::PathSpace::Device);
    ASSERT_NE(batch, INVALID_HANDLE_VALUE);
    CloseHandle(batch);
    EXPECT_TRUE(fs::exists(root.desktop() / "C" / "caf\xC3\xA9.bat"));
}

// The figures change while the test runs, so it checks only how they relate: what the caller may
// use is at most what is free, and that at most the total. A null name and null results are
// accepted, but a missing folder is an error.
TEST_F(FileTest, FreeSpaceComesFromTheRootsFileSystem) {
    ULARGE_INTEGER available, total, free;
    ASSERT_TRUE(GetDiskFreeSpaceExW(u"\\", &available, &total, &free));
    EXPECT_GT(total.QuadPart, 0u);
    EXPECT_LE(available.QuadPart, free.QuadPart);
    EXPECT_LE(free.QuadPart, total.QuadPart);
    ASSERT_TRUE(GetDiskFreeSpaceExW(nullptr, &available, nullptr, nullptr));
    expectError(GetDiskFreeSpaceExW(u"\\No Card\\", &available, &total, &free), ERROR_FILE_NOT_FOUND);
}

// Attributes and creation times live in extended attributes, or in the side store where the file system has
// none; every case runs against both.
class FileMetaTest : public ::testing::TestWithParam<bool> {
protected:
    // This switch is not part of the fixture, so TearDown has to turn it off again or later tests
    // would run on the side store.
    void SetUp() override { plat::files::forceSideStore(GetParam()); }
    void TearDown() override { plat::files::forceSideStore(false); }

    // If the look-up fails, the failure is recorded and a zero time returned, because data starts
    // out cleared.
    static FILETIME creationOf(const char16_t* path) {
        WIN32_FILE_ATTRIBUTE_DATA data{};
        EXPECT_TRUE(GetFileAttributesExW(path, GetFileExInfoStandard, &data));
        return data.ftCreationTime;
    }
    // Joins the two halves into one count of 100-nanosecond steps, so that times can be compared
    // as numbers.
    static uint64_t value(FILETIME time) { return (uint64_t(time.dwHighDateTime) << 32) | time.dwLowDateTime; }

    testsupport::TempDeviceRoot root;
};

constexpr uint64_t kServerDate = 126000000000000000ull;  // 2000-04-13, a date no test run can produce by itself

// Sets creation and last write to the same moment and leaves last access alone through the null.
// It opens the file for writing, so a test has to call it before making the file read-only.
void setCreation(const char16_t* path, uint64_t when) {
    Handle file = open(path, GENERIC_WRITE, FILE_SHARE_READ, OPEN_EXISTING);
    ASSERT_TRUE(file.valid());
    const FILETIME time{static_cast<DWORD>(when), static_cast<DWORD>(when >> 32)};
    ASSERT_TRUE(SetFileTime(file.get(), &time, nullptr, &time));
}

// Checks what a new file shows, then what is read back after each kind of change. A file with no
// attribute set reads as FILE_ATTRIBUTE_NORMAL, never as zero.
TEST_P(FileMetaTest, NewFilesCarryTheirAttributesAndACreationTime) {
    writeFile(u"\\history.dat", "h", FILE_ATTRIBUTE_HIDDEN);
    writeFile(u"\\plain.dat", "p");
    // Files written through the layer gain the archive attribute on top of what was asked for.
    EXPECT_EQ(GetFileAttributesW(u"\\history.dat"), FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_ARCHIVE);
    EXPECT_EQ(GetFileAttributesW(u"\\plain.dat"), FILE_ATTRIBUTE_ARCHIVE);
    // Written past the layer, this file has nothing stored for it and must still give a valid
    // answer.
    std::ofstream(root.device() / "outside.dat") << "o";
    EXPECT_EQ(GetFileAttributesW(u"\\outside.dat"), FILE_ATTRIBUTE_NORMAL);
    ASSERT_TRUE(CreateDirectoryW(u"\\Folder", nullptr));
    EXPECT_EQ(GetFileAttributesW(u"\\Folder"), FILE_ATTRIBUTE_DIRECTORY);

    struct Case {
        DWORD set;
        DWORD read;
    };
    // The row with FILE_ATTRIBUTE_DIRECTORY shows that this bit cannot be set on a file: the call
    // succeeds and the bit is dropped.
    const Case cases[] = {
        {FILE_ATTRIBUTE_NORMAL, FILE_ATTRIBUTE_NORMAL},
        {FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM, FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM},
        {FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN, FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN},
        {FILE_ATTRIBUTE_TEMPORARY | FILE_ATTRIBUTE_DIRECTORY, FILE_ATTRIBUTE_TEMPORARY},
        {FILE_ATTRIBUTE_ARCHIVE, FILE_ATTRIBUTE_ARCHIVE},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.set);
        ASSERT_TRUE(SetFileAttributesW(u"\\PLAIN.dat", c.set));
        EXPECT_EQ(GetFileAttributesW(u"\\plain.dat"), c.read);
    }
    // A folder keeps read-only as an attribute only: it still takes new files.
    ASSERT_TRUE(SetFileAttributesW(u"\\Folder", FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_TEMPORARY));
    EXPECT_EQ(GetFileAttributesW(u"\\Folder"),
              FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_TEMPORARY);
    writeFile(u"\\Folder\\inside.txt", "i");
    ASSERT_TRUE(DeleteFileW(u"\\Folder\\inside.txt"));
    // The folder is empty again, so the refusal comes from its read-only attribute.
    expectError(RemoveDirectoryW(u"\\Folder"), ERROR_ACCESS_DENIED);
}

// Moves a single file and then a whole folder. The second is the harder case for a store beside
// the files, as the records of everything inside have to follow.
TEST_P(FileMetaTest, AttributesAndCreationTimeSurviveMoves) {
    ASSERT_TRUE(CreateDirectoryW(u"\\Downloads", nullptr));
    ASSERT_TRUE(CreateDirectoryW(u"\\Downloads\\Partial", nullptr));
    writeFile(u"\\Downloads\\file.zip", "zip");
    writeFile(u"\\Downloads\\Partial\\inner.dat", "in", FILE_ATTRIBUTE_HIDDEN);
    // Done before the attributes are set, since the read-only file would refuse the open for
    // writing.
    setCreation(u"\\Downloads\\file.zip", kServerDate);
    ASSERT_TRUE(SetFileAttributesW(u"\\Downloads\\file.zip", FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_READONLY));

    // Read-only stops writing and deleting but not moving, so this succeeds.
    ASSERT_TRUE(MoveFileW(u"\\Downloads\\file.zip", u"\\Kept.zip"));
    EXPECT_EQ(GetFileAttributesW(u"\\kept.zip"), FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_READONLY);
    EXPECT_EQ(value(creationOf(u"\\kept.zip")), kServerDate);

    ASSERT_TRUE(MoveFileW(u"\\Downloads\\Partial", u"\\Moved"));
    EXPECT_EQ(GetFileAttributesW(u"\\Moved\\inner.dat"), FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_ARCHIVE);

    // What vanishes with a file does not come back on a new file of the same name.
    ASSERT_TRUE(DeleteFileW(u"\\Moved\\inner.dat"));
    writeFile(u"\\Moved\\inner.dat", "new");
    // The old file was hidden; only the archive attribute of a new file may show here.
    EXPECT_EQ(GetFileAttributesW(u"\\Moved\\inner.dat"), FILE_ATTRIBUTE_ARCHIVE);
}

// The source gets one old date for both creation and last write, so the copy reveals which of the
// two it took over.
TEST_P(FileMetaTest, CopiesTakeAttributesAndLastWriteButNotCreation) {
    writeFile(u"\\source.txt", "content", FILE_ATTRIBUTE_HIDDEN);
    setCreation(u"\\source.txt", kServerDate);
    ASSERT_TRUE(CopyFileW(u"\\source.txt", u"\\copy.txt", TRUE));
    EXPECT_EQ(readFile(u"\\copy.txt"), "content");
    EXPECT_EQ(GetFileAttributesW(u"\\copy.txt"), FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_ARCHIVE);
    WIN32_FILE_ATTRIBUTE_DATA copy{};
    ASSERT_TRUE(GetFileAttributesExW(u"\\copy.txt", GetFileExInfoStandard, &copy));
    EXPECT_EQ(value(copy.ftLastWriteTime), kServerDate);
    // The copy was created just now, so its creation time must be later than the old date given to
    // the source.
    EXPECT_GT(value(copy.ftCreationTime), kServerDate);
    EXPECT_EQ(copy.nFileSizeLow, 7u);
}

// CREATE_ALWAYS over an existing file empties it and applies the attributes passed, yet it remains
// the same file with its first creation time.
TEST_P(FileMetaTest, ReplacingContentKeepsCreationAndTakesTheNewAttributes) {
    writeFile(u"\\sites.dat", "old", FILE_ATTRIBUTE_HIDDEN);
    setCreation(u"\\sites.dat", kServerDate);
    {
        // Opened and closed without writing, so the empty content seen below is the work of the
        // open alone.
        Handle file = open(u"\\sites.dat", GENERIC_WRITE, 0, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL);
        ASSERT_TRUE(file.valid());
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));
    }
    EXPECT_EQ(GetFileAttributesW(u"\\sites.dat"), FILE_ATTRIBUTE_ARCHIVE);
    EXPECT_EQ(value(creationOf(u"\\sites.dat")), kServerDate);
    EXPECT_EQ(readFile(u"\\sites.dat"), "");
}

// A deleted file's attributes and creation time go with it, wherever the layer kept them.
TEST_P(FileMetaTest, DeletingAFileLeavesNoRecordOfIt) {
    writeFile(u"\\gone.dat", "g", FILE_ATTRIBUTE_HIDDEN);
    const fs::path record = root.device() / ".plat" / "meta" / "gone.dat";
    // The record must exist with the side store and must not with extended attributes. Checking
    // this first gives the later check for its absence a meaning.
    EXPECT_EQ(fs::exists(record), GetParam());
    ASSERT_TRUE(DeleteFileW(u"\\gone.dat"));
    EXPECT_FALSE(fs::exists(record));
    EXPECT_EQ(GetFileAttributesW(u"\\gone.dat"), INVALID_FILE_ATTRIBUTES);
}

// Deleted through a folder opened without links, by name or through the caller's open, a file takes its own
// record along and leaves its neighbour's.
TEST_P(FileMetaTest, ALinkFreeDeleteTakesOnlyThatFilesRecord) {
    const fs::path records = root.device() / ".plat" / "meta";
    // Both ways take the folder and a name and return an error code, so the loop can put them
    // through the same checks.
    const std::pair<const char*, std::function<DWORD(const plat::LinkFreeFolder&, const std::string&)>> ways[] = {
        {"by name",
         [](const plat::LinkFreeFolder& folder, const std::string& name) { return folder.deleteFile(name); }},
        {"opened",
         [](const plat::LinkFreeFolder& folder, const std::string& name) {
             // Relative to the folder's descriptor, so its path is not walked again. O_NOFOLLOW
             // refuses a link as the last part, and O_NONBLOCK keeps the open from waiting on
             // something like a pipe.
             const int file = ::openat(folder.fd(), name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
             struct stat st {};
             // ERROR_GEN_FAILURE stands for a failure of the open or fstat here, so a broken
             // set-up shows as an error and not as a successful delete.
             const DWORD error = file >= 0 && ::fstat(file, &st) == 0 ? folder.deleteOpenedFile(name, file, st)
                                                                      : DWORD(ERROR_GEN_FAILURE);
             if (file >= 0) ::close(file);
             return error;
         }},
    };
    for (const auto& [way, remove] : ways) {
        SCOPED_TRACE(way);
        // Written anew in each round, since the way before has deleted the first and the end of
        // the loop the second.
        writeFile(u"\\gone.dat", "g", FILE_ATTRIBUTE_HIDDEN);
        writeFile(u"\\kept.dat", "k", FILE_ATTRIBUTE_HIDDEN);
        plat::LinkFreeFolder folder;
        ASSERT_EQ(plat::LinkFreeFolder::open(u"\\", folder), DWORD(ERROR_SUCCESS));
        EXPECT_EQ(remove(folder, "gone.dat"), DWORD(ERROR_SUCCESS));
        EXPECT_FALSE(fs::exists(records / "gone.dat"));
        // A record for the neighbour exists only with the side store; the attribute check after it
        // covers both stores.
        EXPECT_EQ(fs::exists(records / "kept.dat"), GetParam());
        EXPECT_TRUE(GetFileAttributesW(u"\\kept.dat") & FILE_ATTRIBUTE_HIDDEN);
        ASSERT_TRUE(DeleteFileW(u"\\kept.dat"));
    }
}

// Attributes can still be changed while a file is read-only. That is the way out: clear the
// attribute, and the delete that was refused before goes through.
TEST_P(FileMetaTest, ReadOnlyFilesRefuseChangesUntilTheAttributeGoes) {
    writeFile(u"\\ro.txt", "keep", FILE_ATTRIBUTE_READONLY);
    EXPECT_EQ(GetFileAttributesW(u"\\ro.txt"), FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_ARCHIVE);
    EXPECT_FALSE(open(u"\\ro.txt", GENERIC_WRITE, 0, OPEN_EXISTING).valid());
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
    ASSERT_TRUE(SetFileAttributesW(u"\\ro.txt", FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN));
    EXPECT_EQ(GetFileAttributesW(u"\\ro.txt"), FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN);
    ASSERT_TRUE(SetFileAttributesW(u"\\ro.txt", FILE_ATTRIBUTE_NORMAL));
    EXPECT_TRUE(DeleteFileW(u"\\ro.txt"));
}

// The side store keeps its records only in a runtime folder that passed its checks. A ".plat" planted as a link
// to a folder elsewhere is refused: nothing is written, moved or removed through it, the calls still succeed,
// and each entry shows what the file itself carries.
class PlantedRuntimeFolderTest : public ::testing::Test {
protected:
    // With extended attributes the layer would not need the runtime folder for these records, and
    // the planted link would go untested.
    void SetUp() override { plat::files::forceSideStore(true); }
    // The test switches the path space for each row and may leave at any ASSERT, so both settings
    // are restored here.
    void TearDown() override {
        plat::files::forceSideStore(false);
        plat::setPathSpace(plat::PathSpace::Device);
    }

    // Gives paths relative to the folder, ready to compare with the planted one. The iterator does
    // not follow links to folders, so it stays below its starting point.
    static std::vector<fs::path> filesBelow(const fs::path& folder) {
        std::vector<fs::path> files;
        for (const auto& entry : fs::recursive_directory_iterator(folder))
            if (!entry.is_directory()) files.push_back(entry.path().lexically_relative(folder));
        return files;
    }

    testsupport::TempDeviceRoot root;
};

// Runs one of each change that would touch a record: create, set attributes, make a folder, move
// and delete. Afterwards the folder behind the link must hold exactly what was planted.
TEST_F(PlantedRuntimeFolderTest, AttributeChangesWriteNothingThroughIt) {
    struct Case {
        const char* name;
        plat::PathSpace space;
        fs::path spaceRoot;
        fs::path namesFolder;  // where "\x" lands
    };
    const Case cases[] = {
        {"device", plat::PathSpace::Device, root.device(), root.device()},
        {"desktop", plat::PathSpace::Desktop, root.desktop(), root.desktop() / "C"},
    };
    const fs::path elsewhere = root.device().parent_path() / "elsewhere";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        plat::setPathSpace(c.space);
        fs::create_directories(c.namesFolder);
        // Emptied for each row, so that the list of files found at the end can be compared as a
        // whole.
        fs::remove_all(elsewhere);
        // A record left there as if by the store, which a delete through the link would remove.
        const fs::path planted = fs::path("meta") / (c.namesFolder / "victim.dat").lexically_relative(c.spaceRoot) /
                                 "::meta";
        // The planted path is meta/victim.dat/::meta for the device and meta/C/victim.dat/::meta
        // for the desktop, because records follow a file's path from the root of its space.
        fs::create_directories((elsewhere / planted).parent_path());
        std::ofstream(elsewhere / planted) << "planted";
        // Any real runtime folder has to go first, or the link could not take its name.
        fs::remove_all(c.spaceRoot / ".plat");
        fs::create_directory_symlink(elsewhere, c.spaceRoot / ".plat");
        // Written on the host, so that the delete below is the first the layer hears of this file.
        std::ofstream(c.namesFolder / "victim.dat") << "v";

        writeFile(u"\\history.dat", "h", FILE_ATTRIBUTE_HIDDEN);
        ASSERT_TRUE(SetFileAttributesW(u"\\history.dat", FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_READONLY));
        ASSERT_TRUE(CreateDirectoryW(u"\\Folder", nullptr));
        ASSERT_TRUE(MoveFileW(u"\\history.dat", u"\\Folder\\history.dat"));
        ASSERT_TRUE(DeleteFileW(u"\\victim.dat"));

        // An exact match catches both directions: a record written through the link would add a
        // file, and one removed through it would leave the list empty.
        EXPECT_EQ(filesBelow(elsewhere), std::vector<fs::path>{planted});
        std::ifstream record(elsewhere / planted);
        // The list of names would not show an overwritten record, so its content is compared as
        // well.
        EXPECT_EQ(std::string(std::istreambuf_iterator<char>(record), {}), "planted");
        WIN32_FILE_ATTRIBUTE_DATA data{};
        ASSERT_TRUE(GetFileAttributesExW(u"\\Folder\\history.dat", GetFileExInfoStandard, &data));
        // Of the two attributes set, only read-only shows on the file itself; hidden needed a
        // record and is lost.
        EXPECT_EQ(data.dwFileAttributes, static_cast<DWORD>(FILE_ATTRIBUTE_READONLY));
        // With no record of the creation time, the last write stands in for it, so both halves
        // must agree.
        EXPECT_EQ(data.ftCreationTime.dwLowDateTime, data.ftLastWriteTime.dwLowDateTime);
        EXPECT_EQ(data.ftCreationTime.dwHighDateTime, data.ftLastWriteTime.dwHighDateTime);
    }
}

// Bool() supplies false and true, so each FileMetaTest runs once per store, and the names printed
// tell which one failed.
INSTANTIATE_TEST_SUITE_P(Stores, FileMetaTest, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "SideStore" : "ExtendedAttributes"; });

}  // namespace
