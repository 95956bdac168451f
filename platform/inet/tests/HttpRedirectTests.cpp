// Credentials and cookies across redirects: they stay with the origin they belong to and never follow a
// redirect from HTTPS to HTTP.
#include "InetTestSupport.h"

#include "testsupport/FaultServer.h"
#include "testsupport/NginxServer.h"
#include "testsupport/TestCa.h"

#include <gtest/gtest.h>

using namespace inettest;
using testsupport::FaultServer;
using testsupport::NginxOptions;
using testsupport::NginxServer;
using testsupport::TestCa;
using Fault = FaultServer::Fault;
using Route = FaultServer::Route;

namespace {

const std::u16string kCallerHeaders = u"Authorization: Basic YWxpY2U6cHc=\r\nCookie: app=1\r\n";

class RedirectSafety : public InetTest {};

}  // namespace

TEST_F(RedirectSafety, HttpsToHttpCarriesNoCredentialsAndNoCookies) {
    if (!NginxServer::available()) GTEST_SKIP() << NginxServer::missingReason();
    TestCa ca;
    ASSERT_TRUE(plat::addTrustedCaForTesting(ca.caCert()));
    FaultServer plain;
    plain.route(Route("/landing").withBody("landed"));
    const std::string port = std::to_string(plain.port());
    NginxOptions options;
    options.https = ca.serverCert();
    options.redirects.push_back({"/to-other-host", 302, "http://localhost:" + port + "/landing", "sid=abc; Path=/"});
    options.redirects.push_back({"/to-same-host", 302, "http://127.0.0.1:" + port + "/landing", "sid=abc; Path=/"});
    NginxServer nginx(options);

    for (const char* path : {"/to-other-host", "/to-same-host"}) {
        SCOPED_TRACE(path);
        RequestOptions o;
        o.user = u"alice";
        o.password = u"pw";
        o.flags |= INTERNET_FLAG_IGNORE_REDIRECT_TO_HTTP;
        const size_t before = plain.requests().size();
        Fetch f = fetch(nginx.httpsUrl(path), o, kCallerHeaders);
        ASSERT_TRUE(f.sent) << f.sendError;
        EXPECT_EQ(f.body, "landed");
        auto requests = plain.requests();
        ASSERT_EQ(requests.size(), before + 1);
        const auto& landed = requests.back();
        EXPECT_FALSE(landed.has("authorization")) << landed.head;
        EXPECT_FALSE(landed.has("cookie")) << landed.head;
    }
    // The cookie itself was kept, for the host that set it.
    char16_t text[256];
    DWORD size = 256;
    ASSERT_TRUE(InternetGetCookieW(w(nginx.httpsUrl("/")).c_str(), nullptr, text, &size));
    EXPECT_EQ(std::u16string(text), u"sid=abc");
}

TEST_F(RedirectSafety, HttpsToHttpIsRefusedUnlessTheRequestAllowsIt) {
    if (!NginxServer::available()) GTEST_SKIP() << NginxServer::missingReason();
    TestCa ca;
    ASSERT_TRUE(plat::addTrustedCaForTesting(ca.caCert()));
    FaultServer plain;
    plain.route(Route("/landing").withBody("landed"));
    NginxOptions options;
    options.https = ca.serverCert();
    options.redirects.push_back({"/down", 302, plain.url("/landing"), ""});
    NginxServer nginx(options);
    Fetch f = fetch(nginx.httpsUrl("/down"));
    EXPECT_FALSE(f.sent);
    EXPECT_EQ(f.sendError, static_cast<DWORD>(ERROR_INTERNET_HTTPS_TO_HTTP_ON_REDIR));
    EXPECT_TRUE(plain.requests().empty());
}

TEST_F(RedirectSafety, CredentialsFollowOnlyWithinTheOrigin) {
    FaultServer origin;
    FaultServer other;
    other.route(Route("/landing").withBody("other"));
    origin.route(Route("/start", Fault::Redirect).to("/next").withHeader("Set-Cookie", "k=v; Path=/"));
    origin.route(Route("/next", Fault::Redirect).to(other.url("/landing")));

    Fetch f = fetch(origin.url("/start"), {}, kCallerHeaders);
    ASSERT_TRUE(f.sent) << f.sendError;
    EXPECT_EQ(f.body, "other");

    auto sameOrigin = origin.requests();
    ASSERT_EQ(sameOrigin.size(), 2u);
    EXPECT_EQ(sameOrigin[1].path, "/next");
    EXPECT_EQ(sameOrigin[1].header("authorization"), "Basic YWxpY2U6cHc=");
    EXPECT_EQ(sameOrigin[1].header("cookie"), "app=1; k=v");

    auto elsewhere = other.requests();
    ASSERT_EQ(elsewhere.size(), 1u);
    EXPECT_FALSE(elsewhere[0].has("authorization")) << elsewhere[0].head;
    // The caller's cookie header stays behind; the store's cookie for this host name (ports do not matter to
    // cookies) may go.
    EXPECT_EQ(elsewhere[0].header("cookie"), "k=v") << elsewhere[0].head;
}

TEST_F(RedirectSafety, TheChallengeAnswerGoesOnlyToTheServerOfTheConnection) {
    FaultServer origin;
    FaultServer other;
    other.route(Route("/landing", Fault::Status)
                    .withBody("who?")
                    .withStatus(401)
                    .withHeader("WWW-Authenticate", "Basic realm=\"other\""));
    origin.route(Route("/go", Fault::Redirect).to(other.url("/landing")));
    RequestOptions o;
    o.user = u"alice";
    o.password = u"pw";
    Fetch f = fetch(origin.url("/go"), o);
    ASSERT_TRUE(f.sent) << f.sendError;
    EXPECT_EQ(f.status, 401u);
    auto requests = other.requests();
    ASSERT_EQ(requests.size(), 1u) << "no second try with credentials";
    EXPECT_FALSE(requests[0].has("authorization"));
}
