// The program's small pictures: five icon strips of 16, 22, 32, 44 and 64 pixels. Callers name a picture by a
// size-independent icon id and ask for its position in the strip of the size they draw.
#pragma once

#include "BaseObject.h"
#include "UikitBitmapIds.h"
#include "plat/AfxImageList.h"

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
