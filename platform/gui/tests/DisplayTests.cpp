// The display's choices (back-end and zoom) and PNG files of surfaces read back with libpng.
#include "Backend.h"

#include "plat/gfx/PngWriter.h"

#include <gtest/gtest.h>
#include <png.h>

#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

using namespace plat::display;

// A setting of "headless" or "sdl" wins over the session. Any other value, such as "vnc" or an
// empty string, counts as unset, and then either display variable selects sdl. Empty display
// variables count as missing.
TEST(Display, BackendFollowsTheSettingElseTheSessionsDisplay) {
    struct Case {
        const char* setting;
        const char* x11;
        const char* wayland;
        const char* want;
    };
    const Case cases[] = {
        {nullptr, nullptr, nullptr, "headless"}, {nullptr, ":0", nullptr, "sdl"},
        {nullptr, nullptr, "wayland-0", "sdl"},  {nullptr, "", "", "headless"},
        {"headless", ":0", nullptr, "headless"}, {"sdl", nullptr, nullptr, "sdl"},
        {"vnc", ":3", nullptr, "sdl"},           {"", nullptr, nullptr, "headless"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(chooseBackend(c.setting, c.x11, c.wayland), c.want)
            << (c.setting ? c.setting : "(unset)") << " " << (c.x11 ? c.x11 : "-");
}

TEST(Display, ZoomIsWholeAndFitsMostOfTheDesktop) {
    struct Case {
        const char* setting;
        int screenW, screenH, desktopW, desktopH;
        int want;
    };
    // The limit matches nine tenths of the desktop: 972 of 1080 rows. A screen 640 high fits there
    // only once, as 1280 is too much, but three times on 2160 rows, where 1920 stays within 1944.
    const Case cases[] = {
        {nullptr, 240, 320, 1920, 1080, 3},  // 960 fits 972
        {nullptr, 480, 640, 1920, 1080, 1},
        {nullptr, 480, 640, 3840, 2160, 3},
        {nullptr, 480, 640, 800, 600, 1},    // never below 1
        {nullptr, 16, 16, 7680, 4320, 8},    // never above 8
        {nullptr, 240, 320, 0, 0, 1},        // no desktop known
        {"2", 480, 640, 800, 600, 2},        // the setting wins
        {"0", 240, 320, 1920, 1080, 3},      // out of range: chosen instead
        {"2.5", 240, 320, 1920, 1080, 3},
        {"9", 240, 320, 1920, 1080, 3},
    };
    for (const Case& c : cases)
        EXPECT_EQ(chooseZoom(c.setting, c.screenW, c.screenH, c.desktopW, c.desktopH), c.want)
            << (c.setting ? c.setting : "(unset)") << " " << c.screenW << "x" << c.screenH << " on " << c.desktopW;
}

namespace {

struct TempDir {
    // The process id keeps test processes that run at the same time apart. Two objects in one
    // process would share the directory, and the first to go would delete it for both, so each
    // test makes just one.
    std::filesystem::path path = std::filesystem::temp_directory_path() / ("png-" + std::to_string(::getpid()));
    TempDir() { std::filesystem::create_directories(path); }
    ~TempDir() { std::filesystem::remove_all(path); }
};

// Reads a PNG back as RGBA bytes, with its colour type.
bool readPng(const std::filesystem::path& file, png_image& image, std::vector<png_byte>& rgba) {
    image = png_image{};
    // libpng's simplified API requires the version to be set in an otherwise zeroed image before
    // reading begins.
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, file.c_str())) return false;
    // After the header is read, format describes the file itself. It is saved because asking for
    // RGBA overwrites it, and put back at the end so the caller can see whether the file has an
    // alpha channel.
    const png_uint_32 format = image.format;
    image.format = PNG_FORMAT_RGBA;
    // The size macro uses the format, so the buffer can only be sized once RGBA is set.
    rgba.resize(PNG_IMAGE_SIZE(image));
    const bool ok = png_image_finish_read(&image, nullptr, rgba.data(), 0, nullptr);
    image.format = format;
    return ok;
}

}  // namespace

TEST(PngWriter, WritesEveryPixelWithAlphaOnlyWhenItMeansSomething) {
    TempDir dir;
    for (const bool alpha : {false, true}) {
        plat::gfx::Surface surface(3, 2);
        // The pixels get the same alpha values, 10 to 13, in both passes. Only this flag decides
        // whether they reach the file; without it each pixel must read back as 255.
        surface.hasAlpha = alpha;
        for (int y = 0; y < 2; ++y)
            for (int x = 0; x < 3; ++x) surface.at(x, y) = plat::gfx::makePixel(x * 80, y * 200, 7, 10 + x + y);
        const auto file = dir.path / (alpha ? "alpha.png" : "plain.png");
        std::string error;
        ASSERT_TRUE(plat::gfx::writePng(surface, file, error)) << error;
        png_image image;
        std::vector<png_byte> rgba;
        ASSERT_TRUE(readPng(file, image, rgba));
        EXPECT_EQ(image.width, 3u);
        EXPECT_EQ(image.height, 2u);
        EXPECT_EQ((image.format & PNG_FORMAT_FLAG_ALPHA) != 0, alpha);
        for (int y = 0; y < 2; ++y)
            for (int x = 0; x < 3; ++x) {
                // Rows are packed, three pixels of four bytes each, so pixel (2, 1) starts at byte
                // 20 and should hold 160, 200, 7 and, with alpha, 13.
                const png_byte* p = rgba.data() + (y * 3 + x) * 4;
                EXPECT_EQ(p[0], x * 80);
                EXPECT_EQ(p[1], y * 200);
                EXPECT_EQ(p[2], 7);
                EXPECT_EQ(p[3], alpha ? 10 + x + y : 255);
            }
    }
}

TEST(PngWriter, AFailedWriteLeavesTheEarlierFile) {
    TempDir dir;
    const auto file = dir.path / "kept.png";
    plat::gfx::Surface surface(2, 2);
    std::string error;
    ASSERT_TRUE(plat::gfx::writePng(surface, file, error)) << error;
    // The size stands in for the content: the failed writes below must leave it unchanged.
    const auto before = std::filesystem::file_size(file);
    // An empty surface is refused even though the target path is writable.
    EXPECT_FALSE(plat::gfx::writePng(plat::gfx::Surface(), file, error));
    // The parent directory does not exist, so this write fails on the path, and the error text has
    // to name it.
    EXPECT_FALSE(plat::gfx::writePng(surface, dir.path / "missing" / "x.png", error));
    EXPECT_NE(error.find("missing"), std::string::npos) << error;
    EXPECT_EQ(std::filesystem::file_size(file), before);
    // Exactly one entry may remain, so a failed write must not leave a partial or temporary file
    // beside the kept one.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path), std::filesystem::directory_iterator()), 1);
}
