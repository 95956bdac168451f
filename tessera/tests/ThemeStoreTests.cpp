/*
 * Builds small skin archives, loads them into a CThemeStore and checks what it answers for single
 * keys. The fixture's makeSkin packs a theme.ini and pictures into an archive; after Load, a test
 * asks through value() or has(), which both go through GetSkinValue, or takes a shared picture
 * from GetSkinBitmap. Load has to succeed before a lookup means anything, and a later successful
 * Load replaces the values of the earlier one. The screen size is state outside the store that
 * also decides answers, so the fixture resets it after each test.
 */
#include "tessera/ThemeStore.h"

#include "IniFiles.h"
#include "ZipMaker.h"
#include "plat/SystemMetrics.h"
#include "plat/gfx/Bitmap.h"
#include "plat/gfx/PngWriter.h"
#include "testsupport/TempDeviceRoot.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace tessera_test;

namespace {

// The picture takes a detour through a file because writePng writes to a path. The process id
// keeps test processes running side by side apart; calls within one process can share the name
// because each removes the file before it returns.
std::string pngBytes(int width, int height) {
    plat::gfx::Surface surface(width, height);
    const auto file = std::filesystem::temp_directory_path() / ("tessera-" + std::to_string(::getpid()) + ".png");
    std::string error;
    EXPECT_TRUE(plat::gfx::writePng(surface, file, error)) << error;
    std::ifstream in(file, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), {});
    std::filesystem::remove(file);
    return bytes;
}

std::string utf8Of(std::u16string_view text) { return plat::toUtf8(text); }

class ThemeStoreTest : public ::testing::Test {
protected:
    void TearDown() override { plat::resetSystemMetrics(); }

    // A skin archive whose theme.ini holds the given text (byte-order mark added) and the given pictures.
    void makeSkin(LPCWSTR path, std::u16string_view theme, std::vector<ZipItem> pictures = {}) {
        // The list is a by-value copy, so theme.ini joins it without changing the caller's.
        pictures.push_back({"theme.ini", utf16Bytes(theme)});
        makeZip(path, pictures);
    }

    // T must have the exact layout stored for the key, since its size is passed as the room
    // available. A failed lookup is recorded and the zeroed value returned, so the test goes on;
    // ASSERT_EQ cannot be used in a function that returns a value.
    template <typename T>
    T value(const char16_t* key, DWORD expectedType) {
        T out{};
        DWORD type = 0, size = sizeof out;
        EXPECT_EQ(store.GetSkinValue(key, &type, &out, &size), TRUE) << utf8Of(key);
        EXPECT_EQ(type, expectedType) << utf8Of(key);
        return out;
    }

    // Asks with no buffer and size 0, so TRUE means that the key exists, whatever its type or
    // size.
    bool has(const char16_t* key) {
        DWORD type = 0, size = 0;
        return store.GetSkinValue(key, &type, nullptr, &size) == TRUE;
    }

    // Declared before the store, so it is destroyed after it.
    testsupport::TempDeviceRoot root;
    CThemeStore store;
};

TEST_F(ThemeStoreTest, ParsesEverySkinValueType) {
    makeSkin(u"\\skin.skn",
             u"[common]\r\n"
             u"f=Tahoma,9,bold,cleartype|font\r\n"
             u"nofont=Tahoma|font\r\n"
             u"pen=0000FF,dash,2|pen\r\n"
             u"pad=1,2,3,4|padding\r\n"
             u"pt= 3 , -4 |point\r\n"
             u"sz=10,20|size\r\n"
             u"itt1=bottom|ittalignment\r\nitt2=Bottom|ittalignment\r\nitt3=bottom |ittalignment\r\n"
             u"al1=topright|alignment\r\nal2=middle|alignment\r\n"
             u"tab=3,a,NULL,EXIT_LEFT,b|taborder\r\ntab3=3,a,b,c|taborder\r\n"
             u"longtab=1,aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa,b,c,d|taborder\r\n"
             u"pic=sub\\pic.png|bitmap\r\n");
    ASSERT_EQ(store.Load(u"\\skin.skn"), TRUE);

    const auto font = value<LOGFONTW>(u"f", SKIN_TYPE_FONT);
    HDC screen = GetDC(nullptr);
    const int dpi = GetDeviceCaps(screen, LOGPIXELSY);
    ReleaseDC(nullptr, screen);
    EXPECT_EQ(std::u16string(font.lfFaceName), u"Tahoma");
    // A negative height asks for the character height without internal leading. At 96 dpi, 9
    // points give 9 * 96 / 72 = 12, so lfHeight is -12.
    EXPECT_EQ(font.lfHeight, -static_cast<LONG>(std::lround(9.0 * dpi / 72)));
    EXPECT_EQ(font.lfWeight, 700);
    EXPECT_EQ(font.lfQuality, 5);
    // A font without a size is no font: the key is left out rather than given a default.
    EXPECT_FALSE(has(u"nofont"));

    const auto pen = value<LOGPEN>(u"pen", SKIN_TYPE_PEN);
    // The colour is read as a plain hex number into a COLORREF, whose low byte is red: 0000FF
    // gives 255, which is red and not blue.
    EXPECT_EQ(pen.lopnColor, 255u);
    EXPECT_EQ(pen.lopnStyle, 1u);
    EXPECT_EQ(pen.lopnWidth.x, 2);

    const auto pad = value<SkinPadding>(u"pad", SKIN_TYPE_PADDING);
    EXPECT_EQ(pad.left, 1);
    EXPECT_EQ(pad.top, 2);
    EXPECT_EQ(pad.right, 3);
    EXPECT_EQ(pad.bottom, 4);

    const auto pt = value<POINT>(u"pt", SKIN_TYPE_POINT);
    EXPECT_EQ(pt.x, 3);
    EXPECT_EQ(pt.y, -4);
    EXPECT_EQ(value<SIZE>(u"sz", SKIN_TYPE_SIZE).cy, 20);

    struct Word {
        const char16_t* key;
        int32_t expected;
    };
    // Words match in any case but with their spaces: "Bottom" gives 4 like "bottom", while "bottom
    // " is not recognised and gives 1, its key still present. The numbers of pt, in contrast, may
    // have spaces around them.
    for (const Word& w : {Word{u"itt1", 4}, Word{u"itt2", 4}, Word{u"itt3", 1}, Word{u"al1", 2}, Word{u"al2", 4}})
        EXPECT_EQ(value<int32_t>(w.key, INI_TYPE_DWORD), w.expected) << utf8Of(w.key);

    // The fields are the number, then left, up, right and down. NULL stays as text here, and tab3,
    // one neighbour short, is left out.
    const auto tab = value<SkinTabOrder>(u"tab", SKIN_TYPE_TABORDER);
    EXPECT_EQ(tab.number, 3);
    EXPECT_EQ(std::u16string(tab.up), u"NULL");
    EXPECT_EQ(std::u16string(tab.down), u"b");
    EXPECT_FALSE(has(u"tab3"));
    // A name too long for its field is cut to 49 characters and still terminated.
    EXPECT_EQ(std::u16string(value<SkinTabOrder>(u"longtab", SKIN_TYPE_TABORDER).left).size(), 49u);
}

// A number no Today item can use (an item 2147483647 pixels high, a border as wide as a screen) leaves its key
// out, as if the skin did not have it; numbers at the edges of what can be used are kept.
TEST_F(ThemeStoreTest, ANumberOutOfRangeLeavesItsKeyOut) {
    struct Case {
        const char16_t* line;
        bool kept;
    };
    // The pairs bracket the limits: a pen 64 wide is kept and 65 refused, a font of 144 points
    // kept and 145 refused. A dword may be written signed or unsigned, so -2147483648 and
    // 4294967295 both fit in 32 bits, and one below the former is refused.
    const Case cases[] = {
        {u"v=240,2147483647|size", false}, {u"v=-1,112|size", false},        {u"v=8192,8192|size", true},
        {u"v=0,0|size", true},             {u"v=99999,0|point", false},      {u"v=-8192,8192|point", true},
        {u"v=0,0,0,-2|padding", false},    {u"v=0,0,9000,0|padding", false}, {u"v=1,2,3,4|padding", true},
        {u"v=FFFFFF,solid,65|pen", false}, {u"v=FFFFFF,solid,-1|pen", false}, {u"v=FFFFFF,solid,64|pen", true},
        {u"v=Tahoma,145|font", false},     {u"v=Tahoma,-8|font", false},     {u"v=Tahoma,144|font", true},
        // Numbers beyond 32 bits are refused, never cut to their low 32 bits (4294967336 is 40 there).
        {u"v=4294967336,40|size", false},  {u"v=40,-4294967256|point", false}, {u"v=4294967336,0,0,0|padding", false},
        {u"v=1000000000FFFFFF,solid,1|pen", false}, {u"v=FFFFFFFF,solid,1|pen", true},
        {u"v=Tahoma,4294967306|font", false}, {u"v=4294967297,a,b,c,d|taborder", false}, {u"v=1,a,b,c,d|taborder", true},
        {u"v=4294967336|dword", false},    {u"v=0x100000028|dword", false}, {u"v=4294967336|byte", false},
        {u"v=4294967295|dword", true},     {u"v=-2147483648|dword", true},  {u"v=-2147483649|dword", false},
    };
    for (const Case& c : cases) {
        makeSkin(u"\\skin.skn", std::u16string(u"[common]\r\n") + c.line + u"\r\n");
        // The same store loads each case in turn, so a v surviving from the case before would show
        // up as a refused key being kept.
        ASSERT_EQ(store.Load(u"\\skin.skn"), TRUE);
        EXPECT_EQ(has(u"v"), c.kept) << utf8Of(c.line);
    }
}

TEST_F(ThemeStoreTest, ValuesComeFromTheScreensSectionFirst) {
    makeSkin(u"\\skin.skn", u"[common]\r\nk=1|dword\r\nonly=5|dword\r\n[240x320]\r\nk=2|dword\r\n[320x240]\r\nx=0|dword\r\n");
    ASSERT_EQ(store.Load(u"\\skin.skn"), TRUE);
    struct Case {
        int width, height;
        int32_t expected;
    };
    // 320x240 has a section without k, so k falls back to [common] and gives 1. Of the sizes
    // without a section, 800x600 is served from [240x320] and gives 2, while 480x640 goes to
    // [common].
    for (const Case& c : {Case{240, 320, 2}, Case{320, 240, 1}, Case{800, 600, 2}, Case{480, 640, 1}}) {
        // No reload follows: the section is chosen at lookup, not at Load.
        plat::setScreenSize(c.width, c.height);
        EXPECT_EQ(value<int32_t>(u"k", INI_TYPE_DWORD), c.expected) << c.width;
        EXPECT_EQ(value<int32_t>(u"only", INI_TYPE_DWORD), 5);
    }
    EXPECT_FALSE(has(u"missing"));
}

TEST_F(ThemeStoreTest, APictureIsDecodedOnceAndSharedByItsKeys) {
    makeSkin(u"\\skin.skn", u"[common]\r\na=sub\\pic.png|bitmap\r\nb=SUB/PIC.PNG|bitmap\r\nc=pic.png|bitmap\r\n"
                            u"bad=bad.png|bitmap\r\nnone=gone.png|bitmap\r\n",
             {{"sub/pic.png", pngBytes(4, 3)}, {"pic.png", pngBytes(2, 2)}, {"bad.png", "not a picture"}});
    ASSERT_EQ(store.Load(u"\\skin.skn"), TRUE);
    const auto a = value<HBITMAP>(u"a", SKIN_TYPE_BITMAP);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(value<HBITMAP>(u"a", SKIN_TYPE_BITMAP), a);
    BITMAP info{};
    ASSERT_NE(GetObject(a, sizeof info, &info), 0);
    EXPECT_EQ(info.bmWidth, 4);
    // Case and the kind of slash do not matter in a picture's path, but its folder does: c names
    // another picture than a.
    EXPECT_NE(value<HBITMAP>(u"b", SKIN_TYPE_BITMAP), nullptr);
    EXPECT_NE(value<HBITMAP>(u"c", SKIN_TYPE_BITMAP), a);
    // A picture that cannot be loaded keeps its key: the lookup succeeds with the bitmap type and
    // a null handle.
    EXPECT_EQ(value<HBITMAP>(u"bad", SKIN_TYPE_BITMAP), nullptr);
    EXPECT_EQ(value<HBITMAP>(u"none", SKIN_TYPE_BITMAP), nullptr);
    EXPECT_EQ(store.GetSkinBitmap(u"a"), store.GetSkinBitmap(u"a"));
}

TEST_F(ThemeStoreTest, APictureThatCannotBeLoadedIsReportedOnce) {
    makeSkin(u"\\skin.skn", u"[common]\r\nbad=bad.png|bitmap\r\nnone=gone.png|bitmap\r\ngood=pic.png|bitmap\r\n",
             {{"bad.png", "not a picture"}, {"pic.png", pngBytes(2, 2)}});
    ASSERT_EQ(store.Load(u"\\skin.skn"), TRUE);
    ::testing::internal::CaptureStderr();
    // Repeated lookups show that a failure is remembered; without that, each round would report it
    // again.
    for (int round = 0; round < 3; ++round)
        for (const char16_t* key : {u"bad", u"none", u"good"}) store.GetSkinBitmap(key);
    const std::string said = ::testing::internal::GetCapturedStderr();
    auto times = [&](const std::string& text) {
        size_t count = 0;
        for (size_t at = said.find(text); at != std::string::npos; at = said.find(text, at + 1)) ++count;
        return count;
    };
    EXPECT_EQ(times("\"bad.png\""), 1u) << said;
    EXPECT_EQ(times("\"gone.png\""), 1u) << said;
    EXPECT_EQ(times("pic.png"), 0u) << said;
}

TEST_F(ThemeStoreTest, APictureHeldByAnElementOutlivesItsSkin) {
    makeSkin(u"\\one.skn", u"[common]\r\np=pic.png|bitmap\r\n", {{"pic.png", pngBytes(3, 3)}});
    makeSkin(u"\\two.skn", u"[common]\r\nq=1|dword\r\n");
    ASSERT_EQ(store.Load(u"\\one.skn"), TRUE);
    SkinBitmapRef held = store.GetSkinBitmap(u"p");
    ASSERT_NE(held, nullptr);
    const HBITMAP handle = held->Handle();
    ASSERT_EQ(store.Load(u"\\two.skn"), TRUE);
    // The new skin has no p, yet the old picture lives on through the reference held here.
    EXPECT_FALSE(store.GetSkinBitmap(u"p"));
    EXPECT_NE(plat::gfx::findBitmap(handle), nullptr);
    // This must be the last reference: had the store kept one, the handle would still be found
    // below.
    held.reset();
    EXPECT_EQ(plat::gfx::findBitmap(handle), nullptr);
}

TEST_F(ThemeStoreTest, AnUnusableSkinKeepsTheValuesInUse) {
    makeSkin(u"\\good.skn", u"[common]\r\nk=7|dword\r\n");
    makeZip(u"\\nomark.skn", {{"theme.ini", utf16Bytes(u"[common]\r\nk=8|dword\r\n", false)}});
    makeZip(u"\\notheme.skn", {{"other.txt", "x"}});
    ASSERT_EQ(store.Load(u"\\good.skn"), TRUE);
    // Three ways to fail: no archive, a theme.ini without its byte-order mark, and an archive
    // without theme.ini. The second holds k=8, so reading 7 also shows that nothing of a refused
    // skin gets in.
    for (LPCWSTR bad : {u"\\missing.skn", u"\\nomark.skn", u"\\notheme.skn"}) {
        EXPECT_EQ(store.Load(bad), FALSE) << testsupport::utf8(bad);
        EXPECT_EQ(value<int32_t>(u"k", INI_TYPE_DWORD), 7);
    }
}

}  // namespace
