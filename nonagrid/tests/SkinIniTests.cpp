// Reading the skin INI: values, numbers and colours out of small texts, malformed lines among them, the shipped
// skin's text, and pictures out of the built image pack.
#include "nonagrid/SkinIni.h"

#include "testsupport/TempDeviceRoot.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <cstring>
#include <string>

namespace {

// Each line exercises one reading rule: blanks around a key and its value, a comment after tabs,
// `^` as a line break, a trailing comma, signed numbers, a section name that merely starts like
// another, and a last line without a line end. The tests below share this text, so a changed line
// must be matched in their tables.
constexpr const char* kText =
    "; a skin\r\n"
    "[GENERAL]\r\n"
    "font=font.png\r\n"
    "  spaced key \t=  value with blanks  \t\r\n"
    "opacity=180\t\t\t; 0-255\r\n"
    "caption=two^lines\r\n"
    "comment_only=;nothing\r\n"
    "no equals sign here\r\n"
    "   ; font=commented.png\r\n"
    "empty=\r\n"
    "[INFO]\r\n"
    "howtitle_y=114,\r\n"
    "tb1_pos=15, 90, 165, 215\r\n"
    "six=1,2,3,4,5,6\r\n"
    "neg=-4,+7, x3\r\n"
    "desc_clr=153,153,153\r\n"
    "val_clr=255,204,51\r\n"
    "late=only in info\r\n"
    "\t[GENERALX]\r\n"
    "font=other.png\r\n"
    "[LAST]\r\n"
    "tail=no line end";

}  // namespace

TEST(SkinIni, ReadsValuesAsTheSkinWritesThem) {
    SkinIni ini;
    ini.LoadFromText(kText);
    struct Case {
        const char *section, *key, *value;
    };
    // A missing section, a missing key, a line without an equals sign and a value that is only a
    // comment all read as the empty text with length 0, so a caller cannot tell them apart.
    const Case cases[] = {
        {"GENERAL", "font", "font.png"},
        {"GENERAL", "spaced key", "value with blanks"},
        {"GENERAL", "opacity", "180"},
        {"GENERAL", "caption", "two\nlines"},
        {"GENERAL", "comment_only", ""},
        {"GENERAL", "empty", ""},
        {"GENERAL", "late", ""},  // stands only in a later section
        {"GENERAL", "no equals sign here", ""},
        {"INFO", "late", "only in info"},
        {"GENERALX", "font", "other.png"},
        {"LAST", "tail", "no line end"},
        {"MISSING", "font", ""},
        {"GENERAL", "missing", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.section) + "/" + c.key);
        char buffer[kSkinValueSize];
        // Filling the buffer first makes a missing terminator show, above all in the cases that
        // expect an empty text.
        std::memset(buffer, 'x', sizeof buffer);
        // The result is the length without the terminator. The caption gives 9, because `^`
        // becomes a single newline character.
        EXPECT_EQ(ini.GetString(c.section, c.key, buffer, kSkinValueSize), int(std::strlen(c.value)));
        EXPECT_STREQ(buffer, c.value);
    }
}

TEST(SkinIni, CutsAValueToTheBuffer) {
    SkinIni ini;
    ini.LoadFromText(kText);
    // Five bytes hold four characters and the terminator, so "font.png" is cut to "font". The
    // result is the 4 characters stored, not the 8 of the whole value.
    char buffer[5];
    EXPECT_EQ(ini.GetString("GENERAL", "font", buffer, sizeof buffer), 4);
    EXPECT_STREQ(buffer, "font");
}

TEST(SkinIni, ReadsNumbersColoursAndRectangles) {
    SkinIni ini;
    ini.LoadFromText(kText);
    struct Case {
        const char *section, *key;
        int want[5];
    };
    // Numbers that are absent or unreadable come back as 0: "114," leaves four zeros, " x3" gives
    // 0 and so does "font.png". A plus sign is accepted, and a sixth number is dropped.
    const Case cases[] = {
        {"GENERAL", "opacity", {180, 0, 0, 0, 0}},
        {"INFO", "howtitle_y", {114, 0, 0, 0, 0}},
        {"INFO", "tb1_pos", {15, 90, 165, 215, 0}},
        {"INFO", "six", {1, 2, 3, 4, 5}},
        {"INFO", "neg", {-4, 7, 0, 0, 0}},
        {"INFO", "missing", {0, 0, 0, 0, 0}},
        {"GENERAL", "font", {0, 0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        // No case expects a 9, so an output that GetInts leaves unwritten fails instead of passing
        // for a 0.
        int got[5] = {9, 9, 9, 9, 9};
        ini.GetInts(c.section, c.key, &got[0], &got[1], &got[2], &got[3], &got[4]);
        for (int i = 0; i < 5; ++i) EXPECT_EQ(got[i], c.want[i]) << i;
    }
    // Red sits in the lowest byte. This grey has three equal parts and cannot show a swapped
    // order; the next colour can.
    EXPECT_EQ(ini.GetColor("INFO", "desc_clr"), 153u + 153u * 256u + 153u * 65536u);
    EXPECT_EQ(ini.GetColor("INFO", "val_clr"), 255u + 204u * 256u + 51u * 65536u);
    // KitColor turns the order round: 255,204,51 is held as 0x33CCFF and comes out as 0xFFCC33,
    // with red on top.
    EXPECT_EQ(KitColor(ini.GetColor("INFO", "val_clr")), 0xFFCC33u);
    const RECT r = ini.GetRect("INFO", "tb1_pos");
    EXPECT_EQ(r.left, 15);
    // The fourth number is the bottom edge as written, not a height: 215 stays 215 and is not
    // added to the top of 90.
    EXPECT_EQ(r.bottom, 215);
}

TEST(SkinIni, TheShippedSkinIsAResourceWithEveryScreensSection) {
    SkinIni ini;
    ASSERT_TRUE(ini.LoadFromResource(kSkinIniId, kSkinIniType));
    // The number in a key need not match the one in the file name it gives.
    EXPECT_EQ(ini.GetString("GENERAL", "background6_img"), "background7.jpg");
    EXPECT_EQ(ini.GetInt("WORKSPACE", "opacity"), 100);
    EXPECT_EQ(ini.GetInt("INFO", "howtitle_y"), 114);
    // The text comes back with its %d in place; filling in the count is left to the caller.
    EXPECT_EQ(ini.GetString("GAME", "txt_remaining"), "Everything OK!\n%d remaining.");
    EXPECT_EQ(ini.GetString("MAIN_MENU", "scrl_txt7"), "Change Wallpaper");
    const RECT area = ini.GetRect("WORKSPACE", "area");
    EXPECT_EQ(area.left, 5);
    EXPECT_EQ(area.bottom, 266);
    ini.Release();
    // The shipped skin does have a font entry, by which the next test loads a picture, so an empty
    // text here shows that Release dropped the contents. Asking after Release is allowed.
    EXPECT_EQ(ini.GetString("GENERAL", "font"), "");
}

TEST(SkinImages, LoadsEveryPictureTheSkinNamesAndFailsOnAMissingOne) {
    testsupport::TempDeviceRoot root;
    // The pack must lie in the temporary root before Open, which is given the device path of this
    // copy.
    std::filesystem::copy_file(NONAGRID_PACK, root.device() / "Gfx.dat");
    SkinIni ini;
    ASSERT_TRUE(ini.LoadFromResource(kSkinIniId, kSkinIniType));
    SkinImages images;
    // Open and the Load calls return 0 for success, the reverse of LoadFromResource with its true.
    ASSERT_EQ(images.Open(ini, u"\\Gfx.dat"), 0);
    std::unique_ptr<plat::edge::Surface> grid;
    ASSERT_EQ(images.LoadSurface(grid, "GAME", "grid_img"), 0);
    EXPECT_EQ(grid->Width(), 211);
    std::unique_ptr<plat::edge::AlphaSurface> font;
    ASSERT_EQ(images.LoadAlphaSurface(font, "GENERAL", "font"), 0);
    EXPECT_TRUE(font->HasAlpha());
    std::unique_ptr<plat::edge::Surface> wallpaper;
    ASSERT_EQ(images.LoadSurface(wallpaper, "GENERAL", "background4_img"), 0);
    EXPECT_EQ(wallpaper->Width(), 240);
    EXPECT_EQ(wallpaper->Height(), 320);

    std::unique_ptr<plat::edge::Surface> missing;
    EXPECT_NE(images.LoadSurface(missing, "GAME", "no_such_key"), 0);
    // The pictures are still open on this same ini, and the new text takes effect at the next
    // load. The names are therefore looked up at each load, and the ini must outlive its use by
    // SkinImages.
    ini.LoadFromText("[GAME]\r\ngrid_img=absent.png\r\n");
    EXPECT_NE(images.LoadSurface(missing, "GAME", "grid_img"), 0);
    images.Close();
    EXPECT_NE(images.LoadSurface(grid, "GAME", "grid_img"), 0);
    EXPECT_NE(images.Open(ini, u"\\Absent.dat"), 0);
}
