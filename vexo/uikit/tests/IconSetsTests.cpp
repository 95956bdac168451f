// The icon strips as the program loads them from its resources: their sizes and picture counts, where each icon id
// sits in them, rebuilding them, and how every strip and the tree's check boxes look drawn on a light background.
#include "IconSets.h"

#include "plat/Gdi.h"
#include "plat/Icons.h"
#include "plat/ResourceBitmaps.h"
#include "plat/gfx/Bitmap.h"
#include "testsupport/GoldenImage.h"
#include "testsupport/MemoryCanvas.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>

namespace {

const std::filesystem::path kGoldenDir = UIKIT_ICON_TEST_DATA;
constexpr COLORREF kWhite = RGB(255, 255, 255);
constexpr COLORREF kPageColor = RGB(236, 238, 242);  // the light face the pages draw icons on
constexpr UINT kTreeChecksBitmap = 136;

struct Strip {
    int size;
    int pictures;
};
// Size times pictures gives the width of each strip's bitmap, for example 22 * 17 = 374. The loops
// below take their expected counts from here.
constexpr Strip kStrips[] = {{16, 27}, {22, 17}, {32, 24}, {44, 17}, {64, 19}};
// The highest id the strips know; the table below shows 33 giving -1.
constexpr int kLastIconId = 32;

// Every picture of a list side by side with a 2-pixel gap, drawn as the pages draw icons.
void expectListMatchesGolden(HIMAGELIST list, int size, int count, const std::filesystem::path& golden) {
    // Leaves a 2-pixel border on every side. For 27 pictures of 16 pixels the canvas is 27 * 18 +
    // 2 = 488 wide and 20 high, and the last picture covers 470 to 485.
    testsupport::MemoryCanvas canvas(count * (size + 2) + 2, size + 4, kPageColor);
    for (int i = 0; i < count; ++i)
        EXPECT_TRUE(ImageList_DrawEx(list, i, canvas.dc(), 2 + i * (size + 2), 2, size, size, kWhite, CLR_NONE,
                                     ILD_TRANSPARENT));
    EXPECT_SURFACE_MATCHES_PNG(canvas.surface(), golden);
}

// The 16-pixel strip returns the id unchanged, even 40 or -3, with no range check. The others look
// the id up and give -1 when they lack the picture, as does a size without a strip, such as 24.
// Strips differ in what they hold: id 9 is at 5 in the 44-pixel strip but absent from the 22-pixel
// one.
TEST(IconSets, GetIconIndexFollowsTheStripsOwnOrder) {
    struct Case {
        int size, iconId, expected;
    } const cases[] = {
        {16, 8, 8},    {22, 8, -1},  {44, 7, -1},  {22, 7, 4},   {44, 9, 5},   {22, 9, -1},  {24, 1, -1},
        {16, 31, 31},  {16, 40, 40}, {16, -3, -3}, {22, 0, 0},   {64, 3, 3},   {32, -1, -1}, {64, 33, -1},
        {0, 0, -1},    {22, 4, 12},  {22, 23, 12}, {32, 15, 23}, {64, 15, 18}, {64, 9, 7},   {32, 31, -1},
        {44, 26, 15},  {64, 32, 16}, {32, 32, 21}, {22, 32, -1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CIconSets::GetIconIndex(c.size, c.iconId), c.expected) << c.size << " px, id " << c.iconId;
}

// Ids that name one picture share its position in every strip but the 16-pixel one.
TEST(IconSets, LogAndDetailIdsShareTheirPictures) {
    for (const Strip& strip : kStrips) {
        // There the position is the id itself, so 4 and 23 can never meet.
        if (strip.size == 16) continue;
        EXPECT_EQ(CIconSets::GetIconIndex(strip.size, 4), CIconSets::GetIconIndex(strip.size, 23)) << strip.size;
        EXPECT_EQ(CIconSets::GetIconIndex(strip.size, 6), CIconSets::GetIconIndex(strip.size, 24)) << strip.size;
    }
}

// Every position an id reaches lies inside its strip, and every picture of a strip is reached by some id, but for
// the one picture that the 22- and 44-pixel strips carry unused (they hold the same pictures).
TEST(IconSets, IdsReachEveryPictureOfTheirStrip) {
    for (const Strip& strip : kStrips) {
        // Its ids pass straight through, so 27 to 32 would land beyond its 27 pictures.
        if (strip.size == 16) continue;
        std::set<int> reached;
        for (int id = 0; id <= kLastIconId; ++id) {
            const int position = CIconSets::GetIconIndex(strip.size, id);
            // A negative position means this strip has no picture for the id, which is allowed.
            if (position < 0) continue;
            EXPECT_LT(position, strip.pictures) << strip.size << " px, id " << id;
            // A set, because several ids may share a picture and it must count once.
            reached.insert(position);
        }
        // So the 22- and 44-pixel strips must reach 17 - 1 = 16 different positions, while the 32-
        // and 64-pixel ones reach their full 24 and 19.
        const int unused = strip.size == 22 || strip.size == 44 ? 1 : 0;
        EXPECT_EQ(int(reached.size()), strip.pictures - unused) << strip.size;
    }
}

TEST(IconSets, OtherSizesHaveNoList) {
    CIconSets icons;
    // Loaded first, so that a null result is due to the size and not to empty lists.
    icons.LoadAll();
    for (int size : {0, 15, 24, 48, -16}) {
        EXPECT_EQ(icons.GetImageList(size), nullptr) << size;
        EXPECT_EQ(icons.GetIcon(0, size), nullptr) << size;
    }
}

TEST(IconSets, BeforeLoadingEveryListIsEmpty) {
    CIconSets icons;
    for (const Strip& strip : kStrips) {
        // Both getters must cope with lists that were never made and answer null.
        EXPECT_EQ(icons.GetImageList(strip.size), nullptr) << strip.size;
        EXPECT_EQ(icons.GetIcon(0, strip.size), nullptr) << strip.size;
    }
}

TEST(IconSets, LoadAllFillsTheFiveStripsFromTheProgramsBitmaps) {
    CIconSets icons;
    icons.LoadAll();
    for (const Strip& strip : kStrips) {
        const HIMAGELIST list = icons.GetImageList(strip.size);
        ASSERT_NE(list, nullptr) << strip.size;
        int cx = 0, cy = 0;
        EXPECT_TRUE(ImageList_GetIconSize(list, &cx, &cy));
        EXPECT_EQ(cx, strip.size);
        EXPECT_EQ(cy, strip.size);
        // The count comes from cutting the bitmap into squares, so a strip of the wrong width
        // shows up here.
        EXPECT_EQ(ImageList_GetImageCount(list), strip.pictures) << strip.size;
    }
}

// Reads the bitmaps directly, without CIconSets. The widths must be whole multiples of the picture
// size, such as 27 * 16 = 432 and 5 * 13 = 65, or the cut pictures would be shifted.
TEST(IconSets, StripBitmapsHaveTheirResourceIdsAndSizes) {
    struct Bitmap {
        UINT id;
        int width, height;
    } const bitmaps[] = {{IDB_ICONS16, 432, 16}, {IDB_ICONS22, 374, 22}, {IDB_ICONS32, 768, 32},
                         {IDB_ICONS44, 748, 44}, {IDB_ICONS64, 1216, 64}, {kTreeChecksBitmap, 65, 13}};
    for (const Bitmap& expected : bitmaps) {
        const HBITMAP bitmap = LoadBitmap(nullptr, MAKEINTRESOURCE(expected.id));
        ASSERT_NE(bitmap, nullptr) << expected.id;
        const auto object = plat::gfx::findBitmap(bitmap);
        EXPECT_EQ(object->surface.width, expected.width) << expected.id;
        EXPECT_EQ(object->surface.height, expected.height) << expected.id;
        EXPECT_EQ(object->bitsPerPixel, 24) << expected.id;
        // LoadBitmap hands over a bitmap that the caller has to delete.
        DeleteObject(bitmap);
    }
}

TEST(IconSets, LoadingAgainReplacesTheFirstLists) {
    CIconSets icons;
    icons.LoadAll();
    // A plain handle that the second LoadAll makes stale; it is kept only to be compared and
    // probed.
    const HIMAGELIST first = icons.GetImageList(32);
    icons.LoadAll();
    const HIMAGELIST second = icons.GetImageList(32);
    ASSERT_NE(second, nullptr);
    // If both handles were equal, the probe of the first list below would be asking the new one.
    EXPECT_NE(first, second);
    int cx = 0, cy = 0;
    // Uses the old handle on purpose: the call has to fail, which shows that reloading does not
    // leave the first list behind.
    EXPECT_FALSE(ImageList_GetIconSize(first, &cx, &cy)) << "the first list was not destroyed";
    EXPECT_EQ(ImageList_GetImageCount(second), 24);
}

TEST(IconSets, GetIconCutsThePictureAtAPositionForTheCaller) {
    CIconSets icons;
    icons.LoadAll();
    const HICON icon = icons.GetIcon(CIconSets::GetIconIndex(22, 11), 22);
    ASSERT_NE(icon, nullptr);
    // Both canvases start with the same page colour, so transparent pixels must agree as well as
    // drawn ones.
    testsupport::MemoryCanvas fromIcon(22, 22, kPageColor), fromList(22, 22, kPageColor);
    EXPECT_TRUE(DrawIconEx(fromIcon.dc(), 0, 0, icon, 0, 0, 0, nullptr, DI_NORMAL));
    ImageList_DrawEx(icons.GetImageList(22), CIconSets::GetIconIndex(22, 11), fromList.dc(), 0, 0, 22, 22, kWhite,
                     CLR_NONE, ILD_TRANSPARENT);
    const plat::gfx::Surface& a = fromIcon.surface();
    const plat::gfx::Surface& b = fromList.surface();
    // Stops at the first differing pixel and prints its position.
    for (int y = 0; y < 22; ++y)
        for (int x = 0; x < 22; ++x) ASSERT_EQ(a.at(x, y), b.at(x, y)) << x << "," << y;
    // The icon belongs to the caller, who destroys it; the list stays with the icon sets.
    EXPECT_TRUE(DestroyIcon(icon));
    // GetIconIndex gives -1 for a missing picture, so its result can go straight into GetIcon and
    // comes out as null.
    EXPECT_EQ(icons.GetIcon(-1, 22), nullptr);
}

TEST(IconSets, ProgramIsMarkedHighResolutionAware) {
    const HRSRC found = FindResource(nullptr, u"HI_RES_AWARE", u"CEUX");
    ASSERT_NE(found, nullptr);
    ASSERT_EQ(SizeofResource(nullptr, found), 2u);
    const auto* bytes = static_cast<const unsigned char*>(LockResource(LoadResource(nullptr, found)));
    // Joins the two bytes low byte first, the shift binding tighter than the or: 1 and 0 give 1 |
    // 0 << 8 = 1.
    EXPECT_EQ(bytes[0] | bytes[1] << 8, 1);
}

TEST(IconSetsGolden, EveryStripDrawsItsPictures) {
    CIconSets icons;
    icons.LoadAll();
    for (const Strip& strip : kStrips)
        expectListMatchesGolden(icons.GetImageList(strip.size), strip.size, strip.pictures,
                      kGoldenDir / ("strip" + std::to_string(strip.size) + ".png"));
}

TEST(IconSetsGolden, TreeCheckBoxesDrawTheirFiveStates) {
    CImageList checks;
    // Cuts the bitmap every 13 pixels, 65 / 13 = 5 pictures, with white as the transparent colour.
    ASSERT_TRUE(checks.Create(kTreeChecksBitmap, 13, 1, kWhite));
    ASSERT_EQ(checks.GetImageCount(), 5);
    expectListMatchesGolden(checks, 13, 5, kGoldenDir / "treechecks.png");
}

}  // namespace
