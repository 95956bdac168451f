// SHA-1 with OpenSSL's rounds. The library's assembly uses the SHA instructions where the processor has them and
// vector message schedules where it does not; compiled rounds, even with those instructions, ran slower than it on
// the machines measured (bench_hash).
#include "Sha1.h"

#include "DigestWords.h"

// The block functions are the library's older interface, kept in OpenSSL 3 for callers that run their own
// padding, as the block buffer does.
#define OPENSSL_SUPPRESS_DEPRECATED
#include <openssl/sha.h>

namespace vexo {
namespace {

void compress(uint32_t* state, const uint8_t* p, size_t blocks) {
    SHA_CTX context{};
    context.h0 = state[0];
    context.h1 = state[1];
    context.h2 = state[2];
    context.h3 = state[3];
    context.h4 = state[4];
    SHA1_Update(&context, p, blocks * 64);  // whole blocks: straight to its block function, nothing kept
    state[0] = context.h0;
    state[1] = context.h1;
    state[2] = context.h2;
    state[3] = context.h3;
    state[4] = context.h4;
}

}  // namespace

Sha1::Sha1() : m_state{0x67452301u, 0xefcdab89u, 0x98badcfeu, 0x10325476u, 0xc3d2e1f0u} {}

void Sha1::update(const void* data, size_t size) {
    m_blocks.update(data, size, [this](const uint8_t* p, size_t n) { compress(m_state.data(), p, n); });
}

Sha1::Digest Sha1::finish() {
    m_blocks.finish(8, true, [this](const uint8_t* p, size_t n) { compress(m_state.data(), p, n); });
    Digest out;
    digest::storeBig(m_state.data(), out.data(), out.size());
    return out;
}

}  // namespace vexo
