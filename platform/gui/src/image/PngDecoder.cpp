// PNG through libpng. Palette, grey, low-bit and 16-bit images are expanded to 8-bit BGRA, the memory order of
// our pixels; 16-bit samples keep their high byte and no gamma is applied, so values come out as written. libpng
// reports fatal errors by jumping back to the setjmp below, after which the decode fails cleanly.
#include "plat/gfx/ImageDecoder.h"

#include <csetjmp>
#include <cstring>
#include <vector>

#include <png.h>

namespace plat::gfx {
namespace {

constexpr png_alloc_size_t kMaxChunkSize = 8u << 20;

struct Input {
    std::span<const std::uint8_t> bytes;
    std::size_t offset = 0;
};

void readInput(png_structp png, png_bytep out, png_size_t size) {
    auto* in = static_cast<Input*>(png_get_io_ptr(png));
    if (size > in->bytes.size() - in->offset) png_error(png, "truncated");
    std::memcpy(out, in->bytes.data() + in->offset, size);
    in->offset += size;
}

void ignoreWarning(png_structp, png_const_charp) {}
[[noreturn]] void failDecode(png_structp png, png_const_charp) { png_longjmp(png, 1); }

// Sets the transforms that turn any PNG into 8-bit BGRA; true when the image carries alpha.
bool setTransforms(png_structp png, png_infop info) {
    const int colorType = png_get_color_type(png, info);
    const bool hasAlpha = (colorType & PNG_COLOR_MASK_ALPHA) || png_get_valid(png, info, PNG_INFO_tRNS);
    png_set_expand(png);
    png_set_strip_16(png);
    if (!(colorType & PNG_COLOR_MASK_COLOR)) png_set_gray_to_rgb(png);
    png_set_bgr(png);
    if (!hasAlpha) png_set_filler(png, 0xFF, PNG_FILLER_AFTER);
    png_set_interlace_handling(png);
    png_read_update_info(png, info);
    return hasAlpha;
}

// Everything the jump may skip lives in the caller.
bool decodeInto(png_structp png, png_infop info, Surface& surface, std::vector<png_bytep>& rows) {
    if (setjmp(png_jmpbuf(png))) return false;
    png_set_user_limits(png, kMaxImageSide, kMaxImageSide);
    png_set_chunk_malloc_max(png, kMaxChunkSize);
    png_read_info(png, info);
    const png_uint_32 width = png_get_image_width(png, info), height = png_get_image_height(png, info);
    if (!imageSizeAllowed(width, height)) return false;
    const bool hasAlpha = setTransforms(png, info);
    if (png_get_rowbytes(png, info) != std::size_t(width) * 4) return false;
    surface.allocate(int(width), int(height));
    rows.resize(height);
    for (png_uint_32 y = 0; y < height; ++y) rows[y] = reinterpret_cast<png_bytep>(surface.row(int(y)));
    png_read_image(png, rows.data());
    surface.hasAlpha = hasAlpha;
    return true;
}

}  // namespace

std::optional<Surface> decodePng(std::span<const std::uint8_t> bytes) {
    if (bytes.size() < 8 || png_sig_cmp(bytes.data(), 0, 8) != 0) return std::nullopt;
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, failDecode, ignoreWarning);
    if (!png) return std::nullopt;
    png_infop info = png_create_info_struct(png);
    Input input{bytes};
    Surface surface;
    std::vector<png_bytep> rows;
    bool decoded = false;
    if (info) {
        png_set_read_fn(png, &input, readInput);
        decoded = decodeInto(png, info, surface, rows);
    }
    png_destroy_read_struct(&png, info ? &info : nullptr, nullptr);
    if (!decoded) return std::nullopt;
    return surface;
}

}  // namespace plat::gfx
