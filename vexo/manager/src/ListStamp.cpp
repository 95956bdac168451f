// The stamp of a list file: a word-at-a-time hash, fast enough to run over a list of tens of megabytes at start.
#include "ListStamp.h"

#include "CatalogueFile.h"

#include "plat/AfxFile.h"
#include "plat/Files.h"

#include <algorithm>
#include <cstring>
#include <memory>

namespace {

constexpr uint64_t kMultiplier = 0x9E3779B97F4A7C15ull;
constexpr UINT kStampReadBytes = 1024 * 1024;

}  // namespace

void CContentHash::mix(uint64_t word) {
    m_state = (m_state ^ word) * kMultiplier;
    m_state ^= m_state >> 29;
}

void CContentHash::Add(const void* data, size_t size) {
    const auto* bytes = static_cast<const unsigned char*>(data);
    m_bytes += size;
    while (m_carried && size) {
        m_carry[m_carried++] = *bytes++;
        --size;
        if (m_carried == sizeof m_carry) {
            uint64_t word;
            std::memcpy(&word, m_carry, sizeof word);
            mix(word);
            m_carried = 0;
        }
    }
    // A piece that ends inside the carried word leaves it to the next.
    if (m_carried) return;
    for (; size >= sizeof(uint64_t); size -= sizeof(uint64_t), bytes += sizeof(uint64_t)) {
        uint64_t word;
        std::memcpy(&word, bytes, sizeof word);
        mix(word);
    }
    // An empty piece may come without an address (an empty vector's data()).
    if (size) std::memcpy(m_carry, bytes, size);
    m_carried = size;
}

uint64_t CContentHash::Value() const {
    // The tail and the length go in last, so that streams differing only in trailing zeros differ.
    CContentHash end = *this;
    uint64_t tail = 0;
    std::memcpy(&tail, m_carry, m_carried);
    end.mix(tail);
    end.mix(m_bytes);
    return end.m_state;
}

uint64_t HashBytes(const void* data, size_t size) {
    CContentHash hash;
    hash.Add(data, size);
    return hash.Value();
}

BOOL StampListFile(LPCTSTR path, ListFileStamp& stamp, uint64_t* body, size_t headerBytes) {
    CFile file;
    if (!OpenFileForReading(file, path, FILE_SHARE_READ)) return FALSE;
    // Most lists are a few kilobytes: the buffer is no larger than the file, and left as it comes, since each read
    // writes what is hashed.
    const UINT size = static_cast<UINT>(std::clamp<ULONGLONG>(file.GetLength(), 1, kStampReadBytes));
    const auto buffer = std::make_unique_for_overwrite<BYTE[]>(size);
    CContentHash hash, after;
    for (UINT got = file.Read(buffer.get(), size); got; got = file.Read(buffer.get(), size)) {
        hash.Add(buffer.get(), got);
        const ULONGLONG start = hash.Bytes() - got;
        if (hash.Bytes() > headerBytes) {
            const size_t skip = start < headerBytes ? static_cast<size_t>(headerBytes - start) : 0;
            after.Add(buffer.get() + skip, got - skip);
        }
    }
    if (file.GetError() != 0) return FALSE;
    stamp.bytes = hash.Bytes();
    stamp.hash = hash.Value();
    if (body) *body = after.Value();
    return TRUE;
}
