// The sdl back-end under a real X server: the controlled program shown through SDL on an Xvfb of the test's own,
// the window's pixels read back from the X server equal to platctl's picture of the screen, and a click and keys
// sent through the X server arriving as a stylus tap and device keys.
#include "IpcTestSupport.h"
#include "TestPictures.h"

#include "testsupport/Wait.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

namespace {

using testsupport::ChildProcess;
using ipctest::Picture;
using ipctest::readPng;
namespace fs = std::filesystem;

constexpr int kZoom = 2;
constexpr int kScreenW = 240, kScreenH = 320;
const char* const kWindowName = "Device screen 240x320@96";
// Generous, for a loaded machine: the program's start on the X server, and a shown window's copy of the screen.
constexpr int kStartLimitMs = 60000;
constexpr std::chrono::seconds kCatchUpLimit{90};

int runToEnd(const fs::path& program, const std::vector<std::string>& args) {
    ChildProcess process(program, args);
    while (process.readLine(30000)) {
    }
    return process.wait(30000);
}

uint32_t bigEndian32(const std::string& bytes, size_t at) {
    return uint32_t(uint8_t(bytes[at])) << 24 | uint32_t(uint8_t(bytes[at + 1])) << 16 |
           uint32_t(uint8_t(bytes[at + 2])) << 8 | uint8_t(bytes[at + 3]);
}

// An X window dump of a true-colour window with 32 bits a pixel, as xwd writes it.
std::optional<Picture> readXwd(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (bytes.size() < 100) return std::nullopt;
    auto field = [&](int index) { return bigEndian32(bytes, size_t(index) * 4); };
    const uint32_t headerSize = field(0), width = field(4), height = field(5), byteOrder = field(7);
    const uint32_t bitsPerPixel = field(11), bytesPerLine = field(12), redMask = field(14), greenMask = field(15),
                   blueMask = field(16), colours = field(19);
    if (bitsPerPixel != 32 || width > 8192 || height > 8192) return std::nullopt;
    const size_t start = size_t(headerSize) + size_t(colours) * 12;
    if (bytes.size() < start + size_t(bytesPerLine) * height) return std::nullopt;
    auto channel = [](uint32_t value, uint32_t mask) {
        if (!mask) return 0u;
        while (!(mask & 1)) mask >>= 1, value >>= 1;
        return value & mask;
    };
    Picture p{int(width), int(height), {}};
    for (uint32_t y = 0; y < height; ++y)
        for (uint32_t x = 0; x < width; ++x) {
            const size_t at = start + size_t(y) * bytesPerLine + size_t(x) * 4;
            const uint32_t v = byteOrder == 0 ? uint32_t(uint8_t(bytes[at])) | uint32_t(uint8_t(bytes[at + 1])) << 8 |
                                                    uint32_t(uint8_t(bytes[at + 2])) << 16 |
                                                    uint32_t(uint8_t(bytes[at + 3])) << 24
                                              : bigEndian32(bytes, at);
            p.rgb.push_back(channel(v, redMask) << 16 | channel(v, greenMask) << 8 | channel(v, blueMask));
        }
    return p;
}

// The window's pixels shrunk back by the zoom, each block checked to be one colour.
std::optional<Picture> unzoomed(const Picture& window, int screenW = kScreenW, int screenH = kScreenH) {
    if (window.width != screenW * kZoom || window.height != screenH * kZoom) return std::nullopt;
    Picture p{screenW, screenH, {}};
    for (int y = 0; y < screenH; ++y)
        for (int x = 0; x < screenW; ++x) {
            const uint32_t colour = window.at(x * kZoom, y * kZoom);
            for (int dy = 0; dy < kZoom; ++dy)
                for (int dx = 0; dx < kZoom; ++dx)
                    if (window.at(x * kZoom + dx, y * kZoom + dy) != colour) return std::nullopt;
            p.rgb.push_back(colour);
        }
    return p;
}

class SdlDisplay : public ::testing::Test {
protected:
    void SetUp() override {
        if (!fs::exists("/usr/bin/Xvfb")) GTEST_SKIP() << "Xvfb is not installed (scripts/setup installs xvfb)";
        // -displayfd: the server picks a free display and names it once it accepts clients.
        xvfb.emplace("/usr/bin/Xvfb",
                     std::vector<std::string>{"-displayfd", "1", "-screen", "0", "1024x768x24", "-nolisten", "tcp"});
        const auto number = xvfb->readLine(20000);
        if (!number || number->empty()) GTEST_SKIP() << "Xvfb did not start";
        display = ":" + *number;
        program.emplace("/usr/bin/env",
                        std::vector<std::string>{"-u", "WAYLAND_DISPLAY", "DISPLAY=" + display, "SDL_VIDEODRIVER=x11",
                                                 "PLAT_DISPLAY=sdl", "PLAT_ZOOM=" + std::to_string(kZoom),
                                                 "PLAT_SCREEN=240x320@96",
                                                 (testsupport::testBinaryDir() / "plat_controlled_program").string()});
        ASSERT_EQ(program->readLine(kStartLimitMs), "display sdl");
        ASSERT_TRUE(program->lineStartingWith("ready ", kStartLimitMs));
    }
    void TearDown() override {
        if (program) {
            program->kill(SIGTERM);
            program->wait();
        }
        if (xvfb) {
            xvfb->kill(SIGTERM);
            xvfb->wait();
        }
    }
    fs::path platctl() const { return testsupport::testBinaryDir() / "platctl"; }
    int xdotool(std::vector<std::string> args) {
        args.insert(args.begin(), {"DISPLAY=" + display, "xdotool"});
        return runToEnd("/usr/bin/env", args);
    }
    // The id of the shown window named name, once it is mapped (however long a loaded machine takes). A search
    // walks every window of the server and fails (BadWindow) when one of them goes meanwhile, as SDL's passing
    // windows do: it is asked again. Everything else is sent to the id, which walks nothing.
    std::string windowId(const std::string& name) {
        std::string id;
        testsupport::waitUntil(
            [&] {
                const testsupport::ProgramRun search =
                    testsupport::runToEnd("/usr/bin/env", {"DISPLAY=" + display, "xdotool", "search", "--sync",
                                                           "--onlyvisible", "--name", name});
                if (search.exitCode == 0 && !search.lines.empty()) id = search.lines.back();
                return !id.empty();
            },
            std::chrono::milliseconds(kStartLimitMs));
        return id;
    }

    // The window named name shows platctl's shot of the screen (screenW x screenH) zoomed.
    void expectWindowShowsTheScreen(const char* name, int screenW, int screenH) {
        const fs::path shot = root.device() / "screen.png", dump = root.device() / "window.xwd";
        ASSERT_EQ(runToEnd(platctl(), {"shot", "screen", shot.string()}), 0);
        const auto expected = readPng(shot);
        ASSERT_TRUE(expected);
        ASSERT_EQ(expected->width, screenW);
        // First the window is shown; then it catches up with the screen on its own thread: read it back until it
        // has.
        const std::string id = windowId(name);
        ASSERT_FALSE(id.empty()) << "no window " << name << " was shown";
        std::optional<Picture> seen;
        bool dumped = true;
        testsupport::waitUntil(
            [&] {
                if (runToEnd("/usr/bin/xwd", {"-display", display, "-id", id, "-silent", "-out", dump.string()}))
                    return false;
                const auto window = readXwd(dump);
                dumped = window.has_value();
                if (dumped) seen = unzoomed(*window, screenW, screenH);
                return !dumped || (seen && seen->rgb == expected->rgb);
            },
            kCatchUpLimit);
        ASSERT_TRUE(dumped) << "xwd wrote no true-colour dump";
        ASSERT_TRUE(seen) << "the window is not the screen zoomed by " << kZoom;
        EXPECT_EQ(seen->rgb, expected->rgb);
    }

    testsupport::TempDeviceRoot root;
    std::optional<ChildProcess> xvfb;
    std::optional<ChildProcess> program;
    std::string display;
};

}  // namespace


TEST_F(SdlDisplay, TheWindowShowsWhatPlatctlShotTakesZoomed) { expectWindowShowsTheScreen(kWindowName, kScreenW, kScreenH); }

// The screen turned: the window takes its shape and name, and shows the turned screen.
TEST_F(SdlDisplay, TheWindowTurnsWithTheScreen) {
    ASSERT_FALSE(windowId(kWindowName).empty());
    ASSERT_EQ(runToEnd(platctl(), {"turn", "landscape"}), 0);
    expectWindowShowsTheScreen("Device screen 320x240@96", kScreenH, kScreenW);
}

TEST_F(SdlDisplay, ClickAndKeysThroughTheXServerArriveAsStylusAndDeviceKeys) {
    const std::string id = windowId(kWindowName);
    ASSERT_FALSE(id.empty());
    // Window point (250, 32) is screen point (125, 16): the child 103 at (120, 10) gets (5, 6).
    ASSERT_EQ(xdotool({"mousemove", "--window", id, "250", "32", "click", "1"}), 0);
    EXPECT_EQ(program->readLine(), "down 103 5 6");
    EXPECT_EQ(program->readLine(), "up 103 5 6");
    ASSERT_EQ(xdotool({"windowfocus", "--sync", id, "key", "F1", "Return", "Up", "Escape", "a"}), 0);
    // F1 is the left soft key, Return the action key, Escape back; letters are no device key.
    for (const char* want : {"key 112", "key 13", "key 38", "key 27"}) EXPECT_EQ(program->readLine(), want);
}
