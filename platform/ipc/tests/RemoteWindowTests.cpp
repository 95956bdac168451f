// Windows of another process: lookup, WM_COPYDATA, posts, broadcasts and forwarded calls, and what a dead or
// hung receiver does to a sender.
#include "IpcTestSupport.h"
#include "Wire.h"

#include "plat/DeviceRoot.h"
#include "plat/Errors.h"
#include "plat/Gui.h"
#include "plat/Ipc.h"
#include "plat/LastError.h"
#include "plat/Today.h"
#include "testsupport/TempDeviceRoot.h"
#include "testsupport/Wait.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <fstream>
#include <functional>
#include <future>
#include <iterator>
#include <random>
#include <sys/stat.h>

using ipctest::ChildProcess;
using ipctest::entriesOf;
using ipctest::writeForgedEntry;

namespace {

namespace fs = std::filesystem;

// Base 16 covers the handles that helpers print without a prefix. The value needs all 64 bits,
// because a handle carries its process id in the upper 32 and the window's own number below:
// process 0x1234 and number 1 read as "123400000001". Text with no leading hex digits makes stoull
// throw, which ends the test with an error.
HWND parseHandle(const std::string& text) {
    return reinterpret_cast<HWND>(static_cast<uintptr_t>(std::stoull(text, nullptr, 16)));
}

LRESULT recordingProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
std::vector<MSG> g_received;  // what the test's own window got; only touched on the test thread

// Keeps setting changes and everything from WM_APP upwards, so the creation and painting traffic
// of the window does not disturb the counts a test expects. The lParam is stored as the bare
// number it came as: a text it points to is not copied, so compare the pointer later but do not
// read through it.
LRESULT recordingProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_SETTINGCHANGE || message >= WM_APP) g_received.push_back(MSG{hwnd, message, wParam, lParam, 0, {}});
    return DefWindowProc(hwnd, message, wParam, lParam);
}

// A fresh device root, a window of our own, and a second process serving the window Vexo is known by.
class RemoteWindowTest : public ::testing::Test {
protected:
    // Runs after the members are built, so the window is already created under the fresh root. The
    // record is a global that outlives each test and has to be emptied here, or the counts of a
    // later test would include what an earlier one received.
    void SetUp() override {
        g_received.clear();
        WNDCLASS wc{};
        wc.lpfnWndProc = recordingProc;
        wc.lpszClassName = u"RemoteWindowTestLocal";
        RegisterClass(&wc);
        local = CreateWindowEx(0, u"RemoteWindowTestLocal", u"Local", WS_OVERLAPPED, 0, 0, 10, 10, nullptr, nullptr,
                               nullptr, nullptr);
    }
    // The window goes while its device root still exists, since members are destroyed after
    // TearDown. The time-outs are set for the whole process; without the reset, a test that
    // shortened or stretched them would pass its limits on to the next.
    void TearDown() override {
        DestroyWindow(local);
        plat::setRemoteTimeouts(plat::RemoteTimeouts{});
    }
    // Starts a helper serving a window and returns its handle.
    HWND startServer(ChildProcess& child) {
        auto ready = child.lineStartingWith("ready ");
        // A helper that ended or stayed silent gives null instead of a failure here, so each
        // caller has to assert on the handle before using it.
        if (!ready) return nullptr;
        // Six is the length of "ready " with its blank; what follows is the handle in hex.
        return parseHandle(ready->substr(6));
    }
    // Class and title are the ones the tests look up. With no hungMs the helper gets exactly three
    // arguments; otherwise the number goes along as a fourth, as text.
    static std::vector<std::string> serveArgs(const char* hungMs = nullptr) {
        std::vector<std::string> args{"serve", "WCE_VEXO2_CLASS", "Vexo"};
        if (hungMs) args.push_back(hungMs);
        return args;
    }
    // Empties the queue and returns instead of waiting for more. Posted messages reach
    // recordingProc through here, so a test decides when they are counted.
    void pump() {
        MSG msg;
        while (PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessage(&msg);
    }

    // Gives the test its own runtime folder, so windows of programs that run elsewhere on the
    // machine, or that earlier tests left, cannot turn up in its lookups.
    testsupport::TempDeviceRoot root;
    HWND local = nullptr;
};

TEST_F(RemoteWindowTest, FindWindowFindsAnotherProcessesWindowByClassAndTitle) {
    ChildProcess child(ipctest::helperProgram(), serveArgs());
    const HWND remote = startServer(child);
    ASSERT_NE(remote, nullptr);
    // Local and remote handles have to differ in value alone, since each window call decides from
    // the handle whether to act here or ask another process.
    EXPECT_FALSE(plat::isLocalWindowHandle(remote)) << "remote handles never equal local ones";
    EXPECT_EQ(plat::processIdOfWindowHandle(remote), static_cast<DWORD>(child.pid()));

    // A null class or title means that part is not compared; if both are given, both have to
    // match.
    struct Case {
        LPCWSTR className;
        LPCWSTR title;
        bool found;
    };
    // The fourth row differs from the window in letter case alone and is still found. The fifth
    // has the right class but a wrong title, which shows that one match is not enough.
    const Case cases[] = {
        {u"WCE_VEXO2_CLASS", u"Vexo", true}, {u"WCE_VEXO2_CLASS", nullptr, true}, {nullptr, u"Vexo", true},
        {u"wce_vexo2_class", u"VEXO", true}, {u"WCE_VEXO2_CLASS", u"Other", false}, {u"IExplore", nullptr, false},
    };
    for (const Case& c : cases) EXPECT_EQ(FindWindow(c.className, c.title), c.found ? remote : nullptr);
    EXPECT_EQ(FindWindow(u"RemoteWindowTestLocal", nullptr), local) << "our own windows are found too";

    EXPECT_TRUE(IsWindow(remote));
    // Starts at 0, which is no helper's id, so the comparison below proves that the call filled it
    // in.
    DWORD pid = 0;
    EXPECT_NE(GetWindowThreadProcessId(remote, &pid), 0u);
    EXPECT_EQ(pid, static_cast<DWORD>(child.pid()));
    WCHAR text[32];
    // The count leaves out the terminator: 4 for "Vexo", and 15 for the class name below.
    EXPECT_EQ(GetWindowText(remote, text, 32), 4);
    EXPECT_EQ(plat::wstring(text), u"Vexo");
    EXPECT_EQ(GetClassName(remote, text, 32), 15);

    // The other process finds ours the same way.
    ChildProcess finder(ipctest::helperProgram(), {"find", "RemoteWindowTestLocal", "Local"});
    auto line = finder.lineStartingWith("found ");
    ASSERT_TRUE(line);
    // The finder got its number in its own process, so equality shows that a handle has the same
    // value whichever process looks the window up.
    EXPECT_EQ(parseHandle(line->substr(6)), local);
}

TEST_F(RemoteWindowTest, CopyDataArrivesIntactAndTheSenderGetsTheAnswer) {
    ChildProcess child(ipctest::helperProgram(), serveArgs());
    const HWND remote = startServer(child);
    ASSERT_NE(remote, nullptr);

    const char16_t signal[] = u"VexoPIE";
    // The size is in bytes and includes the terminator: 8 units of 2 bytes make 16. The helper
    // answers a text with 100 plus its length without the terminator, hence 107.
    COPYDATASTRUCT hello{0, sizeof signal, const_cast<char16_t*>(signal)};
    EXPECT_EQ(SendMessage(remote, WM_COPYDATA, reinterpret_cast<WPARAM>(local), reinterpret_cast<LPARAM>(&hello)), 107);
    auto line = child.lineStartingWith("copydata ");
    ASSERT_TRUE(line);
    char expected[64];
    // The helper prints the wParam it was given, so this line also proves that the sender's window
    // handle crossed unchanged, not just the text.
    std::snprintf(expected, sizeof expected, "copydata 0 VexoPIE from %llx",
                  static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(local)));
    EXPECT_EQ(*line, expected);

    // Three megabytes, 3,145,728 bytes, so that the data has to cross in many reads and writes and
    // a piece lost or cut between them would show.
    std::vector<unsigned char> bytes(3 << 20);
    // A fixed seed gives the same bytes in each run, so a failure can be repeated.
    std::mt19937 random(7);
    for (auto& b : bytes) b = static_cast<unsigned char>(random());
    // Each byte is mixed in by exclusive or and then a multiplication that wraps at 32 bits. The
    // result depends on the order of the bytes, so swapped pieces are noticed as well as missing
    // ones. The helper has to compute the same sum in the same way.
    uint32_t sum = 2166136261u;
    for (unsigned char b : bytes) sum = (sum ^ b) * 16777619u;
    // The first field is 1 here and 0 for the texts: the helper answers this kind with the
    // checksum instead of a length.
    COPYDATASTRUCT big{1, static_cast<DWORD>(bytes.size()), bytes.data()};
    DWORD_PTR result = 0;
    // The return value says whether an answer came and result holds the answer, so a failed call
    // cannot be mistaken for a checksum of 0.
    ASSERT_TRUE(SendMessageTimeout(remote, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&big), SMTO_NORMAL, 10000, &result));
    // The top bit is masked off, so the answer is a positive number even where LRESULT is read as
    // signed: a sum of 0x80000005 is compared as 5.
    EXPECT_EQ(result, sum & 0x7FFFFFFF);
}

TEST_F(RemoteWindowTest, TheSenderWaitsWhileTheReceiverIsInsideAMessageBox) {
    ChildProcess child(ipctest::helperProgram(), serveArgs());
    const HWND remote = startServer(child);
    ASSERT_NE(remote, nullptr);
    const char16_t modal[] = u"modal";
    COPYDATASTRUCT data{0, sizeof modal, const_cast<char16_t*>(modal)};
    // The answer includes the box's answer, which exists only once the box was closed.
    EXPECT_EQ(SendMessage(remote, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&data)), 200 + IDYES);
    // Both lines were written while the send was still waiting and are read afterwards from the
    // helper's output. IDYES is 6, so the answer above is 206 and the second line ends in 6.
    EXPECT_TRUE(child.lineStartingWith("box-open"));
    EXPECT_EQ(child.lineStartingWith("box-closed"), std::optional<std::string>("box-closed 6"));
}

TEST_F(RemoteWindowTest, AKilledReceiverFailsTheSenderAndLeavesNoStaleEntry) {
    // Limits longer than the test's patience: a sender that waited them out instead of seeing the end fails.
    plat::RemoteTimeouts patient;
    // Twice the time the test itself is prepared to wait. With a limit below that, a sender that
    // merely timed out would also finish in time and the test could not tell the two apart.
    patient.silenceLimitMs = 2 * static_cast<DWORD>(testsupport::kPatience.count());
    plat::setRemoteTimeouts(patient);
    ChildProcess child(ipctest::helperProgram(), serveArgs());
    const HWND remote = startServer(child);
    ASSERT_NE(remote, nullptr);
    // The entry has to exist before the kill, or finding none afterwards would prove nothing.
    ASSERT_EQ(entriesOf(child.pid()).size(), 1u);
    const char16_t block[] = u"block";
    COPYDATASTRUCT data{0, sizeof block, const_cast<char16_t*>(block)};
    // The send blocks, so it needs a thread of its own while this one kills the receiver. The last
    // error belongs to the calling thread, so it is read in there, straight after the send, and
    // handed back with the result.
    auto sender = std::async(std::launch::async, [&] {
        const LRESULT r = SendMessage(remote, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&data));
        return std::make_pair(r, GetLastError());
    });
    // Once this line is out, the receiver is inside the handler. Killing it earlier could catch
    // the message before delivery, which is a different case.
    ASSERT_TRUE(child.lineStartingWith("blocking"));
    child.kill(SIGKILL);
    EXPECT_TRUE(testsupport::ready(sender)) << "the sender waited out its limits";
    const auto [result, error] = sender.get();
    EXPECT_EQ(result, 0);
    EXPECT_EQ(error, static_cast<DWORD>(ERROR_INVALID_WINDOW_HANDLE)) << "a dead receiver is not a slow one";
    // Collects the exit status. Until then the killed process still exists as a zombie and its id
    // is still taken.
    child.wait();

    // This lookup has to come before the two checks below it: it is what clears the entry and the
    // socket file.
    EXPECT_EQ(FindWindow(u"WCE_VEXO2_CLASS", u"Vexo"), nullptr);
    EXPECT_TRUE(entriesOf(child.pid()).empty()) << "the lookup cleared what the dead process left";
    EXPECT_FALSE(fs::exists(plat::runtimeFolder() / "ipc" / (std::to_string(child.pid()) + ".sock")));
    EXPECT_FALSE(IsWindow(remote));
    // A result of 0 could also be a window's answer, so the error is cleared first and what is
    // read afterwards must come from this send.
    SetLastError(0);
    EXPECT_EQ(SendMessage(remote, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&data)), 0);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_WINDOW_HANDLE));
}

TEST_F(RemoteWindowTest, AHungReceiverTimesTheSenderOut) {
    plat::RemoteTimeouts quick;
    // Short enough to keep the test quick, yet well above the 400 ms of the first send, so that
    // one ends by its own time-out and not by this limit.
    quick.silenceLimitMs = 1500;
    plat::setRemoteTimeouts(quick);
    ChildProcess child(ipctest::helperProgram(), serveArgs("300"));
    const HWND remote = startServer(child);
    ASSERT_NE(remote, nullptr);
    const char16_t block[] = u"block";
    COPYDATASTRUCT data{0, sizeof block, const_cast<char16_t*>(block)};

    // Its own time-out ends SendMessageTimeout.
    auto started = std::chrono::steady_clock::now();
    DWORD_PTR result = 99;
    EXPECT_EQ(SendMessageTimeout(remote, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&data), SMTO_NORMAL, 400, &result), 0);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_TIMEOUT));
    // The bound is 100 ms below the 400 asked for, to leave room for coarse timers; a call that
    // returned at once would still fail it.
    EXPECT_GE(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(300)) << "it waited its time";
    // Confirms that the receiver did take the first message and is still stuck in it although its
    // sender has given up. The plain send below therefore meets a thread that is truly busy.
    ASSERT_TRUE(child.lineStartingWith("blocking"));

    // A plain send gives up once the receiving thread stops answering for the silence limit; a sender that kept
    // waiting would get its answer only after the thread was let go.
    started = std::chrono::steady_clock::now();
    auto plain = std::async(std::launch::async, [&] {
        const LRESULT r = SendMessage(remote, WM_APP + 1, 1, 2);
        return std::make_pair(r, GetLastError());
    });
    // Kept in a variable instead of asserted, so that the helper is released in either case.
    // Leaving the test at this point would make the future's destructor wait for a sender that
    // might still be blocked.
    const bool gaveUp = testsupport::ready(plain);
    // Measured before the helper is let go, so the time covers the sender's own waiting and not
    // the release.
    const auto waited = std::chrono::steady_clock::now() - started;
    child.writeLine("go on");
    const auto [plainResult, plainError] = plain.get();
    EXPECT_TRUE(gaveUp) << "the sender never gave up on a hung receiver";
    EXPECT_EQ(plainResult, 0);
    EXPECT_EQ(plainError, static_cast<DWORD>(ERROR_TIMEOUT));
    EXPECT_GE(waited, std::chrono::milliseconds(quick.silenceLimitMs)) << "it gave up before the silence limit";
    // The receiver finishes its handler after both senders have left, so being given up on does
    // not end it.
    EXPECT_TRUE(child.lineStartingWith("unblocked"));
}

TEST_F(RemoteWindowTest, PostsAndBroadcastsReachEveryProcess) {
    ChildProcess child(ipctest::helperProgram(), serveArgs());
    const HWND remote = startServer(child);
    ASSERT_NE(remote, nullptr);

    EXPECT_TRUE(PostMessage(remote, WM_APP + 1, 5, 6));
    EXPECT_EQ(child.lineStartingWith("posted "), std::optional<std::string>("posted 5 6"));
    // The data belongs to the sender and may be gone by the time a posted message is handled, so
    // this message can only be sent.
    EXPECT_FALSE(PostMessage(remote, WM_COPYDATA, 0, 0));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_MESSAGE_SYNC_ONLY));

    // Our own window gets this post too, but it stays in the queue until pump() runs further down.
    EXPECT_TRUE(PostMessage(HWND_BROADCAST, WM_APP + 1, 7, 8));
    EXPECT_EQ(child.lineStartingWith("posted "), std::optional<std::string>("posted 7 8"));
    // WM_WININICHANGE and WM_SETTINGCHANGE are the same number, which is why recordingProc keeps
    // both. The helper prints wParam in decimal, so 0xF2 appears as 242, and a dash for the
    // missing text.
    SendMessage(HWND_BROADCAST, WM_WININICHANGE, 0xF2, 0);
    EXPECT_EQ(child.lineStartingWith("setting "), std::optional<std::string>("setting 242 -"));
    const char16_t* section = u"intl";
    SendMessage(HWND_BROADCAST, WM_SETTINGCHANGE, 0, reinterpret_cast<LPARAM>(section));
    // The helper prints the word itself, so the text was copied into its memory; the sender's
    // pointer would mean nothing there.
    EXPECT_EQ(child.lineStartingWith("setting "), std::optional<std::string>("setting 0 intl"));

    pump();
    // Two sent setting changes and one post. The first post of the test named the remote window
    // alone and does not count here.
    ASSERT_EQ(g_received.size(), 3u) << "our own top-level window is part of the broadcast";
    EXPECT_EQ(g_received[0].message, static_cast<UINT>(WM_SETTINGCHANGE)) << "sent ones come at once";
    EXPECT_EQ(g_received[0].wParam, 0xF2u);
    // Compares addresses, not letters: within one process the pointer is passed on as it is.
    EXPECT_EQ(g_received[1].lParam, reinterpret_cast<LPARAM>(section)) << "our own windows get the sender's text";
    EXPECT_EQ(g_received[2].message, static_cast<UINT>(WM_APP + 1)) << "the posted one waits for the pump";
    EXPECT_EQ(g_received[2].wParam, 7u);
}

// Sends one request frame straight to a process's window server: the error it answers with, or 0.
DWORD rawSendError(pid_t pid, HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam, plat::ipc::Marshal kind) {
    using namespace plat::ipc;
    // Talks to the socket directly and so skips whatever SendMessage and PostMessage refuse on the
    // sender's side. The error that comes back is the receiver's own decision.
    Socket socket = connectTo(plat::runtimeFolder() / "ipc" / (std::to_string(pid) + ".sock"));
    if (!socket) return ERROR_INVALID_HANDLE;
    Writer request;
    // The fields have no names in the frame, so their order and widths must match what the
    // receiver reads: window, message, wParam, lParam, then flags, time-out and the kind of
    // lParam.
    request.u64(reinterpret_cast<uintptr_t>(hwnd)).u32(message).u64(wParam).i64(lParam);
    request.u32(SMTO_NORMAL).u32(5000).u8(static_cast<uint8_t>(kind));
    // This kind needs its data behind it. With a complete body, a refusal is about the message and
    // not about a frame that is too short.
    if (kind == Marshal::CopyData) request.u64(0).blob("data", 4);
    if (!writeFrame(socket.fd(), Op::Send, request.bytes(), nowMs() + 5000)) return ERROR_WRITE_FAULT;
    Op op;
    std::string payload;
    // Failures of the exchange itself get codes that no test expects as an answer, so a broken
    // connection cannot pass for a refusal.
    if (readFrame(socket.fd(), nowMs() + 5000, op, payload) != ReadStatus::Ok || op != Op::Result) return ERROR_READ_FAULT;
    Reader answer(payload);
    const bool ok = answer.u8() != 0;
    // The result value is read just to move on: the error lies behind it.
    answer.i64();
    const DWORD error = answer.u32();
    return ok ? 0 : error;
}

TEST_F(RemoteWindowTest, NumbersFromAnotherProcessNeverReachAWindowAsPointers) {
    ChildProcess child(ipctest::helperProgram(), serveArgs());
    const HWND remote = startServer(child);
    ASSERT_NE(remote, nullptr);
    using plat::ipc::Marshal;
    const LPARAM foreign = 0x1000;  // an address in the sender's memory, meaningless here
    // The kind says how the frame claims to carry lParam, and error is what the receiver must
    // answer when that claim does not fit the message.
    struct Case {
        UINT message;
        Marshal kind;
        DWORD error;
    };
    // Three groups. The first four messages have a form for crossing but arrive as a bare number,
    // which is a bad parameter. The next two point to structures that are not carried over at all,
    // so they are unsupported. The last brings copied data for a message that takes none.
    const Case cases[] = {
        {WM_COPYDATA, Marshal::Number, ERROR_INVALID_PARAMETER},
        {WM_SETTEXT, Marshal::Number, ERROR_INVALID_PARAMETER},
        {WM_GETTEXT, Marshal::Number, ERROR_INVALID_PARAMETER},
        {WM_SETTINGCHANGE, Marshal::Number, ERROR_INVALID_PARAMETER},
        {WM_WINDOWPOSCHANGED, Marshal::Number, ERROR_NOT_SUPPORTED},
        {WM_NCCALCSIZE, Marshal::Number, ERROR_NOT_SUPPORTED},
        {WM_APP + 1, Marshal::CopyData, ERROR_INVALID_PARAMETER},
    };
    // The 32 passed as wParam serves as the buffer length in the WM_GETTEXT row, so that request
    // is plausible except for its address.
    for (const Case& c : cases)
        EXPECT_EQ(rawSendError(child.pid(), remote, c.message, 32, foreign, c.kind), c.error) << c.message;

    const char16_t* section = u"intl";
    EXPECT_FALSE(PostMessage(remote, WM_SETTINGCHANGE, 0, reinterpret_cast<LPARAM>(section)));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_MESSAGE_SYNC_ONLY)) << "a posted text cannot be copied";

    const char16_t hello[] = u"still here";
    COPYDATASTRUCT data{0, sizeof hello, const_cast<char16_t*>(hello)};
    // 110 is 100 plus the ten characters of the text. A receiver that had followed one of the
    // addresses would have crashed and could not answer.
    EXPECT_EQ(SendMessage(remote, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&data)), 110) << "the receiver lives on";
}

TEST_F(RemoteWindowTest, MessagesThatCarryAnAddressAreNeverTakenFromAnotherProcess) {
    ChildProcess child(ipctest::helperProgram(), serveArgs());
    const HWND remote = startServer(child);
    ASSERT_NE(remote, nullptr);
    using plat::ipc::Marshal;
    // An address wider than 32 bits, so that no part of it can be taken for a plain number such as
    // a menu id.
    const LPARAM foreign = 0x4141414141;
    // The helper's own lending message, system messages that carry one, and a command naming no plain menu item.
    for (UINT message : {static_cast<UINT>(WM_APP + 3), static_cast<UINT>(WM_NOTIFY), static_cast<UINT>(WM_HELP),
                         static_cast<UINT>(WM_INITDIALOG), static_cast<UINT>(WM_TODAYCUSTOM_QUERYREFRESHCACHE),
                         static_cast<UINT>(TODAYM_DRAWWATERMARK), static_cast<UINT>(WM_COMMAND)}) {
        // Each message is tried by both ways: here through the normal call, then as a raw frame,
        // so the receiver must refuse it even from a sender that does not check.
        EXPECT_FALSE(PostMessage(remote, message, 7, foreign)) << message;
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOT_SUPPORTED)) << message;
        EXPECT_EQ(rawSendError(child.pid(), remote, message, 7, foreign, Marshal::Number),
                  static_cast<DWORD>(ERROR_NOT_SUPPORTED)) << message;
    }
    // A plain command still comes, and comes first: none of the refused ones reached the window.
    EXPECT_TRUE(PostMessage(remote, WM_COMMAND, 7, 0));
    // WM_COMMAND is 273. The same message with the same wParam was refused in the loop, so a zero
    // lParam is what lets it through. Had a refused one reached the window, its line would have
    // been found first.
    EXPECT_EQ(child.lineStartingWith("reached "), std::optional<std::string>("reached 273 7 0"));
    EXPECT_TRUE(PostMessage(remote, WM_APP + 1, 5, 6)) << "numbers of the program's other messages still cross";
    EXPECT_EQ(child.lineStartingWith("posted "), std::optional<std::string>("posted 5 6"));
}

// A window's destruction, the end of its loop, a session's end and what the program posts only to itself come from
// that process alone: another one's post or send is refused, and the window and its loop go on.
TEST_F(RemoteWindowTest, OnlyItsOwnProcessEndsAWindowOrItsLoop) {
    ChildProcess child(ipctest::helperProgram(), serveArgs());
    const HWND remote = startServer(child);
    ASSERT_NE(remote, nullptr);
    using plat::ipc::Marshal;
    const UINT ownNotice = WM_APP + 4;
    for (UINT message : {static_cast<UINT>(WM_DESTROY), static_cast<UINT>(WM_NCDESTROY), static_cast<UINT>(WM_QUIT),
                         static_cast<UINT>(WM_QUERYENDSESSION), static_cast<UINT>(WM_ENDSESSION), ownNotice}) {
        // With 1 and 0 as parameters there is no address to object to, so the refusal rests on the
        // message alone. That is why the error is access denied here and not unsupported as in the
        // test above.
        EXPECT_FALSE(PostMessage(remote, message, 1, 0)) << message;
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED)) << message;
        EXPECT_EQ(rawSendError(child.pid(), remote, message, 1, 0, Marshal::Number),
                  static_cast<DWORD>(ERROR_ACCESS_DENIED)) << message;
    }
    // Nothing refused reached the window before this: the first line after it is this post's.
    EXPECT_TRUE(PostMessage(remote, WM_APP + 1, 5, 6));
    // Takes the very next line instead of searching for a matching one, so any output caused by a
    // refused message would fail the comparison.
    EXPECT_EQ(child.readLine(), std::optional<std::string>("posted 5 6"));
    EXPECT_EQ(child.wait(0), -1) << "the helper runs on";
}

TEST_F(RemoteWindowTest, WindowCallsAreForwardedToTheOtherProcess) {
    ChildProcess child(ipctest::helperProgram(), serveArgs());
    const HWND remote = startServer(child);
    ASSERT_NE(remote, nullptr);
    EXPECT_TRUE(IsWindowVisible(remote));
    // ShowWindow returns whether the window was visible before the call: true here, and false for
    // the showing below, since the window is hidden by then.
    EXPECT_TRUE(ShowWindow(remote, SW_HIDE));
    EXPECT_FALSE(IsWindowVisible(remote));
    EXPECT_FALSE(ShowWindow(remote, SW_SHOWNA));
    EXPECT_TRUE(IsWindowVisible(remote));

    EXPECT_TRUE(SetWindowText(remote, u"Vexo 2"));
    // Looked up right after the call, so the new title must be in the directory by the time
    // SetWindowText returns.
    EXPECT_EQ(FindWindow(nullptr, u"Vexo 2"), remote);
    WCHAR text[32];
    // The 32 is the room in characters, and the answer of 6 leaves out the terminator. The text
    // has to be written back into this process's buffer, which the next line checks.
    EXPECT_EQ(SendMessage(remote, WM_GETTEXT, 32, reinterpret_cast<LPARAM>(text)), 6);
    EXPECT_EQ(plat::wstring(text), u"Vexo 2");

    EXPECT_TRUE(SetForegroundWindow(remote));
    EXPECT_TRUE(child.lineStartingWith("activated"));

    EXPECT_EQ(SendMessage(remote, WM_WINDOWPOSCHANGED, 0, 0), 0);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOT_SUPPORTED)) << "pointers that are not copied do not cross";

    SendMessage(remote, WM_CLOSE, 0, 0);
    // Waiting first makes sure the helper has finished its own clearing up before the directory is
    // looked at.
    EXPECT_EQ(child.wait(), 0);
    EXPECT_TRUE(entriesOf(child.pid()).empty()) << "a destroyed window leaves the directory";
    EXPECT_FALSE(IsWindow(remote));
}

// An entry holds what a lookup matches on: showing and hiding the window leave it as written (a dialog shown and
// closed costs no writes), a new title replaces it, the same title again does not; others still see the window
// shown or hidden as it is, since its process answers that.
TEST_F(RemoteWindowTest, TheDirectoryEntryChangesWithTheTitleOnlyAndLookupsStillSeeShowAndHide) {
    ChildProcess child(ipctest::helperProgram(), serveArgs());
    const HWND remote = startServer(child);
    ASSERT_NE(remote, nullptr);
    const std::vector<std::string> entries = entriesOf(child.pid());
    ASSERT_EQ(entries.size(), 1u);
    const fs::path entry = plat::runtimeFolder() / "windows" / entries[0];
    // A new entry is a new file put in place of the old one, so a changed inode number means it
    // was rewritten. The flag tells a missing file from a number, since a replaced entry must
    // still be there.
    auto identity = [&] {
        struct stat st {};
        if (::stat(entry.c_str(), &st) != 0) return std::pair<ino_t, bool>{0, false};
        return std::pair<ino_t, bool>{st.st_ino, true};
    };
    // The line breaks on both sides make it match a whole line: a search for "title=Vexo" does not
    // succeed on "title=Vexo 2".
    auto holds = [&](const std::string& line) {
        std::ifstream in(entry);
        const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        return text.find("\n" + line + "\n") != std::string::npos;
    };
    const auto written = identity();
    ASSERT_TRUE(written.second);

    // The visibility and title are what must hold after the step; rewritten compares the file with
    // how the previous step left it, not with the start.
    struct Step {
        const char* name;
        std::function<void()> act;
        bool visible;
        const char* title;
        bool rewritten;
    };
    // The steps build on one another and their order matters: the same title is set while it is
    // still "Vexo", and the new one comes while the window is hidden, which shows that a hidden
    // window's entry is kept up to date too.
    const Step steps[] = {
        {"hidden", [&] { ShowWindow(remote, SW_HIDE); }, false, "Vexo", false},
        {"shown", [&] { ShowWindow(remote, SW_SHOWNA); }, true, "Vexo", false},
        {"the same title", [&] { SetWindowText(remote, u"Vexo"); }, true, "Vexo", false},
        {"hidden again", [&] { ShowWindow(remote, SW_HIDE); }, false, "Vexo", false},
        {"a new title while hidden", [&] { SetWindowText(remote, u"Vexo 2"); }, false, "Vexo 2", true},
    };
    auto last = written;
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        step.act();
        EXPECT_EQ(IsWindowVisible(remote) != FALSE, step.visible);
        EXPECT_EQ(FindWindow(u"WCE_VEXO2_CLASS", plat::fromUtf8(step.title).c_str()), remote);
        const auto now = identity();
        ASSERT_TRUE(now.second);
        EXPECT_EQ(now.first != last.first, step.rewritten);
        EXPECT_TRUE(holds(std::string("title=") + step.title));
        // Moves the comparison on; without it, each step after a rewrite would count as another
        // one.
        last = now;
    }
    EXPECT_EQ(FindWindow(nullptr, u"Vexo"), nullptr) << "the old title no longer matches";
}

TEST_F(RemoteWindowTest, LookupsTrustNoLeftovers) {
    ChildProcess child(ipctest::helperProgram(), serveArgs());
    ASSERT_NE(startServer(child), nullptr);
    // A helper that prints its number and exits by itself. Waiting for it yields a process id that
    // really belonged to a program and is no longer in use.
    ChildProcess ended(ipctest::helperProgram(), {"message", "x"});
    ASSERT_TRUE(ended.lineStartingWith("number"));
    ASSERT_EQ(ended.wait(), 0);

    // One forged entry names a live process that does not know the window, the other a process
    // that is gone. The two have to be discovered in different ways: the first by asking, the
    // second by finding nobody to ask.
    writeForgedEntry(child.pid(), 0x7F000001, "Unknown to its process");
    writeForgedEntry(ended.pid(), 0x7F000002, "Of an ended process");
    EXPECT_EQ(FindWindow(u"Ghost", u"Unknown to its process"), nullptr);
    // Without a title both forged entries are candidates, so this lookup has reason to examine,
    // and clear, the two of them.
    EXPECT_EQ(FindWindow(u"Ghost", nullptr), nullptr);
    EXPECT_EQ(entriesOf(child.pid()).size(), 1u) << "only the real window is left";
    EXPECT_TRUE(entriesOf(ended.pid()).empty());

    // A process that ends normally takes its entries and its socket with it.
    const HWND remote = FindWindow(u"WCE_VEXO2_CLASS", u"Vexo");
    ASSERT_NE(remote, nullptr);
    PostMessage(remote, WM_CLOSE, 0, 0);
    EXPECT_EQ(child.wait(), 0);
    EXPECT_TRUE(entriesOf(child.pid()).empty());
    EXPECT_FALSE(fs::exists(plat::runtimeFolder() / "ipc" / (std::to_string(child.pid()) + ".sock")));
}

// A window found a moment ago may be gone by the next call: only its process's answer says it is still there,
// whatever the directory holds by then. Each call meets each moment first, before another call cleared up.
TEST_F(RemoteWindowTest, ACallOnAWindowThatWentAwaySinceItWasFoundFails) {
    // The moments differ in what is left to consult: the window, its process, its entry or its
    // socket. All but the first must make a call fail.
    enum class Moment { StillThere, ClosedProcessLives, ClosedEntryLeft, ProcessEnded, ProcessKilled };
    const struct {
        const char* name;
        Moment moment;
    } moments[] = {
        {"still there", Moment::StillThere},
        {"closed, its process goes on", Moment::ClosedProcessLives},
        {"closed, an entry of its handle still there", Moment::ClosedEntryLeft},
        {"its process ended", Moment::ProcessEnded},
        {"its process was killed, leaving its entries and socket", Moment::ProcessKilled},
    };
    // Static, so that the lambdas below can use it without capturing anything.
    static const char16_t second[] = u"second";
    static const char16_t drop[] = u"drop-second";
    // Each call says whether it found the window there; a failure must also leave the error a caller checks.
    const struct {
        const char* name;
        std::function<bool(HWND)> call;
    } calls[] = {
        {"IsWindow", [](HWND w) { return IsWindow(w) != FALSE; }},
        {"SetForegroundWindow", [](HWND w) { return SetForegroundWindow(w) != FALSE; }},
        {"SendMessage",
         [](HWND w) {
             COPYDATASTRUCT data{0, sizeof second, const_cast<char16_t*>(second)};
             // The window's answer is ignored here, and a zero error afterwards is what counts as
             // delivered. That works only if the error is cleared first.
             SetLastError(0);
             SendMessage(w, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&data));
             return GetLastError() == 0;
         }},
        {"PostMessage",
         [](HWND w) {
             SetLastError(0);
             const bool posted = PostMessage(w, WM_APP + 1, 1, 2) != FALSE;
             // Checked in both directions: a post that succeeds leaves the error at 0, and one
             // that fails must name the window as the reason.
             EXPECT_EQ(GetLastError(), posted ? 0u : static_cast<DWORD>(ERROR_INVALID_WINDOW_HANDLE));
             return posted;
         }},
        {"ShowWindow", [](HWND w) { return ShowWindow(w, SW_HIDE) != FALSE; }},  // TRUE: it was visible
    };
    for (const auto& m : moments) {
        // Each of the 25 pairs gets a helper of its own. With a shared one, the first call could
        // clear the leftovers and the others would meet an easier case.
        for (const auto& c : calls) {
            SCOPED_TRACE(std::string(m.name) + ", " + c.name);
            ChildProcess child(ipctest::helperProgram(), serveArgs());
            const HWND main = startServer(child);
            ASSERT_NE(main, nullptr);
            COPYDATASTRUCT make{0, sizeof second, const_cast<char16_t*>(second)};
            // The helper answers this text by creating a second window and returning its handle,
            // so a window can go away while the main one and the process stay.
            const HWND window =
                reinterpret_cast<HWND>(SendMessage(main, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&make)));
            ASSERT_NE(window, nullptr);
            ASSERT_EQ(FindWindow(u"Second", u"Second"), window);
            char entryName[64];
            // Entries are named by the process id in decimal, a dash and the whole handle in hex.
            // For process 4660, which is 0x1234, and window number 1 that gives
            // "4660-123400000001".
            std::snprintf(entryName, sizeof entryName, "%d-%llx", static_cast<int>(child.pid()),
                          static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(window)));
            auto entryThere = [&] {
                const std::vector<std::string> entries = entriesOf(child.pid());
                return std::find(entries.begin(), entries.end(), entryName) != entries.end();
            };

            COPYDATASTRUCT dropData{0, sizeof drop, const_cast<char16_t*>(drop)};
            switch (m.moment) {
                case Moment::StillThere: break;
                case Moment::ClosedProcessLives:
                    ASSERT_TRUE(SendMessage(main, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&dropData)));
                    break;
                case Moment::ClosedEntryLeft:
                    ASSERT_TRUE(SendMessage(main, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&dropData)));
                    // Puts back an entry for the handle just closed. The mask leaves the window's
                    // own number, since the process id is passed separately: 0x123400000001
                    // becomes 1.
                    writeForgedEntry(child.pid(), reinterpret_cast<uintptr_t>(window) & 0xFFFFFFFFu, "Second");
                    ASSERT_TRUE(entryThere());
                    break;
                case Moment::ProcessEnded:
                    PostMessage(main, WM_CLOSE, 0, 0);
                    // An exit code of 0 means the helper left its loop in order, in contrast to
                    // the kill below.
                    ASSERT_EQ(child.wait(), 0);
                    break;
                case Moment::ProcessKilled:
                    child.kill(SIGKILL);
                    child.wait();
                    // The entry must have survived the kill, or the check after the call would
                    // pass without the call having cleared anything.
                    ASSERT_TRUE(entryThere());
                    break;
            }
            const bool there = m.moment == Moment::StillThere;
            EXPECT_EQ(c.call(window), there);
            if (m.moment == Moment::ProcessKilled) EXPECT_FALSE(entryThere()) << "what the killed process left is cleared";
            // There is no process left to ask or to close in these two cases.
            if (m.moment == Moment::ProcessEnded || m.moment == Moment::ProcessKilled) continue;
            EXPECT_EQ(FindWindow(u"WCE_VEXO2_CLASS", u"Vexo"), main) << "the program itself goes on";
            PostMessage(main, WM_CLOSE, 0, 0);
            EXPECT_EQ(child.wait(), 0);
        }
    }
}

TEST_F(RemoteWindowTest, RegisteredMessagesAgreeAcrossProcessesAndOnlyTheUserReachesTheFiles) {
    const UINT here = RegisterWindowMessage(u"VexoSharedMessage");
    ChildProcess child(ipctest::helperProgram(), {"message", "vexosharedmessage"});
    // The helper registers the name in lower case and must still get the same number, so names are
    // compared without regard to case.
    EXPECT_EQ(child.lineStartingWith("number "), std::optional<std::string>("number " + std::to_string(here)));
    ChildProcess other(ipctest::helperProgram(), {"message", "AnotherMessage"});
    auto line = other.lineStartingWith("number ");
    ASSERT_TRUE(line);
    EXPECT_NE(*line, "number " + std::to_string(here));

    // The two helpers above just print a number; a serving one is needed for a socket whose
    // permissions can be checked.
    ChildProcess server(ipctest::helperProgram(), serveArgs());
    ASSERT_NE(startServer(server), nullptr);
    struct stat info{};
    ASSERT_EQ(::stat((plat::runtimeFolder() / "ipc" / (std::to_string(server.pid()) + ".sock")).c_str(), &info), 0);
    // The mask drops the file type bits and leaves the permissions: read and write for the owner
    // and nothing for anyone else. The folder below also needs the execute bit so that its owner
    // can enter it, hence 0700.
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    ASSERT_EQ(::stat(plat::runtimeFolder().c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);
}

}  // namespace
