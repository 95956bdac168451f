// The handle tree: closing from another thread, closing parents, status callbacks, options, and the input
// that never reaches the wire.
#include "InetTestSupport.h"

#include "testsupport/FaultServer.h"

#include "plat/Sync.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <functional>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace inettest;
using testsupport::FaultServer;
using Fault = FaultServer::Fault;
using Route = FaultServer::Route;

namespace {

// Drives sessions, connections and requests through the WinInet calls and checks that they behave
// as a tree. The blocking tests run a call on a worker thread through closeWhileBlocked, close its
// handle or an ancestor from the test thread and expect the call to end as cancelled. The others
// stay on the test thread and cover callbacks, options, headers and refused input. FaultServer
// stalls on demand and records what it receives, so a test can also show that nothing was sent.
// InetTest resets process-wide state around each test.
class InetHandles : public InetTest {};

// Receives the callback events in order of arrival. Its address travels as the context value of
// the handles, so it must outlive them; the mutex covers callbacks that arrive on another thread.
struct CallbackLog {
    std::mutex lock;
    std::vector<std::pair<DWORD, DWORD_PTR>> events;  // status, result handle or closing handle
};

// Turns the context back into the log and stores one pair per call. For a created handle the value
// comes from the result record, for a closing one from the handle that info points to; for other
// statuses it stays 0.
void CALLBACK recordStatus(HINTERNET, DWORD_PTR context, DWORD status, LPVOID info, DWORD length) {
    auto* log = reinterpret_cast<CallbackLog*>(context);
    DWORD_PTR value = 0;
    // The length is checked before info is cast, so a block of another size is never read as this
    // record.
    if (status == INTERNET_STATUS_HANDLE_CREATED && length == sizeof(INTERNET_ASYNC_RESULT))
        value = static_cast<INTERNET_ASYNC_RESULT*>(info)->dwResult;
    if (status == INTERNET_STATUS_HANDLE_CLOSING && length == sizeof(HINTERNET))
        value = reinterpret_cast<DWORD_PTR>(*static_cast<HINTERNET*>(info));
    std::lock_guard<std::mutex> g(log->lock);
    log->events.emplace_back(status, value);
}

}  // namespace

TEST_F(InetHandles, CloseFromAnotherThreadEndsABlockedRead) {
    FaultServer server;
    // The head arrives, so the send returns, but the body does not follow and the read is left
    // waiting.
    server.route(Route("/stall", Fault::StallAfterHead).withBody(std::string(1000, 'x')));
    Request r = openRequest(server.url("/stall"));
    ASSERT_TRUE(HttpSendRequestW(r.request.get(), nullptr, 0, nullptr, 0));
    // A plain copy of the handle; r still owns it and closes it a second time at the end of the
    // scope, where the result is ignored.
    HINTERNET request = r.request.get();
    const DWORD error = closeWhileBlocked(request, [&]() -> DWORD {
        char buffer[100];
        DWORD got = 0;
        // A read that succeeds yields 0, which cannot equal the expected error, so an unblocked
        // read fails the test.
        return InternetReadFile(request, buffer, sizeof buffer, &got) ? 0 : GetLastError();
    });
    EXPECT_EQ(error, static_cast<DWORD>(ERROR_INTERNET_OPERATION_CANCELLED));
}

TEST_F(InetHandles, ClosingTheSessionEndsABlockedSendAndClosesEveryChild) {
    FaultServer server;
    // No response head is sent, so it is HttpSendRequestW itself that blocks.
    server.route(Route("/silent", Fault::StallBeforeHead));
    Request r = openRequest(server.url("/silent"));
    HINTERNET request = r.request.get();
    HINTERNET connection = r.connection.get();
    // Closes the session, two levels above the blocked request, so the cancellation has to travel
    // down the tree.
    const DWORD error = closeWhileBlocked(r.session.get(), [&]() -> DWORD {
        return HttpSendRequestW(request, nullptr, 0, nullptr, 0) ? 0 : GetLastError();
    });
    EXPECT_EQ(error, static_cast<DWORD>(ERROR_INTERNET_OPERATION_CANCELLED));
    // Neither child was closed directly. Even a harmless query must now find both handles invalid.
    for (HINTERNET child : {connection, request}) {
        DWORD type = 0;
        DWORD size = sizeof type;
        EXPECT_FALSE(InternetQueryOptionW(child, INTERNET_OPTION_HANDLE_TYPE, &type, &size));
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
    }
}

TEST_F(InetHandles, CloseEndsAConnectThatNeverCompletes) {
    // A loopback listener that never accepts: once its queue is full, further connects wait for an answer.
    int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    // The port is still 0, so the system picks a free one; getsockname below writes it back into
    // address for the fillers and the URL.
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::listen(listener, 0), 0);
    ASSERT_EQ(::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length), 0);
    std::vector<int> fillers;
    // Eight connects are meant to overfill a queue made with backlog 0. The sockets are
    // non-blocking, so the connects return at once, and their results do not matter.
    for (int i = 0; i < 8; ++i) {
        int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
        // Kept open until the blocked send has ended, so that the fillers go on occupying the
        // queue.
        fillers.push_back(fd);
    }
    Request r = openRequest("http://127.0.0.1:" + std::to_string(ntohs(address.sin_port)) + "/x");
    HINTERNET request = r.request.get();
    const DWORD error = closeWhileBlocked(request, [&]() -> DWORD {
        return HttpSendRequestW(request, nullptr, 0, nullptr, 0) ? 0 : GetLastError();
    });
    EXPECT_EQ(error, static_cast<DWORD>(ERROR_INTERNET_OPERATION_CANCELLED));
    for (int fd : fillers) ::close(fd);
    ::close(listener);
}

TEST_F(InetHandles, StatusCallbacksReportCreatedAndClosingHandles) {
    CallbackLog log;
    // Declared after the log and therefore destroyed before it, so the log is still alive when the
    // session closes.
    Handle session(InternetOpenW(u"t", INTERNET_OPEN_TYPE_DIRECT, nullptr, nullptr, INTERNET_FLAG_ASYNC));
    ASSERT_TRUE(session);
    // Returns the previous callback, null on a new session. It is set before the children are
    // opened, and they report through it, each with its own context.
    EXPECT_EQ(InternetSetStatusCallbackW(session.get(), recordStatus), nullptr);
    HINTERNET connection = InternetConnectW(session.get(), u"127.0.0.1", 80, nullptr, nullptr, INTERNET_SERVICE_HTTP,
                                            0, reinterpret_cast<DWORD_PTR>(&log));
    ASSERT_TRUE(connection);
    HINTERNET request = HttpOpenRequestW(connection, u"GET", u"/", nullptr, nullptr, nullptr, 0,
                                         reinterpret_cast<DWORD_PTR>(&log));
    ASSERT_TRUE(request);
    ASSERT_TRUE(InternetCloseHandle(connection));  // takes the request with it
    std::lock_guard<std::mutex> g(log.lock);
    // Compared as a whole, so an extra, repeated or reordered event fails. The parent's closing is
    // reported before the child's.
    const std::vector<std::pair<DWORD, DWORD_PTR>> expected = {
        {INTERNET_STATUS_HANDLE_CREATED, reinterpret_cast<DWORD_PTR>(connection)},
        {INTERNET_STATUS_HANDLE_CREATED, reinterpret_cast<DWORD_PTR>(request)},
        {INTERNET_STATUS_HANDLE_CLOSING, reinterpret_cast<DWORD_PTR>(connection)},
        {INTERNET_STATUS_HANDLE_CLOSING, reinterpret_cast<DWORD_PTR>(request)},
    };
    EXPECT_EQ(log.events, expected);
}

TEST_F(InetHandles, OptionsRoundTripAndRefuseWhatTheyCannotTake) {
    Handle session(InternetOpenW(u"agent/1", INTERNET_OPEN_TYPE_DIRECT, nullptr, nullptr, 0));
    DWORD timeout = 1234;
    // Must come before the connection is opened, because children take over the options when they
    // are created.
    ASSERT_TRUE(InternetSetOptionW(session.get(), INTERNET_OPTION_RECEIVE_TIMEOUT, &timeout, sizeof timeout));
    Handle connection(InternetConnectW(session.get(), u"127.0.0.1", 80, nullptr, nullptr, INTERNET_SERVICE_HTTP, 0,
                                       0));
    // The caching and UI flags share their bits with security flags of another meaning; they relax nothing.
    Handle request(HttpOpenRequestW(connection.get(), nullptr, u"/", nullptr, nullptr, nullptr,
                                    INTERNET_FLAG_SECURE | INTERNET_FLAG_IGNORE_CERT_CN_INVALID |
                                        INTERNET_FLAG_PRAGMA_NOCACHE | INTERNET_FLAG_NO_UI | INTERNET_FLAG_CACHE_ASYNC,
                                    0));
    ASSERT_TRUE(request);

    DWORD value = 0;
    DWORD size = sizeof value;
    // The request is two levels below the session, so the value was passed on twice.
    ASSERT_TRUE(InternetQueryOptionW(request.get(), INTERNET_OPTION_RECEIVE_TIMEOUT, &value, &size));
    EXPECT_EQ(value, 1234u) << "children start from their parent's options";
    struct TypeCase {
        HINTERNET handle;
        DWORD type;
    };
    for (auto c : {TypeCase{session.get(), INTERNET_HANDLE_TYPE_INTERNET},
                   TypeCase{connection.get(), INTERNET_HANDLE_TYPE_CONNECT_HTTP},
                   TypeCase{request.get(), INTERNET_HANDLE_TYPE_HTTP_REQUEST}}) {
        // The size goes in as the buffer's capacity and comes out as the length written, so it is
        // set again before each query.
        size = sizeof value;
        ASSERT_TRUE(InternetQueryOptionW(c.handle, INTERNET_OPTION_HANDLE_TYPE, &value, &size));
        EXPECT_EQ(value, c.type);
    }

    size = sizeof value;
    ASSERT_TRUE(InternetQueryOptionW(request.get(), INTERNET_OPTION_SECURITY_FLAGS, &value, &size));
    // Of the flags given at open, just the secure and name flags have a security meaning; the
    // other three must leave no trace.
    EXPECT_EQ(value, SECURITY_FLAG_SECURE | SECURITY_FLAG_IGNORE_CERT_CN_INVALID);
    // Leaves out the name flag and adds a bit that cannot be set. Afterwards the name flag is
    // gone, the extra bit is not stored, and the secure bit remains although it was not passed.
    DWORD wanted = SECURITY_FLAG_IGNORE_REDIRECT_TO_HTTP | SECURITY_FLAG_IGNORE_REDIRECT_TO_HTTPS | 0x00000010u;
    ASSERT_TRUE(InternetSetOptionW(request.get(), INTERNET_OPTION_SECURITY_FLAGS, &wanted, sizeof wanted));
    size = sizeof value;
    ASSERT_TRUE(InternetQueryOptionW(request.get(), INTERNET_OPTION_SECURITY_FLAGS, &value, &size));
    EXPECT_EQ(value, SECURITY_FLAG_SECURE | SECURITY_FLAG_IGNORE_REDIRECT_TO_HTTP |
                         SECURITY_FLAG_IGNORE_REDIRECT_TO_HTTPS)
        << "only the settable bits stay";

    char16_t agent[64];
    size = sizeof agent;
    ASSERT_TRUE(InternetQueryOptionW(session.get(), INTERNET_OPTION_USER_AGENT, agent, &size));
    EXPECT_EQ(std::u16string(agent), u"agent/1");
    // Room for a single char16_t, too little for the agent text.
    size = 2;
    EXPECT_FALSE(InternetQueryOptionW(session.get(), INTERNET_OPTION_USER_AGENT, agent, &size));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
    // On this failure the size reports the bytes needed: "agent/1" has 7 characters, plus the
    // terminator makes 8, so 16 bytes.
    EXPECT_EQ(size, 8u * sizeof(char16_t));

    // Three refusals with three errors: an unknown option, a DWORD option given only 2 bytes, and
    // an option that can be read but not set.
    EXPECT_FALSE(InternetSetOptionW(session.get(), 9999, &value, sizeof value));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INTERNET_INVALID_OPTION));
    EXPECT_FALSE(InternetSetOptionW(session.get(), INTERNET_OPTION_CONNECT_TIMEOUT, &value, 2));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INTERNET_BAD_OPTION_LENGTH));
    EXPECT_FALSE(InternetSetOptionW(session.get(), INTERNET_OPTION_HANDLE_TYPE, &value, sizeof value));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INTERNET_OPTION_NOT_SETTABLE));

    DWORD limit = 500;
    // A null handle addresses the process-wide options, so the value would outlast this test if
    // the fixture did not reset it.
    ASSERT_TRUE(InternetSetOptionW(nullptr, INTERNET_OPTION_MAX_CONNS_PER_SERVER, &limit, sizeof limit));
    size = sizeof value;
    ASSERT_TRUE(InternetQueryOptionW(nullptr, INTERNET_OPTION_MAX_CONNS_PER_SERVER, &value, &size));
    EXPECT_EQ(value, 500u);
    DWORD flags = 0;
    EXPECT_TRUE(InternetGetConnectedState(&flags, 0));
    EXPECT_TRUE(flags & INTERNET_CONNECTION_LAN);
}

TEST_F(InetHandles, LineBreaksNeverReachTheWire) {
    FaultServer server;
    server.route(Route("/ok").withBody("ok"));
    Handle session(InternetOpenW(u"t", INTERNET_OPEN_TYPE_DIRECT, nullptr, nullptr, 0));
    const std::u16string host = u"127.0.0.1";
    Handle connection(InternetConnectW(session.get(), host.c_str(), server.port(), nullptr, nullptr,
                                       INTERNET_SERVICE_HTTP, 0, 0));
    ASSERT_TRUE(connection);

    // call returns true if the text was accepted, which is a failure for each case; error is the
    // reason it must be refused with.
    struct Case {
        const char* name;
        std::function<bool()> call;
        DWORD error;
    };
    // An opened request is closed again on return; only whether it opened matters.
    auto openWith = [&](LPCWSTR verb, LPCWSTR object, LPCWSTR referrer) {
        Handle request(HttpOpenRequestW(connection.get(), verb, object, nullptr, referrer, nullptr, 0, 0));
        return static_cast<bool>(request);
    };
    // Bad text in the server name or the object name counts as an invalid URL, elsewhere as an
    // invalid parameter. Each call tries to smuggle in an extra line.
    const Case cases[] = {
        {"agent", [&] { return Handle(InternetOpenW(u"a\r\nX: 1", 1, nullptr, nullptr, 0)).get() != nullptr; },
         ERROR_INVALID_PARAMETER},
        {"server name",
         [&] {
             return Handle(InternetConnectW(session.get(), u"127.0.0.1\r\nX: 1", 80, nullptr, nullptr,
                                            INTERNET_SERVICE_HTTP, 0, 0))
                        .get() != nullptr;
         },
         ERROR_INTERNET_INVALID_URL},
        {"user name",
         [&] {
             return Handle(InternetConnectW(session.get(), u"h", 80, u"u\r\nPASS x", nullptr, INTERNET_SERVICE_HTTP,
                                            0, 0))
                        .get() != nullptr;
         },
         ERROR_INVALID_PARAMETER},
        {"verb", [&] { return openWith(u"GET / HTTP/1.1\r\nX: 1\r\n", u"/ok", nullptr); }, ERROR_INVALID_PARAMETER},
        {"object name", [&] { return openWith(u"GET", u"/ok HTTP/1.1\r\nX: 1", nullptr); }, ERROR_INTERNET_INVALID_URL},
        {"referrer", [&] { return openWith(u"GET", u"/ok", u"http://r/\r\nX: 1"); }, ERROR_INVALID_PARAMETER},
        {"added header",
         [&] {
             Handle request(HttpOpenRequestW(connection.get(), nullptr, u"/ok", nullptr, nullptr, nullptr, 0, 0));
             // The lines are split by a bare line feed, which must be refused like a full line
             // break. The length of -1 means the text ends at its terminator. The request closes
             // before the loop reads GetLastError, so a successful close has to leave the error as
             // it was.
             return HttpAddRequestHeadersW(request.get(), u"X-A: 1\nX-Injected: 2\r\n", static_cast<DWORD>(-1),
                                           HTTP_ADDREQ_FLAG_ADD) != FALSE;
         },
         ERROR_INVALID_PARAMETER},
        {"cookie", [&] { return InternetSetCookieW(w(server.url("/")).c_str(), u"a", u"1\r\nX: 2") != FALSE; },
         ERROR_INVALID_PARAMETER},
    };
    for (const auto& c : cases) {
        // Clears the error of the previous case, so a call that fails without setting one is
        // noticed.
        SetLastError(0);
        EXPECT_FALSE(c.call()) << c.name;
        EXPECT_EQ(GetLastError(), c.error) << c.name;
    }
    // Checked before the good request below, which does reach the server.
    EXPECT_TRUE(server.requests().empty());

    // Well-formed lines in one call become separate fields, beside the fields the request makes itself.
    Handle request(HttpOpenRequestW(connection.get(), nullptr, u"/ok", nullptr, u"http://referrer.example/page",
                                    nullptr, 0, 0));
    ASSERT_TRUE(HttpAddRequestHeadersW(request.get(), u"X-A: 1\r\nX-B: 2\r\n", static_cast<DWORD>(-1),
                                       HTTP_ADDREQ_FLAG_ADD));
    ASSERT_TRUE(HttpSendRequestW(request.get(), nullptr, 0, nullptr, 0));
    auto requests = server.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].header("x-a"), "1");
    EXPECT_EQ(requests[0].header("x-b"), "2");
    EXPECT_EQ(requests[0].header("host"), server.hostPort());
    EXPECT_EQ(requests[0].header("referer"), "http://referrer.example/page");
    // Cuts the head at its first line break. The null verb and version passed at open have become
    // GET and HTTP/1.1.
    EXPECT_EQ(requests[0].head.substr(0, requests[0].head.find("\r\n")), "GET /ok HTTP/1.1");
}

TEST_F(InetHandles, AddedHeadersFollowTheirModifiers) {
    // Nothing is sent in this test, so port 80 is never contacted; the headers are read back from
    // the unsent request.
    Handle session(InternetOpenW(u"t", INTERNET_OPEN_TYPE_DIRECT, nullptr, nullptr, 0));
    Handle connection(InternetConnectW(session.get(), u"127.0.0.1", 80, nullptr, nullptr, INTERNET_SERVICE_HTTP, 0,
                                       0));
    Handle request(HttpOpenRequestW(connection.get(), nullptr, u"/", nullptr, nullptr, nullptr, 0, 0));
    auto add = [&](const char16_t* text, DWORD modifiers) {
        return HttpAddRequestHeadersW(request.get(), text, static_cast<DWORD>(-1), modifiers) != FALSE;
    };
    // The value grows from "a" to "a, b" and then "a, b; c". The refused ADD_IF_NEW must leave it
    // as it is.
    ASSERT_TRUE(add(u"X-List: a\r\n", HTTP_ADDREQ_FLAG_ADD));
    ASSERT_TRUE(add(u"X-List: b\r\n", HTTP_ADDREQ_FLAG_COALESCE_WITH_COMMA));
    ASSERT_TRUE(add(u"X-List: c\r\n", HTTP_ADDREQ_FLAG_COALESCE_WITH_SEMICOLON));
    EXPECT_FALSE(add(u"X-List: d\r\n", HTTP_ADDREQ_FLAG_ADD_IF_NEW));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_HTTP_HEADER_ALREADY_EXISTS));
    EXPECT_FALSE(add(u"X-Missing: 1\r\n", HTTP_ADDREQ_FLAG_REPLACE));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_HTTP_HEADER_NOT_FOUND));
    // REPLACE alone fails for a missing field, as just shown; together with ADD it creates the
    // field.
    ASSERT_TRUE(add(u"X-Other: 1\r\n", HTTP_ADDREQ_FLAG_REPLACE | HTTP_ADDREQ_FLAG_ADD));

    // The buffer carries the field's name in and its value out.
    char16_t name[64] = u"X-List";
    DWORD size = sizeof name;
    ASSERT_TRUE(HttpQueryInfoW(request.get(), HTTP_QUERY_CUSTOM | HTTP_QUERY_FLAG_REQUEST_HEADERS, name, &size,
                               nullptr));
    EXPECT_EQ(std::u16string(name), u"a, b; c");
    // Replacing with an empty value removes the field, as the failing query below confirms.
    ASSERT_TRUE(add(u"X-List:\r\n", HTTP_ADDREQ_FLAG_REPLACE));
    // The last query overwrote the name with the value, so it is restored: six characters and the
    // terminator.
    std::copy_n(u"X-List", 7, name);
    size = sizeof name;
    EXPECT_FALSE(HttpQueryInfoW(request.get(), HTTP_QUERY_CUSTOM | HTTP_QUERY_FLAG_REQUEST_HEADERS, name, &size,
                                nullptr));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_HTTP_HEADER_NOT_FOUND));

    // Nothing was sent, so there is no response to ask about.
    size = sizeof name;
    EXPECT_FALSE(HttpQueryInfoW(request.get(), HTTP_QUERY_STATUS_CODE, name, &size, nullptr));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INTERNET_INCORRECT_HANDLE_STATE));
}

TEST_F(InetHandles, RepeatedHeadersAreReachedByIndex) {
    FaultServer server;
    server.route(Route("/multi").withBody("m").withHeader("X-Many", "one").withHeader("X-Many", "two"));
    Request r = openRequest(server.url("/multi"));
    ASSERT_TRUE(HttpSendRequestW(r.request.get(), nullptr, 0, nullptr, 0));
    std::vector<std::string> values;
    DWORD index = 0;
    for (;;) {
        // Filled anew in each pass, because a successful query replaces the name with the value.
        char16_t buffer[64] = u"X-Many";
        DWORD size = sizeof buffer;
        DWORD before = index;
        if (!HttpQueryInfoW(r.request.get(), HTTP_QUERY_CUSTOM, buffer, &size, &index)) {
            EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_HTTP_HEADER_NOT_FOUND));
            break;
        }
        // Each hit moves the index on by one: 0 gives "one", 1 gives "two", and the query at 2
        // finds nothing and ends the loop.
        EXPECT_EQ(index, before + 1);
        values.push_back(plat::toUtf8(buffer));
    }
    EXPECT_EQ(values, (std::vector<std::string>{"one", "two"}));
}
