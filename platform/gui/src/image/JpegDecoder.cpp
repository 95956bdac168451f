// JPEG through libjpeg-turbo. The library reports fatal errors through a callback that must not return, so the
// error manager jumps back to the decode call, which then fails cleanly. Warnings about damaged data are kept
// quiet and the damaged part decodes as the library best can; but a file that ends early fails, as a few bytes
// claiming a large picture would otherwise make a large grey one.
#include "plat/gfx/ImageDecoder.h"

#include <csetjmp>
#include <cstdio>
#include <vector>

#include <jpeglib.h>
#include <jerror.h>

namespace plat::gfx {
namespace {

// A progressive file can ask for a great many scans, each a full pass over the image.
constexpr int kMaxScans = 256;
constexpr long kMaxLibraryMemory = 256L << 20;

struct ErrorManager {
    jpeg_error_mgr base;
    std::jmp_buf jump;
};

[[noreturn]] void failDecode(j_common_ptr info) {
    std::longjmp(reinterpret_cast<ErrorManager*>(info->err)->jump, 1);
}
void ignoreMessage(j_common_ptr) {}
void failAtEarlyEnd(j_common_ptr info, int level) {
    if (level < 0 && info->err->msg_code == JWRN_JPEG_EOF) failDecode(info);
}

void limitScans(j_common_ptr info) {
    auto* decompress = reinterpret_cast<j_decompress_ptr>(info);
    if (decompress->input_scan_number > kMaxScans) failDecode(info);
}

// Adobe writes CMYK inverted; every CMYK file the library sees in practice is such a file.
void cmykRowToPixels(const JSAMPLE* cmyk, Pixel* out, JDIMENSION width) {
    for (JDIMENSION x = 0; x < width; ++x, cmyk += 4) {
        const unsigned k = cmyk[3];
        out[x] = makePixel(cmyk[0] * k / 255, cmyk[1] * k / 255, cmyk[2] * k / 255, 0xFF);
    }
}

// Everything that may be skipped by the jump lives in the caller; only the library's state is touched here.
bool decodeInto(jpeg_decompress_struct& info, ErrorManager& errors, jpeg_progress_mgr& progress,
                std::span<const std::uint8_t> bytes, Surface& surface, std::vector<JSAMPLE>& cmykRow) {
    if (setjmp(errors.jump)) return false;
    jpeg_create_decompress(&info);  // clears everything but the error manager
    info.progress = &progress;
    info.mem->max_memory_to_use = kMaxLibraryMemory;
    jpeg_mem_src(&info, bytes.data(), static_cast<unsigned long>(bytes.size()));
    if (jpeg_read_header(&info, TRUE) != JPEG_HEADER_OK) return false;
    if (!imageSizeAllowed(info.image_width, info.image_height)) return false;
    const bool cmyk = info.jpeg_color_space == JCS_CMYK || info.jpeg_color_space == JCS_YCCK;
    info.out_color_space = cmyk ? JCS_CMYK : JCS_EXT_BGRA;
    jpeg_start_decompress(&info);
    surface.allocate(int(info.output_width), int(info.output_height));
    if (cmyk) cmykRow.resize(std::size_t(info.output_width) * 4);
    while (info.output_scanline < info.output_height) {
        Pixel* row = surface.row(int(info.output_scanline));
        JSAMPROW target = cmyk ? cmykRow.data() : reinterpret_cast<JSAMPROW>(row);
        if (jpeg_read_scanlines(&info, &target, 1) != 1) return false;
        if (cmyk) cmykRowToPixels(cmykRow.data(), row, info.output_width);
    }
    jpeg_finish_decompress(&info);
    return true;
}

}  // namespace

std::optional<Surface> decodeJpeg(std::span<const std::uint8_t> bytes) {
    if (bytes.empty()) return std::nullopt;
    jpeg_decompress_struct info{};
    ErrorManager errors{};
    jpeg_progress_mgr progress{};
    info.err = jpeg_std_error(&errors.base);
    errors.base.error_exit = failDecode;
    errors.base.output_message = ignoreMessage;
    errors.base.emit_message = failAtEarlyEnd;
    progress.progress_monitor = limitScans;
    Surface surface;
    std::vector<JSAMPLE> cmykRow;
    const bool decoded = decodeInto(info, errors, progress, bytes, surface, cmykRow);
    jpeg_destroy_decompress(&info);
    if (!decoded) return std::nullopt;
    return surface;
}

}  // namespace plat::gfx
