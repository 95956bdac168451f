// SHA-256 through OpenSSL's EVP interface.
#include "Digest.h"

#include <openssl/evp.h>

namespace cabinstall {

// Gathers bytes in one OpenSSL digest context, started by the constructor and finished by hex, so
// an object yields a single digest: add as often as needed, then hex once. Holding the context
// behind a pointer keeps OpenSSL out of the header.
struct Sha256::Context {
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> digest{EVP_MD_CTX_new(), EVP_MD_CTX_free};
};

Sha256::Sha256() : m_context(std::make_unique<Context>()) {
    // Looked up once rather than for every digest.
    static EVP_MD* const sha256 = EVP_MD_fetch(nullptr, "SHA256", nullptr);
    EVP_DigestInit_ex(m_context->digest.get(), sha256 ? sha256 : EVP_sha256(), nullptr);
}

Sha256::~Sha256() = default;

void Sha256::add(const void* bytes, size_t size) { EVP_DigestUpdate(m_context->digest.get(), bytes, size); }

std::string Sha256::hex() {
    unsigned char bytes[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_DigestFinal_ex(m_context->digest.get(), bytes, &length);
    static constexpr char kHex[] = "0123456789abcdef";
    std::string text(2 * length, '0');
    for (unsigned int i = 0; i < length; ++i) {
        // The high half of the byte comes first: 0x3A becomes '3', then 'a'.
        text[2 * i] = kHex[bytes[i] >> 4];
        text[2 * i + 1] = kHex[bytes[i] & 15];
    }
    return text;
}

std::string Sha256Of(const void* bytes, size_t size) {
    Sha256 digest;
    digest.add(bytes, size);
    return digest.hex();
}

}  // namespace cabinstall
