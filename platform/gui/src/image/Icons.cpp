// The icon and cursor handles, loading them from resources or the system's pictures, and the current cursor.
#include "plat/Icons.h"

#include "plat/Errors.h"
#include "plat/LastError.h"
#include "plat/ResourceTemplates.h"
#include "plat/SystemMetrics.h"
#include "plat/gfx/IconImage.h"
#include "plat/gfx/ImageDecoder.h"

#include "../gfx/HandleTable.h"
#include "Scale.h"

#include <cstdint>
#include <map>
#include <mutex>
#include <tuple>

namespace plat::gfx {
namespace {

// Keeps icons and cursors as immutable images behind handles in one table, and remembers which
// handle each loaded name got. load answers from that memory when it can; otherwise it takes the
// picture from a module's resources or, without a module, from the system's pictures, has
// iconFromPicture split it into colour and mask, and registers the result as shared. Drawing code
// gets the image through findIcon. The table and LoadedIcons live for the whole process, and the
// current cursor shares the lock of the loaded names.
constexpr std::uintptr_t kIconHandleTag = 0x69;
constexpr std::size_t kHotspotSize = 4;  // a cursor picture starts with its hot spot

struct IconEntry {
    std::shared_ptr<const IconImage> image;
    // Set for what load registers, because byName goes on handing out that handle. destroy passes
    // it to the table as the test for the entry.
    bool shared = false;
};

HandleTable<IconEntry>& icons() {
    static auto* t = new HandleTable<IconEntry>(kIconHandleTag);  // outlives static destructors that still draw
    return *t;
}

// Loaded icons by module, group type and name, so that loading again gives the same handle; and the cursor.
using SharedKey = std::tuple<HMODULE, int, wstring>;
struct LoadedIcons {
    std::mutex lock;  // guards every field
    std::map<SharedKey, HICON> byName;
    // Null until the first SetCursor. It is the bare handle and does not keep the image alive.
    HCURSOR current = nullptr;
};
LoadedIcons& loaded() {
    static auto* l = new LoadedIcons;
    return *l;
}

// A name given as a number has no text, so number 101 becomes "#101" in the key.
wstring keyText(LPCWSTR name) {
    const ResourceKey key(name);
    return key.isNumber() ? u"#" + plat::fromUtf8(std::to_string(key.number())) : key.name();
}

// Multiplies each colour by its alpha, rounding down: 200 at alpha 128 gives 200 * 128 / 255 =
// 100.
Pixel premultiplied(Pixel p) {
    const unsigned a = pixelAlpha(p);
    return makePixel(pixelRed(p) * a / 255, pixelGreen(p) * a / 255, pixelBlue(p) * a / 255, a);
}

// The group's picture of exactly `size`, else the smallest larger one, else the largest.
const res::IconGroupEntry& bestEntry(const res::IconGroup& group, int size) {
    // The group must have at least one entry. For size 32, widths 32, 48 and 16 rank 0, 17 and
    // 1016, so 48 is preferred to 16; among equal ranks the first entry wins.
    const res::IconGroupEntry* best = &group.entries.front();
    auto rank = [size](const res::IconGroupEntry& e) {
        return e.width == size ? 0 : e.width > size ? 1 + (e.width - size) : 1000 + (size - e.width);
    };
    for (const auto& e : group.entries)
        if (rank(e) < rank(*best)) best = &e;
    return *best;
}

// Works in two steps: the group resource lists the sizes, and the chosen entry's id names the
// resource with the picture itself. Each failure leaves a last error, which load passes on
// unchanged.
std::shared_ptr<const IconImage> loadFromResources(HMODULE module, LPCWSTR name, bool cursor, int size) {
    const auto groupBytes = res::resourceBytes(module, name, cursor ? RT_GROUP_CURSOR : RT_GROUP_ICON);
    if (groupBytes.empty()) return nullptr;  // with FindResource's error
    const auto group = res::parseIconGroup(groupBytes);
    if (!group || group->cursor != cursor) {
        SetLastError(ERROR_RESOURCE_DATA_NOT_FOUND);
        return nullptr;
    }
    const auto& entry = bestEntry(*group, size);
    auto bytes = res::resourceBytes(module, MAKEINTRESOURCE(entry.id), cursor ? RT_CURSOR : RT_ICON);
    POINT hotspot{0, 0};
    if (cursor) {
        if (bytes.size() < kHotspotSize) {
            SetLastError(ERROR_RESOURCE_DATA_NOT_FOUND);
            return nullptr;
        }
        // Two little-endian 16-bit values, x then y. They must come off before decoding, as
        // decodeImage knows a format by its first bytes.
        hotspot = POINT{bytes[0] | bytes[1] << 8, bytes[2] | bytes[3] << 8};
        bytes = bytes.subspan(kHotspotSize);
    }
    auto picture = decodeImage(bytes);
    if (!picture) {
        SetLastError(ERROR_RESOURCE_DATA_NOT_FOUND);
        return nullptr;
    }
    if (picture->width != size || picture->height != size) {
        // Done before the picture is replaced, because it needs the old size: a hot spot at 24 in
        // a 48-pixel picture moves to 24 * 32 / 48 = 16 at size 32.
        hotspot = POINT{hotspot.x * size / picture->width, hotspot.y * size / picture->height};
        *picture = scaledNearest(*picture, size, size);
    }
    return std::make_shared<IconImage>(iconFromPicture(*picture, hotspot, cursor));
}

std::shared_ptr<const IconImage> loadSystem(LPCWSTR name, bool cursor, int size) {
    // The system's pictures have numbers only. load sets the error for a null result from here.
    if (!IS_INTRESOURCE(name)) return nullptr;
    const int id = int(reinterpret_cast<std::uintptr_t>(name));
    POINT hotspot{0, 0};
    const Surface picture = cursor ? systemCursorPicture(id, size, hotspot) : systemIconPicture(id, size);
    if (picture.empty()) return nullptr;
    return std::make_shared<IconImage>(iconFromPicture(picture, hotspot, cursor));
}

HICON load(HINSTANCE instance, LPCWSTR name, bool cursor) {
    if (!name) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    // The kind is part of the key, since an icon and a cursor of one module may have the same
    // name.
    const SharedKey key{instance, cursor ? 2 : 1, keyText(name)};
    auto& l = loaded();
    {
        // Held for the lookup only, so reading and decoding a picture doesn't block SetCursor or
        // other loads.
        std::lock_guard<std::mutex> g(l.lock);
        if (auto found = l.byName.find(key); found != l.byName.end()) return found->second;
    }
    const int size = GetSystemMetrics(cursor ? SM_CXCURSOR : SM_CXICON);
    auto image = instance ? loadFromResources(instance, name, cursor, size) : loadSystem(name, cursor, size);
    if (!image) {
        if (!instance) SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
        return nullptr;
    }
    const HICON icon = registerIcon(std::move(image), true);
    std::lock_guard<std::mutex> g(l.lock);
    // Another thread may have loaded it meanwhile; both handles stay valid, later loads get the first.
    return l.byName.emplace(key, icon).first->second;
}

BOOL destroy(HICON icon) {
    return icons().remove(icon, [](const IconEntry& entry) { return entry.shared; });
}

}  // namespace

// Expects colours not yet multiplied by alpha. With alpha, the mask is a hard cut at half: 0x7F
// counts as transparent, 0x80 as opaque. Without alpha the whole mask is opaque and the top byte
// is forced to 0xFF.
IconImage iconFromPicture(const Surface& picture, POINT hotspot, bool cursor) {
    IconImage icon;
    icon.color = Surface(picture.width, picture.height);
    icon.mask = Surface(picture.width, picture.height);
    icon.color.hasAlpha = picture.hasAlpha;
    icon.hotspot = hotspot;
    icon.cursor = cursor;
    for (int y = 0; y < picture.height; ++y) {
        for (int x = 0; x < picture.width; ++x) {
            const Pixel p = picture.at(x, y);
            const bool transparent = picture.hasAlpha && pixelAlpha(p) < 0x80;
            icon.mask.at(x, y) = transparent ? kMaskTransparent : 0;
            icon.color.at(x, y) = picture.hasAlpha ? premultiplied(p) : p | 0xFF000000u;
        }
    }
    return icon;
}

HICON registerIcon(std::shared_ptr<const IconImage> image, bool shared) {
    if (!image) return nullptr;
    return icons().add<HICON>(IconEntry{std::move(image), shared});
}

// Hands out a share of the image, so a caller can finish drawing even if the handle is destroyed
// meanwhile. Null for an unknown handle.
std::shared_ptr<const IconImage> findIcon(HICON icon) {
    std::shared_ptr<const IconImage> image;
    icons().with(icon, [&](const IconEntry& entry) { image = entry.image; });
    return image;
}

HCURSOR currentCursor() {
    auto& l = loaded();
    std::lock_guard<std::mutex> g(l.lock);
    return l.current;
}

}  // namespace plat::gfx

HICON LoadIcon(HINSTANCE instance, LPCWSTR name) { return plat::gfx::load(instance, name, false); }
HCURSOR LoadCursor(HINSTANCE instance, LPCWSTR name) { return plat::gfx::load(instance, name, true); }

// The handle is stored as given, null included, and the earlier one is returned so that a caller
// can put it back.
HCURSOR SetCursor(HCURSOR cursor) {
    auto& l = plat::gfx::loaded();
    std::lock_guard<std::mutex> g(l.lock);
    const HCURSOR previous = l.current;
    l.current = cursor;
    return previous;
}

BOOL DestroyIcon(HICON icon) { return plat::gfx::destroy(icon); }
BOOL DestroyCursor(HCURSOR cursor) { return plat::gfx::destroy(cursor); }
