// Test certificates made with the OpenSSL API: no openssl program, no files from anywhere else.
#include "testsupport/TestCa.h"

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <cstdio>
#include <stdexcept>
#include <unistd.h>

namespace testsupport {
namespace {

// Makes P-256 keys and certificates in memory and writes them as PEM files into a temporary
// folder. The constructor builds a self-signed CA first, because issue() signs with the CA key and
// certificate kept in the members; it then issues a good server certificate, one for a wrong host
// and an expired one, and adds a self-signed one without the CA. Each certificate takes the same
// path: newCert() fills the basics, the issuer and extensions follow, and the signature comes
// last.
EVP_PKEY* newKey() {
    return EVP_EC_gen("P-256");
}

// The value is OpenSSL's configuration text. The context gives it the certificates it may refer
// to: "hash" is computed from the subject's public key and "keyid" is read from the issuer.
// X509_add_ext stores a copy, so the extension is freed here.
void addExtension(X509* cert, X509* issuer, int nid, const std::string& value) {
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
    X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value.c_str());
    if (!ext) throw std::runtime_error("bad certificate extension " + value);
    X509_add_ext(cert, ext, -1);
    X509_EXTENSION_free(ext);
}

// The result has no issuer and no signature yet; the caller adds both and frees it. The day counts
// are relative to now and may be negative.
X509* newCert(EVP_PKEY* key, const std::string& commonName, long serial, int notBeforeDays, int notAfterDays) {
    X509* cert = X509_new();
    // The field counts from zero, so 2 means X.509 version 3, the version that allows extensions.
    X509_set_version(cert, 2);
    ASN1_INTEGER_set(X509_get_serialNumber(cert), serial);
    X509_gmtime_adj(X509_getm_notBefore(cert), static_cast<long>(notBeforeDays) * 86400);
    X509_gmtime_adj(X509_getm_notAfter(cert), static_cast<long>(notAfterDays) * 86400);
    X509_set_pubkey(cert, key);
    X509_NAME* name = X509_get_subject_name(cert);
    X509_NAME_add_entry_by_txt(name, "O", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("Vexo Test"), -1, -1,
                               0);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                               reinterpret_cast<const unsigned char*>(commonName.c_str()), -1, -1, 0);
    return cert;
}

// Writes whichever of the two is not null. With both given, the key would overwrite the
// certificate, as each opens the path anew. The key is stored without a passphrase.
void writePem(const std::filesystem::path& path, X509* cert, EVP_PKEY* key) {
    if (cert) {
        FILE* f = std::fopen(path.c_str(), "w");
        if (!f || !PEM_write_X509(f, cert)) throw std::runtime_error("cannot write " + path.string());
        std::fclose(f);
    }
    if (key) {
        FILE* f = std::fopen(path.c_str(), "w");
        if (!f || !PEM_write_PrivateKey(f, key, nullptr, nullptr, 0, nullptr, nullptr))
            throw std::runtime_error("cannot write " + path.string());
        std::fclose(f);
    }
}

std::string altNamesOf(const std::vector<std::string>& dnsNames, const std::vector<std::string>& ipAddresses) {
    std::string altNames;
    for (const auto& name : dnsNames) altNames += (altNames.empty() ? "DNS:" : ",DNS:") + name;
    for (const auto& ip : ipAddresses) altNames += (altNames.empty() ? "IP:" : ",IP:") + ip;
    return altNames;
}

void writeCertFiles(const CertFiles& files, X509* cert, EVP_PKEY* key) {
    writePem(files.cert, cert, nullptr);
    writePem(files.key, nullptr, key);
}

// As `openssl req -x509` makes one: its own issuer, signed with its own key.
CertFiles makeSelfSigned(const std::filesystem::path& folder) {
    EVP_PKEY* key = newKey();
    X509* cert = newCert(key, "127.0.0.1", 1, -1, 365);
    X509_set_issuer_name(cert, X509_get_subject_name(cert));
    addExtension(cert, cert, NID_basic_constraints, "critical,CA:TRUE");
    addExtension(cert, cert, NID_subject_key_identifier, "hash");
    addExtension(cert, cert, NID_subject_alt_name, altNamesOf({"localhost"}, {"127.0.0.1"}));
    // The signature covers the names, dates and extensions, so a change after this line would make
    // it invalid.
    X509_sign(cert, key, EVP_sha256());
    CertFiles files{folder / "self-signed.pem", folder / "self-signed.key"};
    writeCertFiles(files, cert, key);
    X509_free(cert);
    EVP_PKEY_free(key);
    return files;
}

}  // namespace

TestCa::TestCa() {
    std::string pattern = (std::filesystem::temp_directory_path() / "vexo-ca-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    m_folder = pattern;

    EVP_PKEY* key = newKey();
    X509* ca = newCert(key, "Vexo Test CA", 1, -1, 3650);
    X509_set_issuer_name(ca, X509_get_subject_name(ca));
    // Verifiers accept a certificate as an issuer only with CA:TRUE, and with keyCertSign once a
    // key usage is present.
    addExtension(ca, ca, NID_basic_constraints, "critical,CA:TRUE");
    addExtension(ca, ca, NID_key_usage, "critical,keyCertSign,cRLSign");
    addExtension(ca, ca, NID_subject_key_identifier, "hash");
    X509_sign(ca, key, EVP_sha256());
    // The members own the key and certificate from here on; the destructor frees them.
    m_caKey = key;
    m_caX509 = ca;
    m_ca = {m_folder / "ca.pem", m_folder / "ca.key"};
    writeCertFiles(m_ca, ca, key);

    m_server = issue("server", {"localhost"}, {"127.0.0.1"}, -1, 365);
    m_wrongHost = issue("wrong-host", {"wrong.invalid"}, {}, -1, 365);
    // Valid from 30 days ago until 2 days ago, so only the date is wrong: names and issuer match
    // those of the server certificate.
    m_expired = issue("expired", {"localhost"}, {"127.0.0.1"}, -30, -2);
    m_selfSigned = makeSelfSigned(m_folder);
}

TestCa::~TestCa() {
    X509_free(static_cast<X509*>(m_caX509));
    EVP_PKEY_free(static_cast<EVP_PKEY*>(m_caKey));
    std::error_code ec;
    std::filesystem::remove_all(m_folder, ec);
}

CertFiles TestCa::issue(const std::string& fileStem, const std::vector<std::string>& dnsNames,
                        const std::vector<std::string>& ipAddresses, int notBeforeDays, int notAfterDays) {
    auto* caCert = static_cast<X509*>(m_caX509);
    auto* caKey = static_cast<EVP_PKEY*>(m_caKey);
    EVP_PKEY* key = newKey();
    // The first DNS name, else the first address, else the file stem.
    std::string commonName = dnsNames.empty() ? (ipAddresses.empty() ? fileStem : ipAddresses[0]) : dnsNames[0];
    // The counter gives each issued certificate its own serial number, as one issuer must not
    // repeat them.
    X509* cert = newCert(key, commonName, m_nextSerial++, notBeforeDays, notAfterDays);
    X509_set_issuer_name(cert, X509_get_subject_name(caCert));
    const std::string altNames = altNamesOf(dnsNames, ipAddresses);
    addExtension(cert, caCert, NID_basic_constraints, "critical,CA:FALSE");
    addExtension(cert, caCert, NID_key_usage, "critical,digitalSignature,keyAgreement");
    addExtension(cert, caCert, NID_ext_key_usage, "serverAuth");
    if (!altNames.empty()) addExtension(cert, caCert, NID_subject_alt_name, altNames);
    // Copies the CA's subject key identifier, which the constructor therefore adds before anything
    // is issued; "always" makes its absence an error.
    addExtension(cert, caCert, NID_authority_key_identifier, "keyid:always");
    X509_sign(cert, caKey, EVP_sha256());
    CertFiles files{m_folder / (fileStem + ".pem"), m_folder / (fileStem + ".key")};
    writeCertFiles(files, cert, key);
    X509_free(cert);
    EVP_PKEY_free(key);
    return files;
}

}  // namespace testsupport
