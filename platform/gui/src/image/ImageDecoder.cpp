// Picking the decoder by the file's signature, and reading an image file of the device's path space.
#include "plat/gfx/ImageDecoder.h"

#include "plat/DevicePath.h"
#include "plat/Errors.h"

#include <cstring>
#include <fstream>
#include <vector>

namespace plat::gfx {
namespace {

// Skin archives and resources hold small pictures; a file far larger than any allowed image is no image.
constexpr std::uintmax_t kMaxImageFileSize = 256u << 20;

bool startsWith(std::span<const std::uint8_t> bytes, const char* signature, std::size_t size) {
    return bytes.size() >= size && std::memcmp(bytes.data(), signature, size) == 0;
}

}  // namespace

ImageFormat sniffImageFormat(std::span<const std::uint8_t> bytes) {
    if (startsWith(bytes, "\x89PNG\r\n\x1A\n", 8)) return ImageFormat::Png;
    if (startsWith(bytes, "\xFF\xD8\xFF", 3)) return ImageFormat::Jpeg;
    if (startsWith(bytes, "BM", 2)) return ImageFormat::Bmp;
    return ImageFormat::Unknown;
}

std::optional<Surface> decodeImage(std::span<const std::uint8_t> bytes) {
    switch (sniffImageFormat(bytes)) {
        case ImageFormat::Png: return decodePng(bytes);
        case ImageFormat::Jpeg: return decodeJpeg(bytes);
        case ImageFormat::Bmp: return decodeBmp(bytes);
        case ImageFormat::Unknown: break;
    }
    return std::nullopt;
}

std::optional<Surface> decodeImageFile(LPCWSTR path) {
    std::filesystem::path host;
    if (!path || mapPath(path, host) != ERROR_SUCCESS) return std::nullopt;
    std::error_code error;
    const std::uintmax_t size = std::filesystem::file_size(host, error);
    if (error || size > kMaxImageFileSize) return std::nullopt;
    std::ifstream file(host, std::ios::binary);
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(size));
    if (!file.read(reinterpret_cast<char*>(bytes.data()), std::streamsize(bytes.size()))) return std::nullopt;
    return decodeImage(bytes);
}

}  // namespace plat::gfx
