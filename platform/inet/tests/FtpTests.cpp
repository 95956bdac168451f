// FTP against a real server (pyftpdlib) and a scripted one: log-in, raw commands and replies, listings, the
// data connections a program runs itself, and the defences against a misbehaving server.
#include "plat/Ftp.h"
#include "plat/FtpFinalReply.h"

#include "plat/Errors.h"
#include "plat/FileTimeMath.h"
#include "plat/LastError.h"
#include "plat/Text.h"
#include "plat/WinInet.h"
#include "plat/Winsock.h"

#include "testsupport/FtpServer.h"
#include "testsupport/SpeakingService.h"
#include "testsupport/ThreadCalls.h"
#include "testsupport/Wait.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <utime.h>

#include <atomic>
#include <cctype>
#include <chrono>
#include <functional>
#include <future>
#include <map>
#include <string>
#include <thread>

namespace {

using std::u16string;

// The first term repeats every 256 bytes because 31 * 256 is a multiple of 256; the second shifts
// that cycle. Byte 0 is 0, but byte 256 is (7936 + 1) % 256 = 1. Data from a wrong offset
// therefore does not pass for the right data.
std::string pattern(size_t size) {
    std::string data(size, '\0');
    for (size_t i = 0; i < size; ++i) data[i] = static_cast<char>((i * 31 + i / 251) % 256);
    return data;
}

// Much larger than the read buffers used below, so a transfer of it takes many reads.
const std::string kBig = pattern(300000);
// Five bytes, which is why SIZE a.txt is answered with 213 5 throughout.
const std::string kSmall = "hello";

// The first call has no buffer and only reports the length; the second fills a string of that
// size. With no stored reply the result is empty.
u16string lastResponse() {
    DWORD error = 0;
    DWORD length = 0;
    InternetGetLastResponseInfo(&error, nullptr, &length);
    u16string text(length, u'\0');
    if (length && InternetGetLastResponseInfo(&error, text.data(), &length)) text.resize(length);
    return text;
}

std::string narrow(const u16string& text) { return plat::toUtf8(text); }

// An Internet session with one FTP connection; both closed at the end.
class FtpSession {
public:
    FtpSession(uint16_t port, const char16_t* user, const char16_t* password, DWORD flags = INTERNET_FLAG_PASSIVE) {
        m_internet = InternetOpen(u"vexo-test", INTERNET_OPEN_TYPE_DIRECT, nullptr, nullptr, 0);
        m_connect = InternetConnect(m_internet, u"127.0.0.1", port, user, password, INTERNET_SERVICE_FTP, flags, 0);
        // Read straight after the connect, before another call can overwrite the thread's last
        // error. Tests look at this copy instead of calling GetLastError later.
        m_error = m_connect ? 0 : GetLastError();
    }
    ~FtpSession() {
        // The connection belongs to the session handle, so it is closed first; after a failed
        // connect there is only the session to close.
        if (m_connect) InternetCloseHandle(m_connect);
        InternetCloseHandle(m_internet);
    }
    HINTERNET connect() const { return m_connect; }
    DWORD error() const { return m_error; }

private:
    HINTERNET m_internet = nullptr;
    HINTERNET m_connect = nullptr;
    DWORD m_error = 0;
};

// Passing FALSE says that the library opens no data connection. A PASV, PORT or RETR sent this way
// leaves the data connection to the test, as with a program that uses its own sockets.
BOOL command(HINTERNET connect, const char16_t* text) {
    return FtpCommand(connect, FALSE, FTP_TRANSFER_TYPE_BINARY, text, 0, nullptr);
}

// The six numbers of a PASV reply, read as the download engine reads them.
bool announcedAddress(const std::string& reply, sockaddr_in& address) {
    // Looks for the first comma with a digit on both sides, since the reply's wording may hold
    // other commas. The search starts at 1 so that the character before the comma exists.
    size_t comma = reply.find(',', 1);
    while (comma != std::string::npos && !(isdigit(reply[comma - 1]) && comma + 1 < reply.size() &&
                                           isdigit(reply[comma + 1]))) {
        comma = reply.find(',', comma + 1);
    }
    if (comma == std::string::npos) return false;
    // From that comma back to the start of its number. In 227 Entering passive mode
    // (127,0,0,1,200,10) the reading starts at 127, so the reply code 227 is not taken for an
    // address part.
    size_t i = comma;
    while (i > 0 && isdigit(reply[i - 1])) --i;
    int numbers[6];
    for (int n = 0; n < 6; ++n) {
        while (i < reply.size() && !isdigit(reply[i])) ++i;
        // Fewer than six numbers are no address.
        if (i >= reply.size()) return false;
        numbers[n] = std::atoi(reply.c_str() + i) & 0xFF;
        while (i < reply.size() && isdigit(reply[i])) ++i;
    }
    address = sockaddr_in{};
    address.sin_family = AF_INET;
    // s_addr is kept in network byte order, so the four numbers go into memory in the order in
    // which they were written.
    auto* bytes = reinterpret_cast<unsigned char*>(&address.sin_addr.s_addr);
    for (int n = 0; n < 4; ++n) bytes[n] = static_cast<unsigned char>(numbers[n]);
    // The last two numbers are the port's high and low byte: 200,10 gives 200 * 256 + 10 = 51210.
    address.sin_port = htons(static_cast<uint16_t>(numbers[4] * 256 + numbers[5]));
    return true;
}

// The download a program runs on its own sockets: PASV and a connect, or PORT and an accept; REST; RETR.
struct ProgramDownload {
    std::string bytes;
    sockaddr_in announced{};  // passive: what the server's reply named
    // Set only when the data ended with an orderly close by the server, not with a receive error.
    bool ok = false;
};

// Starts the transfer and returns its data connection (INVALID_SOCKET when that failed).
SOCKET startByHand(HINTERNET ftp, bool passive, uint64_t offset, const char16_t* name, ProgramDownload& result) {
    // Binary type, so the server sends the bytes unchanged and a restart offset counts the file's
    // own bytes.
    EXPECT_TRUE(command(ftp, u"TYPE I")) << narrow(lastResponse());
    SOCKET data = INVALID_SOCKET, listener = INVALID_SOCKET;
    if (passive) {
        EXPECT_TRUE(command(ftp, u"PASV")) << narrow(lastResponse());
        // The reply is read before any other command is sent, because the next one would replace
        // it.
        if (!announcedAddress(narrow(lastResponse()), result.announced)) return INVALID_SOCKET;
        sockaddr_in use{};
        // The socket connects to the address this call returns, not to the announced one; the
        // announced one is kept for tests that compare the two.
        EXPECT_TRUE(plat::ftpCheckedPasvAddress(ftp, result.announced, &use));
        data = socket(AF_INET, SOCK_STREAM, 0);
        if (connect(data, reinterpret_cast<sockaddr*>(&use), sizeof use) != 0) {
            ADD_FAILURE() << "data connect failed: " << WSAGetLastError();
            closesocket(data);
            return INVALID_SOCKET;
        }
    } else {
        sockaddr_in local{};
        // The listener uses the local address of the control connection, an address at which the
        // server has already proved able to reach us.
        EXPECT_TRUE(plat::ftpControlAddresses(ftp, &local, nullptr));
        // Port 0 lets the system pick a free port; getsockname then tells which one, as PORT has
        // to name it.
        local.sin_port = 0;
        listener = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
        EXPECT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&local), sizeof local), 0);
        // Listening comes before PORT and RETR, so the server's connect finds an open port however
        // early it comes.
        EXPECT_EQ(listen(listener, 1), 0);
        int length = sizeof local;
        getsockname(listener, reinterpret_cast<sockaddr*>(&local), &length);
        const auto* a = reinterpret_cast<const unsigned char*>(&local.sin_addr.s_addr);
        uint16_t port = ntohs(local.sin_port);
        std::string portCommand = "PORT " + std::to_string(a[0]) + "," + std::to_string(a[1]) + "," +
                                  std::to_string(a[2]) + "," + std::to_string(a[3]) + "," +
                                  std::to_string(port / 256) + "," + std::to_string(port % 256);
        EXPECT_TRUE(command(ftp, plat::fromUtf8(portCommand).c_str())) << narrow(lastResponse());
    }
    // REST applies to the command that follows it, so it goes directly before RETR. The 350 says
    // the server has noted the offset and waits for the transfer command.
    if (offset) {
        EXPECT_TRUE(command(ftp, (u"REST " + plat::fromUtf8(std::to_string(offset))).c_str()));
        EXPECT_EQ(narrow(lastResponse()).substr(0, 3), "350");
    }
    EXPECT_TRUE(command(ftp, (u"RETR " + u16string(name)).c_str())) << narrow(lastResponse());
    // A reply starting with 1 is preliminary. The final one arrives when the data has been sent
    // and is left pending, for ftpReadFinalReply or the next command to take.
    EXPECT_EQ(narrow(lastResponse())[0], '1') << "the transfer's final reply comes later";
    if (!passive) {
        sockaddr_in from{};
        int length = sizeof from;
        // In active mode the server makes the connection once it has the RETR, so accepting
        // earlier would wait for nothing.
        data = accept(listener, reinterpret_cast<sockaddr*>(&from), &length);
        EXPECT_NE(data, INVALID_SOCKET);
        // Anyone could connect to the open port, so the caller's address is checked against the
        // server of the control connection.
        EXPECT_TRUE(plat::ftpIsControlPeer(ftp, from));
        closesocket(listener);
    }
    return data;
}

// Runs a whole transfer but leaves the server's final reply on the control connection unread;
// callers use that to see what the next command makes of it.
ProgramDownload downloadByHand(HINTERNET ftp, bool passive, uint64_t offset, const char16_t* name) {
    ProgramDownload result;
    const SOCKET data = startByHand(ftp, passive, offset, name, result);
    if (data == INVALID_SOCKET) return result;
    char buffer[16384];
    int n;
    while ((n = recv(data, buffer, sizeof buffer, 0)) > 0) result.bytes.append(buffer, static_cast<size_t>(n));
    // recv returns 0 when the server closed the connection in order and a negative value on an
    // error, so a broken transfer is not taken for a complete one.
    result.ok = n == 0;
    closesocket(data);
    return result;
}

// One real server serves all tests of this suite. Its files are written once and the tests only
// read them, so the listings they expect do not depend on the order in which they run.
class Ftp : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        WSADATA data;
        // The tests open sockets of their own, which needs Windows Sockets started; the matching
        // WSACleanup is in TearDownTestSuite.
        WSAStartup(MAKEWORD(1, 1), &data);
        s_server = new testsupport::FtpServer();
        // A failed start is left for SetUp to report, test by test.
        if (!s_server->running()) return;
        s_server->writeFile("a.txt", kSmall);
        s_server->writeFile("big.bin", kBig);
        // This also creates the folder pub, so the root lists three entries: a.txt, big.bin and
        // pub.
        s_server->writeFile("pub/inner file.txt", "inner");
        // An old date, so the listing shows a year.
        struct utimbuf times {};
        times.modtime = 1577934245;  // 2020-01-02 03:04:05 UTC
        times.actime = times.modtime;
        ::utime((s_server->root() / "a.txt").c_str(), &times);
    }
    static void TearDownTestSuite() {
        delete s_server;
        s_server = nullptr;
        WSACleanup();
    }
    void SetUp() override {
        if (!s_server->running()) {
            // A machine without the server's tools skips the tests; a server that is there but
            // does not start is a failure.
            if (s_server->missingTools()) GTEST_SKIP() << s_server->error();
            FAIL() << s_server->error();
        }
    }
    static uint16_t port() { return s_server->port(); }
    static u16string user() { return plat::fromUtf8(s_server->user()); }
    static u16string password() { return plat::fromUtf8(s_server->password()); }

    static testsupport::FtpServer* s_server;
};

testsupport::FtpServer* Ftp::s_server = nullptr;

}  // namespace

TEST_F(Ftp, LogsInWithAUserOrAnonymouslyAndRefusesAWrongPassword) {
    struct Case {
        u16string user;
        u16string password;
        // Tells a null pointer from an empty string, as the two are different arguments to
        // InternetConnect.
        bool nullUser;
        DWORD error;
        const char* reply;
    };
    const Case cases[] = {
        {user(), password(), false, 0, "230"},
        {u"", u"", true, 0, "230"},
        {u"anonymous", u"", false, 0, "230"},
        {user(), u"wrong", false, static_cast<DWORD>(ERROR_INTERNET_LOGIN_FAILURE), "530"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(narrow(c.user));
        FtpSession session(port(), c.nullUser ? nullptr : c.user.c_str(), c.nullUser ? nullptr : c.password.c_str());
        EXPECT_EQ(session.error(), c.error);
        EXPECT_EQ(session.connect() != nullptr, c.error == 0);
        // The server's reply has to be readable even after a refused log-in, when there is no
        // connection handle to ask.
        EXPECT_EQ(narrow(lastResponse()).substr(0, 3), c.reply);
    }
    // Nothing is expected to listen on port 1. The error must then speak of the connection, not of
    // the log-in.
    FtpSession refused(1, nullptr, nullptr);
    EXPECT_EQ(refused.error(), static_cast<DWORD>(ERROR_INTERNET_CANNOT_CONNECT));
}

TEST_F(Ftp, RawCommandsReturnTheServersReply) {
    FtpSession session(port(), user().c_str(), password().c_str());
    ASSERT_TRUE(session.connect());
    // Binary type first, so that SIZE means the plain number of bytes in the file.
    ASSERT_TRUE(command(session.connect(), u"TYPE I"));
    ASSERT_TRUE(command(session.connect(), u"SIZE big.bin"));
    // The whole reply is compared, with its code and line end: a program may parse it itself.
    EXPECT_EQ(narrow(lastResponse()), "213 " + std::to_string(kBig.size()) + "\r\n");

    EXPECT_FALSE(command(session.connect(), u"SIZE missing.bin"));
    // A refusal by the server has one general error code; the reason is in the reply text, here a
    // 550.
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INTERNET_EXTENDED_ERROR));
    EXPECT_EQ(narrow(lastResponse()).substr(0, 4), "550 ");

    // Starts as a value other than null, so the check below proves that a command without data
    // clears it.
    HINTERNET unused = reinterpret_cast<HINTERNET>(1);
    EXPECT_TRUE(FtpCommand(session.connect(), FALSE, 0, u"NOOP", 0, &unused));
    EXPECT_EQ(unused, nullptr);
}

TEST_F(Ftp, FindFirstFileListsThroughPassiveAndActiveDataConnections) {
    // The flag chooses how the data connection is made: with it the client sends PASV and
    // connects, without it the client sends PORT and the server connects.
    for (DWORD flags : {static_cast<DWORD>(INTERNET_FLAG_PASSIVE), 0u}) {
        SCOPED_TRACE(flags ? "passive" : "active");
        FtpSession session(port(), user().c_str(), password().c_str(), flags);
        ASSERT_TRUE(session.connect());
        WIN32_FIND_DATAW found;
        HINTERNET find = FtpFindFirstFile(session.connect(), nullptr, &found, INTERNET_FLAG_RELOAD, 0);
        ASSERT_NE(find, nullptr) << GetLastError() << " " << narrow(lastResponse());
        std::map<u16string, WIN32_FIND_DATAW> entries;
        // FtpFindFirstFile has already filled in the first entry, so it is stored before the next
        // one is asked for.
        do {
            entries[found.cFileName] = found;
        } while (InternetFindNextFile(find, &found));
        // This error tells the ordinary end of a listing from a failure half way; it is read
        // before closing the handle can change it.
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NO_MORE_FILES));
        InternetCloseHandle(find);

        ASSERT_EQ(entries.size(), 3u);
        EXPECT_EQ(entries[u"big.bin"].nFileSizeLow, kBig.size());
        EXPECT_EQ(entries[u"a.txt"].nFileSizeLow, kSmall.size());
        // The listing shows a date and a year but no time, so the file's 03:04:05 is lost and
        // midnight of that day, 11045 seconds earlier, is expected.
        EXPECT_EQ(plat::toU64(entries[u"a.txt"].ftLastWriteTime), plat::toU64(plat::fileTimeFromUnix(1577923200, 0)))
            << "2020-01-02, the day the listing shows";
        EXPECT_TRUE(entries[u"pub"].dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY);

        find = FtpFindFirstFile(session.connect(), u"a.txt", &found, 0, 0);
        ASSERT_NE(find, nullptr);
        EXPECT_EQ(u16string(found.cFileName), u"a.txt");
        InternetCloseHandle(find);

        // A name that does not exist looks like an empty search result, not like a connection
        // error.
        EXPECT_EQ(FtpFindFirstFile(session.connect(), u"missing.txt", &found, 0, 0), nullptr);
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NO_MORE_FILES));
        // Had a reply of the listing been left unread, it would show up as the answer to a later
        // command.
        EXPECT_TRUE(command(session.connect(), u"NOOP")) << "the connection is still in step";
    }
    // The server's own log confirms that both ways of connecting were used, with PORT naming the
    // loopback address.
    std::string log = s_server->log();
    EXPECT_NE(log.find("<- PASV"), std::string::npos);
    EXPECT_NE(log.find("<- PORT 127,0,0,1,"), std::string::npos);
}

TEST_F(Ftp, FoldersAreChangedAndReported) {
    FtpSession session(port(), user().c_str(), password().c_str());
    ASSERT_TRUE(session.connect());
    ASSERT_TRUE(FtpSetCurrentDirectory(session.connect(), u"pub"));
    WCHAR folder[16];
    // Too small on purpose: /pub needs four characters and a terminator, so the refused call
    // reports 5. The successful call further down reports 4, without the terminator.
    DWORD length = 3;
    EXPECT_FALSE(FtpGetCurrentDirectory(session.connect(), folder, &length));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
    EXPECT_EQ(length, 5u);
    length = 16;
    ASSERT_TRUE(FtpGetCurrentDirectory(session.connect(), folder, &length));
    EXPECT_EQ(u16string(folder), u"/pub");
    EXPECT_EQ(length, 4u);

    WIN32_FIND_DATAW found;
    // No name is given, so the listing is that of the folder changed to above.
    HINTERNET find = FtpFindFirstFile(session.connect(), nullptr, &found, 0, 0);
    ASSERT_NE(find, nullptr);
    EXPECT_EQ(u16string(found.cFileName), u"inner file.txt");
    InternetCloseHandle(find);

    EXPECT_FALSE(FtpSetCurrentDirectory(session.connect(), u"/nowhere"));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INTERNET_EXTENDED_ERROR));
    EXPECT_EQ(narrow(lastResponse()).substr(0, 3), "550");
}

TEST_F(Ftp, AProgramDownloadsFromAnOffsetOverItsOwnDataConnection) {
    struct Case {
        bool passive;
        uint64_t offset;
    };
    // Both modes are run from the start and from an offset. The last row starts at the final byte,
    // so exactly one byte must arrive.
    const Case cases[] = {{true, 0}, {true, 123457}, {false, 0}, {false, kBig.size() - 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.passive ? "passive" : "active") + " from " + std::to_string(c.offset));
        FtpSession session(port(), user().c_str(), password().c_str(), c.passive ? INTERNET_FLAG_PASSIVE : 0);
        ASSERT_TRUE(session.connect());
        ProgramDownload got = downloadByHand(session.connect(), c.passive, c.offset, u"big.bin");
        EXPECT_TRUE(got.ok);
        // Compared inside EXPECT_TRUE so that a mismatch prints the length and not the whole
        // content.
        EXPECT_TRUE(got.bytes == kBig.substr(c.offset)) << got.bytes.size() << " bytes";
        // The transfer's final reply is taken before the next command, which gets its own reply.
        ASSERT_TRUE(command(session.connect(), u"SIZE a.txt")) << narrow(lastResponse());
        // If the final reply had been left in the stream, SIZE would be answered with it, and each
        // later command with the reply of the one before.
        EXPECT_EQ(narrow(lastResponse()), "213 5\r\n");
    }
}

constexpr char kAbortedViaAbor[] = "426 Transfer aborted via ABOR.";

// Counts occurrences that do not overlap; the search goes on behind each match.
size_t timesLogged(const testsupport::FtpServer& server, const std::string& text) {
    const std::string log = server.log();
    size_t times = 0;
    for (size_t at = log.find(text); at != std::string::npos; at = log.find(text, at + text.size())) ++times;
    return times;
}

// Waits until the server has logged the text more than `before` times; false once the limit has passed.
bool waitForLogged(const testsupport::FtpServer& server, const std::string& text, size_t before,
                   std::chrono::seconds limit) {
    // Compared with an earlier count because the log also holds the aborts of previous cases on
    // the same server.
    return testsupport::waitUntil([&] { return timesLogged(server, text) > before; }, limit);
}

// Aborts a transfer that is still running and one whose data has all arrived, in both modes.
// Either way the replies must be used up, so that the next command gets its own.
TEST_F(Ftp, AnAbortedTransferLeavesTheConnectionInStepForTheNextCommand) {
    struct Case {
        bool passive;
        const char16_t* name;
        size_t readFirst;  // bytes read before the abort; everything for a transfer that has ended
        bool running;      // the server is still sending when the ABOR comes
    };
    const Case cases[] = {{true, u"huge.bin", 1000, true}, {false, u"huge.bin", 1000, true},
                          {true, u"a.txt", kSmall.size(), false}, {false, u"a.txt", kSmall.size(), false}};
    // A server of its own: the listings of the shared one stay as they are.
    testsupport::FtpServer server;
    // Missing tools have already led to a skip in SetUp, so a server that does not start here is a
    // failure.
    ASSERT_TRUE(server.running()) << server.error();
    server.writeFile("a.txt", kSmall);
    // More than the socket buffers between the server and us hold: a transfer of it is still running while its
    // first bytes are read.
    server.writeFile("huge.bin", std::string(16 * 1024 * 1024, 'h'));
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.passive ? "passive " : "active ") + narrow(c.name));
        // The log-in comes from the shared server, so this relies on both servers having the same
        // user and password.
        FtpSession session(server.port(), user().c_str(), password().c_str(), c.passive ? INTERNET_FLAG_PASSIVE : 0);
        ASSERT_TRUE(session.connect());
        ProgramDownload started;
        const SOCKET data = startByHand(session.connect(), c.passive, 0, c.name, started);
        ASSERT_NE(data, INVALID_SOCKET);
        std::string head(c.readFirst, '\0');
        // recv may return less than was asked for, so it is repeated until the wanted part is
        // complete. A close or an error before that ends the test.
        for (size_t got = 0; got < head.size();) {
            const int n = recv(data, head.data() + got, static_cast<int>(head.size() - got), 0);
            ASSERT_GT(n, 0);
            got += static_cast<size_t>(n);
        }
        // Whether ABOR goes out depends on whether the final reply has come yet; the replies stay in step.
        const size_t abortsBefore = timesLogged(server, kAbortedViaAbor);
        // FALSE with error 0 means that the final reply had already come and no ABOR was needed;
        // another error would be a real failure.
        const BOOL sent = plat::ftpAbortTransfer(session.connect());
        EXPECT_TRUE(sent || GetLastError() == 0) << GetLastError();
        // Our end of the data connection closes once the server has taken the ABOR: had it seen the close first,
        // it would have ended the transfer without one.
        if (c.running)
            EXPECT_TRUE(waitForLogged(server, kAbortedViaAbor, abortsBefore, std::chrono::seconds(30))) << server.log();
        closesocket(data);
        // Takes whatever is still due. A running transfer that is aborted gets a 426 for itself
        // and then a reply to the ABOR; the latter must be the last response, hence the 2 checked
        // next.
        EXPECT_TRUE(plat::ftpReadFinalReply(session.connect())) << GetLastError() << narrow(lastResponse());
        EXPECT_EQ(narrow(lastResponse())[0], '2');
        ASSERT_TRUE(command(session.connect(), u"SIZE a.txt")) << narrow(lastResponse());
        EXPECT_EQ(narrow(lastResponse()), "213 5\r\n");
        // With nothing pending there is nothing to abort.
        EXPECT_FALSE(plat::ftpAbortTransfer(session.connect()));
        // Error 0 sets this FALSE apart from a failed abort.
        EXPECT_EQ(GetLastError(), 0u);
    }
}

TEST_F(Ftp, OpenFileReadsAWholeFileAndKeepsTheConnectionBusyMeanwhile) {
    FtpSession session(port(), user().c_str(), password().c_str());
    ASSERT_TRUE(session.connect());
    HINTERNET file = FtpOpenFile(session.connect(), u"big.bin", GENERIC_READ, FTP_TRANSFER_TYPE_BINARY, 0);
    ASSERT_NE(file, nullptr) << GetLastError();
    // Starts at 7 so that the 0 expected below must have been written by the call.
    DWORD high = 7;
    EXPECT_EQ(FtpGetFileSize(file, &high), kBig.size());
    EXPECT_EQ(high, 0u);
    // While the file is open its transfer owns the control connection: a command now would read
    // the transfer's final reply as its own, so it is refused.
    EXPECT_FALSE(command(session.connect(), u"NOOP"));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FTP_TRANSFER_IN_PROGRESS));

    std::string bytes;
    char buffer[10000];
    DWORD read = 0;
    while (InternetReadFile(file, buffer, sizeof buffer, &read) && read) bytes.append(buffer, read);
    // The loop also ends when a read fails; the error shown with this check helps to tell the two
    // apart.
    EXPECT_EQ(read, 0u) << GetLastError();
    EXPECT_TRUE(bytes == kBig);
    InternetCloseHandle(file);
    // Closing the file finishes the transfer and frees the connection for commands.
    EXPECT_TRUE(command(session.connect(), u"NOOP"));

    // Files can be opened for reading only; a request to write is refused as a wrong parameter.
    EXPECT_EQ(FtpOpenFile(session.connect(), u"big.bin", GENERIC_WRITE, 0, 0), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));

    // A file closed half read: the connection carries on.
    file = FtpOpenFile(session.connect(), u"big.bin", GENERIC_READ, FTP_TRANSFER_TYPE_BINARY, 0);
    ASSERT_NE(file, nullptr);
    // Only 100 of the 300000 bytes are read, so the close has to deal with a transfer that has not
    // been read to its end.
    ASSERT_TRUE(InternetReadFile(file, buffer, 100, &read));
    InternetCloseHandle(file);
    EXPECT_TRUE(command(session.connect(), u"SIZE a.txt")) << narrow(lastResponse());
    EXPECT_EQ(narrow(lastResponse()), "213 5\r\n");
}

TEST_F(Ftp, ACommandWithDataHandsItsDataToInternetReadFile) {
    FtpSession session(port(), user().c_str(), password().c_str(), 0);
    ASSERT_TRUE(session.connect());
    HINTERNET data = nullptr;
    // TRUE asks the library to open the data connection itself and hand it back as a handle. The
    // connection flags are 0, so this one is active.
    ASSERT_TRUE(FtpCommand(session.connect(), TRUE, FTP_TRANSFER_TYPE_ASCII, u"NLST", 0, &data));
    ASSERT_NE(data, nullptr);
    std::string names;
    char buffer[256];
    DWORD read = 0;
    while (InternetReadFile(data, buffer, sizeof buffer, &read) && read) names.append(buffer, read);
    InternetCloseHandle(data);
    EXPECT_NE(names.find("a.txt\r\n"), std::string::npos) << names;
    EXPECT_NE(names.find("big.bin\r\n"), std::string::npos) << names;
    // A command with data and no place to put the handle is refused, since the caller could
    // neither read nor close the connection.
    EXPECT_FALSE(FtpCommand(session.connect(), TRUE, 0, u"NLST", 0, nullptr));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
}

TEST(FtpPasv, TheDataConnectionGoesToTheControlPeerWhateverTheReplyNames) {
    struct Case {
        const char* peer;
        const char* announced;
        uint16_t port;
    };
    const Case cases[] = {{"127.0.0.1", "10.0.0.1", 1025}, {"192.0.2.7", "192.0.2.7", 20000},
                          {"127.0.0.1", "0.0.0.0", 40001}};
    for (const Case& c : cases) {
        sockaddr_in peer{}, announced{};
        peer.sin_family = announced.sin_family = AF_INET;
        peer.sin_addr.s_addr = inet_addr(c.peer);
        peer.sin_port = htons(21);
        announced.sin_addr.s_addr = inet_addr(c.announced);
        announced.sin_port = htons(c.port);
        // This overload takes the peer's address directly, so the rule is tested without a server
        // or sockets.
        sockaddr_in use = plat::ftpCheckedPasvAddress(peer, announced);
        EXPECT_EQ(use.sin_addr.s_addr, peer.sin_addr.s_addr) << c.announced;
        EXPECT_EQ(ntohs(use.sin_port), c.port) << c.announced;
    }
}

TEST(FtpPasv, APasvReplyNamingAnotherHostIsNotFollowed) {
    WSADATA wsa;
    // This test is outside the Ftp fixture, so it starts Windows Sockets itself. The cleanup comes
    // before the skip or failure below, because both leave the function.
    WSAStartup(MAKEWORD(1, 1), &wsa);
    testsupport::FtpServer::Options options;
    options.masqueradeAddress = "127.0.0.2";
    testsupport::FtpServer server(options);
    if (!server.running()) {
        WSACleanup();
        if (server.missingTools()) GTEST_SKIP() << server.error();
        FAIL() << server.error();
    }
    server.writeFile("big.bin", kBig);
    FtpSession session(server.port(), nullptr, nullptr);
    ASSERT_TRUE(session.connect());

    WIN32_FIND_DATAW found;
    // The library's own passive connection must cope with the wrong address as well, not only the
    // one the test makes by hand.
    HINTERNET find = FtpFindFirstFile(session.connect(), u"big.bin", &found, 0, 0);
    ASSERT_NE(find, nullptr) << GetLastError();
    InternetCloseHandle(find);

    ProgramDownload got = downloadByHand(session.connect(), true, 1000, u"big.bin");
    // Makes sure that the server really announced the other address; without this the download
    // would prove nothing.
    EXPECT_EQ(got.announced.sin_addr.s_addr, inet_addr("127.0.0.2")) << "the server named another address";
    EXPECT_TRUE(got.ok);
    EXPECT_TRUE(got.bytes == kBig.substr(1000));
    WSACleanup();
}

namespace {

// Each test gets a new server, as GoogleTest builds the fixture anew for each one, so scripted
// replies and recorded commands do not carry over.
class ScriptedFtp : public ::testing::Test {
protected:
    testsupport::ScriptedFtpServer server;
};

}  // namespace

TEST_F(ScriptedFtp, RepliesOfManyLinesAreReadToTheirLastLine) {
    struct Case {
        std::string reply;
        BOOL ok;
        std::string lastResponse;  // empty: the reply itself
    };
    // The first line's code and dash open a long reply; the same code with a blank, or alone,
    // closes it. In the second row 211-still going and the indented 211 do not close it, and the
    // bare 211 does. The last row shows that a refusal of several lines is also read whole before
    // the command fails.
    const Case cases[] = {
        {"211-Features:\r\n SIZE\r\n REST STREAM\r\n211 End\r\n", TRUE, ""},
        {"211-first\r\n211-still going\r\n 211 not the end\r\n211\r\n", TRUE, ""},
        {"200 plain line ends\n", TRUE, "200 plain line ends\r\n"},
        {"502-not\r\n here\r\n502 Command not implemented.\r\n", FALSE, ""},
    };
    FtpSession session(server.port(), nullptr, nullptr);
    ASSERT_TRUE(session.connect());
    for (const Case& c : cases) {
        server.reply("FEAT", c.reply);
        EXPECT_EQ(command(session.connect(), u"FEAT"), c.ok) << c.reply;
        // All rows share one connection, so a line left over from one reply would spoil the next
        // comparison.
        EXPECT_EQ(narrow(lastResponse()), c.lastResponse.empty() ? c.reply : c.lastResponse);
    }
}

// A passive reply (PASV or EPSV) that names another service's port on the server's host: what that service says
// first is taken for no listing and no file, and the transfer is never asked for over it.
TEST_F(ScriptedFtp, WhatAnotherServiceSaysOnThePassivePortIsRefused) {
    struct Transfer {
        const char* what;
        // The command that would ask for the transfer; it must not reach the server.
        const char* verb;
        // Starts the transfer and tells whether it was accepted; a handle that does come back is
        // closed at once.
        std::function<bool(HINTERNET)> start;
    };
    const Transfer transfers[] = {
        {"a listing", "LIST",
         [](HINTERNET connect) {
             WIN32_FIND_DATAW found;
             HINTERNET find = FtpFindFirstFile(connect, u"dir", &found, 0, 0);
             if (find) InternetCloseHandle(find);
             return find != nullptr;
         }},
        {"a command's transfer", "RETR",
         [](HINTERNET connect) {
             HINTERNET data = nullptr;
             const BOOL started = FtpCommand(connect, TRUE, FTP_TRANSFER_TYPE_BINARY, u"RETR f.bin", 0, &data);
             if (data) InternetCloseHandle(data);
             return started != FALSE;
         }},
    };
    server.reply("TYPE", "200 ok\r\n");
    for (const Transfer& transfer : transfers) {
        // With extended set, PASV is refused with 502, so the client has to turn to EPSV; the same
        // check must hold on that path.
        for (const bool extended : {false, true}) {
            SCOPED_TRACE(std::string(transfer.what) + (extended ? " after EPSV" : " after PASV"));
            testsupport::SpeakingService other("220 mail.example ESMTP\r\n");
            server.reply("PASV", extended ? "502 use EPSV\r\n" : other.pasvReply());
            server.reply("EPSV", other.epsvReply());
            // The reply to TYPE is held back until the other service's greeting has been
            // delivered. The client then goes on with those bytes already waiting on its data
            // connection, and the outcome does not depend on timing.
            server.beforeReply("TYPE", [&] { EXPECT_TRUE(other.waitDelivered()); });
            FtpSession session(server.port(), nullptr, nullptr);
            ASSERT_TRUE(session.connect());
            EXPECT_FALSE(transfer.start(session.connect()));
            EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_HTTP_INVALID_SERVER_RESPONSE));
            // The hook refers to the service of this round, which is destroyed at the end of the
            // loop body, so it is taken away first.
            server.beforeReply("TYPE", nullptr);
        }
        // rfind from position 0 is a test for a prefix: it gives 0 only when the line starts with
        // the verb.
        for (const std::string& line : server.commands()) EXPECT_NE(line.rfind(transfer.verb, 0), 0u) << line;
    }
}

TEST_F(ScriptedFtp, ACommandIsSentAsWrittenWithDoubledPercentSignsAsOne) {
    server.reply("SIZE", "213 1\r\n");
    FtpSession session(server.port(), nullptr, nullptr);
    ASSERT_TRUE(session.connect());
    // Pairs of percent signs are halved from left to right: 100%%+%%%%20 is sent as 100%+%%20. A
    // single sign, as in the next command, stays as it is, and é goes out as UTF-8.
    ASSERT_TRUE(command(session.connect(), u"SIZE 100%%+%%%%20 caf\u00e9.txt"));
    ASSERT_TRUE(command(session.connect(), u"SIZE 5%"));
    std::vector<std::string> sent = server.commands();
    ASSERT_GE(sent.size(), 2u);
    // Only the last two commands are compared, as the log-in has sent others before them.
    EXPECT_EQ(sent[sent.size() - 2], "SIZE 100%+%%20 caf\xc3\xa9.txt");
    EXPECT_EQ(sent.back(), "SIZE 5%");
}

TEST_F(ScriptedFtp, BrokenOrOversizedRepliesEndTheConnection) {
    struct Case {
        const char* what;
        std::string reply;
    };
    // A long reply that passes 70 KiB before its last line, made of short lines so that the limit
    // on a single line does not come into play.
    std::string endless = "200-";
    while (endless.size() < 70 * 1024) endless += "more and more text\r\n";
    const Case cases[] = {
        {"no reply code", "hello there\r\n"},
        {"a line too long", "200 " + std::string(9000, 'x') + "\r\n"},
        {"a reply too long", endless + "200 end\r\n"},
    };
    for (const Case& c : cases) {
        // A new connection for each row, as the previous one has been dropped.
        FtpSession session(server.port(), nullptr, nullptr);
        ASSERT_TRUE(session.connect());
        server.reply("STAT", c.reply);
        EXPECT_FALSE(command(session.connect(), u"STAT")) << c.what;
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_HTTP_INVALID_SERVER_RESPONSE)) << c.what;
        // After such a reply nobody can tell where the next one starts, so the connection is given
        // up and later commands fail at once as dropped.
        EXPECT_FALSE(command(session.connect(), u"NOOP")) << c.what;
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FTP_DROPPED)) << c.what;
    }
}

TEST_F(ScriptedFtp, LineBreaksInArgumentsAreRefusedBeforeAnythingIsSent) {
    server.reply("NOOP", "200 NOOP ok.\r\n");
    FtpSession session(server.port(), nullptr, nullptr);
    ASSERT_TRUE(session.connect());
    HINTERNET ftp = session.connect();
    WIN32_FIND_DATAW found;
    struct Case {
        const char* call;
        bool ok;
    };
    // The calls run here, in this order, while the table is being filled; the loop below only
    // looks at their results.
    const Case cases[] = {
        {"FtpCommand CRLF", command(ftp, u"SIZE a\r\nDELE b") == TRUE},
        {"FtpCommand LF", command(ftp, u"SIZE a\nDELE b") == TRUE},
        {"FtpSetCurrentDirectory", FtpSetCurrentDirectory(ftp, u"pub\rDELE b") == TRUE},
        {"FtpFindFirstFile", FtpFindFirstFile(ftp, u"x\r\nDELE b", &found, 0, 0) != nullptr},
        {"FtpOpenFile", FtpOpenFile(ftp, u"x\nDELE b", GENERIC_READ, 0, 0) != nullptr},
    };
    for (const Case& c : cases) EXPECT_FALSE(c.ok) << c.call;
    // This is the error of the last call in the table, FtpOpenFile.
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    // A refused argument costs nothing else: the connection still works.
    EXPECT_TRUE(command(ftp, u"NOOP"));
    // The start of a broken command must not have gone out either, so SIZE is looked for along
    // with DELE.
    for (const std::string& line : server.commands()) {
        EXPECT_EQ(line.find("DELE"), std::string::npos) << line;
        EXPECT_EQ(line.find("SIZE"), std::string::npos) << line;
    }

    HINTERNET internet = InternetOpen(u"vexo-test", INTERNET_OPEN_TYPE_DIRECT, nullptr, nullptr, 0);
    // The user name would be sent in a command too, so the same rule applies while connecting.
    EXPECT_EQ(InternetConnect(internet, u"127.0.0.1", server.port(), u"me\r\nDELE b", u"x", INTERNET_SERVICE_FTP, 0,
                              0),
              nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    InternetCloseHandle(internet);
}

TEST_F(ScriptedFtp, AnOpenConnectionKeepsWindowsSocketsStartedForItsDataConnections) {
    // Creating a socket works only while Windows Sockets is started. If it works already, this
    // test cannot tell who started it and is skipped.
    SOCKET before = socket(AF_INET, SOCK_STREAM, 0);
    if (before != INVALID_SOCKET) {
        closesocket(before);
        GTEST_SKIP() << "another test of this process left Windows Sockets started";
    }
    {
        FtpSession session(server.port(), nullptr, nullptr);
        ASSERT_TRUE(session.connect());
        // The test has not called WSAStartup itself, so a socket here is due to the open
        // connection.
        SOCKET data = socket(AF_INET, SOCK_STREAM, 0);
        EXPECT_NE(data, INVALID_SOCKET);
        closesocket(data);
    }
    // With the session closed its start has been given back, and sockets fail as not initialised.
    EXPECT_EQ(socket(AF_INET, SOCK_STREAM, 0), INVALID_SOCKET);
    EXPECT_EQ(WSAGetLastError(), WSANOTINITIALISED);
}

TEST_F(ScriptedFtp, ACloseFromAnotherThreadEndsABlockedCommand) {
    // The server takes the command and does not answer it, so the caller stays in its wait for a
    // reply.
    server.stall("SIZE");
    FtpSession session(server.port(), nullptr, nullptr);
    ASSERT_TRUE(session.connect());
    // Zero until the thread has stored its id.
    std::atomic<pid_t> threadId{0};
    std::promise<DWORD> outcome;
    std::thread caller([&] {
        threadId = testsupport::currentThreadId();
        BOOL ok = command(session.connect(), u"SIZE big.bin");
        outcome.set_value(ok ? 0 : GetLastError());
    });
    // The command has reached the server, but the thread may not be waiting yet. Its id is
    // therefore awaited next, and then the wait itself, so that the close meets a blocked thread.
    ASSERT_TRUE(server.waitForCommand("SIZE", 10000));
    while (threadId.load() == 0) std::this_thread::yield();
    ASSERT_TRUE(testsupport::waitUntilInNetworkWait(threadId.load(), std::chrono::seconds(10)));

    EXPECT_TRUE(InternetCloseHandle(session.connect()));
    std::future<DWORD> result = outcome.get_future();
    // The command's own time-out (a minute) outlasts this wait: only the close can end it within it.
    ASSERT_TRUE(testsupport::ready(result)) << "the close did not end the command";
    caller.join();
    // The blocked command must report the cancel, not a time-out or a lost connection.
    EXPECT_EQ(result.get(), static_cast<DWORD>(ERROR_INTERNET_OPERATION_CANCELLED));
}

TEST_F(ScriptedFtp, AnAbortAnsweredWithA225AloneEndsTheTransferAndTheRepliesStayInStep) {
    // A server whose transfer had sent nothing yet answers ABOR with 225 and no reply for the transfer itself.
    server.reply("RETR", "150 Opening data connection.\r\n");
    // A single reply has to serve for both the transfer and the ABOR. Waiting for a second one
    // would hang until a time-out.
    server.reply("ABOR", "225 ABOR command successful; data channel closed.\r\n");
    server.reply("SIZE", "213 5\r\n");
    FtpSession session(server.port(), nullptr, nullptr);
    ASSERT_TRUE(session.connect());
    // No data connection is made; the preliminary 150 is enough for a transfer to count as running
    // and its final reply as due.
    ASSERT_TRUE(command(session.connect(), u"RETR a.txt")) << narrow(lastResponse());
    ASSERT_TRUE(plat::ftpAbortTransfer(session.connect())) << GetLastError();
    EXPECT_TRUE(plat::ftpReadFinalReply(session.connect())) << GetLastError() << narrow(lastResponse());
    EXPECT_EQ(narrow(lastResponse()), "225 ABOR command successful; data channel closed.\r\n");
    // The 225 must have cleared everything that was pending, so SIZE gets its own answer.
    ASSERT_TRUE(command(session.connect(), u"SIZE a.txt")) << narrow(lastResponse());
    EXPECT_EQ(narrow(lastResponse()), "213 5\r\n");
}

// A program that has all it wanted reads the server's last replies out of courtesy only: with a wait, a server
// that stays silent has the connection dropped at the wait's end, not after the five seconds an ABOR's replies
// are given or the receive time-out of a transfer's final reply.
TEST_F(ScriptedFtp, AWaitForTheLastRepliesEndsAtItsBoundAndDropsTheConnection) {
    server.reply("RETR", "150 Opening data connection.\r\n");
    server.stall("ABOR");
    // First the transfer's own final reply is missing, then the replies after an ABOR: two waits
    // with different limits of their own, both of which must yield to the caller's.
    for (const bool aborted : {false, true}) {
        SCOPED_TRACE(aborted ? "after ABOR" : "the transfer's final reply");
        FtpSession session(server.port(), nullptr, nullptr);
        ASSERT_TRUE(session.connect());
        ASSERT_TRUE(command(session.connect(), u"RETR a.txt")) << narrow(lastResponse());
        if (aborted) {
            ASSERT_TRUE(plat::ftpAbortTransfer(session.connect())) << GetLastError();
            // Makes sure the ABOR has arrived before the time is taken, so the measured wait is
            // only the one for its replies.
            ASSERT_TRUE(server.waitForCommand("ABOR", 10000));
        }
        const auto asked = std::chrono::steady_clock::now();
        // The bound is 300 milliseconds. The two seconds allowed below leave room for a slow
        // machine but stay well under the five of an ABOR.
        EXPECT_FALSE(plat::ftpReadFinalReply(session.connect(), 300));
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INTERNET_TIMEOUT));
        EXPECT_LT(std::chrono::steady_clock::now() - asked, std::chrono::seconds(2));
        // A late reply could still arrive and be taken for the answer to this command, so the
        // connection is already closed and the command fails as dropped.
        EXPECT_FALSE(command(session.connect(), u"SIZE a.txt"));
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FTP_DROPPED));
    }
}
