// The transport over FTP against a real server (passive and active, restarts, size and date from the server)
// and a scripted one (replies no real server sends, cut transfers, silence), with the data connection of the
// scripted server played by the test.
#include "TransportClient.h"

#include "plat/Time.h"

#include "testsupport/FtpServer.h"
#include "testsupport/SpeakingService.h"
#include "testsupport/Wait.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <future>
#include <string>
#include <thread>
#include <vector>

namespace {

using transporttest::Client;
using transporttest::pattern;
using transporttest::SessionOptions;

constexpr size_t kFileSize = 70000;

// ---- A real server ------------------------------------------------------------------------------------------------

class FtpTransport : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        s_server = new testsupport::FtpServer;
        if (!s_server->running()) return;
        s_server->writeFile("dir/data.bin", pattern(kFileSize));
        s_server->writeFile("top.bin", pattern(300, 3));
        s_server->writeFile("dir/dated.bin", pattern(4096, 4));
        s_server->writeFile("dir/text.txt", "one\ntwo\n");
        // More than the socket buffers between the server and us hold: its transfer runs on while a section
        // that wants only its head stops reading.
        s_server->writeFile("dir/huge.bin", pattern(16 * 1024 * 1024, 5));
        // 2020-05-17 12:00 UTC: old enough for the listing to give the year.
        const std::chrono::sys_seconds noon{std::chrono::sys_days{std::chrono::year{2020} / 5 / 17} +
                                            std::chrono::hours{12}};
        const std::filesystem::file_time_type dated = std::chrono::file_clock::from_sys(noon);
        std::filesystem::last_write_time(s_server->root() / "dir" / "dated.bin", dated);
    }
    static void TearDownTestSuite() {
        delete s_server;
        s_server = nullptr;
    }
    void SetUp() override {
        if (s_server->missingTools()) GTEST_SKIP() << s_server->error();
        ASSERT_TRUE(s_server->running()) << s_server->error();
    }

    // Opens with the server's user and password.
    static InetResult open(Client& client, const std::string& path, LONGLONG start, BOOL passive) {
        client.transport().SetFtpPassive(passive);
        const std::u16string user = plat::fromUtf8(s_server->user());
        const std::u16string password = plat::fromUtf8(s_server->password());
        return client.open(SCHEME_FTP, s_server->port(), path, start, FALSE, user.c_str(), password.c_str());
    }

    static testsupport::FtpServer* s_server;
};

testsupport::FtpServer* FtpTransport::s_server = nullptr;

TEST_F(FtpTransport, DeliversTheExactBytesFromAnyOffsetInBothModes) {
    struct Case {
        BOOL passive;
        LONGLONG start;
    };
    const Case cases[] = {{TRUE, 0}, {TRUE, 1}, {TRUE, kFileSize - 1}, {FALSE, 0}, {FALSE, 1}, {FALSE, kFileSize - 1}};
    const std::string content = pattern(kFileSize);
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << (c.passive ? "passive" : "active") << " from " << c.start);
        Client client{SessionOptions(NET_PROTOCOL_FTP)};
        ASSERT_EQ(open(client, "/dir/data.bin", c.start, c.passive), INET_SUCCESS) << client.serverMessage();
        EXPECT_EQ(client.transport().GetSize(), static_cast<LONGLONG>(kFileSize));
        EXPECT_EQ(client.transport().GetRangeSupport(), RANGES_SUPPORTED);
        InetResult result = INET_UNKNOWN;
        EXPECT_EQ(client.readAll(&result), content.substr(static_cast<size_t>(c.start)));
        EXPECT_EQ(result, INET_SUCCESS);
    }
}

TEST_F(FtpTransport, ReportsEveryCommandAndReplyInOrder) {
    struct Case {
        const char* name;
        BOOL sizeFirst;
        LONGLONG start;
        std::vector<std::string> commands;
    };
    const Case cases[] = {
        {"list first", FALSE, 0,
         {"CWD /dir", "LIST data.bin", "TYPE I", "SIZE data.bin", "TYPE I", "PASV", "REST 100", "REST 0",
          "RETR data.bin"}},
        {"size first", TRUE, 0,
         {"CWD /dir", "TYPE I", "SIZE data.bin", "TYPE I", "PASV", "REST 100", "REST 0", "RETR data.bin"}},
        {"resumed", FALSE, 5000,
         {"CWD /dir", "TYPE I", "SIZE data.bin", "TYPE I", "PASV", "REST 5000", "RETR data.bin"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Client client{SessionOptions(NET_PROTOCOL_FTP)};
        client.transport().SetFtpSizeFirst(c.sizeFirst);
        ASSERT_EQ(open(client, "/dir/data.bin", c.start, TRUE), INET_SUCCESS);
        EXPECT_EQ(client.log().texts(NET_NOTIFY_REQUEST), c.commands);
        const auto replies = client.log().texts(NET_NOTIFY_REPLY);
        ASSERT_EQ(replies.size(), c.commands.size() + 1);  // the log-in's answer comes first
        EXPECT_EQ(replies.front().substr(0, 3), "230");
        EXPECT_EQ(replies.back().substr(0, 1), "1");  // the transfer starts
        InetResult result = INET_UNKNOWN;
        client.readAll(&result);
        EXPECT_EQ(result, INET_SUCCESS);
        EXPECT_EQ(client.log().texts(NET_NOTIFY_REPLY).back().substr(0, 3), "226");
        EXPECT_FALSE(client.log().anyContains(s_server->password()));
    }
}

TEST_F(FtpTransport, AnEmptyReadIsNotTheEndOfTheTransfer) {
    for (const BOOL passive : {TRUE, FALSE}) {
        SCOPED_TRACE(passive ? "passive" : "active");
        Client client{SessionOptions(NET_PROTOCOL_FTP)};
        ASSERT_EQ(open(client, "/dir/data.bin", 0, passive), INET_SUCCESS) << client.serverMessage();
        DWORD count = 1;
        BYTE none = 0;
        EXPECT_EQ(client.transport().Read(&none, 0, &count), INET_SUCCESS);
        EXPECT_EQ(count, 0u);
        InetResult result = INET_UNKNOWN;
        EXPECT_EQ(client.readAll(&result), pattern(kFileSize));
        EXPECT_EQ(result, INET_SUCCESS);
    }
}

TEST_F(FtpTransport, EndingATransferEarlyAbortsItAndReadsTheServersReplies) {
    struct Case {
        BOOL passive;
        const char* path;
        size_t wanted;  // the whole of top.bin: that transfer is over, nothing is aborted
        bool aborted;
    };
    const Case cases[] = {{TRUE, "/dir/huge.bin", 100000, true},
                          {FALSE, "/dir/huge.bin", 100000, true},
                          {TRUE, "/top.bin", 300, false},
                          {FALSE, "/top.bin", 300, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << (c.passive ? "passive " : "active ") << c.path);
        Client client{SessionOptions(NET_PROTOCOL_FTP)};
        ASSERT_EQ(open(client, c.path, 0, c.passive), INET_SUCCESS) << client.serverMessage();
        std::vector<char> buffer(c.wanted);
        for (size_t got = 0; got < c.wanted;) {
            DWORD count = 0;
            ASSERT_EQ(client.transport().Read(buffer.data() + got, static_cast<DWORD>(c.wanted - got), &count),
                      INET_SUCCESS);
            ASSERT_GT(count, 0u);
            got += count;
        }
        client.transport().EndTransfer();

        const auto requests = client.log().texts(NET_NOTIFY_REQUEST);
        EXPECT_EQ(requests.back() == "ABOR", c.aborted) << requests.back();
        const auto replies = client.log().texts(NET_NOTIFY_REPLY);
        EXPECT_EQ(replies.back().substr(0, 3), "226") << replies.back();
        if (c.aborted) {
            EXPECT_EQ(replies.back().find("ABOR"), 4u) << "the ABOR's own reply comes last";
        }
        // Nothing is left to read, and a read says so instead of blocking.
        DWORD count = 1;
        EXPECT_EQ(client.transport().Read(buffer.data(), 1, &count), INET_SUCCESS);
        EXPECT_EQ(count, 0u);
    }
}

TEST_F(FtpTransport, APathWithOnlyALeadingSeparatorChangesNoFolder) {
    Client client{SessionOptions(NET_PROTOCOL_FTP)};
    ASSERT_EQ(open(client, "/top.bin", 0, TRUE), INET_SUCCESS);
    EXPECT_EQ(client.log().texts(NET_NOTIFY_REQUEST).front(), "LIST /top.bin");
    InetResult result = INET_UNKNOWN;
    EXPECT_EQ(client.readAll(&result), pattern(300, 3));
}

TEST_F(FtpTransport, ActiveModeAnnouncesItsOwnAddressOnPortsStepByStep) {
    FtpPortCounter.store(kFirstActivePort);
    std::vector<int> ports;
    for (int round = 0; round < 2; ++round) {
        Client client{SessionOptions(NET_PROTOCOL_FTP)};
        ASSERT_EQ(open(client, "/top.bin", 0, FALSE), INET_SUCCESS);
        const std::string argument = plat::toUtf8(client.transport().GetFtpStream().GetPortArgument().str());
        ASSERT_EQ(argument.rfind("127,0,0,1,", 0), 0u) << argument;
        int high = 0, low = 0;
        ASSERT_EQ(sscanf(argument.c_str() + 10, "%d,%d", &high, &low), 2) << argument;
        ports.push_back(high * 256 + low);
        InetResult result = INET_UNKNOWN;
        EXPECT_EQ(client.readAll(&result), pattern(300, 3));
    }
    // 1034 and 1036, unless another program holds one of them: then the next free ones, two apart.
    EXPECT_GE(ports[0], kFirstActivePort);
    EXPECT_GT(ports[1], ports[0]);
    EXPECT_EQ((ports[1] - ports[0]) % kActivePortStep, 0);
}

TEST_F(FtpTransport, QueryInfoTakesSizeAndDateFromTheServer) {
    Client client{SessionOptions(NET_PROTOCOL_FTP)};
    const std::u16string user = plat::fromUtf8(s_server->user());
    const std::u16string password = plat::fromUtf8(s_server->password());
    ASSERT_EQ(client.transport().QueryInfo(SCHEME_FTP, u"127.0.0.1", user.c_str(), password.c_str(),
                                           s_server->port(), u"/dir/dated.bin", FALSE),
              INET_SUCCESS);
    EXPECT_EQ(client.transport().GetSize(), 4096);
    EXPECT_EQ(client.transport().GetRangeSupport(), RANGES_UNKNOWN);  // only a download tries REST
    FILETIME modified{};
    ASSERT_TRUE(client.transport().GetLastModified(&modified));
    SYSTEMTIME time{};
    ASSERT_TRUE(FileTimeToSystemTime(&modified, &time));
    EXPECT_EQ(time.wYear, 2020);
    EXPECT_EQ(time.wMonth, 5);
    EXPECT_EQ(time.wDay, 17);
    EXPECT_EQ(client.log().texts(NET_NOTIFY_REQUEST),
              (std::vector<std::string>{"CWD /dir", "LIST dated.bin", "TYPE I", "SIZE dated.bin"}));
}

TEST_F(FtpTransport, AnAsciiTransferAsksForTextAfterTheSize) {
    Client client{SessionOptions(NET_PROTOCOL_FTP)};
    ASSERT_EQ(client.transport().SetFtpTransferType(FTP_KIND_ASCII), INET_SUCCESS);
    ASSERT_EQ(open(client, "/dir/text.txt", 0, TRUE), INET_SUCCESS);
    const auto commands = client.log().texts(NET_NOTIFY_REQUEST);
    ASSERT_GE(commands.size(), 5u);
    EXPECT_EQ(commands[2], "TYPE I");
    EXPECT_EQ(commands[3], "SIZE text.txt");
    EXPECT_EQ(commands[4], "TYPE A");
    InetResult result = INET_UNKNOWN;
    EXPECT_EQ(client.readAll(&result), "one\r\ntwo\r\n");
}

TEST_F(FtpTransport, APathWithALineBreakSendsNothing) {
    for (const char* path : {"/dir/data.bin\r\nDELE data.bin", "/dir\nDELE data.bin/x", "/dir/a\rb"}) {
        Client client{SessionOptions(NET_PROTOCOL_FTP)};
        EXPECT_EQ(open(client, path, 0, TRUE), INET_BAD_URL) << path;
        EXPECT_TRUE(client.log().texts(NET_NOTIFY_REQUEST).empty()) << path;
    }
    EXPECT_EQ(s_server->log().find("DELE"), std::string::npos);
    EXPECT_TRUE(std::filesystem::exists(s_server->root() / "dir" / "data.bin"));
}

TEST_F(FtpTransport, RefusalsGiveTheServersWords) {
    Client missing{SessionOptions(NET_PROTOCOL_FTP)};
    EXPECT_EQ(open(missing, "/dir/missing.bin", 0, TRUE), INET_SERVER_ERROR);
    EXPECT_EQ(missing.serverMessage().substr(0, 3), "550") << missing.serverMessage();

    Client wrongLogin{SessionOptions(NET_PROTOCOL_FTP)};
    wrongLogin.transport().SetFtpPassive(TRUE);
    EXPECT_EQ(wrongLogin.open(SCHEME_FTP, s_server->port(), "/top.bin", 0, FALSE, u"vexo", u"not it"),
              INET_LOGIN_FAILURE);
    ASSERT_FALSE(wrongLogin.log().texts(NET_NOTIFY_REPLY).empty());
    EXPECT_EQ(wrongLogin.log().texts(NET_NOTIFY_REPLY).back().substr(0, 3), "530");
    EXPECT_FALSE(wrongLogin.log().anyContains("not it"));
}

// ---- A scripted server, with the test as its data connection ----------------------------------------------------------

// One data connection on loopback: accepts a connection, sends its bytes once the server was asked for the file,
// and closes or keeps silent until the test ends.
class DataListener {
public:
    DataListener(const testsupport::ScriptedFtpServer& askedThrough, std::string content, bool keepSilent = false)
        : m_askedThrough(askedThrough),
          m_content(std::move(content)),
          m_keepSilent(keepSilent),
          m_stop(eventfd(0, EFD_CLOEXEC)) {
        m_fd = (::socket)(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        EXPECT_EQ(::bind(m_fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        EXPECT_EQ(::listen(m_fd, 4), 0);
        ::getsockname(m_fd, reinterpret_cast<sockaddr*>(&address), &length);
        m_port = ntohs(address.sin_port);
        m_thread = std::thread([this] { serve(); });
    }
    ~DataListener() {
        uint64_t one = 1;
        EXPECT_EQ(::write(m_stop, &one, sizeof one), static_cast<ssize_t>(sizeof one));
        m_thread.join();
        ::close(m_fd);
        ::close(m_stop);
    }

    // The PASV reply for this listener, announcing the given address.
    std::string pasvReply(const std::string& address = "127,0,0,1") const {
        return "227 Entering Passive Mode (" + address + "," + std::to_string(m_port / 256) + "," +
               std::to_string(m_port % 256) + ").\r\n";
    }

private:
    bool waitReadable(int fd) const {
        pollfd fds[2] = {{fd, POLLIN, 0}, {m_stop, POLLIN, 0}};
        return ::poll(fds, 2, 30000) > 0 && !fds[1].revents && fds[0].revents;
    }
    void serve() {
        if (!waitReadable(m_fd)) return;
        const int connection = ::accept(m_fd, nullptr, nullptr);
        if (connection < 0) return;
        if (!m_content.empty()) {
            EXPECT_TRUE(m_askedThrough.waitForCommand("RETR", 30000));
            EXPECT_GT(::send(connection, m_content.data(), m_content.size(), MSG_NOSIGNAL), 0);
        }
        if (m_keepSilent) {
            pollfd stop = {m_stop, POLLIN, 0};
            ::poll(&stop, 1, 30000);
        }
        ::close(connection);
    }

    const testsupport::ScriptedFtpServer& m_askedThrough;
    std::string m_content;
    bool m_keepSilent;
    int m_stop;
    int m_fd = -1;
    uint16_t m_port = 0;
    std::thread m_thread;
};

class ScriptedFtp : public ::testing::Test {
protected:
    ScriptedFtp() {
        m_server.reply("CWD", "250 ok\r\n");
        m_server.reply("TYPE", "200 ok\r\n");
        m_server.reply("SIZE", "213 10\r\n");
        m_server.reply("REST", "350 ok\r\n");
        m_server.reply("RETR", "150 here it comes\r\n226 done\r\n");
    }

    // SIZE first, so that no listing takes the test's data connection.
    InetResult open(Client& client, LONGLONG start) {
        client.transport().SetFtpPassive(TRUE);
        client.transport().SetFtpSizeFirst(TRUE);
        return client.open(SCHEME_FTP, m_server.port(), "/dir/file.bin", start);
    }

    testsupport::ScriptedFtpServer m_server;
};

TEST_F(ScriptedFtp, ThePassiveAddressIsAlwaysTheServersOwn) {
    DataListener data(m_server, "0123456789");
    m_server.reply("PASV", data.pasvReply("127,0,0,2"));  // another address than the server's, on loopback
    Client client{SessionOptions(NET_PROTOCOL_FTP)};
    ASSERT_EQ(open(client, 0), INET_SUCCESS);
    InetResult result = INET_UNKNOWN;
    EXPECT_EQ(client.readAll(&result), "0123456789");
    EXPECT_EQ(result, INET_SUCCESS);
}

// A passive reply that names the port of another service on the server's host, one that speaks first as SSH or
// SMTP do: what that service says is not taken as the file, and the file is not asked for over it.
TEST_F(ScriptedFtp, WhatAnotherServiceSaysOnThePassivePortIsNotTheFile) {
    for (const LONGLONG start : {0LL, 5LL}) {
        SCOPED_TRACE(start);
        testsupport::SpeakingService other("SSH-2.0-OpenSSH_9.2p1\r\n");
        m_server.reply("PASV", other.pasvReply());
        m_server.beforeReply("REST", [&] { EXPECT_TRUE(other.waitDelivered()); });
        Client client{SessionOptions(NET_PROTOCOL_FTP)};
        EXPECT_EQ(open(client, start), INET_OTHER_ERROR);
        m_server.beforeReply("REST", nullptr);
    }
    for (const std::string& command : m_server.commands()) EXPECT_NE(command.rfind("RETR", 0), 0u) << command;
}

TEST_F(ScriptedFtp, AServerWithoutRestartStillDownloadsFromTheStart) {
    m_server.reply("REST", "502 not implemented\r\n");
    {
        DataListener data(m_server, "0123456789");
        m_server.reply("PASV", data.pasvReply());
        Client client{SessionOptions(NET_PROTOCOL_FTP)};
        ASSERT_EQ(open(client, 0), INET_SUCCESS);
        EXPECT_EQ(client.transport().GetRangeSupport(), RANGES_NOT_SUPPORTED);
        InetResult result = INET_UNKNOWN;
        EXPECT_EQ(client.readAll(&result), "0123456789");
    }
    DataListener data(m_server, "");
    m_server.reply("PASV", data.pasvReply());
    Client resumed{SessionOptions(NET_PROTOCOL_FTP)};
    EXPECT_EQ(open(resumed, 5), INET_RANGE_NOT_AVAILABLE);
    EXPECT_EQ(resumed.transport().GetRangeSupport(), RANGES_NOT_SUPPORTED);
    EXPECT_EQ(resumed.log().texts(NET_NOTIFY_REQUEST).back(), "REST 5");
}

TEST_F(ScriptedFtp, ATransferTheServerCutOffIsNoEndOfFile) {
    DataListener data(m_server, "01234");
    m_server.reply("PASV", data.pasvReply());
    m_server.reply("RETR", "150 here it comes\r\n426 Connection closed; transfer aborted.\r\n");
    Client client{SessionOptions(NET_PROTOCOL_FTP)};
    ASSERT_EQ(open(client, 0), INET_SUCCESS);
    InetResult result = INET_UNKNOWN;
    EXPECT_EQ(client.readAll(&result), "01234");
    EXPECT_EQ(result, INET_CONNECTION_LOST);
    EXPECT_EQ(client.serverMessage().substr(0, 3), "426");
}

TEST_F(ScriptedFtp, ADataConnectionThatGoesQuietEndsInATimeOut) {
    DataListener data(m_server, "01234", true);
    m_server.reply("PASV", data.pasvReply());
    Client client{SessionOptions(NET_PROTOCOL_FTP, 300)};
    ASSERT_EQ(open(client, 0), INET_SUCCESS);
    InetResult result = INET_UNKNOWN;
    EXPECT_EQ(client.readAll(&result), "01234");
    EXPECT_EQ(result, INET_TIMEOUT);
}

// The listing's data connection waits the download's time-out too, not the layer's longer default.
TEST_F(ScriptedFtp, AListingThatGoesQuietEndsAtTheSessionsTimeOut) {
    DataListener data(m_server, "", true);
    m_server.reply("PASV", data.pasvReply());
    m_server.reply("LIST", "150 here it comes\r\n");
    Client client{SessionOptions(NET_PROTOCOL_FTP, 300)};
    client.transport().SetFtpPassive(TRUE);
    auto opened = std::async(std::launch::async,
                             [&] { return client.open(SCHEME_FTP, m_server.port(), "/dir/file.bin", 0); });
    ASSERT_EQ(opened.wait_for(std::chrono::seconds(20)), std::future_status::ready);
    EXPECT_TRUE(m_server.waitForCommand("LIST", 0));
}

TEST_F(ScriptedFtp, AnUnreadablePasvReplyGivesNine) {
    m_server.reply("PASV", "227 Entering Passive Mode (127,0,0,1,4)\r\n");
    Client client{SessionOptions(NET_PROTOCOL_FTP)};
    EXPECT_EQ(open(client, 0), INET_OTHER_ERROR);
}

TEST_F(ScriptedFtp, AStopJustAfterTheLogInSendsNoFurtherCommand) {
    // The log-in's reply is reported before the connection keeps its handle: a stop made there closes nothing,
    // and with a session the transport does not own (mirror search, search pages) only the cancel flag is left
    // to end the open.
    struct Stop {
        CTransport* transport;
        CNetSession* session;
        static int OnReport(int kind, LPCWSTR, LPVOID user, DWORD) {
            auto* stop = static_cast<Stop*>(user);
            if (kind == NET_NOTIFY_REPLY) {
                stop->session->SetCancelFlag(1);
                stop->transport->Close();
            }
            return 0;
        }
    };
    CDownloadSession session;
    ASSERT_EQ(session.Open(u"Vexo v.2", NET_ACCESS_DIRECT, nullptr, NET_PROTOCOL_FTP), INET_SUCCESS);
    session.SetTimeouts(20000);
    CTransport transport;
    transport.SetSession(&session, FALSE);
    Stop stop{&transport, &session};
    transport.SetCallback(&Stop::OnReport, &stop, 0);
    transport.SetFtpPassive(TRUE);
    transport.SetFtpSizeFirst(TRUE);
    EXPECT_EQ(transport.Open(SCHEME_FTP, u"127.0.0.1", nullptr, nullptr, m_server.port(), u"/dir/file.bin", 0, FALSE),
              INET_CANCELLED);
    for (const std::string& command : m_server.commands())
        EXPECT_TRUE(command.rfind("USER", 0) == 0 || command.rfind("PASS", 0) == 0) << command;
}

TEST_F(ScriptedFtp, AStopFromAnotherThreadEndsALogInACommandOrARead) {
    struct Case {
        const char* name;
        const char* stalled;  // the command the server never answers, null for none
    };
    const Case cases[] = {{"log-in", "PASS"}, {"command", "RETR"}, {"read", nullptr}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testsupport::ScriptedFtpServer server;
        for (const char* verb : {"CWD", "TYPE", "REST"}) server.reply(verb, "200 ok\r\n");
        server.reply("SIZE", "213 10\r\n");
        server.reply("RETR", "150 here it comes\r\n");
        if (c.stalled) server.stall(c.stalled);
        DataListener data(server, "", true);
        server.reply("PASV", data.pasvReply());
        Client client(SessionOptions(NET_PROTOCOL_FTP, 120000));
        client.transport().SetFtpPassive(TRUE);
        client.transport().SetFtpSizeFirst(TRUE);
        std::promise<InetResult> openedPromise;
        auto opened = openedPromise.get_future();
        auto finished = std::async(std::launch::async, [&] {
            const InetResult result = client.open(SCHEME_FTP, server.port(), "/f.bin", 0);
            openedPromise.set_value(result);
            if (result != INET_SUCCESS) return result;
            char buffer[16];
            DWORD count = 0;
            return client.transport().Read(buffer, sizeof buffer, &count);
        });
        ASSERT_TRUE(server.waitForCommand(c.stalled ? c.stalled : "RETR", 20000));
        if (!c.stalled) {
            ASSERT_TRUE(testsupport::ready(opened)) << "the open never returned";
            ASSERT_EQ(opened.get(), INET_SUCCESS);
        }
        client.stopFromAnotherThread();
        ASSERT_EQ(finished.wait_for(std::chrono::seconds(20)), std::future_status::ready);
        EXPECT_EQ(finished.get(), INET_CANCELLED);
    }
}

// The port a "PORT h1,h2,h3,h4,p1,p2" command announces; 0 when there is none.
uint16_t announcedPort(const std::vector<std::string>& commands) {
    for (const std::string& line : commands) {
        unsigned h[4] = {}, high = 0, low = 0;
        if (std::sscanf(line.c_str(), "PORT %u,%u,%u,%u,%u,%u", &h[0], &h[1], &h[2], &h[3], &high, &low) == 6)
            return static_cast<uint16_t>(high * 256 + low);
    }
    return 0;
}

// Connects to the client's data port from another loopback address than the server's and waits until the client
// turns the stranger away, which it does only from inside its wait for the data connection.
bool strangerTurnedAwayByTheWait(uint16_t port) {
    const int fd = (::socket)(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_addr.s_addr = htonl(0x7F000002);
    sockaddr_in target{};
    target.sin_family = AF_INET;
    target.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    target.sin_port = htons(port);
    bool turnedAway = false;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local) == 0 &&
        ::connect(fd, reinterpret_cast<sockaddr*>(&target), sizeof target) == 0) {
        pollfd closed = {fd, POLLIN, 0};
        char byte = 0;
        turnedAway = ::poll(&closed, 1, 30000) == 1 && ::recv(fd, &byte, 1, 0) <= 0;
    }
    ::close(fd);
    return turnedAway;
}

// In active mode the server is told where to connect; one that never does gets the session's time-out, and a stop
// still ends the wait sooner.
TEST(ScriptedFtpActive, AServerThatNeverConnectsBackEndsTheWaitByTimeOutOrStop) {
    struct Case {
        const char* name;
        DWORD timeoutMs;
        bool stop;
        InetResult expected;
    };
    const Case cases[] = {{"time-out", 1500, false, INET_TIMEOUT}, {"stop", 120000, true, INET_CANCELLED}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testsupport::ScriptedFtpServer server;
        for (const char* verb : {"CWD", "TYPE", "REST", "PORT"}) server.reply(verb, "200 ok\r\n");
        server.reply("SIZE", "213 10\r\n");
        server.reply("RETR", "150 Opening data connection.\r\n");
        Client client(SessionOptions(NET_PROTOCOL_FTP, c.timeoutMs));
        client.transport().SetFtpPassive(FALSE);
        client.transport().SetFtpSizeFirst(TRUE);
        auto opened = std::async(std::launch::async, [&] { return client.open(SCHEME_FTP, server.port(), "/f.bin", 0); });
        ASSERT_TRUE(server.waitForCommand("RETR", 20000));
        if (c.stop) {
            // The stop comes once the wait has begun, not before it.
            EXPECT_TRUE(strangerTurnedAwayByTheWait(announcedPort(server.commands())));
            client.stopFromAnotherThread();
        }
        if (opened.wait_for(std::chrono::seconds(60)) != std::future_status::ready) {
            client.stopFromAnotherThread();
            FAIL() << "the wait for the data connection did not end";
        }
        EXPECT_EQ(opened.get(), c.expected);
        const std::vector<std::string> commands = server.commands();
        EXPECT_TRUE(std::any_of(commands.begin(), commands.end(),
                                [](const std::string& line) { return line.rfind("PORT ", 0) == 0; }));
    }
}

}  // namespace
