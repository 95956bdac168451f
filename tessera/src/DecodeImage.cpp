// Skin pictures and the surfaces they become: an image file in memory through the imaging factory into a 32-bit bitmap whose colours are
// premultiplied by their alpha once, so that every later draw is one blend.
#include "tessera/SkinBitmaps.h"

#include "plat/Imaging.h"
#include "plat/gfx/ImageDecoder.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr LONG kPixelsPerMetre = 11811;

template <typename T>
struct Released {
    T* object = nullptr;
    ~Released() {
        if (object) object->Release();
    }
};

}  // namespace

HBITMAP CreateDib32(int width, int height, void** bits) {
    if (width < 1 || height < 1) return nullptr;
    struct {
        BITMAPINFOHEADER header;
        DWORD masks[4];
    } info{};
    info.header = {sizeof(BITMAPINFOHEADER), width, -height, 1, 32, BI_ALPHABITFIELDS, 0, kPixelsPerMetre,
                   kPixelsPerMetre, 0, 0};
    info.masks[0] = 0x00FF0000, info.masks[1] = 0x0000FF00, info.masks[2] = 0x000000FF, info.masks[3] = 0xFF000000;
    void* pixels = nullptr;
    HBITMAP bitmap =
        CreateDIBSection(nullptr, reinterpret_cast<BITMAPINFO*>(&info), DIB_RGB_COLORS, &pixels, nullptr, 0);
    if (!bitmap || !pixels) {
        if (bitmap) DeleteObject(bitmap);
        return nullptr;
    }
    std::fill_n(static_cast<DWORD*>(pixels), size_t(width) * size_t(height), 0u);
    if (bits) *bits = pixels;
    return bitmap;
}

HBITMAP DecodeImage(const BYTE* start, const BYTE* end) {
    if (!start || end <= start) return nullptr;
    Released<IImagingFactory> factory;
    if (FAILED(plat::createImagingFactory(IID_IImagingFactory, reinterpret_cast<void**>(&factory.object)))) return nullptr;
    Released<IImage> image;
    ImageInfo info{};
    if (FAILED(factory.object->CreateImageFromBuffer(start, UINT(end - start), BufferDisposalFlagNone, &image.object)) ||
        FAILED(image.object->GetImageInfo(&info)))
        return nullptr;
    // The sizes come from the file: refuse what no skin needs before any pixel memory is taken.
    if (!plat::gfx::imageSizeAllowed(info.Width, info.Height)) return nullptr;
    void* bits = nullptr;
    HBITMAP dib = CreateDib32(int(info.Width), int(info.Height), &bits);
    if (!dib) return nullptr;
    Released<IBitmapImage> bitmap;
    BitmapData locked{};
    if (FAILED(factory.object->CreateBitmapFromImage(image.object, info.Width, info.Height, PixelFormat32bppARGB,
                                                     InterpolationHintDefault, &bitmap.object)) ||
        FAILED(bitmap.object->LockBits(nullptr, ImageLockModeRead, PixelFormat32bppARGB, &locked))) {
        DeleteObject(dib);
        return nullptr;
    }
    const size_t rowBytes = size_t(info.Width) * 4;
    for (UINT y = 0; y < info.Height; ++y)
        std::memcpy(static_cast<BYTE*>(bits) + y * rowBytes, static_cast<const BYTE*>(locked.Scan0) + ptrdiff_t(y) * locked.Stride,
                    rowBytes);
    bitmap.object->UnlockBits(&locked);
    BYTE* pixel = static_cast<BYTE*>(bits);
    for (size_t i = 0; i < size_t(info.Width) * info.Height; ++i, pixel += 4) {
        const unsigned alpha = pixel[3];
        for (int c = 0; c < 3; ++c) pixel[c] = BYTE(pixel[c] * alpha / 255);
    }
    return dib;
}
