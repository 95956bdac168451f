// SHA-1 as in FIPS 180-4.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "HashBlockBuffer.h"

namespace vexo {

class Sha1 {
public:
    static constexpr size_t kDigestSize = 20;
    using Digest = std::array<uint8_t, kDigestSize>;

    Sha1();
    void update(const void* data, size_t size);
    Digest finish();  // the object is spent afterwards

private:
    std::array<uint32_t, 5> m_state;
    HashBlockBuffer<64> m_blocks;
};

}  // namespace vexo
