// Accelerator tables: 8-byte entries, the last one marked.
#include "plat/ResourceTemplates.h"

#include "TemplateReader.h"

namespace plat::res {
namespace {

// Decodes a compiled accelerator table entry by entry until one carries the end mark; bytes that
// run out first give nullopt, not a partial table.
constexpr WORD kLastEntry = 0x80;

}  // namespace

std::optional<std::vector<AcceleratorEntry>> parseAcceleratorTable(std::span<const std::uint8_t> bytes) {
    TemplateReader in(bytes);
    std::vector<AcceleratorEntry> table;
    for (;;) {
        WORD flags, key, command, padding;
        if (!in.u16(flags) || !in.u16(key) || !in.u16(command) || !in.u16(padding)) return std::nullopt;
        // The end mark is stripped, so flags holds only the entry's own bits.
        table.push_back(AcceleratorEntry{BYTE(flags & ~kLastEntry), key, command});
        if (flags & kLastEntry) return table;
    }
}

}  // namespace plat::res
