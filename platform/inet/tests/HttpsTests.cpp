// HTTPS against nginx with certificates from a test CA: what is trusted, what fails and with which error, and
// that a relaxation reaches only the request that asked for it.
#include "InetTestSupport.h"

#include "testsupport/NginxServer.h"
#include "testsupport/TestCa.h"

#include <gtest/gtest.h>

#include <cstdlib>

using namespace inettest;
using testsupport::CertFiles;
using testsupport::NginxOptions;
using testsupport::NginxServer;
using testsupport::TestCa;

namespace {

// Serves a file from a local nginx under certificates of a throwaway test CA and checks which GETs
// succeed and which error the others report. get() opens a request, adds any security flags
// through INTERNET_OPTION_SECURITY_FLAGS and sends it, while one test passes flags to the open
// call through fetch() instead. Trust comes from addTrustedCaForTesting, which a test calls before
// its first request. That trust is process-wide, so the InetTest base clears it before and after
// each test.
class NginxHttps : public InetTest {
protected:
    // The base resets the internet state first. A skip raised here keeps the test body from
    // running, so the tests need no check of their own for nginx.
    void SetUp() override {
        InetTest::SetUp();
        if (!NginxServer::available()) GTEST_SKIP() << NginxServer::missingReason();
    }

    static NginxOptions withCert(const CertFiles& cert) {
        NginxOptions options;
        options.https = cert;
        return options;
    }

    // A GET over HTTPS with the given SECURITY_FLAG_IGNORE_* bits set on the request.
    static Fetch get(const std::string& url, DWORD ignoreFlags = 0) {
        Fetch f;
        Request r = openRequest(url);
        if (ignoreFlags) {
            // Setting this option replaces the settable bits instead of adding to them, so the
            // current flags are read first and the wanted ones are ORed in.
            DWORD flags = 0;
            DWORD size = sizeof flags;
            EXPECT_TRUE(InternetQueryOptionW(r.request.get(), INTERNET_OPTION_SECURITY_FLAGS, &flags, &size));
            flags |= ignoreFlags;
            EXPECT_TRUE(InternetSetOptionW(r.request.get(), INTERNET_OPTION_SECURITY_FLAGS, &flags, sizeof flags));
        }
        f.sent = HttpSendRequestW(r.request.get(), nullptr, 0, nullptr, 0);
        if (!f.sent) {
            // Taken before the return, because leaving the scope closes the handles and those
            // calls could disturb the last error.
            f.sendError = GetLastError();
            return f;
        }
        f.status = statusCode(r.request.get());
        // Passing readError makes readAll record a failing read in the result instead of reporting
        // a test failure itself.
        f.body = readAll(r.request.get(), &f.readError);
        return f;
    }
};

std::string onLocalhost(const std::string& url) {
    return "https://localhost" + url.substr(url.find(':', 8));
}

}  // namespace

TEST_F(NginxHttps, TrustedCertificateWorksForTheAddressAndTheName) {
    TestCa ca;
    ASSERT_TRUE(plat::addTrustedCaForTesting(ca.caCert()));
    NginxServer nginx(withCert(ca.serverCert()));
    nginx.writeFile("s.txt", "over tls");
    // Both URLs reach the same server and port, so the one certificate has to match the address as
    // well as the name.
    for (const std::string& url : {nginx.httpsUrl("/s.txt"), onLocalhost(nginx.httpsUrl("/s.txt"))}) {
        Fetch f = get(url);
        ASSERT_TRUE(f.sent) << url << ": " << f.sendError;
        EXPECT_EQ(f.status, 200u);
        EXPECT_EQ(f.body, "over tls");
    }
}

TEST_F(NginxHttps, AnAuthorityNamedInTheEnvironmentIsNotTrusted) {
    // The programs trust the system store and nothing a variable of their environment points at.
    TestCa ca;
    ASSERT_EQ(setenv("VEXO_TEST_CA_FILE", ca.caCert().c_str(), 1), 0);
    NginxServer nginx(withCert(ca.serverCert()));
    nginx.writeFile("s.txt", "over tls");
    Fetch f = get(nginx.httpsUrl("/s.txt"));
    // Removed before the checks so that the variable does not leak into later tests of this
    // process.
    unsetenv("VEXO_TEST_CA_FILE");
    EXPECT_FALSE(f.sent);
    EXPECT_EQ(f.sendError, ERROR_INTERNET_INVALID_CA);
}

TEST_F(NginxHttps, CertificateProblemsFailWithTheirErrorUnlessTheRequestOverlooksThem) {
    TestCa ca;
    TestCa stranger;  // never trusted
    ASSERT_TRUE(plat::addTrustedCaForTesting(ca.caCert()));
    // Pairs a certificate with the error a plain request must report and the single flag that lets
    // it through.
    struct Case {
        const char* name;
        CertFiles cert;
        DWORD error;
        DWORD ignoreFlag;
    };
    // Each certificate has one problem only: the stranger's is otherwise valid, and the other two
    // are signed by the trusted CA. One flag is therefore enough to fetch the file.
    const Case cases[] = {
        {"unknown CA", stranger.serverCert(), ERROR_INTERNET_INVALID_CA, SECURITY_FLAG_IGNORE_UNKNOWN_CA},
        {"wrong host name", ca.wrongHostCert(), ERROR_INTERNET_SEC_CERT_CN_INVALID,
         SECURITY_FLAG_IGNORE_CERT_CN_INVALID},
        {"expired", ca.expiredCert(), ERROR_INTERNET_SEC_CERT_DATE_INVALID, SECURITY_FLAG_IGNORE_CERT_DATE_INVALID},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        NginxServer nginx(withCert(c.cert));
        nginx.writeFile("s.txt", "content");
        const std::string url = nginx.httpsUrl("/s.txt");

        Fetch refused = get(url);
        EXPECT_FALSE(refused.sent);
        EXPECT_EQ(refused.sendError, c.error);

        Fetch relaxed = get(url, c.ignoreFlag);
        ASSERT_TRUE(relaxed.sent) << relaxed.sendError;
        EXPECT_EQ(relaxed.body, "content");

        // Another request, without the flag, is checked as before.
        Fetch again = get(url);
        EXPECT_FALSE(again.sent);
        EXPECT_EQ(again.sendError, c.error);

        // Overlooking one kind of problem does not overlook another.
        const DWORD otherFlag = c.ignoreFlag == SECURITY_FLAG_IGNORE_UNKNOWN_CA
                                    ? SECURITY_FLAG_IGNORE_CERT_CN_INVALID
                                    : SECURITY_FLAG_IGNORE_UNKNOWN_CA;
        // The unknown CA case tries the name flag here; the name and date cases try the unknown CA
        // flag. The original error must come back unchanged.
        Fetch wrongRelaxation = get(url, otherFlag);
        EXPECT_FALSE(wrongRelaxation.sent);
        EXPECT_EQ(wrongRelaxation.sendError, c.error);
    }
}

// Here the flags go in when the request is opened, not through the security option, so this covers
// how open flags are turned into security flags.
TEST_F(NginxHttps, OnlyTheCertificateFlagsAmongTheRequestFlagsRelaxTheChecks) {
    TestCa ca;
    TestCa stranger;  // never trusted
    ASSERT_TRUE(plat::addTrustedCaForTesting(ca.caCert()));
    // Request flags whose bits are those of SECURITY_FLAG_IGNORE_UNKNOWN_CA, _WRONG_USAGE and _REVOCATION.
    const DWORD sameBitsOtherMeaning = INTERNET_FLAG_PRAGMA_NOCACHE | INTERNET_FLAG_NO_UI | INTERNET_FLAG_CACHE_ASYNC;
    struct Case {
        const char* name;
        CertFiles cert;
        DWORD requestFlags;
        DWORD error;  // 0: fetched
    };
    // A self-signed certificate counts as an unknown authority. The last row shows that the name
    // flag leaves the date check in force.
    const Case cases[] = {
        {"unknown CA, caching flags", stranger.serverCert(), sameBitsOtherMeaning, ERROR_INTERNET_INVALID_CA},
        {"self-signed, caching flags", ca.selfSignedCert(), sameBitsOtherMeaning, ERROR_INTERNET_INVALID_CA},
        {"wrong host name, name flag", ca.wrongHostCert(), INTERNET_FLAG_IGNORE_CERT_CN_INVALID, 0},
        {"expired, date flag", ca.expiredCert(), INTERNET_FLAG_IGNORE_CERT_DATE_INVALID, 0},
        {"expired, name flag", ca.expiredCert(), INTERNET_FLAG_IGNORE_CERT_CN_INVALID,
         ERROR_INTERNET_SEC_CERT_DATE_INVALID},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        NginxServer nginx(withCert(c.cert));
        nginx.writeFile("s.txt", "content");
        RequestOptions options;
        // ORed in so that the default reload and no-cache-write flags stay set.
        options.flags |= c.requestFlags;
        Fetch f = fetch(nginx.httpsUrl("/s.txt"), options);
        if (c.error) {
            EXPECT_FALSE(f.sent);
            EXPECT_EQ(f.sendError, c.error);
        } else {
            ASSERT_TRUE(f.sent) << f.sendError;
            EXPECT_EQ(f.body, "content");
        }
    }
}

TEST_F(NginxHttps, AConnectionMadeWhileOverlookingAProblemServesNoStricterRequest) {
    TestCa ca;
    ASSERT_TRUE(plat::addTrustedCaForTesting(ca.caCert()));
    // The CA is trusted, so the host name is the only thing wrong with this server.
    NginxServer nginx(withCert(ca.wrongHostCert()));
    nginx.writeFile("s.txt", "content");
    Request relaxed = openRequest(nginx.httpsUrl("/s.txt"));
    DWORD flags = SECURITY_FLAG_IGNORE_CERT_CN_INVALID;
    ASSERT_TRUE(InternetSetOptionW(relaxed.request.get(), INTERNET_OPTION_SECURITY_FLAGS, &flags, sizeof flags));
    ASSERT_TRUE(HttpSendRequestW(relaxed.request.get(), nullptr, 0, nullptr, 0)) << GetLastError();
    // Reading to the end frees the connection for reuse. With body data left unread, the strict
    // request would need a new connection anyway and the test would prove nothing.
    EXPECT_EQ(readAll(relaxed.request.get()), "content");

    // Same connection handle, so the kept-alive connection is at hand; the strict request must not get it.
    Handle strict(HttpOpenRequestW(relaxed.connection.get(), u"GET", u"/s.txt", nullptr, nullptr, nullptr,
                                   INTERNET_FLAG_SECURE, 0));
    // On the kept connection this send would succeed, since the handshake is already done; the
    // name error shows that a new, fully checked handshake took place.
    EXPECT_FALSE(HttpSendRequestW(strict.get(), nullptr, 0, nullptr, 0));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INTERNET_SEC_CERT_CN_INVALID));
}
