// BMP files: 1, 4 and 8 bits through a colour table, 16 and 32 bits plain or by channel masks, 24 bits; rows
// bottom-up (positive height) or top-down (negative height); the old 12-byte core header and the 40 to 124-byte
// info headers. Compressed (RLE) files are refused: no image of the programs uses them.
#include "plat/gfx/ImageDecoder.h"

#include <array>
#include <bit>
#include <cstring>

namespace plat::gfx {
namespace {

// Turns the bytes of a BMP file into a Surface, or into nothing when a check fails. decodeBmp
// leads: readInfoHeader gathers size, depth, colour table position and masks into a Header,
// supported refuses what the row decoders can't take, and only then are the table and the rows
// read. Reader fetches bytes without checking, so each stage first asks has about the whole range
// it will read. The row decoders rely on that and check nothing themselves.
constexpr std::size_t kFileHeaderSize = 14;
constexpr std::uint32_t kCoreHeaderSize = 12;
constexpr std::uint32_t kInfoHeaderSize = 40;
constexpr std::uint32_t kRgb = 0, kBitFields = 3, kAlphaBitFields = 6;

class Reader {
public:
    explicit Reader(std::span<const std::uint8_t> bytes) : m_bytes(bytes) {}
    // Compares size with what is left after offset instead of adding the two, so huge values from
    // a file can't wrap around. In 100 bytes, offset 90 with size 10 passes and size 11 fails.
    bool has(std::uint64_t offset, std::uint64_t size) const {
        return offset <= m_bytes.size() && size <= m_bytes.size() - offset;
    }
    std::uint16_t u16(std::size_t at) const { return std::uint16_t(m_bytes[at] | m_bytes[at + 1] << 8); }
    std::uint32_t u32(std::size_t at) const { return std::uint32_t(u16(at)) | std::uint32_t(u16(at + 2)) << 16; }
    const std::uint8_t* at(std::size_t offset) const { return m_bytes.data() + offset; }

private:
    std::span<const std::uint8_t> m_bytes;
};

// One channel of a masked pixel, scaled to 0-255.
struct Channel {
    std::uint32_t mask = 0;
    int shift = 0;
    std::uint32_t max = 0;

    // For the mask 0x03E0 the shift is 5 and max is 31. A zero mask leaves max at 0, which get
    // reads as a missing channel.
    explicit Channel(std::uint32_t m = 0) : mask(m) {
        if (!m) return;
        shift = std::countr_zero(m);
        max = m >> shift;
    }
    unsigned get(std::uint32_t value, unsigned absent) const {
        if (!max) return absent;
        // A value of 16 out of 31 becomes 16 * 255 / 31 = 131, and 31 becomes 255. The product is
        // 64-bit because a mask may span all 32 bits.
        return unsigned(std::uint64_t((value & mask) >> shift) * 255 / max);
    }
};

struct Header {
    std::int64_t width = 0, height = 0;  // height < 0: top-down rows
    unsigned bitCount = 0;
    std::uint32_t compression = kRgb;
    std::size_t paletteAt = 0;
    std::uint32_t paletteCount = 0;
    unsigned paletteEntrySize = 4;
    std::array<std::uint32_t, 4> masks{};  // red, green, blue, alpha
};

bool readInfoHeader(const Reader& in, std::size_t at, Header& h) {
    if (!in.has(at, 4)) return false;
    const std::uint32_t size = in.u32(at);
    if (size == kCoreHeaderSize) {
        if (!in.has(at, size)) return false;
        // Sizes are unsigned here, so these rows are always bottom-up. There is no compression
        // field either, and h keeps kRgb.
        h.width = in.u16(at + 4), h.height = in.u16(at + 6), h.bitCount = in.u16(at + 10);
        h.paletteEntrySize = 3;
        h.paletteAt = at + size;
        h.paletteCount = h.bitCount <= 8 ? 1u << h.bitCount : 0;
        return true;
    }
    if (size < kInfoHeaderSize || !in.has(at, size)) return false;
    h.width = std::int32_t(in.u32(at + 4)), h.height = std::int32_t(in.u32(at + 8));
    h.bitCount = in.u16(at + 14);
    h.compression = in.u32(at + 16);
    const std::uint32_t colorsUsed = in.u32(at + 32);
    std::size_t next = at + size;
    // The masks sit in the header when it is long enough, else right after it.
    const unsigned maskCount = h.compression == kAlphaBitFields ? 4 : h.compression == kBitFields ? 3 : 0;
    const unsigned inHeader = size >= 56 ? 4 : size >= 52 ? 3 : 0;
    for (unsigned i = 0; i < inHeader; ++i) h.masks[i] = in.u32(at + 40 + 4 * i);
    // With a 40-byte header at offset 14 and kBitFields, the masks are read at 54 and the colour
    // table starts at 66.
    if (maskCount > inHeader) {
        if (!in.has(next, 4 * maskCount)) return false;
        for (unsigned i = 0; i < maskCount; ++i) h.masks[i] = in.u32(next + 4 * i);
        next += 4 * maskCount;
    }
    if (h.compression == kRgb) h.masks[3] = 0;  // an unused fourth byte, whatever a V5 header claims
    h.paletteAt = next;
    // A count of 0, or one too large for the depth, means a full table: at 4 bits 10 stays 10,
    // while 0 and 300 give 16.
    if (h.bitCount <= 8) h.paletteCount = colorsUsed && colorsUsed < (1u << h.bitCount) ? colorsUsed : 1u << h.bitCount;
    return true;
}

// Must pass before rows are decoded: decodeIndexedRow divides by the bit count, so a depth of 0
// has to stop here.
bool supported(const Header& h) {
    switch (h.bitCount) {
        case 1: case 4: case 8: case 24: return h.compression == kRgb;
        case 16: case 32:
            return h.compression == kRgb || h.compression == kBitFields || h.compression == kAlphaBitFields;
        default: return false;
    }
}

std::array<std::uint32_t, 4> defaultMasks(unsigned bitCount) {
    if (bitCount == 16) return {0x7C00, 0x03E0, 0x001F, 0};
    return {0xFF0000, 0x00FF00, 0x0000FF, 0};
}

void decodeIndexedRow(const std::uint8_t* src, Pixel* out, int width, unsigned bitCount,
                      const std::vector<Pixel>& palette) {
    const unsigned perByte = 8 / bitCount, mask = (1u << bitCount) - 1;
    for (int x = 0; x < width; ++x) {
        // The leftmost pixel sits in the highest bits: at 4 bits pixel 0 has shift 4 and pixel 1
        // shift 0.
        const unsigned shift = 8 - bitCount * (unsigned(x) % perByte + 1);
        const unsigned index = (src[unsigned(x) / perByte] >> shift) & mask;
        // The table may hold fewer colours than the depth can address; an index past its end
        // becomes opaque black.
        out[x] = index < palette.size() ? palette[index] : makePixel(0, 0, 0, 0xFF);
    }
}

void decodeMaskedRow(const std::uint8_t* src, Pixel* out, int width, unsigned bitCount,
                     const std::array<Channel, 4>& c) {
    for (int x = 0; x < width; ++x) {
        const std::uint8_t* p = src + std::size_t(x) * (bitCount / 8);
        const std::uint32_t v = bitCount == 16 ? std::uint32_t(p[0] | p[1] << 8)
                                               : std::uint32_t(p[0] | p[1] << 8 | p[2] << 16 | std::uint32_t(p[3]) << 24);
        out[x] = makePixel(c[0].get(v, 0), c[1].get(v, 0), c[2].get(v, 0), c[3].get(v, 0xFF));
    }
}

}  // namespace

std::optional<Surface> decodeBmp(std::span<const std::uint8_t> bytes) {
    const Reader in(bytes);
    if (!in.has(0, kFileHeaderSize) || bytes[0] != 'B' || bytes[1] != 'M') return std::nullopt;
    Header h;
    if (!readInfoHeader(in, kFileHeaderSize, h) || !supported(h)) return std::nullopt;
    const bool topDown = h.height < 0;
    // Negated in 64 bits, since the lowest 32-bit height has no positive counterpart in 32.
    const std::int64_t height = topDown ? -h.height : h.height;
    if (!imageSizeAllowed(std::uint64_t(std::max<std::int64_t>(h.width, 0)), std::uint64_t(height)))
        return std::nullopt;
    const int width = int(h.width);

    std::vector<Pixel> palette;
    if (!in.has(h.paletteAt, std::uint64_t(h.paletteCount) * h.paletteEntrySize)) return std::nullopt;
    for (std::uint32_t i = 0; i < h.paletteCount; ++i) {
        const std::uint8_t* e = in.at(h.paletteAt + i * h.paletteEntrySize);
        palette.push_back(makePixel(e[2], e[1], e[0], 0xFF));
    }
    if (h.compression == kRgb && h.bitCount >= 16) h.masks = defaultMasks(h.bitCount);
    const std::array<Channel, 4> channels{Channel(h.masks[0]), Channel(h.masks[1]), Channel(h.masks[2]),
                                          Channel(h.bitCount >= 16 ? h.masks[3] : 0)};

    // Rows are padded to 4-byte units: 3 pixels of 24 bits are 72 bits, and (72 + 31) / 32 * 4
    // gives 12 bytes.
    const std::uint64_t stride = (std::uint64_t(width) * h.bitCount + 31) / 32 * 4;
    // The pixels start where the file header says, which need not be right after the colour table.
    const std::uint32_t dataAt = in.u32(10);
    if (!in.has(dataAt, stride * std::uint64_t(height))) return std::nullopt;

    Surface surface(width, int(height));
    for (int y = 0; y < surface.height; ++y) {
        const std::uint8_t* src = in.at(dataAt + std::size_t(stride) * std::size_t(y));
        Pixel* out = surface.row(topDown ? y : surface.height - 1 - y);
        if (h.bitCount <= 8) decodeIndexedRow(src, out, width, h.bitCount, palette);
        else if (h.bitCount == 24)
            for (int x = 0; x < width; ++x) out[x] = makePixel(src[3 * x + 2], src[3 * x + 1], src[3 * x], 0xFF);
        else decodeMaskedRow(src, out, width, h.bitCount, channels);
    }
    // Decided by the mask, not by the pixels' values. The colours are not multiplied by alpha
    // here; iconFromPicture does that for icons.
    surface.hasAlpha = channels[3].max != 0;
    return surface;
}

}  // namespace plat::gfx
