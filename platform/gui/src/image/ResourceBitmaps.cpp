// LoadBitmap: a bitmap resource's picture decoded into a bitmap of its own.
#include "plat/ResourceBitmaps.h"

#include "plat/Errors.h"
#include "plat/LastError.h"
#include "plat/ResourceTemplates.h"
#include "plat/gfx/Bitmap.h"
#include "plat/gfx/ImageDecoder.h"

// Decodes a bitmap resource and moves its pixels into a new bitmap; null means there were no
// resource bytes, no readable picture or no bitmap made.
HBITMAP LoadBitmap(HINSTANCE instance, LPCWSTR name) {
    const auto bytes = plat::res::resourceBytes(instance, name, RT_BITMAP);
    if (bytes.empty()) return nullptr;
    auto picture = plat::gfx::decodeImage(bytes);
    if (!picture) {
        SetLastError(ERROR_RESOURCE_DATA_NOT_FOUND);
        return nullptr;
    }
    // Read before the move below, after which the picture's fields can't be relied on.
    const bool alpha = picture->hasAlpha;
    const HBITMAP bitmap = plat::gfx::createBitmapFromSurface(std::move(*picture));
    if (auto object = plat::gfx::findBitmap(bitmap)) object->bitsPerPixel = alpha ? 32 : 24;
    return bitmap;
}
