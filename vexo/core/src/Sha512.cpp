// SHA-512 and SHA-384. No instructions exist for them here, so the same scalar rounds are built three ways:
// portable; with BMI2's three-operand rotates; and with those plus a message schedule on AVX-512 vectors.
#include "Sha512.h"

#include "CpuFeatures.h"
#include "DigestWords.h"

#include <utility>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace vexo {
namespace {

constexpr uint64_t kRound[80] = {
    0x428a2f98d728ae22, 0x7137449123ef65cd, 0xb5c0fbcfec4d3b2f, 0xe9b5dba58189dbbc, 0x3956c25bf348b538,
    0x59f111f1b605d019, 0x923f82a4af194f9b, 0xab1c5ed5da6d8118, 0xd807aa98a3030242, 0x12835b0145706fbe,
    0x243185be4ee4b28c, 0x550c7dc3d5ffb4e2, 0x72be5d74f27b896f, 0x80deb1fe3b1696b1, 0x9bdc06a725c71235,
    0xc19bf174cf692694, 0xe49b69c19ef14ad2, 0xefbe4786384f25e3, 0x0fc19dc68b8cd5b5, 0x240ca1cc77ac9c65,
    0x2de92c6f592b0275, 0x4a7484aa6ea6e483, 0x5cb0a9dcbd41fbd4, 0x76f988da831153b5, 0x983e5152ee66dfab,
    0xa831c66d2db43210, 0xb00327c898fb213f, 0xbf597fc7beef0ee4, 0xc6e00bf33da88fc2, 0xd5a79147930aa725,
    0x06ca6351e003826f, 0x142929670a0e6e70, 0x27b70a8546d22ffc, 0x2e1b21385c26c926, 0x4d2c6dfc5ac42aed,
    0x53380d139d95b3df, 0x650a73548baf63de, 0x766a0abb3c77b2a8, 0x81c2c92e47edaee6, 0x92722c851482353b,
    0xa2bfe8a14cf10364, 0xa81a664bbc423001, 0xc24b8b70d0f89791, 0xc76c51a30654be30, 0xd192e819d6ef5218,
    0xd69906245565a910, 0xf40e35855771202a, 0x106aa07032bbd1b8, 0x19a4c116b8d2d0c8, 0x1e376c085141ab53,
    0x2748774cdf8eeb99, 0x34b0bcb5e19b48a8, 0x391c0cb3c5c95a63, 0x4ed8aa4ae3418acb, 0x5b9cca4f7763e373,
    0x682e6ff3d6b2b8a3, 0x748f82ee5defb2fc, 0x78a5636f43172f60, 0x84c87814a1f0ab72, 0x8cc702081a6439ec,
    0x90befffa23631e28, 0xa4506cebde82bde9, 0xbef9a3f7b2c67915, 0xc67178f2e372532b, 0xca273eceea26619c,
    0xd186b8c721c0c207, 0xeada7dd6cde0eb1e, 0xf57d4f7fee6ed178, 0x06f067aa72176fba, 0x0a637dc5a2c898a6,
    0x113f9804bef90dae, 0x1b710b35131c471b, 0x28db77f523047d84, 0x32caab7b40c72493, 0x3c9ebe0a15c9bebc,
    0x431d67c49c100d4c, 0x4cc5d4becb3e42b6, 0x597f299cfc657e2a, 0x5fcb6fab3ad6faec, 0x6c44198c4a475817,
};

constexpr std::array<uint64_t, 8> kInitial512 = {0x6a09e667f3bcc908, 0xbb67ae8584caa73b, 0x3c6ef372fe94f82b,
                                                 0xa54ff53a5f1d36f1, 0x510e527fade682d1, 0x9b05688c2b3e6c1f,
                                                 0x1f83d9abfb41bd6b, 0x5be0cd19137e2179};
constexpr std::array<uint64_t, 8> kInitial384 = {0xcbbb9d5dc1059ed8, 0x629a292a367cd507, 0x9159015a3070dd17,
                                                 0x152fecd8f70e5939, 0x67332667ffc00b31, 0x8eb44a8768581511,
                                                 0xdb0c2e0d64f98fa7, 0x47b5481dbefa4fa4};

using digest::loadBig64;
using digest::pinned;
using digest::rotr;

// One round, with the variables renamed by the caller instead of moved. Everything that does not wait for
// this round's e or a is summed first; Maj is (a & (b ^ c)) ^ (b & c), whose right half is known a round early.
__attribute__((always_inline)) inline void round(uint64_t a, uint64_t b, uint64_t c, uint64_t& d, uint64_t e,
                                                 uint64_t f, uint64_t g, uint64_t& h, uint64_t kw) {
    const uint64_t hk = pinned(h + kw);
    const uint64_t choice = g ^ (e & (f ^ g));
    const uint64_t sigma1 = rotr(e, 14) ^ rotr(e, 18) ^ rotr(e, 41);
    const uint64_t t1 = pinned(hk + choice) + sigma1;
    d = pinned(pinned(d + hk) + choice) + sigma1;
    const uint64_t majority = (a & (b ^ c)) ^ (b & c);
    const uint64_t sigma0 = rotr(a, 28) ^ rotr(a, 34) ^ rotr(a, 39);
    h = pinned(t1 + majority) + sigma0;
}

struct Working {
    uint64_t a, b, c, d, e, f, g, h;
};

__attribute__((always_inline)) inline void eightRounds(Working& v, const uint64_t* kw) {
    round(v.a, v.b, v.c, v.d, v.e, v.f, v.g, v.h, kw[0]);
    round(v.h, v.a, v.b, v.c, v.d, v.e, v.f, v.g, kw[1]);
    round(v.g, v.h, v.a, v.b, v.c, v.d, v.e, v.f, kw[2]);
    round(v.f, v.g, v.h, v.a, v.b, v.c, v.d, v.e, kw[3]);
    round(v.e, v.f, v.g, v.h, v.a, v.b, v.c, v.d, kw[4]);
    round(v.d, v.e, v.f, v.g, v.h, v.a, v.b, v.c, kw[5]);
    round(v.c, v.d, v.e, v.f, v.g, v.h, v.a, v.b, kw[6]);
    round(v.b, v.c, v.d, v.e, v.f, v.g, v.h, v.a, kw[7]);
}

__attribute__((always_inline)) inline Working load(const uint64_t* s) {
    return {s[0], s[1], s[2], s[3], s[4], s[5], s[6], s[7]};
}

__attribute__((always_inline)) inline void addTo(uint64_t* s, const Working& v) {
    s[0] += v.a;
    s[1] += v.b;
    s[2] += v.c;
    s[3] += v.d;
    s[4] += v.e;
    s[5] += v.f;
    s[6] += v.g;
    s[7] += v.h;
}

// The message schedule runs 16 words ahead of the rounds, eight words per eight rounds, so that the processor
// overlaps the two. Every index is a template argument so that the words stay in registers.
template <int J>
__attribute__((always_inline)) inline void scheduleWord(uint64_t (&w)[16], uint64_t* kw) {
    const uint64_t w15 = w[(J - 15) % 16], w2 = w[(J - 2) % 16];
    const uint64_t s0 = rotr(w15, 1) ^ rotr(w15, 8) ^ (w15 >> 7);
    const uint64_t s1 = rotr(w2, 19) ^ rotr(w2, 61) ^ (w2 >> 6);
    w[J % 16] = pinned(w[J % 16] + s0 + w[(J - 7) % 16] + s1);
    kw[J] = w[J % 16] + kRound[J];
}

template <int T, int... I>
__attribute__((always_inline)) inline void scalarStep(Working& v, uint64_t (&w)[16], uint64_t* kw,
                                                      std::integer_sequence<int, I...>) {
    if constexpr (T + 16 < 80) (scheduleWord<T + 16 + I>(w, kw), ...);
    eightRounds(v, kw + T);
}

template <int... T>
__attribute__((always_inline)) inline void scalarBlock(Working& v, uint64_t (&w)[16], uint64_t* kw,
                                                       std::integer_sequence<int, T...>) {
    (scalarStep<8 * T>(v, w, kw, std::make_integer_sequence<int, 8>()), ...);
}

__attribute__((always_inline)) inline void compressScalar(uint64_t* state, const uint8_t* p, size_t blocks) {
    for (; blocks; --blocks, p += 128) {
        uint64_t w[16];
        uint64_t kw[80];
        for (int t = 0; t < 16; ++t) {
            w[t] = loadBig64(p + 8 * t);
            kw[t] = w[t] + kRound[t];
        }
        Working v = load(state);
        scalarBlock(v, w, kw, std::make_integer_sequence<int, 10>());
        addTo(state, v);
    }
}

void compressPortable(uint64_t* state, const uint8_t* p, size_t blocks) { compressScalar(state, p, blocks); }

#if defined(__x86_64__)

__attribute__((target("bmi2"))) void compressBmi2(uint64_t* state, const uint8_t* p, size_t blocks) {
    compressScalar(state, p, blocks);
}

#define VEXO_VEC_TARGET __attribute__((target("avx2,bmi2,avx512f,avx512vl"), always_inline))

VEXO_VEC_TARGET inline __m128i sigma0x2(__m128i x) {
    return _mm_ternarylogic_epi64(_mm_ror_epi64(x, 1), _mm_ror_epi64(x, 8), _mm_srli_epi64(x, 7), 0x96);
}
VEXO_VEC_TARGET inline __m128i sigma1x2(__m128i x) {
    return _mm_ternarylogic_epi64(_mm_ror_epi64(x, 19), _mm_ror_epi64(x, 61), _mm_srli_epi64(x, 6), 0x96);
}

VEXO_VEC_TARGET inline void storeKw(uint64_t* kw, int pair, __m128i w) {
    const __m128i k = _mm_loadu_si128(reinterpret_cast<const __m128i*>(kRound + 2 * pair));
    _mm_store_si128(reinterpret_cast<__m128i*>(kw + 2 * pair), _mm_add_epi64(w, k));
}

// Pair i of the schedule holds W[2i] and W[2i+1]; w keeps the last eight pairs, the unaligned ones come from
// alignr. Vector rotates and three-way XORs take the schedule off the scalar ports that the rounds need.
template <int I>
VEXO_VEC_TARGET inline void schedulePair(__m128i (&w)[8], uint64_t* kw) {
    const __m128i w16 = w[I % 8];
    const __m128i w15 = _mm_alignr_epi8(w[(I + 1) % 8], w16, 8);
    const __m128i w7 = _mm_alignr_epi8(w[(I + 5) % 8], w[(I + 4) % 8], 8);
    w[I % 8] = _mm_add_epi64(_mm_add_epi64(w16, sigma0x2(w15)), _mm_add_epi64(w7, sigma1x2(w[(I + 7) % 8])));
    storeKw(kw, I, w[I % 8]);
}

template <int T, int... I>
VEXO_VEC_TARGET inline void vectorStep(Working& v, __m128i (&w)[8], uint64_t* kw, std::integer_sequence<int, I...>) {
    if constexpr (T + 16 < 80) (schedulePair<(T + 16) / 2 + I>(w, kw), ...);
    eightRounds(v, kw + T);
}

template <int... T>
VEXO_VEC_TARGET inline void vectorBlock(Working& v, __m128i (&w)[8], uint64_t* kw, std::integer_sequence<int, T...>) {
    (vectorStep<8 * T>(v, w, kw, std::make_integer_sequence<int, 4>()), ...);
}

__attribute__((target("avx2,bmi2,avx512f,avx512vl"))) void compressVector(uint64_t* state, const uint8_t* p,
                                                                          size_t blocks) {
    const __m128i byteSwap = _mm_set_epi64x(0x08090a0b0c0d0e0fLL, 0x0001020304050607LL);
    for (; blocks; --blocks, p += 128) {
        alignas(16) uint64_t kw[80];
        __m128i w[8];
        for (int i = 0; i < 8; ++i) {
            w[i] = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * i)), byteSwap);
            storeKw(kw, i, w[i]);
        }
        Working v = load(state);
        vectorBlock(v, w, kw, std::make_integer_sequence<int, 10>());
        addTo(state, v);
    }
}

#undef VEXO_VEC_TARGET

#endif

void compress(uint64_t* state, const uint8_t* p, size_t blocks) {
#if defined(__x86_64__)
    if (cpu::has(cpu::kAvx512Vl) && cpu::has(cpu::kBmi2)) return compressVector(state, p, blocks);
    if (cpu::has(cpu::kBmi2)) return compressBmi2(state, p, blocks);
#endif
    compressPortable(state, p, blocks);
}

}  // namespace

Sha512::Sha512(int bits) : m_bits(bits == 384 ? 384 : 512), m_state(m_bits == 384 ? kInitial384 : kInitial512) {}

void Sha512::update(const void* data, size_t size) {
    m_blocks.update(data, size, [this](const uint8_t* p, size_t n) { compress(m_state.data(), p, n); });
}

std::vector<uint8_t> Sha512::finish() {
    m_blocks.finish(16, true, [this](const uint8_t* p, size_t n) { compress(m_state.data(), p, n); });
    std::vector<uint8_t> out(static_cast<size_t>(m_bits / 8));
    digest::storeBig(m_state.data(), out.data(), out.size());
    return out;
}

}  // namespace vexo
