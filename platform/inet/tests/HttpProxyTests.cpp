// Requests through a proxy: absolute-form HTTP with the proxy's credentials, HTTPS through CONNECT, bypass.
#include "InetTestSupport.h"

#include "testsupport/FaultServer.h"
#include "testsupport/NginxServer.h"
#include "testsupport/TestCa.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>

using namespace inettest;
using testsupport::FaultServer;
using Route = FaultServer::Route;
using testsupport::NginxOptions;
using testsupport::NginxServer;
using testsupport::TestCa;

namespace {

class Proxied : public InetTest {};

// "Basic " + base64("proxyuser:proxy pw")
const char* kProxyCredentials = "Basic cHJveHl1c2VyOnByb3h5IHB3";

void setProxyCredentials(HINTERNET request) {
    std::u16string user = u"proxyuser";
    std::u16string password = u"proxy pw";
    ASSERT_TRUE(InternetSetOptionW(request, INTERNET_OPTION_PROXY_USERNAME, user.data(),
                                   static_cast<DWORD>(user.size() + 1)));
    ASSERT_TRUE(InternetSetOptionW(request, INTERNET_OPTION_PROXY_PASSWORD, password.data(),
                                   static_cast<DWORD>(password.size() + 1)));
}

// An HTTPS server holding "t.txt" and a proxy that asks for kProxyCredentials, with request options that reach
// the server through the proxy.
struct ProxiedHttps {
    TestCa ca;
    std::optional<NginxServer> nginx;
    FaultServer proxy;
    RequestOptions options;
};

void startProxiedHttps(ProxiedHttps& setup) {
    ASSERT_TRUE(plat::addTrustedCaForTesting(setup.ca.caCert()));
    NginxOptions options;
    options.https = setup.ca.serverCert();
    setup.nginx.emplace(options);
    setup.nginx->writeFile("t.txt", "tunnelled");
    setup.proxy.actAsProxy(kProxyCredentials);
    setup.options.accessType = INTERNET_OPEN_TYPE_PROXY;
    setup.options.proxy = w("https=" + setup.proxy.hostPort());
}

}  // namespace

TEST_F(Proxied, HttpGoesToTheProxyInAbsoluteFormWithItsCredentials) {
    FaultServer proxy;
    proxy.actAsProxy(kProxyCredentials);
    proxy.route(Route("/file").withBody("via proxy"));
    RequestOptions o;
    o.accessType = INTERNET_OPEN_TYPE_PROXY;
    o.proxy = w("http=http://" + proxy.hostPort());
    Request r = openRequest("http://www.example.invalid:8080/file", o);
    setProxyCredentials(r.request.get());
    ASSERT_TRUE(HttpSendRequestW(r.request.get(), nullptr, 0, nullptr, 0)) << GetLastError();
    EXPECT_EQ(statusCode(r.request.get()), 200u);
    EXPECT_EQ(readAll(r.request.get()), "via proxy");
    auto requests = proxy.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].target, "http://www.example.invalid:8080/file");
    EXPECT_EQ(requests[0].header("host"), "www.example.invalid:8080");
    EXPECT_EQ(requests[0].header("proxy-authorization"), kProxyCredentials);
}

TEST_F(Proxied, WithoutCredentialsTheProxyAnswerIsTheResponse) {
    FaultServer proxy;
    proxy.actAsProxy(kProxyCredentials);
    RequestOptions o;
    o.accessType = INTERNET_OPEN_TYPE_PROXY;
    o.proxy = w(proxy.hostPort());
    Fetch f = fetch("http://www.example.invalid/file", o);
    ASSERT_TRUE(f.sent) << f.sendError;
    EXPECT_EQ(f.status, 407u);
}

TEST_F(Proxied, LocalNamesBypassTheProxy) {
    FaultServer proxy;
    proxy.actAsProxy();
    FaultServer target;
    target.route(Route("/file").withBody("direct"));
    RequestOptions o;
    o.accessType = INTERNET_OPEN_TYPE_PROXY;
    o.proxy = w(proxy.hostPort());
    o.bypass = u"<local>";
    Fetch f = fetch("http://localhost:" + std::to_string(target.port()) + "/file", o);
    EXPECT_EQ(f.body, "direct");
    EXPECT_TRUE(proxy.requests().empty());
    EXPECT_EQ(target.requests().size(), 1u);
}

TEST_F(Proxied, HttpsTunnelsThroughConnectAndKeepsProxyCredentialsAtTheProxy) {
    if (!NginxServer::available()) GTEST_SKIP() << NginxServer::missingReason();
    ProxiedHttps setup;
    ASSERT_NO_FATAL_FAILURE(startProxiedHttps(setup));
    NginxServer& nginx = *setup.nginx;
    FaultServer& proxy = setup.proxy;

    Request r = openRequest(nginx.httpsUrl("/t.txt"), setup.options);
    setProxyCredentials(r.request.get());
    ASSERT_TRUE(HttpSendRequestW(r.request.get(), nullptr, 0, nullptr, 0)) << GetLastError();
    EXPECT_EQ(readAll(r.request.get()), "tunnelled");

    auto requests = proxy.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].method, "CONNECT");
    EXPECT_EQ(requests[0].target, "127.0.0.1:" + std::to_string(nginx.httpsPort()));
    EXPECT_EQ(requests[0].header("proxy-authorization"), kProxyCredentials);
    auto log = nginx.waitForAccessLog(1);
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].requestLine, "GET /t.txt HTTP/1.1");
}

TEST_F(Proxied, PreconfiguredAccessReadsTheEnvironment) {
    FaultServer proxy;
    proxy.actAsProxy();
    proxy.route(Route("/env").withBody("from env"));
    ::setenv("http_proxy", proxy.url("/").c_str(), 1);
    ::unsetenv("no_proxy");
    ::unsetenv("NO_PROXY");
    RequestOptions o;
    o.accessType = INTERNET_OPEN_TYPE_PRECONFIG;
    Fetch f = fetch("http://www.example.invalid/env", o);
    ::unsetenv("http_proxy");
    EXPECT_EQ(f.body, "from env");
    ASSERT_EQ(proxy.requests().size(), 1u);
}

TEST_F(Proxied, ATunnelTheProxyOpenedForOneLogInServesNoOther) {
    if (!NginxServer::available()) GTEST_SKIP() << NginxServer::missingReason();
    ProxiedHttps setup;
    ASSERT_NO_FATAL_FAILURE(startProxiedHttps(setup));
    NginxServer& nginx = *setup.nginx;
    const RequestOptions& o = setup.options;

    // The first session's tunnel, its reply read to the end, stays open for reuse.
    Request first = openRequest(nginx.httpsUrl("/t.txt"), o);
    setProxyCredentials(first.request.get());
    ASSERT_TRUE(HttpSendRequestW(first.request.get(), nullptr, 0, nullptr, 0)) << GetLastError();
    EXPECT_EQ(readAll(first.request.get()), "tunnelled");
    // Another session without the proxy's log-in asks the proxy itself, and the proxy refuses.
    Fetch other = fetch(nginx.httpsUrl("/t.txt"), o);
    ASSERT_TRUE(other.sent) << other.sendError;
    EXPECT_EQ(other.status, 407u);
    EXPECT_EQ(nginx.waitForAccessLog(1).size(), 1u);
}
