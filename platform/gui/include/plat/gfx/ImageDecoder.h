// Decoding PNG, JPEG and BMP files into surfaces: skin images, resource bitmaps and icons, the game's pictures.
// The bytes come from outside, so every decoder bounds the image's size before it allocates and turns any damage
// into a plain failure.
//
// A decoded surface holds straight (not premultiplied) 0xAARRGGBB pixels, top row first. Images without alpha
// get alpha 0xFF in every pixel and hasAlpha false; PNGs with an alpha channel or a transparent colour, and BMPs
// with an alpha mask, set hasAlpha.
#pragma once

#include "plat/Types.h"
#include "plat/gfx/Surface.h"

#include <cstdint>
#include <optional>
#include <span>

namespace plat::gfx {

enum class ImageFormat { Unknown, Png, Jpeg, Bmp };

// Larger images are refused before any pixel memory is taken.
inline constexpr int kMaxImageSide = 16384;
inline constexpr std::uint64_t kMaxImagePixels = std::uint64_t(1) << 22;
inline bool imageSizeAllowed(std::uint64_t width, std::uint64_t height) {
    return width > 0 && height > 0 && width <= kMaxImageSide && height <= kMaxImageSide &&
           width * height <= kMaxImagePixels;
}

// By the file's signature, not by any name.
ImageFormat sniffImageFormat(std::span<const std::uint8_t> bytes);

std::optional<Surface> decodeImage(std::span<const std::uint8_t> bytes);
std::optional<Surface> decodePng(std::span<const std::uint8_t> bytes);
std::optional<Surface> decodeJpeg(std::span<const std::uint8_t> bytes);
// A BMP file (with its "BM" file header).
std::optional<Surface> decodeBmp(std::span<const std::uint8_t> bytes);
// A file of the device's path space ("\Windows\pic.png"); none when it cannot be read or decoded.
std::optional<Surface> decodeImageFile(LPCWSTR path);

}  // namespace plat::gfx
