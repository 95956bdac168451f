// A certificate authority made at test time, with server certificates for HTTPS test servers.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace testsupport {

struct CertFiles {
    std::filesystem::path cert;  // PEM
    std::filesystem::path key;   // PEM, unencrypted
};

// Makes a CA (P-256 key, self-signed) and, signed by it, certificates for 127.0.0.1 and localhost (valid now),
// for the wrong host name "wrong.invalid", and for 127.0.0.1/localhost but expired; beside them a certificate
// for 127.0.0.1/localhost that signs itself, as a server set up by hand would present, which no authority
// vouches for. Everything lives in a temporary folder removed with the object. Trust the CA in the layer with
// plat::addTrustedCaForTesting(caCert()).
class TestCa {
public:
    TestCa();
    ~TestCa();
    TestCa(const TestCa&) = delete;
    TestCa& operator=(const TestCa&) = delete;

    const std::filesystem::path& caCert() const { return m_ca.cert; }
    const CertFiles& serverCert() const { return m_server; }
    const CertFiles& wrongHostCert() const { return m_wrongHost; }
    const CertFiles& expiredCert() const { return m_expired; }
    const CertFiles& selfSignedCert() const { return m_selfSigned; }

    // A further certificate signed by this CA; the days are relative to now (negative: in the past).
    CertFiles issue(const std::string& fileStem, const std::vector<std::string>& dnsNames,
                    const std::vector<std::string>& ipAddresses, int notBeforeDays, int notAfterDays);

private:
    std::filesystem::path m_folder;
    CertFiles m_ca;
    CertFiles m_server;
    CertFiles m_wrongHost;
    CertFiles m_expired;
    CertFiles m_selfSigned;
    void* m_caKey = nullptr;   // EVP_PKEY*
    void* m_caX509 = nullptr;  // X509*
    long m_nextSerial = 2;
};

}  // namespace testsupport
