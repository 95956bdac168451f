// Golden-image checks: a small libpng writer for the drawn picture and a pixel-by-pixel comparison.
#include "testsupport/GoldenImage.h"

#include "plat/gfx/ImageDecoder.h"
#include "testsupport/TempDeviceRoot.h"

#include <png.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <vector>

namespace testsupport {
namespace {

using plat::gfx::Pixel;
using plat::gfx::Surface;

int channelDifference(Pixel a, Pixel b, bool withAlpha) {
    int worst = 0;
    for (int shift = 0; shift < (withAlpha ? 32 : 24); shift += 8)
        worst = std::max(worst, std::abs(int((a >> shift) & 0xFF) - int((b >> shift) & 0xFF)));
    return worst;
}

std::string hex(Pixel p) {
    std::ostringstream out;
    out << "0x" << std::hex << std::uppercase << p;
    return out.str();
}

bool updateRequested() {
    const char* value = std::getenv("PLAT_UPDATE_GOLDEN");
    return value && std::string(value) == "1";
}

// Empty when they match, else what differs.
std::string compare(const Surface& actual, const Surface& golden, int tolerance) {
    if (actual.width != golden.width || actual.height != golden.height) {
        std::ostringstream out;
        out << "size " << actual.width << "x" << actual.height << ", golden " << golden.width << "x"
            << golden.height;
        return out.str();
    }
    long differing = 0;
    std::string first;
    for (int y = 0; y < actual.height; ++y) {
        for (int x = 0; x < actual.width; ++x) {
            const Pixel a = actual.at(x, y), g = golden.at(x, y);
            if (channelDifference(a, g, actual.hasAlpha) <= tolerance) continue;
            if (differing++ == 0)
                first = "first at (" + std::to_string(x) + "," + std::to_string(y) + "): " + hex(a) + ", golden " +
                        hex(g);
        }
    }
    if (!differing) return {};
    return std::to_string(differing) + " pixels differ by more than " + std::to_string(tolerance) + "; " + first;
}

}  // namespace

bool writePng(const Surface& surface, const std::filesystem::path& file) {
    if (surface.empty()) return false;
    std::vector<Pixel> pixels(std::size_t(surface.width) * std::size_t(surface.height));
    for (int y = 0; y < surface.height; ++y) {
        for (int x = 0; x < surface.width; ++x) {
            const Pixel p = surface.at(x, y);
            pixels[std::size_t(y) * std::size_t(surface.width) + std::size_t(x)] = surface.hasAlpha ? p : p | 0xFF000000u;
        }
    }
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = png_uint_32(surface.width);
    image.height = png_uint_32(surface.height);
    image.format = PNG_FORMAT_BGRA;
    const bool written = png_image_write_to_file(&image, file.c_str(), 0, pixels.data(), 0, nullptr) != 0;
    png_image_free(&image);
    return written;
}

std::optional<Surface> readPng(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    const std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    return plat::gfx::decodePng(bytes);
}

testing::AssertionResult surfaceMatchesPng(const Surface& surface, const std::filesystem::path& golden,
                                           int tolerance) {
    const std::optional<Surface> expected = readPng(golden);
    const std::string difference =
        expected ? compare(surface, *expected, tolerance) : "no readable golden file " + golden.string();
    if (difference.empty()) return testing::AssertionSuccess();
    if (updateRequested() && writePng(surface, golden)) return testing::AssertionSuccess();

    const std::filesystem::path actualDir = testBinaryDir() / "golden-actual";
    std::error_code ignored;
    std::filesystem::create_directories(actualDir, ignored);
    const std::filesystem::path actual = actualDir / golden.filename();
    const bool saved = writePng(surface, actual);
    return testing::AssertionFailure() << golden.filename().string() << ": " << difference
                                       << (saved ? "; drawn picture in " + actual.string() : std::string());
}

}  // namespace testsupport
