// The five icon strips of the program and where each icon id sits in them.
#include "IconSets.h"

#include "plat/AfxGdi.h"

CIconSets g_IconSets;

namespace {

constexpr COLORREF kTransparentColor = RGB(255, 255, 255);
constexpr int kInitialRoom = 1;
constexpr int kGrowth = 4;

// An id's position in the strips of 22, 32, 44 and 64 pixels; -1 where that strip lacks the picture. The 16-pixel
// strip holds every picture at its own id. Several ids share one picture in the bigger strips (4 and 23, 6 and 24).
struct Positions {
    signed char px22, px32, px44, px64;
};
constexpr Positions kPositions[] = {
    {0, 0, 0, 0},       // 0
    {1, 1, 1, 1},       // 1
    {2, 2, 2, 2},       // 2
    {3, 3, 3, 3},       // 3
    {12, 14, 12, 9},    // 4
    {16, 16, 16, 11},   // 5
    {13, 15, 13, 10},   // 6
    {4, 4, -1, 4},      // 7
    {-1, -1, -1, -1},   // 8
    {-1, 5, 5, 7},      // 9
    {6, -1, 6, -1},     // 10
    {7, -1, 7, -1},     // 11
    {8, 13, 8, -1},     // 12
    {9, -1, 9, -1},     // 13
    {-1, 6, -1, 5},     // 14
    {10, 23, 10, 18},   // 15
    {11, 22, 11, 17},   // 16
    {-1, 7, -1, 8},     // 17
    {-1, 8, -1, -1},    // 18
    {-1, 9, -1, -1},    // 19
    {-1, 10, -1, -1},   // 20
    {-1, 11, -1, 6},    // 21
    {-1, 12, -1, -1},   // 22
    {12, 14, 12, 9},    // 23
    {13, 15, 13, 10},   // 24
    {14, -1, 14, -1},   // 25
    {15, -1, 15, -1},   // 26
    {-1, 17, -1, 12},   // 27
    {-1, 18, -1, 13},   // 28
    {-1, 19, -1, 14},   // 29
    {-1, 20, -1, 15},   // 30
    {-1, -1, -1, -1},   // 31
    {-1, 21, -1, 16},   // 32
};
constexpr int kIdCount = int(sizeof kPositions / sizeof kPositions[0]);

}  // namespace

void CIconSets::LoadAll() {
    struct Strip {
        CImageList& list;
        int size;
        UINT bitmapId;
    } const strips[] = {
        {m_list16, 16, IDB_ICONS16}, {m_list22, 22, IDB_ICONS22}, {m_list32, 32, IDB_ICONS32},
        {m_list44, 44, IDB_ICONS44}, {m_list64, 64, IDB_ICONS64},
    };
    for (const Strip& strip : strips) strip.list.DeleteImageList();
    for (const Strip& strip : strips) strip.list.Create(strip.size, strip.size, ILC_MASK, kInitialRoom, kGrowth);
    // A strip that cannot be loaded stays empty; drawing from it then draws nothing.
    for (const Strip& strip : strips) {
        CBitmap bitmap;
        if (strip.list.GetSafeHandle() && bitmap.LoadBitmap(strip.bitmapId)) strip.list.Add(&bitmap, kTransparentColor);
    }
}

int CIconSets::GetIconIndex(int size, int iconId) {
    if (size == 16) return iconId;
    if (iconId < 0 || iconId >= kIdCount) return -1;
    const Positions& at = kPositions[iconId];
    switch (size) {
    case 22: return at.px22;
    case 32: return at.px32;
    case 44: return at.px44;
    case 64: return at.px64;
    default: return -1;
    }
}

HIMAGELIST CIconSets::GetImageList(int size) const {
    switch (size) {
    case 16: return m_list16;
    case 22: return m_list22;
    case 32: return m_list32;
    case 44: return m_list44;
    case 64: return m_list64;
    default: return nullptr;
    }
}

HICON CIconSets::GetIcon(int index, int size) const {
    const HIMAGELIST list = GetImageList(size);
    return list ? ImageList_GetIcon(list, index, 0) : nullptr;
}
