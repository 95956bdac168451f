// TLS trust and certificate checks on OpenSSL 3.
#include "TlsContext.h"

#include "plat/WinInet.h"

#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include <arpa/inet.h>

#include <memory>
#include <mutex>
#include <vector>

namespace plat::inet {
namespace {

// How much a connection reads ahead of the record it decrypts.
constexpr size_t kTlsReadAheadBytes = 128 * 1024;

struct ContextState {
    std::mutex lock;                          // guards context and testCas
    std::shared_ptr<SSL_CTX> context;         // made on first use; replaced by resetTrust
    std::vector<std::filesystem::path> testCas;
};

ContextState& state() {
    static ContextState* s = new ContextState;  // outlives static destructors that may still close handles
    return *s;
}

// What the verify callback learns about one connection; lives in the SSL's ex data.
struct VerifyState {
    DWORD ignoreFlags = 0;
    DWORD firstError = 0;
};

void freeVerifyState(void*, void* ptr, CRYPTO_EX_DATA*, int, long, void*) {
    delete static_cast<VerifyState*>(ptr);
}

// The SSL owns its VerifyState through this index.
int verifyStateIndex() {
    static int index = SSL_get_ex_new_index(0, nullptr, nullptr, nullptr, freeVerifyState);
    return index;
}

// The WinINet error for an X509 verification error, and the flag that lets a request overlook it.
struct CertProblem {
    DWORD error;
    DWORD ignoredBy;
};

CertProblem classify(int x509Error) {
    switch (x509Error) {
    case X509_V_ERR_CERT_NOT_YET_VALID:
    case X509_V_ERR_CERT_HAS_EXPIRED:
        return {ERROR_INTERNET_SEC_CERT_DATE_INVALID, SECURITY_FLAG_IGNORE_CERT_DATE_INVALID};
    case X509_V_ERR_HOSTNAME_MISMATCH:
    case X509_V_ERR_IP_ADDRESS_MISMATCH:
        return {ERROR_INTERNET_SEC_CERT_CN_INVALID, SECURITY_FLAG_IGNORE_CERT_CN_INVALID};
    case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT:
    case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY:
    case X509_V_ERR_DEPTH_ZERO_SELF_SIGNED_CERT:
    case X509_V_ERR_SELF_SIGNED_CERT_IN_CHAIN:
    case X509_V_ERR_UNABLE_TO_VERIFY_LEAF_SIGNATURE:
    case X509_V_ERR_CERT_UNTRUSTED:
        return {ERROR_INTERNET_INVALID_CA, SECURITY_FLAG_IGNORE_UNKNOWN_CA};
    case X509_V_ERR_INVALID_PURPOSE:
        return {ERROR_INTERNET_SEC_INVALID_CERT, SECURITY_FLAG_IGNORE_WRONG_USAGE};
    default:
        return {ERROR_INTERNET_SEC_INVALID_CERT, 0};
    }
}

int verifyCallback(int preverifyOk, X509_STORE_CTX* store) {
    if (preverifyOk) return 1;
    auto* ssl = static_cast<SSL*>(X509_STORE_CTX_get_ex_data(store, SSL_get_ex_data_X509_STORE_CTX_idx()));
    auto* verify = ssl ? static_cast<VerifyState*>(SSL_get_ex_data(ssl, verifyStateIndex())) : nullptr;
    if (!verify) return 0;
    CertProblem problem = classify(X509_STORE_CTX_get_error(store));
    if (problem.ignoredBy && (verify->ignoreFlags & problem.ignoredBy)) return 1;
    if (!verify->firstError) verify->firstError = problem.error;
    return 0;
}

std::shared_ptr<SSL_CTX> makeContext(const std::vector<std::filesystem::path>& testCas) {
    SSL_CTX* ctx = SSL_CTX_new(TLS_client_method());
    if (!ctx) return nullptr;
    SSL_CTX_set_min_proto_version(ctx, TLS1_2_VERSION);
    SSL_CTX_set_default_verify_paths(ctx);
    // Peers that close without close_notify are common; bodies are framed by length or chunks anyway.
    SSL_CTX_set_options(ctx, SSL_OP_IGNORE_UNEXPECTED_EOF);
    SSL_CTX_set_verify(ctx, SSL_VERIFY_PEER, verifyCallback);
    // A body arrives as a stream of 16 KiB records: reading ahead takes several of them a system call instead
    // of two calls (head, then body) for each.
    SSL_CTX_set_read_ahead(ctx, 1);
    SSL_CTX_set_default_read_buffer_len(ctx, kTlsReadAheadBytes);
    for (const auto& ca : testCas) SSL_CTX_load_verify_locations(ctx, ca.c_str(), nullptr);
    ERR_clear_error();
    return std::shared_ptr<SSL_CTX>(ctx, SSL_CTX_free);
}

std::shared_ptr<SSL_CTX> currentContext() {
    auto& s = state();
    std::lock_guard<std::mutex> g(s.lock);
    if (!s.context) s.context = makeContext(s.testCas);
    return s.context;
}

bool isAddressLiteral(const std::string& host) {
    unsigned char buffer[16];
    return inet_pton(AF_INET, host.c_str(), buffer) == 1 || inet_pton(AF_INET6, host.c_str(), buffer) == 1;
}

}  // namespace

SSL* newTlsSession(const std::string& host, DWORD ignoreFlags) {
    auto ctx = currentContext();
    if (!ctx) return nullptr;
    SSL* ssl = SSL_new(ctx.get());  // holds its own reference to the context
    if (!ssl) return nullptr;
    SSL_set_ex_data(ssl, verifyStateIndex(), new VerifyState{ignoreFlags, 0});
    if (isAddressLiteral(host)) {
        X509_VERIFY_PARAM_set1_ip_asc(SSL_get0_param(ssl), host.c_str());
    } else {
        SSL_set_tlsext_host_name(ssl, host.c_str());
        SSL_set1_host(ssl, host.c_str());
    }
    return ssl;
}

DWORD tlsFailureError(SSL* ssl) {
    auto* verify = static_cast<VerifyState*>(SSL_get_ex_data(ssl, verifyStateIndex()));
    ERR_clear_error();
    if (verify && verify->firstError) return verify->firstError;
    return ERROR_INTERNET_SECURITY_CHANNEL_ERROR;
}

bool addTrustedCa(const std::filesystem::path& pemFile) {
    std::error_code ec;
    if (!std::filesystem::is_regular_file(pemFile, ec)) return false;
    auto& s = state();
    std::lock_guard<std::mutex> g(s.lock);
    s.testCas.push_back(pemFile);
    s.context.reset();  // the next connection builds a context that trusts it; open ones keep theirs
    return true;
}

void resetTrust() {
    auto& s = state();
    std::lock_guard<std::mutex> g(s.lock);
    s.testCas.clear();
    s.context.reset();
}

}  // namespace plat::inet
