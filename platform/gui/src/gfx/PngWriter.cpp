// The PNG writer: libpng, one row at a time from the surface's B, G, R, A pixels.
#include "plat/gfx/PngWriter.h"

#include <png.h>

#include <csetjmp>
#include <cstdio>
#include <memory>
#include <system_error>
#include <unistd.h>
#include <vector>

namespace plat::gfx {
namespace {

// Saves a surface as a PNG by encoding into a temporary file and renaming it over the target, so a
// failed write leaves an existing target as it was. writePng owns the file and the row buffer, and
// encode only borrows them while it drives libpng. On failure the reason is left in the caller's
// error string.
struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};

// libpng reports errors by longjmp; nothing with a destructor may live between setjmp and the calls.
bool encode(std::FILE* out, const Surface& surface, std::vector<png_byte>& row, std::string& error) {
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    if (!png || !info) {
        png_destroy_write_struct(&png, nullptr);
        error = "out of memory";
        return false;
    }
    // Returns 0 at first; a later libpng error jumps back here with a nonzero value. It has to
    // come before the calls below, which may all fail that way.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        error = "the PNG encoder failed";
        return false;
    }
    const bool alpha = surface.hasAlpha;
    const int channels = alpha ? 4 : 3;
    png_init_io(png, out);
    png_set_IHDR(png, info, png_uint_32(surface.width), png_uint_32(surface.height), 8,
                 alpha ? PNG_COLOR_TYPE_RGBA : PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    for (int y = 0; y < surface.height; ++y) {
        const Pixel* pixels = surface.row(y);
        for (int x = 0; x < surface.width; ++x) {
            // With 3 channels pixel 2 starts at byte 6, with 4 at byte 8; the buffer has room for
            // 4 per pixel either way.
            png_byte* at = row.data() + x * channels;
            at[0] = png_byte(pixelRed(pixels[x]));
            at[1] = png_byte(pixelGreen(pixels[x]));
            at[2] = png_byte(pixelBlue(pixels[x]));
            if (alpha) at[3] = png_byte(pixelAlpha(pixels[x]));
        }
        png_write_row(png, row.data());
    }
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return true;
}

}  // namespace

bool writePng(const Surface& surface, const std::filesystem::path& file, std::string& error) {
    if (surface.empty()) {
        error = "the picture is empty";
        return false;
    }
    // Sits beside the target so that the rename stays within one directory; the process id keeps
    // two processes from sharing it.
    const std::filesystem::path temporary = file.string() + ".tmp" + std::to_string(::getpid());
    std::unique_ptr<std::FILE, FileCloser> out(std::fopen(temporary.c_str(), "wb"));
    if (!out) {
        error = "cannot write " + temporary.string() + ": " + std::generic_category().message(errno);
        return false;
    }
    std::vector<png_byte> row(std::size_t(surface.width) * 4);
    const bool encoded = encode(out.get(), surface, row, error);
    // Forces buffered bytes out so that a full disk shows up here, before the old file is
    // replaced.
    const bool flushed = std::fflush(out.get()) == 0 && std::ferror(out.get()) == 0;
    out.reset();
    std::error_code ec;
    if (!encoded || !flushed) {
        // When encode failed, its own message is kept.
        if (encoded) error = "cannot write " + temporary.string();
        std::filesystem::remove(temporary, ec);
        return false;
    }
    std::filesystem::rename(temporary, file, ec);
    if (ec) {
        error = "cannot write " + file.string() + ": " + ec.message();
        // Reuses ec, so the message above has to be built first.
        std::filesystem::remove(temporary, ec);
        return false;
    }
    return true;
}

}  // namespace plat::gfx
