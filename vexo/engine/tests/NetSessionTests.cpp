// How a download's session reaches the server: directly, through the system's proxy settings, or through a named
// proxy with its log-in, against a real proxying server on loopback.
#include "TransportClient.h"

#include "plat/WinInet.h"

#include "testsupport/FaultServer.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

namespace {

using testsupport::FaultServer;
using transporttest::Client;
using transporttest::SessionOptions;

// Sets an environment variable for one test and puts the old value back.
class ScopedEnvironment {
public:
    // A null value removes the variable, which is not the same as setting it to an empty text. The
    // old value is copied before the change, because setenv may invalidate what getenv returned.
    // The name is kept as a pointer and must outlive the object; the tests pass literals.
    ScopedEnvironment(const char* name, const char* value) : m_name(name) {
        if (const char* old = std::getenv(name)) m_old = old;
        if (value) setenv(name, value, 1);
        else unsetenv(name);
    }
    ~ScopedEnvironment() {
        if (m_old) setenv(m_name, m_old->c_str(), 1);
        else unsetenv(m_name);
    }

private:
    const char* m_name;
    // Empty when the variable was not set, so that the destructor removes it again instead of
    // leaving it set to an empty text.
    std::optional<std::string> m_old;
};

class SessionAccess : public ::testing::Test {
protected:
    // Both servers offer the same path with different bodies, so the text a client reads tells
    // which way its request went.
    SessionAccess() {
        m_proxy.actAsProxy();
        m_proxy.route(FaultServer::Route("/file.bin").withBody("through the proxy"));
        m_origin.route(FaultServer::Route("/file.bin").withBody("from the origin"));
    }

    // Names the proxy for http alone, in the form "http=host:port".
    std::u16string proxyList() const { return plat::fromUtf8("http=" + m_proxy.hostPort()); }

    // A failed open gives an empty string, which equals neither server's body. The result of the
    // read is not compared; a reply cut short shows in the text.
    static std::string fetch(Client& client, const char16_t* host, uint16_t port) {
        if (client.open(SCHEME_HTTP, port, "/file.bin", 0, FALSE, nullptr, nullptr, host) != INET_SUCCESS) return {};
        InetResult result = INET_UNKNOWN;
        return client.readAll(&result);
    }

    FaultServer m_proxy;
    FaultServer m_origin;
};

TEST_F(SessionAccess, ANamedProxyCarriesTheRequest) {
    SessionOptions options;
    options.access = NET_ACCESS_NAMED_PROXY;
    options.proxy = proxyList();
    Client client(options);
    // The .test domain is reserved and has no public hosts, so the body can arrive only if the
    // name is left to the proxy.
    EXPECT_EQ(fetch(client, u"files.test", 80), "through the proxy");
    ASSERT_TRUE(m_proxy.waitForRequests(1));
    // A request to a proxy names the whole address. Sent straight to a server, the target would be
    // "/file.bin".
    EXPECT_EQ(m_proxy.requests().front().target, "http://files.test/file.bin");
}

TEST_F(SessionAccess, ANamedProxyIsBypassedForLocalNames) {
    SessionOptions options;
    options.access = NET_ACCESS_NAMED_PROXY;
    options.proxy = proxyList();
    Client client(options);
    // The port is the origin's own, so the request succeeds without the proxy; the empty request
    // list below shows that the proxy was not even asked.
    EXPECT_EQ(fetch(client, u"localhost", m_origin.port()), "from the origin");
    EXPECT_TRUE(m_proxy.requests().empty());
}

TEST_F(SessionAccess, TheProxyLogInAnswersTheProxysDemand) {
    m_proxy.actAsProxy("Basic cHJveHl1c2VyOnByb3h5IHBhc3M=");  // proxyuser:proxy pass
    struct Case {
        const char16_t* user;
        const char16_t* password;
        InetResult result;
    };
    // A missing log-in and a refused one give different results, so a caller can tell whether to
    // ask for a log-in or to report a wrong one.
    const Case cases[] = {
        // Without a log-in no try gets further: the user must give one.
        {u"", u"", INET_PROXY_LOGIN_MISSING},
        {u"proxyuser", u"wrong", INET_PROXY_AUTHENTICATION},
        {u"proxyuser", u"proxy pass", INET_SUCCESS},
    };
    for (const Case& c : cases) {
        SessionOptions options;
        options.access = NET_ACCESS_NAMED_PROXY;
        options.proxy = proxyList();
        options.proxyUser = c.user;
        options.proxyPassword = c.password;
        // Each case opens a session of its own, so a log-in from one case cannot answer for the
        // next.
        Client client(options);
        EXPECT_EQ(client.open(SCHEME_HTTP, 80, "/file.bin", 0, FALSE, nullptr, nullptr, u"files.test"), c.result)
            << plat::toUtf8(c.user);
        EXPECT_FALSE(client.log().anyContains("proxy pass"));
    }
}

TEST_F(SessionAccess, ADirectSessionIgnoresAProxyText) {
    SessionOptions options;
    options.access = NET_ACCESS_DIRECT;
    options.proxy = proxyList();
    Client client(options);
    // The proxy text is dropped when the session is set up, not merely passed over when a
    // connection opens.
    EXPECT_EQ(plat::toUtf8(client.session().GetProxy().str()), "");
    EXPECT_EQ(fetch(client, u"127.0.0.1", m_origin.port()), "from the origin");
    EXPECT_TRUE(m_proxy.requests().empty());
}

TEST_F(SessionAccess, APreconfiguredSessionUsesTheSystemProxy) {
    const std::string proxy = "http://" + m_proxy.hostPort();
    // The variables are set before the client exists and put back after it is gone, as locals are
    // destroyed in reverse order. The other three are removed so that the settings of the machine
    // running the test can neither replace this proxy nor exempt the host.
    ScopedEnvironment http("http_proxy", proxy.c_str());
    ScopedEnvironment httpUpper("HTTP_PROXY", nullptr);
    ScopedEnvironment noProxy("no_proxy", nullptr);
    ScopedEnvironment noProxyUpper("NO_PROXY", nullptr);
    SessionOptions options;
    options.access = NET_ACCESS_PRECONFIGURED;
    Client client(options);
    // For this kind of access the session gives a fixed name here, not the address of the proxy in
    // use.
    EXPECT_EQ(plat::toUtf8(client.session().GetProxy().str()), "Internet Explorer");
    EXPECT_EQ(fetch(client, u"files.test", 80), "through the proxy");
}

}  // namespace

// A proxy that is down is no reply of the server's: it says it cannot connect, as a refused server does.
TEST_F(SessionAccess, AProxyThatIsDownCannotBeConnected) {
    uint16_t closedPort = 0;
    {
        // The server gets a port and is destroyed at the end of the block, which leaves a port
        // number where nothing listens.
        FaultServer gone;
        closedPort = gone.port();
    }
    for (const bool viaProxy : {true, false}) {
        SCOPED_TRACE(viaProxy ? "through the proxy" : "direct");
        SessionOptions options;
        if (viaProxy) {
            options.access = NET_ACCESS_NAMED_PROXY;
            options.proxy = plat::fromUtf8("http=127.0.0.1:" + std::to_string(closedPort));
        }
        Client client(options);
        // The closed port is the proxy's in one pass and the server's in the other. The direct
        // pass keeps the default options, and both must end in the same result.
        EXPECT_EQ(client.open(SCHEME_HTTP, viaProxy ? 80 : closedPort, "/file.bin", 0, FALSE, nullptr, nullptr,
                              viaProxy ? u"files.test" : u"127.0.0.1"),
                  INET_CANNOT_CONNECT);
    }
}
