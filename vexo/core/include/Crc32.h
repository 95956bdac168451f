// CRC-32 of ISO 3309 / IEEE 802.3: reflected polynomial 0xEDB88320, initial value and final XOR 0xFFFFFFFF.
#pragma once

#include <cstddef>
#include <cstdint>

namespace vexo {

class Crc32 {
public:
    void update(const void* data, size_t size);
    uint32_t value() const { return ~m_register; }

    // The register without the initial and final inversions: register' = f(register, bytes).
    static uint32_t updateRegister(uint32_t reg, const uint8_t* data, size_t size);

private:
    uint32_t m_register = 0xFFFFFFFFu;
};

}  // namespace vexo
