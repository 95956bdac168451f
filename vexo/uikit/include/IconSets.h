// The program's small pictures: five icon strips of 16, 22, 32, 44 and 64 pixels. Callers name a picture by a
// size-independent icon id and ask for its position in the strip of the size they draw.
#pragma once

#include "BaseObject.h"
#include "plat/AfxImageList.h"

// Bitmap resources of the strips (24 bits per pixel, white is transparent).
inline constexpr UINT IDB_ICONS16 = 130;
inline constexpr UINT IDB_ICONS22 = 131;
inline constexpr UINT IDB_ICONS32 = 132;
inline constexpr UINT IDB_ICONS64 = 133;
inline constexpr UINT IDB_ICONS44 = 134;

class CIconSets : public CBaseObject {
public:
    CIconSets() = default;
    ~CIconSets() override = default;

    // Builds the five lists from the strip bitmaps, destroying any earlier ones first.
    void LoadAll();

    // The picture's position in the strip of that size, -1 when the strip has none or the size is not a strip's.
    static int GetIconIndex(int size, int iconId);
    // Null for a size that is not a strip's.
    HIMAGELIST GetImageList(int size) const;
    // An icon cut from the strip at a position (no id mapping); the caller destroys it.
    HICON GetIcon(int index, int size) const;

private:
    CImageList m_list16;
    CImageList m_list22;
    CImageList m_list32;
    CImageList m_list44;
    CImageList m_list64;
};

extern CIconSets g_IconSets;
