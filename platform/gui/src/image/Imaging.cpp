// The imaging factory's objects: a decoded image and a bitmap made from it, each a counted object that goes
// away with its last Release.
#include "plat/Imaging.h"

#include "plat/gfx/ImageDecoder.h"

#include "Scale.h"

#include <atomic>
#include <optional>

namespace {

using plat::gfx::Surface;

// Turns encoded picture bytes into pixels a caller can lock and read or write. The factory decodes
// a buffer into an image whose surface is const, then makes bitmaps from that image, scaled when
// the size asked for differs. References are counted from one, which belongs to the creator, so a
// new object is handed out without a further AddRef. Out pointers are checked for null before
// other work, and the one pixel format accepted is 32-bit ARGB.
template <class Interface>
class CountedObject : public Interface {
public:
    explicit CountedObject(const IID* ownIid = nullptr) : m_ownIid(ownIid) {}
    virtual ~CountedObject() = default;

    HRESULT QueryInterface(REFIID iid, void** object) override {
        if (!object) return E_POINTER;
        *object = nullptr;
        if (!(iid == IID_IUnknown) && !(m_ownIid && iid == *m_ownIid)) return E_NOINTERFACE;
        *object = static_cast<Interface*>(this);
        AddRef();
        return S_OK;
    }
    ULONG AddRef() override { return ++m_references; }
    ULONG Release() override {
        // The result comes from the decrement itself: a second read of m_references could see
        // another thread's change, or an object already deleted.
        const ULONG left = --m_references;
        if (left == 0) delete this;
        return left;
    }

private:
    std::atomic<ULONG> m_references{1};
    // Null for images and bitmaps, which therefore answer to IUnknown alone; the factory passes
    // its own id.
    const IID* m_ownIid;
};

class DecodedImage final : public CountedObject<IImage> {
public:
    explicit DecodedImage(Surface pixels) : surface(std::move(pixels)) {}

    HRESULT GetImageInfo(ImageInfo* info) override {
        if (!info) return E_POINTER;
        *info = ImageInfo{};
        info->PixelFormat = PixelFormat32bppARGB;
        info->Width = info->TileWidth = UINT(surface.width);
        info->Height = info->TileHeight = UINT(surface.height);
        info->Xdpi = info->Ydpi = 96.0;
        return S_OK;
    }

    const Surface surface;
};

class ArgbBitmap final : public CountedObject<IBitmapImage> {
public:
    explicit ArgbBitmap(Surface pixels) : m_surface(std::move(pixels)) {}

    HRESULT GetSize(SIZE* size) override {
        if (!size) return E_POINTER;
        *size = SIZE{m_surface.width, m_surface.height};
        return S_OK;
    }
    HRESULT GetPixelFormatID(PixelFormat* format) override {
        if (!format) return E_POINTER;
        *format = PixelFormat32bppARGB;
        return S_OK;
    }
    HRESULT LockBits(const RECT* rect, UINT flags, PixelFormat format, BitmapData* locked) override {
        if (!locked) return E_POINTER;
        const RECT area = rect ? *rect : m_surface.bounds();
        // An empty or reversed rectangle is refused as well, so the at() call below names a pixel
        // that exists.
        const bool inside = area.left >= 0 && area.top >= 0 && area.left < area.right && area.top < area.bottom &&
                            area.right <= m_surface.width && area.bottom <= m_surface.height;
        if (!inside || format != PixelFormat32bppARGB || !(flags & (ImageLockModeRead | ImageLockModeWrite)))
            return E_INVALIDARG;
        // One lock at a time for the whole bitmap, even when two areas would not overlap.
        if (m_lockedAt) return E_FAIL;
        // Scan0 points at the area's first pixel while the stride stays that of the whole bitmap:
        // locking {2, 3, 10, 7} gives 8 x 4 pixels starting at column 2 of row 3.
        m_lockedAt = &m_surface.at(area.left, area.top);
        *locked = BitmapData{UINT(area.right - area.left), UINT(area.bottom - area.top),
                             INT(m_surface.pitch * INT(sizeof(plat::gfx::Pixel))), PixelFormat32bppARGB, m_lockedAt, 0};
        return S_OK;
    }
    HRESULT UnlockBits(const BitmapData* locked) override {
        if (!locked) return E_POINTER;
        // Scan0 identifies the lock, so the caller must hand back the pointer that LockBits gave.
        if (!m_lockedAt || locked->Scan0 != m_lockedAt) return E_INVALIDARG;
        m_lockedAt = nullptr;  // the lock was on the bitmap's own pixels: writes are already in place
        return S_OK;
    }

private:
    Surface m_surface;
    void* m_lockedAt = nullptr;
};

class ImagingFactory final : public CountedObject<IImagingFactory> {
public:
    ImagingFactory() : CountedObject(&IID_IImagingFactory) {}

    HRESULT CreateImageFromBuffer(const void* buffer, UINT size, BufferDisposalFlag, IImage** image) override {
        if (!image) return E_POINTER;
        *image = nullptr;
        if (!buffer) return E_INVALIDARG;
        auto decoded = plat::gfx::decodeImage({static_cast<const std::uint8_t*>(buffer), size});
        if (!decoded) return E_FAIL;
        *image = new DecodedImage(std::move(*decoded));
        return S_OK;
    }

    HRESULT CreateBitmapFromImage(IImage* image, UINT width, UINT height, PixelFormat format, InterpolationHint,
                                  IBitmapImage** bitmap) override {
        if (!bitmap) return E_POINTER;
        *bitmap = nullptr;
        // The cast also turns away a null image and an IImage of another class, whose pixels could
        // not be reached here.
        auto* decoded = dynamic_cast<DecodedImage*>(image);
        if (!decoded || format != PixelFormat32bppARGB || !plat::gfx::imageSizeAllowed(width, height))
            return E_INVALIDARG;
        const Surface& source = decoded->surface;
        const bool sameSize = int(width) == source.width && int(height) == source.height;
        *bitmap = new ArgbBitmap(sameSize ? source : plat::gfx::scaledNearest(source, int(width), int(height)));
        return S_OK;
    }
};

}  // namespace

namespace plat {

HRESULT createImagingFactory(REFIID iid, void** object) {
    if (!object) return E_POINTER;
    auto* factory = new ImagingFactory;
    // On success QueryInterface raises the count to 2 and the Release below leaves the caller's 1.
    // On failure the count is still 1, so the same Release deletes the factory.
    const HRESULT result = factory->QueryInterface(iid, object);
    factory->Release();
    return result;
}

}  // namespace plat
