// The part that every block digest shares: gathering bytes into whole blocks and the final padding.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace vexo {

template <size_t BlockSize>
class HashBlockBuffer {
public:
    // compress(const uint8_t* blocks, size_t count) runs the digest over whole blocks.
    template <class Compress>
    void update(const void* data, size_t size, Compress&& compress) {
        if (size == 0) return;
        auto p = static_cast<const uint8_t*>(data);
        m_totalSize += size;
        if (m_pendingSize) {
            const size_t take = std::min(size, BlockSize - m_pendingSize);
            std::memcpy(m_pending + m_pendingSize, p, take);
            m_pendingSize += take;
            p += take;
            size -= take;
            if (m_pendingSize < BlockSize) return;
            compress(m_pending, 1);
            m_pendingSize = 0;
        }
        const size_t blocks = size / BlockSize;
        if (blocks) compress(p, blocks);
        p += blocks * BlockSize;
        size -= blocks * BlockSize;
        if (size) std::memcpy(m_pending, p, size);
        m_pendingSize = size;
    }

    // Appends 0x80, zeros and the message length in bits in a field of lengthBytes (8 or 16) bytes.
    template <class Compress>
    void finish(size_t lengthBytes, bool bigEndian, Compress&& compress) {
        const uint64_t lowBits = m_totalSize << 3;
        const uint64_t highBits = m_totalSize >> 61;
        uint8_t tail[2 * BlockSize] = {};
        std::memcpy(tail, m_pending, m_pendingSize);
        tail[m_pendingSize] = 0x80;
        const size_t tailSize = m_pendingSize + 1 + lengthBytes <= BlockSize ? BlockSize : 2 * BlockSize;
        uint8_t* field = tail + tailSize - lengthBytes;
        for (size_t i = 0; i < lengthBytes; ++i) {
            const size_t shift = 8 * (i % 8);
            const uint64_t word = i < 8 ? lowBits : highBits;
            field[bigEndian ? lengthBytes - 1 - i : i] = static_cast<uint8_t>(word >> shift);
        }
        compress(tail, tailSize / BlockSize);
        m_pendingSize = 0;
    }

private:
    uint8_t m_pending[BlockSize];
    size_t m_pendingSize = 0;
    uint64_t m_totalSize = 0;
};

}  // namespace vexo
