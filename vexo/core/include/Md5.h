// MD5 as in RFC 1321.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "HashBlockBuffer.h"

namespace vexo {

class Md5 {
public:
    static constexpr size_t kDigestSize = 16;
    using Digest = std::array<uint8_t, kDigestSize>;

    Md5();
    void update(const void* data, size_t size);
    Digest finish();  // the object is spent afterwards

private:
    std::array<uint32_t, 4> m_state;
    HashBlockBuffer<64> m_blocks;
};

}  // namespace vexo
