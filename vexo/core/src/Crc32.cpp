// CRC-32: slicing-by-8 tables everywhere, carry-less multiply folding where the processor has it.
#include "Crc32.h"

#include "CpuFeatures.h"

#include <array>
#include <cstring>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace vexo {
namespace {

constexpr uint32_t kReflectedPoly = 0xEDB88320u;
constexpr uint32_t kNormalPoly = 0x04C11DB7u;  // the same polynomial, x^31 first, x^32 implied

using Tables = std::array<std::array<uint32_t, 256>, 8>;

constexpr Tables makeTables() {
    Tables t{};
    for (uint32_t i = 0; i < 256; ++i) {
        uint32_t c = i;
        for (int bit = 0; bit < 8; ++bit) c = (c & 1) ? (c >> 1) ^ kReflectedPoly : c >> 1;
        t[0][i] = c;
    }
    for (size_t k = 1; k < t.size(); ++k)
        for (uint32_t i = 0; i < 256; ++i) t[k][i] = (t[k - 1][i] >> 8) ^ t[0][t[k - 1][i] & 0xFF];
    return t;
}

constexpr Tables kTables = makeTables();

inline uint32_t load32(const uint8_t* p) {
    uint32_t v;
    std::memcpy(&v, p, sizeof v);
    return v;  // little-endian host
}

uint32_t updatePortable(uint32_t reg, const uint8_t* p, size_t n) {
    while (n >= 8) {
        const uint32_t one = load32(p) ^ reg;
        const uint32_t two = load32(p + 4);
        reg = kTables[7][one & 0xFF] ^ kTables[6][(one >> 8) & 0xFF] ^ kTables[5][(one >> 16) & 0xFF] ^
              kTables[4][one >> 24] ^ kTables[3][two & 0xFF] ^ kTables[2][(two >> 8) & 0xFF] ^
              kTables[1][(two >> 16) & 0xFF] ^ kTables[0][two >> 24];
        p += 8;
        n -= 8;
    }
    while (n--) reg = (reg >> 8) ^ kTables[0][(reg ^ *p++) & 0xFF];
    return reg;
}

#if defined(__x86_64__)

// x^n mod P in normal bit order.
constexpr uint32_t xPowModP(unsigned n) {
    uint32_t r = 1;
    for (unsigned i = 0; i < n; ++i) r = (r & 0x80000000u) ? (r << 1) ^ kNormalPoly : r << 1;
    return r;
}

constexpr uint32_t reflect32(uint32_t v) {
    uint32_t r = 0;
    for (int i = 0; i < 32; ++i)
        if (v & (1u << i)) r |= 1u << (31 - i);
    return r;
}

// Folding a 128-bit chunk forward by `bits`: in the reflected layout the low quadword holds the chunk's higher
// powers. The 64x32-bit product of a quadword and a reflected 32-bit constant lands 33 powers up, so the low
// quadword's constant is x^(bits+64-33) mod P and the high one's x^(bits-33) mod P.
struct FoldConstants {
    uint64_t low;
    uint64_t high;
};
constexpr FoldConstants foldBy(unsigned bits) {
    return {reflect32(xPowModP(bits + 31)), reflect32(xPowModP(bits - 33))};
}

constexpr FoldConstants kFold512 = foldBy(512);
constexpr FoldConstants kFold128 = foldBy(128);

__attribute__((target("pclmul,sse4.1"))) inline __m128i fold(__m128i x, __m128i k, __m128i next) {
    const __m128i lo = _mm_clmulepi64_si128(x, k, 0x00);
    const __m128i hi = _mm_clmulepi64_si128(x, k, 0x11);
    return _mm_xor_si128(_mm_xor_si128(lo, hi), next);
}

__attribute__((target("pclmul,sse4.1"))) uint32_t updateFolding(uint32_t reg, const uint8_t* p, size_t n) {
    if (n < 128) return updatePortable(reg, p, n);
    auto load = [](const uint8_t* q) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(q)); };

    __m128i x0 = _mm_xor_si128(load(p), _mm_cvtsi32_si128(static_cast<int>(reg)));
    __m128i x1 = load(p + 16);
    __m128i x2 = load(p + 32);
    __m128i x3 = load(p + 48);
    p += 64;
    n -= 64;

    const __m128i k512 = _mm_set_epi64x(static_cast<long long>(kFold512.high), static_cast<long long>(kFold512.low));
    while (n >= 64) {
        x0 = fold(x0, k512, load(p));
        x1 = fold(x1, k512, load(p + 16));
        x2 = fold(x2, k512, load(p + 32));
        x3 = fold(x3, k512, load(p + 48));
        p += 64;
        n -= 64;
    }

    const __m128i k128 = _mm_set_epi64x(static_cast<long long>(kFold128.high), static_cast<long long>(kFold128.low));
    __m128i x = fold(x0, k128, x1);
    x = fold(x, k128, x2);
    x = fold(x, k128, x3);
    while (n >= 16) {
        x = fold(x, k128, load(p));
        p += 16;
        n -= 16;
    }

    // What remains is congruent to the message: run its 16 bytes through the tables from a zero register.
    alignas(16) uint8_t rest[16];
    _mm_store_si128(reinterpret_cast<__m128i*>(rest), x);
    return updatePortable(updatePortable(0, rest, sizeof rest), p, n);
}

#endif

}  // namespace

uint32_t Crc32::updateRegister(uint32_t reg, const uint8_t* data, size_t size) {
#if defined(__x86_64__)
    if (cpu::has(cpu::kPclmul)) return updateFolding(reg, data, size);
#endif
    return updatePortable(reg, data, size);
}

void Crc32::update(const void* data, size_t size) {
    if (size) m_register = updateRegister(m_register, static_cast<const uint8_t*>(data), size);
}

}  // namespace vexo
