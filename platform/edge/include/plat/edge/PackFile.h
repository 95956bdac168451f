// The game's image pack: one file holding named blobs (the pictures of a skin), read whole and looked up by name.
//
// Layout, little-endian: "EPK1", entry count (u32), then per entry a name length (u8, 1..255), the name
// (UTF-8), the blob's offset from the start of the file (u32) and its size (u32); the blobs follow the index.
#pragma once

#include "plat/Types.h"

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace plat::edge {

inline constexpr char kPackMagic[4] = {'E', 'P', 'K', '1'};
// A pack larger than this is refused unread; the game's pack is a few hundred kilobytes.
inline constexpr std::uint64_t kMaxPackBytes = std::uint64_t(64) << 20;

struct PackEntry {
    std::string name;
    std::vector<std::uint8_t> bytes;
};

// The bytes of a pack holding the given entries (names of 1..255 bytes); empty when an entry cannot be stored.
std::vector<std::uint8_t> buildPack(const std::vector<PackEntry>& entries);

class PackFile {
public:
    // A name without a folder is looked for beside the program. False (and nothing open) for a missing,
    // oversized or damaged file.
    bool Open(LPCWSTR name);
    // The same checks on bytes already in memory.
    bool OpenBytes(std::vector<std::uint8_t> bytes);
    void Close();
    bool IsOpen() const { return !m_bytes.empty(); }

    // The blob of that name (names match case-insensitively); false when there is none.
    bool GetFile(std::string_view name, std::span<const std::uint8_t>& out) const;
    std::size_t FileCount() const { return m_index.size(); }

private:
    struct Slot {
        std::string name;
        std::uint32_t offset = 0;
        std::uint32_t size = 0;
    };
    std::vector<std::uint8_t> m_bytes;
    std::vector<Slot> m_index;
};

}  // namespace plat::edge
