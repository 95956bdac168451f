// Reaching another process: a program is reachable once its window exists, whoever looks at it while it starts;
// a peer removes only what a process that is gone left; one peer's connections do not shut others out.
#include "IpcTestSupport.h"
#include "WindowServer.h"
#include "Wire.h"

#include "plat/Errors.h"
#include "plat/Gui.h"
#include "plat/Ipc.h"
#include "plat/LastError.h"
#include "plat/WindowControl.h"
#include "testsupport/Wait.h"

#include <gtest/gtest.h>

#include <csignal>
#include <fstream>
#include <memory>
#include <poll.h>
#include <sys/resource.h>

namespace {

namespace fs = std::filesystem;
using ipctest::ChildProcess;
using ipctest::entriesOf;
using ipctest::helperProgram;
using ipctest::socketOf;

HWND parseHandle(const std::string& text) {
    return reinterpret_cast<HWND>(static_cast<uintptr_t>(std::stoull(text, nullptr, 16)));
}

// The window a helper's server names once it listens; null when no such line came.
HWND readyWindow(ChildProcess& child) {
    auto ready = child.lineStartingWith("ready ");
    return ready ? parseHandle(ready->substr(6)) : nullptr;
}

// What others do while a program starts: platctl's window list, and lookups by class and title as the browser
// add-on's hand-over and a second start of a program make them.
void lookAround() {
    plat::control::topLevelWindows();
    FindWindow(u"WCE_VEXO2_CLASS", u"Vexo");
    FindWindow(u"Ghost", nullptr);
}

// The answer of the helper's window to a text sent to it: its length plus 100.
LRESULT sendText(HWND remote, const char16_t (&text)[5]) {
    COPYDATASTRUCT data{0, sizeof text, const_cast<char16_t*>(text)};
    return SendMessage(remote, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&data));
}

constexpr int kListenSteps = 4;  // bound, mode set, listening, about to publish

TEST(Reachability, AProgramLookedAtWhileItTakesItsSocketIsReachableOnceItsWindowIs) {
    testsupport::TempDeviceRoot root;
    for (int start = 0; start < 3; ++start) {
        ChildProcess child(helperProgram(), {"serve-held", "WCE_VEXO2_CLASS", "Vexo"});
        for (int step = 0; step < kListenSteps; ++step) {
            ASSERT_EQ(child.lineStartingWith("step "), std::optional<std::string>("step " + std::to_string(step)));
            // The socket is found only once it listens.
            EXPECT_FALSE(fs::exists(socketOf(child.pid()))) << "public at step " << step;
            if (step + 1 == kListenSteps)
                EXPECT_TRUE(plat::ipc::connectTo(plat::ipc::listeningName(socketOf(child.pid()))))
                    << "published before it listens";
            for (int look = 0; look < 3; ++look) lookAround();
            child.writeLine("go on");
        }
        auto ready = child.lineStartingWith("ready ");
        ASSERT_TRUE(ready) << start;
        const HWND remote = parseHandle(ready->substr(6));
        EXPECT_TRUE(fs::exists(socketOf(child.pid()))) << start;
        EXPECT_EQ(FindWindow(u"WCE_VEXO2_CLASS", u"Vexo"), remote) << start;
        EXPECT_EQ(plat::control::topLevelWindows().size(), 1u) << start;
        EXPECT_EQ(sendText(remote, u"Vexo"), 104) << start;
        EXPECT_TRUE(PostMessage(remote, WM_CLOSE, 0, 0));
        EXPECT_EQ(child.wait(), 0);
    }
}

TEST(Reachability, AServerThatCannotListenSaysSoAndTriesAgain) {
    testsupport::TempDeviceRoot root;
    ChildProcess child(helperProgram(), {"serve-held", "WCE_VEXO2_CLASS", "Vexo"}, testsupport::ChildOutput::WithErrors);
    ASSERT_EQ(child.lineStartingWith("step "), std::optional<std::string>("step 0"));
    child.writeLine("fail");
    // Its window comes up meanwhile, and the next try begins: in either order.
    bool said = false, tryingAgain = false;
    std::optional<std::string> ready;
    while (!(said && ready && tryingAgain)) {
        const auto line = child.readLine();
        ASSERT_TRUE(line) << "said: " << said << ", ready: " << bool(ready) << ", trying again: " << tryingAgain;
        said = said || line->rfind("plat: cannot listen", 0) == 0;
        if (line->rfind("ready ", 0) == 0) ready = line;
        tryingAgain = tryingAgain || (said && *line == "step 0");
    }
    for (int step = 0; step < kListenSteps; ++step) {
        if (step > 0) ASSERT_EQ(child.lineStartingWith("step "), std::optional<std::string>("step " + std::to_string(step)));
        child.writeLine("go on");
    }
    ASSERT_TRUE(child.lineStartingWith("plat: listening at"));
    const HWND remote = parseHandle(ready->substr(6));
    EXPECT_EQ(FindWindow(u"WCE_VEXO2_CLASS", u"Vexo"), remote);
    EXPECT_EQ(sendText(remote, u"Vexo"), 104);
}

// A live process keeps its files whatever its socket does; one that is gone loses them, also when its process id
// now names another program.
TEST(Reachability, APeerRemovesWhatAProcessLeftOnlyOnceItIsGone) {
    testsupport::TempDeviceRoot root;
    enum class Kind { TakingItsSocket, Killed, IdTakenByAnother };
    struct Case {
        const char* name;
        Kind kind;
        bool removed;
    };
    const Case cases[] = {
        {"alive, between the steps of taking its socket", Kind::TakingItsSocket, false},
        {"killed", Kind::Killed, true},
        {"its process id now another program's", Kind::IdTakenByAnother, true},
    };
    plat::control::topLevelWindows();  // the runtime folder exists
    for (const Case& c : cases) {
        std::unique_ptr<ChildProcess> child;
        switch (c.kind) {
            case Kind::TakingItsSocket:
                child = std::make_unique<ChildProcess>(helperProgram(),
                                                       std::vector<std::string>{"serve-held", "WCE_VEXO2_CLASS", "Vexo"});
                ASSERT_EQ(child->lineStartingWith("step "), std::optional<std::string>("step 0"));
                ASSERT_TRUE(ipctest::writeRefusingSocket(socketOf(child->pid()))) << c.name;
                break;
            case Kind::Killed:
                child = std::make_unique<ChildProcess>(helperProgram(),
                                                       std::vector<std::string>{"serve", "WCE_VEXO2_CLASS", "Vexo"});
                ASSERT_TRUE(child->lineStartingWith("ready "));
                child->kill(SIGKILL);
                child->wait();
                break;
            case Kind::IdTakenByAnother:
                // The files as a killed server left them, under the id of a program that never served.
                child = std::make_unique<ChildProcess>("/bin/sleep", std::vector<std::string>{"60"});
                ASSERT_TRUE(ipctest::writeRefusingSocket(socketOf(child->pid()))) << c.name;
                std::ofstream(plat::runtimeFolder() / "ipc" / (std::to_string(child->pid()) + ".lock"));
                break;
        }
        const pid_t pid = child->pid();
        ipctest::writeForgedEntry(pid, 0x7F000001, "Left");
        ASSERT_TRUE(fs::exists(socketOf(pid))) << c.name;

        for (int look = 0; look < 3; ++look) lookAround();
        const HWND left = reinterpret_cast<HWND>((static_cast<uintptr_t>(pid) << 32) | 0x7F000001);
        IsWindow(left);
        PostMessage(left, WM_APP + 1, 0, 0);
        EXPECT_EQ(fs::exists(socketOf(pid)), !c.removed) << c.name;
        EXPECT_EQ(entriesOf(pid).empty(), c.removed) << c.name;

        if (c.kind == Kind::TakingItsSocket) {
            for (int step = 0; step < kListenSteps; ++step) {
                child->writeLine("go on");
                if (step + 1 < kListenSteps)
                    ASSERT_EQ(child->lineStartingWith("step "), std::optional<std::string>("step " + std::to_string(step + 1)));
            }
            auto ready = child->lineStartingWith("ready ");
            ASSERT_TRUE(ready) << c.name;
            EXPECT_EQ(sendText(parseHandle(ready->substr(6)), u"Vexo"), 104) << c.name << ": reachable once it listens";
        }
        child->kill(SIGKILL);
        child->wait();
    }
}

int threadsOf(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("Threads:", 0) == 0) return std::stoi(line.substr(8));
    return -1;
}

// As many descriptors as the test needs, as far as the system lets it.
size_t raiseDescriptorLimit(size_t wanted) {
    rlimit limit{};
    ::getrlimit(RLIMIT_NOFILE, &limit);
    const rlim_t spare = 256;
    if (limit.rlim_cur < wanted + spare) {
        limit.rlim_cur = std::min<rlim_t>(limit.rlim_max, wanted + spare);
        ::setrlimit(RLIMIT_NOFILE, &limit);
        ::getrlimit(RLIMIT_NOFILE, &limit);
    }
    return std::min<size_t>(wanted, limit.rlim_cur > spare ? limit.rlim_cur - spare : 0);
}

TEST(Reachability, ThousandsOfConnectionsFromOnePeerLeaveTheReceiverAnsweringOthers) {
    testsupport::TempDeviceRoot root;
    // The receiver waits long for requests, so that the connections below stay open with it throughout.
    ChildProcess child(helperProgram(), {"serve-patient", "WCE_VEXO2_CLASS", "Vexo"});
    const HWND remote = readyWindow(child);
    ASSERT_TRUE(remote);

    const size_t count = raiseDescriptorLimit(5000);
    ASSERT_GT(count, size_t(plat::ipc::WindowServer::kHeldPerPeer) * 4);
    std::vector<plat::ipc::Socket> flood;
    for (size_t i = 0; i < count; ++i) {
        flood.push_back(plat::ipc::connectTo(socketOf(child.pid())));
        ASSERT_TRUE(flood.back()) << i;
    }
    // The last one is refused at once, with a reason.
    plat::ipc::Op op;
    std::string payload;
    ASSERT_EQ(plat::ipc::readFrame(flood.back().fd(), plat::ipc::nowMs() + 20000, op, payload),
              plat::ipc::ReadStatus::Ok);
    plat::ipc::Reader answer(payload);
    EXPECT_EQ(answer.u8(), 0);
    answer.i64();
    EXPECT_EQ(answer.u32(), static_cast<uint32_t>(ERROR_BUSY));
    // Those before it were accepted before it: each is held or refused. A held one stays silent for as long as the
    // receiver waits, so a few seconds for the refusals to be seen cannot hide one held too many.
    std::vector<pollfd> fds;
    for (const auto& s : flood) fds.push_back({s.fd(), POLLIN, 0});
    const size_t shouldBeRefused = count - plat::ipc::WindowServer::kHeldPerPeer;
    size_t refused = 0;
    for (const uint64_t until = plat::ipc::nowMs() + 5000; refused < shouldBeRefused && plat::ipc::nowMs() < until;) {
        ::poll(fds.data(), fds.size(), 50);
        refused = 0;
        for (const pollfd& p : fds) refused += (p.revents & POLLIN) ? 1 : 0;
    }
    EXPECT_GE(refused, shouldBeRefused) << "one peer held more than its share";
    EXPECT_LT(threadsOf(child.pid()), 100) << "the receiver holds a thread per connection";
    // The flooding peer's own calls are refused with the reason, however soon the receiver closes on them.
    for (int call = 0; call < 20; ++call) {
        EXPECT_FALSE(PostMessage(remote, WM_APP + 1, 0, 0)) << call;
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_BUSY)) << call;
    }

    ChildProcess other(helperProgram(), {"find", "WCE_VEXO2_CLASS", "Vexo"});
    auto found = other.lineStartingWith("found ");
    ASSERT_TRUE(found) << "another peer is not answered";
    EXPECT_EQ(parseHandle(found->substr(6)), remote);

    // The receiver sees the connections end in its own time.
    flood.clear();
    EXPECT_TRUE(testsupport::waitUntil([&] { return sendText(remote, u"Vexo") == 104; }))
        << "the peer is not answered again once its connections are gone";
}

// Several processes each holding as many silent connections as one peer may: the next process is still answered,
// and platctl lists the receiver's windows.
TEST(Reachability, SilentConnectionsOfSeveralProcessesLeaveRoomForTheNext) {
    testsupport::TempDeviceRoot root;
    ChildProcess child(helperProgram(), {"serve-patient", "WCE_VEXO2_CLASS", "Vexo"});
    auto ready = child.lineStartingWith("ready ");
    ASSERT_TRUE(ready);
    const HWND remote = parseHandle(ready->substr(6));
    constexpr int kHolders = plat::ipc::WindowServer::kHeldInAll / plat::ipc::WindowServer::kHeldPerPeer;
    std::vector<std::unique_ptr<ChildProcess>> holders;
    for (int i = 0; i < kHolders; ++i)
        holders.push_back(std::make_unique<ChildProcess>(
            helperProgram(), std::vector<std::string>{"hold", std::to_string(child.pid()),
                                                      std::to_string(plat::ipc::WindowServer::kHeldPerPeer)}));
    for (auto& holder : holders) ASSERT_EQ(holder->lineStartingWith("held", 30000), std::optional<std::string>("held"));

    EXPECT_EQ(sendText(remote, u"Vexo"), 104) << "a new peer is shut out (error " << GetLastError() << ")";
    ChildProcess other(helperProgram(), {"find", "WCE_VEXO2_CLASS", "Vexo"});
    EXPECT_EQ(other.lineStartingWith("found "), std::optional<std::string>("found " + ready->substr(6)));
    const auto listed = plat::control::topLevelWindows();
    EXPECT_EQ(listed.size(), 1u);
    for (auto& holder : holders) holder->closeInput();
    for (auto& holder : holders) holder->wait();
}

// A connection that sends nothing is closed at the receiver's silence limit, long before the call's own limit.
TEST(Reachability, AConnectionThatSendsNothingIsClosed) {
    testsupport::TempDeviceRoot root;
    ChildProcess child(helperProgram(), {"serve-patient", "WCE_VEXO2_CLASS", "Vexo", "300"});
    ASSERT_TRUE(child.lineStartingWith("ready "));
    plat::ipc::Socket silent = plat::ipc::connectTo(socketOf(child.pid()));
    ASSERT_TRUE(silent);
    plat::ipc::Op op;
    std::string payload;
    EXPECT_EQ(plat::ipc::readFrame(silent.fd(), plat::ipc::nowMs() + 20000, op, payload), plat::ipc::ReadStatus::Closed)
        << "the silent connection is still held";
}

// Two requests of the largest size from one peer at once: one is refused as soon as its length is known, before
// the receiver reads any of it; the other is read whole and answered.
TEST(Reachability, AProcessGetsOneLargestRequestReadAtATime) {
    testsupport::TempDeviceRoot root;
    ChildProcess child(helperProgram(), {"serve-patient", "WCE_VEXO2_CLASS", "Vexo"});
    ASSERT_TRUE(child.lineStartingWith("ready "));
    const uint32_t length = static_cast<uint32_t>(plat::ipc::kMaxFrameBytes);
    std::string head(sizeof length, '\0');
    std::memcpy(head.data(), &length, sizeof length);
    head.push_back(static_cast<char>(plat::ipc::Op::Ping));
    plat::ipc::Socket first = plat::ipc::connectTo(socketOf(child.pid()));
    plat::ipc::Socket second = plat::ipc::connectTo(socketOf(child.pid()));
    ASSERT_TRUE(first && second);
    for (const auto* s : {&first, &second}) ASSERT_EQ(::send(s->fd(), head.data(), head.size(), MSG_NOSIGNAL), ssize_t(head.size()));

    pollfd fds[] = {{first.fd(), POLLIN, 0}, {second.fd(), POLLIN, 0}};
    ASSERT_GT(::poll(fds, 2, 20000), 0) << "neither request was refused";
    ASSERT_NE(fds[0].revents != 0, fds[1].revents != 0) << "both were refused";
    plat::ipc::Socket& refused = fds[0].revents ? first : second;
    plat::ipc::Socket& taken = fds[0].revents ? second : first;
    plat::ipc::Op op;
    std::string payload;
    ASSERT_EQ(plat::ipc::readFrame(refused.fd(), plat::ipc::nowMs() + 20000, op, payload), plat::ipc::ReadStatus::Ok);
    plat::ipc::Reader answer(payload);
    EXPECT_EQ(answer.u8(), 0);
    answer.i64();
    EXPECT_EQ(answer.u32(), static_cast<uint32_t>(ERROR_BUSY));

    // The rest of the taken one, then its answer.
    const std::string rest(length - 1, 'x');
    for (size_t sent = 0; sent < rest.size();) {
        const ssize_t n = ::send(taken.fd(), rest.data() + sent, rest.size() - sent, MSG_NOSIGNAL);
        ASSERT_GT(n, 0) << "the taken request was cut off";
        sent += static_cast<size_t>(n);
    }
    ASSERT_EQ(plat::ipc::readFrame(taken.fd(), plat::ipc::nowMs() + 20000, op, payload), plat::ipc::ReadStatus::Ok);
    EXPECT_EQ(op, plat::ipc::Op::Pong);
}

// A request whose sender stops partway, inside its length, right after it or inside its body: other peers are
// answered meanwhile, and the rest, when it comes, completes the request.
TEST(Reachability, ARequestSentInPiecesIsAnsweredAndHoldsNoOneUp) {
    testsupport::TempDeviceRoot root;
    ChildProcess child(helperProgram(), {"serve-patient", "WCE_VEXO2_CLASS", "Vexo"});
    const HWND remote = readyWindow(child);
    ASSERT_TRUE(remote);
    plat::ipc::Writer describe;
    describe.u64(reinterpret_cast<uintptr_t>(remote));
    const uint32_t length = static_cast<uint32_t>(describe.bytes().size() + 1);
    std::string frame(reinterpret_cast<const char*>(&length), sizeof length);
    frame.push_back(static_cast<char>(plat::ipc::Op::Describe));
    frame += describe.bytes();

    for (const size_t cut : {size_t(0), size_t(2), sizeof length, sizeof length + 3}) {
        SCOPED_TRACE(cut);
        plat::ipc::Socket slow = plat::ipc::connectTo(socketOf(child.pid()));
        ASSERT_TRUE(slow);
        ASSERT_EQ(::send(slow.fd(), frame.data(), cut, MSG_NOSIGNAL), ssize_t(cut));
        EXPECT_EQ(sendText(remote, u"Vexo"), 104) << "another call waited for the slow one";
        ASSERT_EQ(::send(slow.fd(), frame.data() + cut, frame.size() - cut, MSG_NOSIGNAL), ssize_t(frame.size() - cut));
        plat::ipc::Op op;
        std::string payload;
        ASSERT_EQ(plat::ipc::readFrame(slow.fd(), plat::ipc::nowMs() + 20000, op, payload), plat::ipc::ReadStatus::Ok);
        EXPECT_EQ(op, plat::ipc::Op::Summary);
        plat::ipc::Reader answer(payload);
        EXPECT_EQ(answer.u8(), 1) << "the window was not described";
        answer.u32();
        answer.u8();
        EXPECT_EQ(answer.text(), u"WCE_VEXO2_CLASS");
    }
}

// Two turns close together: a program that gets the earlier turn's request after the later one's stays on the
// later side, as every other program does.
TEST(Reachability, ALateRequestOfAnEarlierTurnDoesNotUndoTheLaterTurn) {
    testsupport::TempDeviceRoot root;
    ChildProcess child(helperProgram(), {"serve", "WCE_VEXO2_CLASS", "Vexo"});
    auto ready = child.lineStartingWith("ready ");
    ASSERT_TRUE(ready);
    const auto platctl = [](const std::vector<std::string>& args) {
        return testsupport::runToEnd(testsupport::testBinaryDir() / "platctl", args);
    };
    // Asked through platctl (WM_APP + 9), so that this process stays out of the turns.
    const auto width = [&] {
        const auto sent = platctl({"send", "0x" + ready->substr(6), std::to_string(0x8000 + 9), "0", "0"});
        return sent.lines.empty() ? 0LL : std::stoll(sent.lines[0]) >> 16;
    };
    const long long portraitWidth = width();
    ASSERT_GT(portraitWidth, 0);
    ASSERT_EQ(platctl({"turn", "landscape"}).exitCode, 0);
    const long long landscapeWidth = width();
    ASSERT_NE(landscapeWidth, portraitWidth);
    ASSERT_EQ(platctl({"turn", "portrait"}).exitCode, 0);
    ASSERT_EQ(width(), portraitWidth);

    // The earlier turn's request, late.
    plat::ipc::Socket late = plat::ipc::connectTo(socketOf(child.pid()));
    ASSERT_TRUE(late);
    plat::ipc::Writer request;
    request.u8(static_cast<uint8_t>(plat::gfx::Orientation::Landscape));
    ASSERT_TRUE(plat::ipc::writeFrame(late.fd(), plat::ipc::Op::Turn, request.bytes(), plat::ipc::nowMs() + 20000));
    plat::ipc::Op op;
    std::string payload;
    ASSERT_EQ(plat::ipc::readFrame(late.fd(), plat::ipc::nowMs() + 20000, op, payload), plat::ipc::ReadStatus::Ok);
    EXPECT_EQ(width(), portraitWidth) << "the late request turned the program back";
}

}  // namespace

namespace {

std::string describeRequest(HWND hwnd) {
    plat::ipc::Writer w;
    w.u64(reinterpret_cast<uintptr_t>(hwnd));
    return w.bytes();
}

}  // namespace

// Look-ups a loop may answer itself and one whose answer is longer than a socket holds unread: each asked by a peer
// that then stops reading; another call is answered meanwhile, and the peer gets the whole answer once it reads.
TEST(Reachability, ALookUpsPeerThatStopsReadingHoldsNoOneUpAndGetsTheWholeAnswer) {
    testsupport::TempDeviceRoot root;
    ChildProcess child(helperProgram(), {"serve-patient", "WCE_VEXO2_CLASS", "Vexo"});
    const HWND remote = readyWindow(child);
    ASSERT_TRUE(remote);
    const HWND noSuchWindow = reinterpret_cast<HWND>(static_cast<uintptr_t>(child.pid()) << 32 | 0xdead);
    using plat::ipc::Op;
    struct Row {
        const char* what;
        plat::wstring title;
        Op op;
        HWND asked;
        Op answer;
        bool found;
    };
    const Row rows[] = {
        {"ping", u"Vexo", Op::Ping, nullptr, Op::Pong, false},
        {"own window", u"Vexo", Op::Describe, remote, Op::Summary, true},
        {"no such window", u"Vexo", Op::Describe, noSuchWindow, Op::Summary, false},
        {"a title longer than a socket holds", plat::wstring(1u << 20, u'x'), Op::Describe, remote, Op::Summary, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        ASSERT_TRUE(SendMessage(remote, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(row.title.c_str())));
        plat::ipc::Socket stopped = plat::ipc::connectTo(socketOf(child.pid()));
        ASSERT_TRUE(stopped);
        ASSERT_TRUE(plat::ipc::writeFrame(stopped.fd(), row.op, row.asked ? describeRequest(row.asked) : std::string(),
                                          plat::ipc::nowMs() + 20000));
        EXPECT_EQ(sendText(remote, u"Vexo"), 104) << "another call waited for the peer that does not read";
        Op op;
        std::string payload;
        ASSERT_EQ(plat::ipc::readFrame(stopped.fd(), plat::ipc::nowMs() + 20000, op, payload), plat::ipc::ReadStatus::Ok);
        EXPECT_EQ(op, row.answer);
        if (row.op == Op::Ping) continue;
        plat::ipc::Reader answer(payload);
        ASSERT_EQ(answer.u8(), row.found ? 1 : 0);
        if (!row.found) continue;
        answer.u32();
        answer.u8();
        EXPECT_EQ(answer.text(), u"WCE_VEXO2_CLASS");
        EXPECT_TRUE(answer.text() == row.title) << "the title came cut";
        EXPECT_TRUE(answer.ok());
    }
}
