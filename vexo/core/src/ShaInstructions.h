// What SHA-256 needs for the processor's SHA instructions: the target of the code that uses them, their
// message load, and the one choice between them and the crypto library's rounds.
#pragma once

#include "CpuFeatures.h"

#include <cstddef>
#include <cstdint>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace vexo::digest {

// A compression of whole 64-byte blocks into a state of 32-bit words.
using BlockCompress = void (*)(uint32_t* state, const uint8_t* p, size_t blocks);

#if defined(__x86_64__)

// Code with the SHA instructions (and SSSE3 and SSE4.1 for the shuffles): it runs only where VEXO_SHA_COMPRESS
// picks it.
#define VEXO_SHA_TARGET __attribute__((target("sha,sse4.1,ssse3")))
#define VEXO_SHA_INLINE __attribute__((target("sha,sse4.1,ssse3"), always_inline)) inline

// Sixteen message bytes as four words, shuffled into the order the SHA instructions take them.
VEXO_SHA_INLINE __m128i loadShaWords(const uint8_t* p, __m128i order) {
    return _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)), order);
}

inline BlockCompress pickShaCompress(BlockCompress shaInstructions, BlockCompress library) {
    return cpu::has(cpu::kShaNi) ? shaInstructions : library;
}

// The compression to run: the one with the SHA instructions where the processor has them and they are not
// switched off, else the crypto library's. Builds for other processors never name the first.
#define VEXO_SHA_COMPRESS(shaInstructions, library) ::vexo::digest::pickShaCompress(shaInstructions, library)

#else

#define VEXO_SHA_COMPRESS(shaInstructions, library) (library)

#endif

}  // namespace vexo::digest
