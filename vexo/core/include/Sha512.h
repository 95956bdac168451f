// SHA-512 and SHA-384 as in FIPS 180-4.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "HashBlockBuffer.h"

namespace vexo {

class Sha512 {
public:
    static constexpr size_t kBlockSize = 128;

    // bits: 512 or 384 (the same rounds from other initial values, the digest cut to 48 bytes).
    explicit Sha512(int bits = 512);
    void update(const void* data, size_t size);
    std::vector<uint8_t> finish();  // 64 or 48 bytes; the object is spent afterwards

private:
    int m_bits;
    std::array<uint64_t, 8> m_state;
    HashBlockBuffer<kBlockSize> m_blocks;
};

}  // namespace vexo
