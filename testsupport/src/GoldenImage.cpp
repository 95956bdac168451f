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
    if (!value || std::string(value) != "1") return false;
    // A CI run is what the pictures are checked by: it never rewrites them.
    if (std::getenv("CI")) {
        ADD_FAILURE() << "PLAT_UPDATE_GOLDEN is refused where CI is set";
        return false;
    }
    return true;
}

// Levels any pixel may differ by; a colour or a fill that changed differs by more.
constexpr int kFlatTolerance = 3;
// A golden pixel on an edge has a neighbour this much apart: anti-aliasing moves such pixels.
constexpr int kEdgeContrast = 48;

bool onEdge(const Surface& golden, int x, int y, bool withAlpha) {
    const Pixel centre = golden.at(x, y);
    for (int ny = std::max(0, y - 1); ny <= std::min(golden.height - 1, y + 1); ++ny)
        for (int nx = std::max(0, x - 1); nx <= std::min(golden.width - 1, x + 1); ++nx)
            if (channelDifference(golden.at(nx, ny), centre, withAlpha) > kEdgeContrast) return true;
    return false;
}

// How many edge pixels may take the tolerance: a share of the picture, so that a moved or missing shape fails.
long edgeAllowance(const Surface& golden) { return std::max(32L, long(golden.width) * golden.height / 100); }

// Empty when they match, else what differs. Pixels match within kFlatTolerance; with a tolerance, up to
// edgeAllowance() pixels on the golden picture's edges may differ by up to that many levels.
std::string compare(const Surface& actual, const Surface& golden, int tolerance) {
    if (actual.width != golden.width || actual.height != golden.height) {
        std::ostringstream out;
        out << "size " << actual.width << "x" << actual.height << ", golden " << golden.width << "x"
            << golden.height;
        return out.str();
    }
    const int flat = std::min(tolerance, kFlatTolerance);
    long differing = 0, edgesMoved = 0;
    std::string first;
    for (int y = 0; y < actual.height; ++y) {
        for (int x = 0; x < actual.width; ++x) {
            const Pixel a = actual.at(x, y), g = golden.at(x, y);
            const int difference = channelDifference(a, g, actual.hasAlpha);
            if (difference <= flat) continue;
            if (difference <= tolerance && onEdge(golden, x, y, actual.hasAlpha)) {
                ++edgesMoved;
                continue;
            }
            if (differing++ == 0)
                first = "first at (" + std::to_string(x) + "," + std::to_string(y) + "): " + hex(a) + ", golden " +
                        hex(g);
        }
    }
    std::ostringstream out;
    if (differing)
        out << differing << " pixels differ by more than " << flat << " (" << tolerance << " on edges); " << first;
    else if (edgesMoved > edgeAllowance(golden))
        out << edgesMoved << " edge pixels differ, more than the " << edgeAllowance(golden) << " allowed";
    return out.str();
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
