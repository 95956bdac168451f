// The device's imaging factory as the Today item uses it: an image from a file's bytes in memory, its size, a
// bitmap of it in 32-bit ARGB and that bitmap's pixels locked for reading. Decoding is the layer's own (PNG,
// JPEG, BMP).
//
// The factory is the in-process class CLSID_ImagingFactory; createImagingFactory is its creation function.
#pragma once

#include "plat/GuiTypes.h"
#include "plat/Unknown.h"

// {327ABDA8-072B-11D3-9D7B-0000F81EF32E}
inline constexpr CLSID CLSID_ImagingFactory{0x327ABDA8, 0x072B, 0x11D3, {0x9D, 0x7B, 0x00, 0x00, 0xF8, 0x1E, 0xF3, 0x2E}};
// {327ABDA7-072B-11D3-9D7B-0000F81EF32E}
inline constexpr IID IID_IImagingFactory{0x327ABDA7, 0x072B, 0x11D3, {0x9D, 0x7B, 0x00, 0x00, 0xF8, 0x1E, 0xF3, 0x2E}};

typedef INT PixelFormat;
// Four bytes a pixel, blue, green, red, alpha in memory; alpha straight (not premultiplied).
inline constexpr PixelFormat PixelFormat32bppARGB = 0x0026200A;

enum BufferDisposalFlag { BufferDisposalFlagNone = 0 };
enum InterpolationHint { InterpolationHintDefault = 0 };
enum ImageLockMode { ImageLockModeRead = 1, ImageLockModeWrite = 2 };

struct ImageInfo {
    GUID RawDataFormat;
    ::PixelFormat PixelFormat;
    UINT Width;
    UINT Height;
    UINT TileWidth;
    UINT TileHeight;
    double Xdpi;
    double Ydpi;
    UINT Flags;
};

struct BitmapData {
    UINT Width;
    UINT Height;
    INT Stride;  // bytes from one row to the next one down
    ::PixelFormat PixelFormat;
    void* Scan0;  // the top row
    UINT_PTR Reserved;
};

struct IImage : IUnknown {
    virtual HRESULT GetImageInfo(ImageInfo* info) = 0;
};

struct IBitmapImage : IUnknown {
    virtual HRESULT GetSize(SIZE* size) = 0;
    virtual HRESULT GetPixelFormatID(PixelFormat* format) = 0;
    // rect null: the whole bitmap. One lock at a time; only PixelFormat32bppARGB.
    virtual HRESULT LockBits(const RECT* rect, UINT flags, PixelFormat format, BitmapData* locked) = 0;
    virtual HRESULT UnlockBits(const BitmapData* locked) = 0;
};

struct IImagingFactory : IUnknown {
    // The bytes are decoded at once, so the buffer is not needed afterwards whatever the disposal flag says.
    // E_FAIL for bytes that are no decodable image.
    virtual HRESULT CreateImageFromBuffer(const void* buffer, UINT size, BufferDisposalFlag disposal,
                                          IImage** image) = 0;
    // The image scaled to width x height (nearest pixel) when that is not its own size.
    virtual HRESULT CreateBitmapFromImage(IImage* image, UINT width, UINT height, PixelFormat format,
                                          InterpolationHint hint, IBitmapImage** bitmap) = 0;
};

namespace plat {

// A new factory with one reference, asked for iid (IID_IImagingFactory or IID_IUnknown).
HRESULT createImagingFactory(REFIID iid, void** object);

}  // namespace plat
