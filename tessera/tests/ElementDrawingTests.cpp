// Drawing of the skin elements on 32-bit surfaces: colour top bytes as opacity, translucent elements, borders,
// clipping to the content, frames of strip pictures, progress fills, list stacking, decoded pictures.
#include "tessera/Elements.h"

#include "plat/gfx/Bitmap.h"
#include "plat/gfx/PngWriter.h"
#include "testsupport/GoldenImage.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>

namespace {

using plat::gfx::Pixel;

// A zeroed 32-bit surface selected into a memory device context.
struct Target {
    // alphaMask false: a bitmap like the item's work surface, whose pixels carry no alpha.
    Target(int width, int height, bool alphaMask = true) {
        // Either way the pixels point into the bitmap's own memory and are valid only until the
        // bitmap is deleted.
        if (alphaMask) {
            bitmap = CreateDib32(width, height, reinterpret_cast<void**>(&pixels));
        } else {
            bitmap = CreateCompatibleBitmap(nullptr, width, height);
            pixels = plat::gfx::findBitmap(bitmap)->surface.pixels;
        }
        dc = CreateCompatibleDC(nullptr);
        previous = SelectObject(dc, bitmap);
        this->width = width;
    }
    ~Target() {
        // The old object is selected back first, because GDI does not allow a bitmap to be deleted
        // while it is selected into a device context.
        SelectObject(dc, previous);
        DeleteDC(dc);
        DeleteObject(bitmap);
    }
    // Rows lie from top to bottom without padding, so the pitch is the width itself. Coordinates
    // are not checked.
    Pixel at(int x, int y) const { return pixels[y * width + x]; }
    void paint(CSkinElement& root) {
        // The clip starts at 0, 0 and not at the root's position, so it covers the whole root only
        // for roots placed at the origin, as these tests do.
        const RECT clip{0, 0, root.m_size.cx, root.m_size.cy};
        root.Paint(dc, root.m_position.x, root.m_position.y, clip);
    }
    const plat::gfx::Surface& surface() const { return plat::gfx::findBitmap(bitmap)->surface; }

    HBITMAP bitmap = nullptr;
    HDC dc = nullptr;
    HGDIOBJ previous = nullptr;
    Pixel* pixels = nullptr;
    int width = 0;
};

// A picture with premultiplied pixels, as the skin store hands them out.
SkinBitmapRef Picture(int width, int height, const std::function<Pixel(int, int)>& pixelAt) {
    Pixel* bits = nullptr;
    HBITMAP bitmap = CreateDib32(width, height, reinterpret_cast<void**>(&bits));
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) bits[y * width + x] = pixelAt(x, y);
    return std::make_shared<CSkinBitmap>(bitmap);
}

// The rectangle is relative to the parent's content: inside a padding of 4, a left edge of -2
// lands at x 2.
void Place(CSkinElement& element, CSkinElement* parent, RECT rect) { element.Init(parent, &rect); }

std::filesystem::path Golden(const char* name) {
    return std::filesystem::path(TESSERA_TEST_DATA) / "golden" / name;
}

// Pixels hold blue at shift 0, green at 8, red at 16 and alpha at 24. Element colours are
// COLORREFs with red in the lowest byte, so the colour 0xFFFF0000 is blue and arrives as the pixel
// 0xFF0000FF.
int Channel(Pixel p, int shift) { return int((p >> shift) & 0xFF); }

}  // namespace

TEST(ElementDrawing, BackgroundOpacityIsTheColoursTopByte) {
    struct Case {
        COLORREF color;
        UINT mode;
        Pixel expected;
    } cases[] = {
        {0x00FF0000, 2, 0x00000000},  // opacity 0: nothing drawn
        {0xFFFF0000, 2, 0xFF0000FF},  // opaque blue
        {0xFFFF0000, BACKGROUND_NONE, 0x00000000},
    };
    for (const Case& c : cases) {
        // A zeroed surface for each case, so 0 in the middle means that nothing was drawn there.
        Target target(8, 8);
        CSkinElement element;
        Place(element, nullptr, {0, 0, 8, 8});
        element.SetBackgroundMode(c.mode);
        element.SetBackgroundColor(c.color);
        target.paint(element);
        EXPECT_EQ(target.at(4, 4), c.expected) << std::hex << c.color << " mode " << c.mode;
    }
}

TEST(ElementDrawing, TranslucentBackgroundIsBlendedOverWhatLiesBelow) {
    Target target(8, 8);
    CSkinElement parent, child;
    Place(parent, nullptr, {0, 0, 8, 8});
    parent.SetBackgroundColor(0xFF0000FF);  // opaque red
    Place(child, &parent, {0, 0, 8, 8});
    child.SetBackgroundColor(0x80FF0000);  // blue at half opacity
    target.paint(parent);
    // 0x80 is 128 of 255, so blue gets 128 and the red below keeps 255 - 128 = 127. The tolerance
    // of 1 allows for rounding.
    const Pixel p = target.at(3, 3);
    EXPECT_NEAR(Channel(p, 16), 127, 1) << std::hex << p;  // red
    EXPECT_NEAR(Channel(p, 0), 128, 1) << std::hex << p;   // blue
}

TEST(ElementDrawing, TranslucentChildIsBlendedWithItsSubtree) {
    Target target(20, 20);
    CSkinElement parent, child, grandchild;
    Place(parent, nullptr, {0, 0, 20, 20});
    parent.SetBackgroundColor(0xFF0000FF);
    Place(child, &parent, {5, 5, 15, 15});
    // The alpha applies once to the child and its subtree together. At (7, 10) the opaque green
    // first covers the child's blue, then the result is blended: green 128, red 127. Blending each
    // element by itself would leave only about 63 of the red and let blue through.
    child.SetAlpha(128);
    child.SetBackgroundColor(0xFFFF0000);
    Place(grandchild, &child, {0, 0, 5, 10});
    grandchild.SetBackgroundColor(0xFF00FF00);
    target.paint(parent);
    EXPECT_EQ(target.at(2, 2), 0xFFFF0000u) << "outside the child: the parent's red";
    const Pixel blue = target.at(12, 10), green = target.at(7, 10);
    EXPECT_NEAR(Channel(blue, 0), 128, 1);
    EXPECT_NEAR(Channel(blue, 16), 127, 1);
    EXPECT_NEAR(Channel(green, 8), 128, 1);
    EXPECT_NEAR(Channel(green, 16), 127, 1);

    // A second surface, because the first still holds the earlier picture. The elements are the
    // same, so only the alpha differs.
    Target hidden(20, 20);
    child.SetAlpha(0);
    hidden.paint(parent);
    EXPECT_EQ(hidden.at(10, 10), 0xFFFF0000u) << "alpha 0 hides the child";
    POINT probe{2, 2};
    EXPECT_FALSE(child.HitTest(probe));
}

TEST(ElementDrawing, BorderAlphaZeroDrawsLikeOpaque) {
    auto draw = [](UINT borderAlpha) {
        // Held by pointer because Target frees its handles in the destructor, so a copy would free
        // them twice.
        auto target = std::make_unique<Target>(10, 10);
        CSkinElement element;
        Place(element, nullptr, {0, 0, 10, 10});
        element.SetBackgroundColor(0xFFFFFFFF);
        // The pen's top byte is 0 and the border still shows: unlike a background colour, a pen
        // takes its opacity from SetBorderAlpha.
        const LOGPEN pen{PS_SOLID, {1, 0}, 0x000000FF};
        element.SetBorders(&pen, &pen, &pen, &pen, false);
        element.m_bordersOn = true;
        element.SetBorderAlpha(borderAlpha);
        target->paint(element);
        return target;
    };
    const auto none = draw(0), opaque = draw(255), half = draw(128);
    // A border alpha of 0 must give the same bytes as 255, so 0 cannot be used to hide a border.
    EXPECT_EQ(std::memcmp(none->pixels, opaque->pixels, 10 * 10 * 4), 0);
    EXPECT_EQ(opaque->at(0, 5), 0xFFFF0000u) << "the left border in red";
    EXPECT_EQ(opaque->at(5, 5), 0xFFFFFFFFu);
    // Red has no green part, so the green channel shows only the white below: 255 - 128 = 127.
    EXPECT_NEAR(Channel(half->at(0, 5), 8), 127, 1) << "half the white shows through";
}

TEST(ElementDrawing, ChildrenAreClippedToTheContentRectangle) {
    Target target(20, 20);
    CSkinElement parent, child;
    Place(parent, nullptr, {0, 0, 20, 20});
    parent.SetPadding(4, 4, 4, 4);
    // Without a background of the parent, each pixel the child does not reach keeps its 0.
    parent.SetBackgroundMode(BACKGROUND_NONE);
    // The content spans 4 to 16. The child's x range of -2 to 8 becomes 2 to 12 and is cut to 4 to
    // 12, so 4 and 11 are its first and last columns. Row 12 lies within its y range of 10 to 14.
    Place(child, &parent, {-2, 6, 8, 10});  // straddles the left content edge
    child.SetBackgroundColor(0xFF00FF00);
    target.paint(parent);
    EXPECT_EQ(target.at(3, 12), 0u) << "padding stays clear";
    EXPECT_EQ(target.at(4, 12), 0xFF00FF00u);
    EXPECT_EQ(target.at(11, 12), 0xFF00FF00u);
    EXPECT_EQ(target.at(12, 12), 0u);
}

TEST(ElementDrawing, StripFramesAreCutByColumnAndRowAndResetOnANewStrip) {
    const Pixel colours[4] = {0xFF0000FF, 0xFF00FF00, 0xFFFF0000, 0xFFFFFFFF};
    auto strip = Picture(64, 16, [&](int x, int) { return colours[x / 16]; });
    CImageElement image;
    Place(image, nullptr, {0, 0, 16, 16});
    image.SetBitmap(strip, 16, 16, false);
    EXPECT_EQ(image.m_framesAcross, 4);
    image.m_frameColumn = 2;
    Target target(16, 16);
    target.paint(image);
    EXPECT_EQ(target.at(8, 8), colours[2]) << "column 2 starts at source x 32";

    // This strip has 32 / 16 = 2 frames, so the old column 2 would lie beyond its end.
    image.SetBitmap(Picture(32, 16, [](int, int) { return 0xFF000000; }), 16, 16, false);
    EXPECT_EQ(image.m_frameColumn, 0) << "another frame count starts again at the first frame";

    // A picture one pixel wide gives a progress bar frames of width 0: no frames, nothing drawn, no fault.
    CProgressBarElement bar;
    Place(bar, nullptr, {0, 0, 10, 4});
    bar.SetBitmap(Picture(1, 4, [](int, int) { return 0xFFFFFFFF; }), false);
    // The frame count comes from dividing by the frame width, so a width of 0 has to be caught
    // before the division.
    EXPECT_EQ(bar.m_filled.m_framesAcross, 0);
    Target barTarget(10, 4);
    // Nothing is compared after this: the test passes if painting without frames returns.
    barTarget.paint(bar);
}

TEST(ElementDrawing, LargeImagesAreCroppedByTheirAlignment) {
    // Each pixel carries its own position, x in red and y in green, so one drawn pixel tells where
    // the crop began. The factor 20 keeps the largest value, 180, within a byte.
    auto picture = Picture(10, 10, [](int x, int y) { return plat::gfx::makePixel(x * 20, y * 20, 0, 255); });
    // The picture is 10 - 4 = 6 pixels too large each way. Centring cuts half of that, 3, and
    // ALIGN_RIGHT cuts all 6 across but still centres vertically.
    struct Case {
        int alignment;
        int sourceX, sourceY;  // of the drawn top-left pixel
    } cases[] = {{ALIGN_TOPLEFT, 0, 0}, {ALIGN_CENTER, 3, 3}, {ALIGN_BOTTOMRIGHT, 6, 6}, {ALIGN_RIGHT, 6, 3}};
    for (const Case& c : cases) {
        CImageElement image;
        Place(image, nullptr, {0, 0, 4, 4});
        image.SetBitmap(picture, 0, 0, false);
        image.m_alignment = c.alignment;
        Target target(4, 4);
        target.paint(image);
        EXPECT_EQ(target.at(0, 0), plat::gfx::makePixel(c.sourceX * 20, c.sourceY * 20, 0, 255))
            << "alignment " << c.alignment;
    }
}

TEST(ElementLayout, ProgressFillAndAnchorsAndListStacking) {
    CProgressBarElement bar;
    Place(bar, nullptr, {0, 0, 200, 10});
    // With the range the bar starts with, the fill is 200 * 37 / 100 = 74 pixels wide.
    bar.SetValue(37, false);
    EXPECT_EQ(bar.m_filled.m_size.cx, 74);
    // The fields are set directly, so the fill changes only when UpdateFill is called. Equal
    // limits make the range 0, which must not be divided by.
    bar.m_minimum = bar.m_maximum = 100;
    bar.UpdateFill(false);
    EXPECT_EQ(bar.m_filled.m_size.cx, 0) << "an empty range has no fill";

    CSkinElement parent, centred;
    Place(parent, nullptr, {0, 0, 100, 100});
    Place(centred, &parent, {40, 40, 60, 60});
    // With no edge anchored, the child moves by half the parent's change. -3 / 2 is cut towards
    // zero to -1, which gives 39; rounding down would give 38.
    centred.m_anchors = 0;
    parent.SetSize(97, 97, false);
    EXPECT_EQ(centred.m_position.x, 39) << "-3 moves a centred child by -1";

    CListElement list;
    Place(list, nullptr, {0, 0, 50, 100});
    // Each item starts after the one before it and a separator: 10 + 2 = 12, then 12 + 10 + 2 =
    // 24. The layout also widens the items from 10 to the list's 50.
    list.m_separator.lopnWidth.x = 2;
    CSkinElement items[3];
    for (CSkinElement& item : items) {
        item.m_size = {10, 10};
        list.AppendItem(&item, false);
    }
    list.LayoutItems(false);
    EXPECT_EQ(items[1].m_position.y, 12);
    EXPECT_EQ(items[2].m_position.y, 24);
    EXPECT_EQ(items[2].m_size.cx, 50);

    // The last item is selected and then removed, so the selection has to move to index 1 and take
    // the highlight with it. The list only hands back the pointer; the items are locals of this
    // test.
    list.SetSelectedItem(2, false);
    EXPECT_EQ(list.RemoveLastItem(false), &items[2]);
    EXPECT_EQ(list.m_selected, 1u) << "the item before the removed selection is selected";
    EXPECT_TRUE(items[1].m_highlighted);
    // Only item 0 is left after this. Removing it while it is selected leaves no item to move to,
    // so the selection becomes kNone.
    list.RemoveLastItem(false);
    list.SetSelectedItem(0, false);
    list.RemoveLastItem(false);
    EXPECT_EQ(list.m_selected, CListElement::kNone);
}

TEST(ElementDrawing, TranslucentTextLeavesNoTraceOfTheTextBefore) {
    auto draw = [](std::initializer_list<const char16_t*> texts) {
        auto target = std::make_unique<Target>(40, 16);
        CTextElement text;
        Place(text, nullptr, {0, 0, 40, 16});
        text.SetTextColor(0x80FFFFFF);
        for (const char16_t* t : texts) {
            text.SetText(t, false);
            // The surface is cleared before each paint, so anything left of the wide first text
            // could only come from what the element itself keeps between paints.
            std::memset(target->pixels, 0, 40 * 16 * 4);
            target->paint(text);
        }
        return target;
    };
    const auto replaced = draw({u"WWWW", u"ii"}), fresh = draw({u"ii"});
    EXPECT_EQ(std::memcmp(replaced->pixels, fresh->pixels, 40 * 16 * 4), 0);
    // Two empty pictures would also be equal, so the test makes sure that some text was drawn.
    bool drawn = false;
    for (int i = 0; i < 40 * 16; ++i) drawn |= fresh->pixels[i] != 0;
    EXPECT_TRUE(drawn);
}

TEST(ElementDrawing, IconListAndBarsMatchTheirPicture) {
    // Drawn on the bitmap without alpha, so the translucent parts are tested on the kind of
    // surface the item uses.
    Target target(96, 48, false);
    CSkinElement root;
    Place(root, nullptr, {0, 0, 96, 48});
    root.SetBackgroundColor(0xFF402010);

    CIconTextElement icon;
    Place(icon, &root, {2, 2, 40, 44});
    icon.m_image.SetBitmap(Picture(16, 16, [](int x, int y) {
                               // A disc of radius 7 around (8, 8), since 49 is 7 squared. Pixels
                               // outside it are 0, fully transparent.
                               const bool inside = (x - 8) * (x - 8) + (y - 8) * (y - 8) < 49;
                               return inside ? 0xFF30C8C8u : 0u;
                           }),
                           0, 0, false);
    icon.SetAlignment(ITT_TOP, true, false);
    icon.m_text.SetText(u"12", false);
    icon.m_text.SetTextColor(0xFFFFFFFF);
    icon.SetHighlightOn(true);
    icon.m_highlightFill = 0x60306060;  // premultiplied, as the default fill
    icon.SetHighlightColor(LOGPEN{PS_SOLID, {1, 0}, 0x00FFFFFF}, false);
    icon.SetHighlighted(true);

    CProgressBarElement bar;
    Place(bar, &root, {46, 4, 94, 10});
    // Two frames of 48 pixels side by side, each as wide as the bar: a translucent grey one,
    // premultiplied, and an opaque one.
    bar.SetBitmap(Picture(96, 6, [](int x, int) { return x < 48 ? 0x60606060u : 0xFF50D070u; }), false);
    bar.SetValue(60, false);

    CListElement list;
    Place(list, &root, {46, 14, 94, 46});
    list.SetBackgroundColor(0xC0201008);
    const LOGPEN edge{PS_SOLID, {1, 0}, 0x00C8C83C}, separator{PS_SOLID, {1, 0}, 0x00808080};
    list.SetBorders(&edge, &edge, &edge, &edge, &separator, false);
    list.m_bordersOn = true;
    CTextElement lines[2];
    for (CTextElement& line : lines) {
        // Two lines of 14 and a separator of 1 take 29 of the list's 32 pixels in height.
        line.m_size = {48, 14};
        LOGFONTW font{};
        // A negative height asks for the size of the characters rather than of the whole line
        // cell.
        font.lfHeight = -10;
        line.SetFont(font);
        line.SetTextColor(0xFFE0E0E0);
        // Lets the list's translucent background show behind the text.
        line.m_backgroundMode = BACKGROUND_NONE;
        list.AppendItem(&line, false);
    }
    lines[0].SetText(u"Call", false);
    lines[1].SetText(u"Lunch", false);
    lines[1].m_highlightFill = 0x80406040;
    list.SetSelectedItem(1, false);

    target.paint(root);
    EXPECT_SURFACE_MATCHES_PNG(target.surface(), Golden("elements.png"));
}

TEST(DecodeImage, PicturesArePremultipliedAndBounded) {
    plat::gfx::Surface straight(2, 1);
    straight.hasAlpha = true;
    straight.at(0, 0) = plat::gfx::makePixel(255, 0, 0, 128);
    straight.at(1, 0) = plat::gfx::makePixel(10, 200, 30, 255);
    // The process id in the name keeps test runs at the same time from sharing a file.
    const auto file = std::filesystem::temp_directory_path() / ("decode-" + std::to_string(::getpid()) + ".png");
    std::string error;
    ASSERT_TRUE(plat::gfx::writePng(straight, file, error)) << error;
    std::ifstream in(file, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), {});
    std::filesystem::remove(file);

    const auto* start = reinterpret_cast<const BYTE*>(bytes.data());
    // The end pointer is one past the last byte.
    HBITMAP bitmap = DecodeImage(start, start + bytes.size());
    ASSERT_NE(bitmap, nullptr);
    const auto& pixels = plat::gfx::findBitmap(bitmap)->surface;
    // The file holds straight alpha, so red comes back as 255 * 128 / 255 = 128. The opaque pixel
    // is unchanged.
    EXPECT_EQ(pixels.at(0, 0), plat::gfx::makePixel(128, 0, 0, 128));
    EXPECT_EQ(pixels.at(1, 0), plat::gfx::makePixel(10, 200, 30, 255));
    // The decoded bitmap belongs to the caller. The surface reference above points into it and
    // must not be used after this.
    DeleteObject(bitmap);

    // 20 bytes end inside the PNG header chunk, so the decoder must stop at the given end instead
    // of reading on.
    EXPECT_EQ(DecodeImage(start, start + 20), nullptr) << "a cut file";
    // Starts like a PNG, but the rest of the array is zero, so recognising the first four bytes
    // alone is not enough.
    const BYTE garbage[16] = {0x89, 'P', 'N', 'G'};
    EXPECT_EQ(DecodeImage(garbage, garbage + sizeof garbage), nullptr);
}
