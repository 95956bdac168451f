// The skin store: theme.ini read from a skin archive, its value types (bitmap, point, size, font, pen, padding,
// tab order, alignments), values handed out for the screen's resolution, and the cache of decoded bitmaps.
#pragma once

#include "tessera/IniStore.h"

#include "plat/Gdi.h"
#include "plat/GdiText.h"

#include <mutex>
#include <unordered_map>

inline constexpr DWORD SKIN_TYPE_BITMAP = 4097;
inline constexpr DWORD SKIN_TYPE_POINT = 4098;
inline constexpr DWORD SKIN_TYPE_SIZE = 4099;
inline constexpr DWORD SKIN_TYPE_FONT = 4100;
inline constexpr DWORD SKIN_TYPE_PEN = 4101;
inline constexpr DWORD SKIN_TYPE_PADDING = 4102;
inline constexpr DWORD SKIN_TYPE_TABORDER = 4103;

inline constexpr int kTabOrderNameLength = 50;  // units, NUL included

struct SkinPadding {
    LONG left, right, top, bottom;
};

struct SkinTabOrder {
    LONG number;
    WCHAR left[kTabOrderNameLength];
    WCHAR up[kTabOrderNameLength];
    WCHAR right[kTabOrderNameLength];
    WCHAR down[kTabOrderNameLength];
};
static_assert(sizeof(SkinTabOrder) == 404);

// A decoded skin picture. Elements that keep one hold it by this shared reference, so it outlives the store's
// cache entry (a new skin, a released value) for as long as they draw it.
class CSkinBitmap {
public:
    explicit CSkinBitmap(HBITMAP bitmap) : m_bitmap(bitmap) {}
    ~CSkinBitmap() { DeleteObject(m_bitmap); }
    CSkinBitmap(const CSkinBitmap&) = delete;
    CSkinBitmap& operator=(const CSkinBitmap&) = delete;
    HBITMAP Handle() const { return m_bitmap; }

private:
    HBITMAP m_bitmap;
};
using SkinBitmapRef = std::shared_ptr<CSkinBitmap>;

enum ResolutionCode { RES_COMMON = 0, RES_240X240, RES_320X240, RES_240X320, RES_480X480, RES_640X480, RES_480X640 };
int GetResolutionCode();
plat::wstring ResolutionSectionName(int code);

class CThemeStore : public CIniStore {
public:
    CThemeStore() = default;
    ~CThemeStore() override;

    // 0 when the archive cannot be opened or holds no theme.ini that begins with the byte-order mark; the store
    // then keeps what it held.
    BOOL Load(LPCWSTR archiveName);
    BOOL GetSkinValue(const plat::wstring& key, DWORD* type, void* buffer, DWORD* size);
    // A bitmap value is handed out as its HBITMAP (sizeof(HBITMAP) bytes), a font as a whole LOGFONTW.
    BOOL GetResolutionValue(int code, const plat::wstring& key, DWORD* type, void* buffer, DWORD* size);
    // The picture a bitmap key names, shared with the cache; null when the key or the image is missing.
    SkinBitmapRef GetSkinBitmap(const plat::wstring& key);

    void FreeValue(IniValue& record) override;
    BOOL ParseValue(plat::wstring_view typeWord, plat::wstring_view valueText, IniValue* record, DWORD* size) override;

private:
    // The section holding the key: the resolution's, else "common"; empty when neither holds it.
    plat::wstring SectionOf(int code, const plat::wstring& key) const;
    SkinBitmapRef BitmapOfFile(const plat::wstring& fileName);
    // The picture of an item of the archive at path.
    static SkinBitmapRef DecodeFromArchive(const plat::wstring& path, const plat::wstring& fileName);

    // Guards m_bitmaps; taken after m_lock when both are held.
    std::mutex m_bitmapLock;
    std::unordered_map<plat::wstring, SkinBitmapRef> m_bitmaps;
};
