// The transport facade and the session without a server: scheme choice, the file scheme's origin rule, the
// getters before an open, and the session's access kinds and waits.
#include "Transport.h"
#include "WholeStream.h"

#include "plat/Sync.h"
#include "plat/Text.h"

#include "testsupport/TempDeviceRoot.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>

namespace {

// Gives each test a fresh device root holding one 19-byte file, which the tests open by the device
// path "\local.txt".
class TransportTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The stream is a temporary, so the file is written and closed by the end of this
        // statement, before any transport opens it.
        std::ofstream(m_root.device() / "local.txt", std::ios::binary) << "local file contents";
    }

    testsupport::TempDeviceRoot m_root;
};

// Stops at the end of the data and on an error alike and returns what it has so far, so callers
// compare the whole text to notice a read that broke off.
std::string readAll(CTransport& transport) {
    std::string bytes;
    // Smaller than the test file on purpose: 19 bytes need at least three reads, so the position
    // has to carry over from one call to the next.
    char buffer[7];
    for (;;) {
        DWORD count = 0;
        if (transport.Read(buffer, sizeof buffer, &count) != INET_SUCCESS || count == 0) return bytes;
        bytes.append(buffer, count);
    }
}

TEST_F(TransportTest, NothingIsKnownBeforeTheFirstOpen) {
    CTransport transport;
    char buffer[4];
    // Starts at a value other than 0, so the check below proves that a failed Read still sets the
    // count. The "junk" in the type buffer serves the same end.
    DWORD count = 9;
    EXPECT_EQ(transport.Read(buffer, sizeof buffer, &count), INET_NO_STREAM);
    EXPECT_EQ(count, 0u);
    EXPECT_EQ(transport.GetSize(), -1);
    EXPECT_EQ(transport.GetRangeSupport(), RANGES_UNKNOWN);
    EXPECT_EQ(transport.GetServerMessage(), nullptr);
    EXPECT_EQ(transport.GetCurrentStream(), nullptr);
    WCHAR type[8] = u"junk";
    EXPECT_FALSE(transport.GetContentType(type, 8));
    EXPECT_EQ(type[0], 0);
}

// With no origin set the file scheme is refused, so the permission has to be given explicitly
// before Open.
TEST_F(TransportTest, ALocalFileOpensOnlyFromAnAddressTheUserTyped) {
    CTransport transport;
    EXPECT_EQ(transport.Open(SCHEME_FILE, u"", nullptr, nullptr, 0, u"\\local.txt", 0, FALSE), INET_BAD_URL);
    EXPECT_EQ(transport.GetCurrentStream(), nullptr);

    transport.SetAddressOrigin(ADDRESS_TYPED_BY_USER);
    // Starting at offset 6 skips "local ", so 13 bytes are read, while GetSize still reports the
    // whole file's 19.
    ASSERT_EQ(transport.Open(SCHEME_FILE, u"", nullptr, nullptr, 0, u"\\local.txt", 6, FALSE), INET_SUCCESS);
    EXPECT_EQ(readAll(transport), "file contents");
    EXPECT_EQ(transport.GetSize(), 19);
    EXPECT_EQ(transport.GetRangeSupport(), RANGES_SUPPORTED);

    // An address that arrives later from a server (a redirect, a mirror) says so before it is opened.
    transport.SetAddressOrigin(ADDRESS_FROM_OUTSIDE);
    // The origin is looked at again on each request, and QueryInfo obeys the same rule as Open;
    // the earlier successful open gives no lasting permission.
    EXPECT_EQ(transport.QueryInfo(SCHEME_FILE, u"", nullptr, nullptr, 0, u"\\local.txt", FALSE), INET_BAD_URL);
}

TEST_F(TransportTest, ReadWholeStreamReadsAnOpenTransport) {
    CTransport transport;
    transport.SetAddressOrigin(ADDRESS_TYPED_BY_USER);
    ASSERT_EQ(transport.Open(SCHEME_FILE, u"", nullptr, nullptr, 0, u"\\local.txt", 0, FALSE), INET_SUCCESS);
    // ReadWholeStream allocates this buffer and the caller releases it with free.
    BYTE* buffer = nullptr;
    ULONGLONG length = 0;
    const LONG cancel = 0;
    ASSERT_EQ(ReadWholeStream(transport, &buffer, &length, &cancel), 0);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(buffer), length), "local file contents");
    // A zero byte follows the data and is not counted in the length: here buffer[19] is 0 and
    // length is 19.
    EXPECT_EQ(buffer[length], 0);
    free(buffer);
}

// The refused opens come before the first read, so getting the full text at the end shows that
// they neither closed the file stream nor moved its position.
TEST_F(TransportTest, AnUnknownSchemeLeavesThePreviousPairCurrent) {
    CTransport transport;
    transport.SetAddressOrigin(ADDRESS_TYPED_BY_USER);
    ASSERT_EQ(transport.Open(SCHEME_FILE, u"", nullptr, nullptr, 0, u"\\local.txt", 0, FALSE), INET_SUCCESS);
    const CNetStream* fileStream = transport.GetCurrentStream();
    for (int scheme : {0, 2, 6, 99, -1})
        EXPECT_EQ(transport.Open(scheme, u"host", nullptr, nullptr, 70, u"/x", 0, FALSE), INET_BAD_URL) << scheme;
    EXPECT_EQ(transport.GetCurrentStream(), fileStream);
    EXPECT_EQ(readAll(transport), "local file contents");
}

TEST_F(TransportTest, TheSecureFlagFollowsEveryOpen) {
    CTransport transport;
    transport.SetAddressOrigin(ADDRESS_TYPED_BY_USER);
    // No session: the HTTPS open fails to connect but has set the flag by then.
    EXPECT_EQ(transport.Open(SCHEME_HTTPS, u"host", nullptr, nullptr, 443, u"/", 0, FALSE), INET_NO_HANDLE);
    EXPECT_TRUE(transport.GetHttpStream().IsSecure());
    ASSERT_EQ(transport.Open(SCHEME_FILE, u"", nullptr, nullptr, 0, u"\\local.txt", 0, FALSE), INET_SUCCESS);
    // Opening a local file clears the flag on the HTTP stream too, although that stream takes no
    // part in the open.
    EXPECT_FALSE(transport.GetHttpStream().IsSecure());
}

TEST_F(TransportTest, ACancelledSessionOpensNothing) {
    auto* session = new CDownloadSession;
    ASSERT_EQ(session->Open(u"Vexo v.2", NET_ACCESS_DIRECT, nullptr, NET_PROTOCOL_FILE), INET_SUCCESS);
    CTransport transport;
    // TRUE hands the session over to the transport, so the test never deletes it; the raw pointer
    // stays usable while the transport lives.
    transport.SetSession(session, TRUE);
    transport.SetAddressOrigin(ADDRESS_TYPED_BY_USER);
    // The flag is set before either open. The file open needs no network and is still refused, so
    // cancelling does not depend on the scheme.
    session->SetCancelFlag(1);
    EXPECT_EQ(transport.Open(SCHEME_FILE, u"", nullptr, nullptr, 0, u"\\local.txt", 0, FALSE), INET_CANCELLED);
    EXPECT_EQ(transport.Open(SCHEME_HTTP, u"127.0.0.1", nullptr, nullptr, 9, u"/", 0, FALSE), INET_CANCELLED);
}

TEST_F(TransportTest, CloseClosesAnOwnedSessionOnly) {
    CNetSession borrowed;
    ASSERT_EQ(borrowed.Open(u"agent", NET_ACCESS_DIRECT, nullptr, FALSE), INET_SUCCESS);
    {
        // The inner scope destroys the transport as well, so the borrowed session has to survive
        // both Close and the destructor.
        CTransport transport;
        transport.SetSession(&borrowed, FALSE);
        transport.Close();
    }
    EXPECT_NE(borrowed.GetHandle(), nullptr);

    auto* owned = new CNetSession;
    ASSERT_EQ(owned->Open(u"agent", NET_ACCESS_DIRECT, nullptr, FALSE), INET_SUCCESS);
    CTransport transport;
    transport.SetSession(owned, TRUE);
    transport.Close();
    // Reads the session after Close, so it relies on Close releasing only the handle and leaving
    // the object alive until the transport goes.
    EXPECT_EQ(owned->GetHandle(), nullptr);
}

TEST_F(TransportTest, FtpTransferTypeGoesToTheFtpStream) {
    CTransport transport;
    EXPECT_EQ(transport.GetFtpTransferType(), FTP_KIND_BINARY);
    EXPECT_EQ(transport.SetFtpTransferType(FTP_KIND_ASCII), INET_SUCCESS);
    EXPECT_EQ(transport.GetFtpTransferType(), FTP_KIND_ASCII);
    // A value that is neither of the two transfer types is refused with an error.
    EXPECT_EQ(transport.SetFtpTransferType(7), INET_INVALID_PARAMETER);
}

// Direct access drops a proxy text it is given, the preconfigured kind stores a fixed name, and a
// named proxy needs a text that is neither null nor empty. A refused open stores no text.
TEST(NetSession, AccessKindsDecideTheStoredProxyText) {
    struct Case {
        int kind;
        const char16_t* proxy;
        InetResult result;
        const char* stored;
    };
    const Case cases[] = {
        {NET_ACCESS_DIRECT, u"127.0.0.1:3128", INET_SUCCESS, ""},
        {NET_ACCESS_PRECONFIGURED, nullptr, INET_SUCCESS, "Internet Explorer"},
        {NET_ACCESS_NAMED_PROXY, u"http=127.0.0.1:3128", INET_SUCCESS, "http=127.0.0.1:3128"},
        {NET_ACCESS_NAMED_PROXY, nullptr, INET_INVALID_PARAMETER, ""},
        {NET_ACCESS_NAMED_PROXY, u"", INET_INVALID_PARAMETER, ""},
        {3, u"x", INET_INVALID_PARAMETER, ""},
        {-1, nullptr, INET_INVALID_PARAMETER, ""},
    };
    for (const Case& c : cases) {
        CNetSession session;
        EXPECT_EQ(session.Open(u"agent", c.kind, c.proxy, FALSE), c.result) << c.kind;
        EXPECT_EQ(plat::toUtf8(session.GetProxy().str()), c.stored) << c.kind;
        // A handle exists exactly when the open succeeded, so a refused one leaves nothing to
        // close.
        EXPECT_EQ(session.GetHandle() != nullptr, c.result == INET_SUCCESS) << c.kind;
    }
}

TEST(NetSession, ADownloadSessionIsAsynchronousForHttpAndHttpsOnly) {
    struct Case {
        int protocol;
        BOOL asynchronous;
    };
    const Case cases[] = {{NET_PROTOCOL_HTTP, TRUE}, {NET_PROTOCOL_HTTPS, TRUE}, {NET_PROTOCOL_FTP, FALSE},
                          {NET_PROTOCOL_FILE, FALSE}};
    for (const Case& c : cases) {
        CDownloadSession session;
        // The last argument is the protocol here, whereas CNetSession::Open takes a flag in that
        // place; the session works out from the protocol whether to be asynchronous.
        ASSERT_EQ(session.Open(u"agent", NET_ACCESS_DIRECT, nullptr, c.protocol), INET_SUCCESS);
        EXPECT_EQ(session.IsAsynchronous(), c.asynchronous) << c.protocol;
    }
}

TEST(NetSession, OpeningAgainReplacesTheHandle) {
    CNetSession session;
    ASSERT_EQ(session.Open(u"first", NET_ACCESS_DIRECT, nullptr, FALSE), INET_SUCCESS);
    HINTERNET first = session.GetHandle();
    ASSERT_EQ(session.Open(u"second", NET_ACCESS_DIRECT, nullptr, FALSE), INET_SUCCESS);
    EXPECT_NE(session.GetHandle(), first);
    DWORD type = 0;
    DWORD length = sizeof type;
    // The query fails because the first handle is no longer valid: opening again closes the old
    // handle and does not leave it behind.
    EXPECT_FALSE(InternetQueryOptionW(first, INTERNET_OPTION_HANDLE_TYPE, &type, &length));
    EXPECT_EQ(plat::toUtf8(session.GetUserAgent().str()), "second");
}

TEST(NetSession, TimeoutsReachTheSessionHandle) {
    CNetSession session;
    ASSERT_EQ(session.Open(u"agent", NET_ACCESS_DIRECT, nullptr, FALSE), INET_SUCCESS);
    // Called after Open, because the time-outs are options of the handle. The one value, in
    // milliseconds, goes to connecting, sending and receiving.
    session.SetTimeouts(1234);
    for (DWORD option : {INTERNET_OPTION_CONNECT_TIMEOUT, INTERNET_OPTION_SEND_TIMEOUT,
                         INTERNET_OPTION_RECEIVE_TIMEOUT}) {
        DWORD value = 0;
        DWORD length = sizeof value;
        ASSERT_TRUE(InternetQueryOptionW(session.GetHandle(), option, &value, &length)) << option;
        EXPECT_EQ(value, 1234u) << option;
    }
    EXPECT_EQ(session.GetTimeout(), 1234u);
}

TEST(NetSession, GlobalLimitsAllowFiveHundredConnectionsPerServer) {
    SetGlobalConnectionLimits();
    for (DWORD option : {INTERNET_OPTION_MAX_CONNS_PER_SERVER, INTERNET_OPTION_MAX_CONNS_PER_1_0_SERVER}) {
        DWORD value = 0;
        DWORD length = sizeof value;
        // A null handle asks for the process-wide value, which is where these limits live, not in
        // a session.
        ASSERT_TRUE(InternetQueryOptionW(nullptr, option, &value, &length)) << option;
        EXPECT_EQ(value, 500u) << option;
    }
    // The limits would otherwise outlast this test and reach later ones in the same process.
    plat::resetInternetStateForTesting();
}

TEST(NetSession, AWaitEndsOnTheEventOrOnTheCancelFlag) {
    CNetSession session;
    // An auto-reset event that starts signalled: the first wait succeeds at once and uses up the
    // signal. The second wait therefore finds it unsignalled, and only the cancel flag can end it.
    HANDLE event = CreateEvent(nullptr, FALSE, TRUE, nullptr);
    EXPECT_EQ(session.WaitForCompletion(event), INET_SUCCESS);
    session.SetCancelFlag(1);
    EXPECT_EQ(session.WaitForCompletion(event), INET_CANCELLED);
    CloseHandle(event);
}

}  // namespace
