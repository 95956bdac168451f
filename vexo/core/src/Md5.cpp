// MD5 (RFC 1321). Its steps are one long dependency chain through b, so everything else is kept off it.
#include "Md5.h"

#include "DigestWords.h"

#include <cstring>

namespace vexo {
namespace {

constexpr uint32_t kSine[64] = {
    0xd76aa478, 0xe8c7b756, 0x242070db, 0xc1bdceee, 0xf57c0faf, 0x4787c62a, 0xa8304613, 0xfd469501,
    0x698098d8, 0x8b44f7af, 0xffff5bb1, 0x895cd7be, 0x6b901122, 0xfd987193, 0xa679438e, 0x49b40821,
    0xf61e2562, 0xc040b340, 0x265e5a51, 0xe9b6c7aa, 0xd62f105d, 0x02441453, 0xd8a1e681, 0xe7d3fbc8,
    0x21e1cde6, 0xc33707d6, 0xf4d50d87, 0x455a14ed, 0xa9e3e905, 0xfcefa3f8, 0x676f02d9, 0x8d2a4c8a,
    0xfffa3942, 0x8771f681, 0x6d9d6122, 0xfde5380c, 0xa4beea44, 0x4bdecfa9, 0xf6bb4b60, 0xbebfbc70,
    0x289b7ec6, 0xeaa127fa, 0xd4ef3085, 0x04881d05, 0xd9d4d039, 0xe6db99e5, 0x1fa27cf8, 0xc4ac5665,
    0xf4292244, 0x432aff97, 0xab9423a7, 0xfc93a039, 0x655b59c3, 0x8f0ccc92, 0xffeff47d, 0x85845dd1,
    0x6fa87e4f, 0xfe2ce6e0, 0xa3014314, 0x4e0811a1, 0xf7537e82, 0xbd3af235, 0x2ad7d2bb, 0xeb86d391,
};

using digest::pinned;
using digest::rotl;

// Each step waits for b from the step before; a, the message word and the constant are summed ahead of it.
inline uint32_t stepF(uint32_t a, uint32_t b, uint32_t c, uint32_t d, uint32_t xk, int s) {
    return b + rotl(pinned(a + xk) + (d ^ (b & (c ^ d))), s);
}
inline uint32_t stepG(uint32_t a, uint32_t b, uint32_t c, uint32_t d, uint32_t xk, int s) {
    return b + rotl(pinned(a + xk + (c & ~d)) + (b & d), s);
}
inline uint32_t stepH(uint32_t a, uint32_t b, uint32_t c, uint32_t d, uint32_t xk, int s) {
    return b + rotl(pinned(a + xk) + (b ^ c ^ d), s);
}
inline uint32_t stepI(uint32_t a, uint32_t b, uint32_t c, uint32_t d, uint32_t xk, int s) {
    return b + rotl(pinned(a + xk) + (c ^ (b | ~d)), s);
}

void compress(uint32_t* state, const uint8_t* p, size_t blocks) {
    uint32_t a = state[0], b = state[1], c = state[2], d = state[3];
    for (; blocks; --blocks, p += 64) {
        uint32_t x[16];
        std::memcpy(x, p, sizeof x);  // little-endian host
        const uint32_t a0 = a, b0 = b, c0 = c, d0 = d;
        for (int i = 0; i < 16; i += 4) {
            a = stepF(a, b, c, d, x[i] + kSine[i], 7);
            d = stepF(d, a, b, c, x[i + 1] + kSine[i + 1], 12);
            c = stepF(c, d, a, b, x[i + 2] + kSine[i + 2], 17);
            b = stepF(b, c, d, a, x[i + 3] + kSine[i + 3], 22);
        }
        for (int i = 16; i < 32; i += 4) {
            a = stepG(a, b, c, d, x[(5 * i + 1) & 15] + kSine[i], 5);
            d = stepG(d, a, b, c, x[(5 * i + 6) & 15] + kSine[i + 1], 9);
            c = stepG(c, d, a, b, x[(5 * i + 11) & 15] + kSine[i + 2], 14);
            b = stepG(b, c, d, a, x[(5 * i + 16) & 15] + kSine[i + 3], 20);
        }
        for (int i = 32; i < 48; i += 4) {
            a = stepH(a, b, c, d, x[(3 * i + 5) & 15] + kSine[i], 4);
            d = stepH(d, a, b, c, x[(3 * i + 8) & 15] + kSine[i + 1], 11);
            c = stepH(c, d, a, b, x[(3 * i + 11) & 15] + kSine[i + 2], 16);
            b = stepH(b, c, d, a, x[(3 * i + 14) & 15] + kSine[i + 3], 23);
        }
        for (int i = 48; i < 64; i += 4) {
            a = stepI(a, b, c, d, x[(7 * i) & 15] + kSine[i], 6);
            d = stepI(d, a, b, c, x[(7 * i + 7) & 15] + kSine[i + 1], 10);
            c = stepI(c, d, a, b, x[(7 * i + 14) & 15] + kSine[i + 2], 15);
            b = stepI(b, c, d, a, x[(7 * i + 21) & 15] + kSine[i + 3], 21);
        }
        a += a0;
        b += b0;
        c += c0;
        d += d0;
    }
    state[0] = a;
    state[1] = b;
    state[2] = c;
    state[3] = d;
}

}  // namespace

Md5::Md5() : m_state{0x67452301u, 0xefcdab89u, 0x98badcfeu, 0x10325476u} {}

void Md5::update(const void* data, size_t size) {
    m_blocks.update(data, size, [this](const uint8_t* p, size_t n) { compress(m_state.data(), p, n); });
}

Md5::Digest Md5::finish() {
    m_blocks.finish(8, false, [this](const uint8_t* p, size_t n) { compress(m_state.data(), p, n); });
    Digest out;
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) out[4 * i + j] = static_cast<uint8_t>(m_state[i] >> (8 * j));
    return out;
}

}  // namespace vexo
