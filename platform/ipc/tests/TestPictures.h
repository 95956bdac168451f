// Pictures that the platctl tests read back: PNG files as RGB rows.
#pragma once

#include <png.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <vector>

namespace ipctest {

// Rows are packed without padding, so rgb must hold width * height entries; at() checks no bounds.
// With the size known to match, comparing two rgb vectors compares the whole pictures.
struct Picture {
    int width = 0, height = 0;
    std::vector<uint32_t> rgb;  // 0xRRGGBB, row by row
    uint32_t at(int x, int y) const { return rgb[size_t(y) * size_t(width) + size_t(x)]; }
};

inline std::optional<Picture> readPng(const std::filesystem::path& file) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, file.c_str())) return std::nullopt;
    // Set before PNG_IMAGE_SIZE, which computes the buffer from it: three bytes a pixel. The row
    // stride of 0 below keeps rows packed.
    image.format = PNG_FORMAT_RGB;
    std::vector<png_byte> bytes(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, bytes.data(), 0, nullptr)) return std::nullopt;
    Picture p{int(image.width), int(image.height), {}};
    for (size_t i = 0; i + 2 < bytes.size(); i += 3)
        p.rgb.push_back(uint32_t(bytes[i]) << 16 | uint32_t(bytes[i + 1]) << 8 | bytes[i + 2]);
    return p;
}

}  // namespace ipctest
