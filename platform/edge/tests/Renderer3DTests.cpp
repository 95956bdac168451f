// The 3-D renderer: a turned textured cube against its golden picture, double-sided meshes under back-face
// culling, and models the renderer must not draw.
#include "plat/edge/Renderer3D.h"

#include "testsupport/GoldenImage.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <filesystem>

using namespace plat::edge;

namespace {

constexpr int kHalf = 2048;

// A 32x32 texture in four coloured quarters with a white frame, so turns and mirrors show.
AlphaSurface quarterTexture() {
    AlphaSurface t;
    t.Create(32, 32);
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 32; ++x) {
            const std::uint32_t quarter[] = {0xFFE03030, 0xFF30C030, 0xFF3050E0, 0xFFE0C020};
            const bool frame = x == 0 || y == 0 || x == 31 || y == 31;
            t.Pixels().at(x, y) = frame ? 0xFFFFFFFF : quarter[(y / 16) * 2 + x / 16];
        }
    return t;
}

struct Point {
    int x, y, z;
};

// Adds a textured quad whose front faces away from the model's centre.
void addFace(Model& m, std::array<Point, 4> c) {
    const int base = int(m.vertices.size());
    const int uv[4][2] = {{0, 0}, {kTexOne, 0}, {kTexOne, kTexOne}, {0, kTexOne}};
    for (int i = 0; i < 4; ++i) m.vertices.push_back({c[i].x, c[i].y, c[i].z, uv[i][0], uv[i][1]});
    // Front faces have (b - a) x (c - a) pointing inwards; swap the winding when it points out.
    const std::int64_t ax = c[1].x - c[0].x, ay = c[1].y - c[0].y, az = c[1].z - c[0].z;
    const std::int64_t bx = c[2].x - c[0].x, by = c[2].y - c[0].y, bz = c[2].z - c[0].z;
    const std::int64_t nx = ay * bz - az * by, ny = az * bx - ax * bz, nz = ax * by - ay * bx;
    const std::int64_t cx = c[0].x + c[2].x, cy = c[0].y + c[2].y, cz = c[0].z + c[2].z;
    const bool outward = nx * cx + ny * cy + nz * cz > 0;
    if (outward) {
        m.triangles.push_back({base, base + 2, base + 1});
        m.triangles.push_back({base, base + 3, base + 2});
    } else {
        m.triangles.push_back({base, base + 1, base + 2});
        m.triangles.push_back({base, base + 2, base + 3});
    }
}

Model cube() {
    const int h = kHalf;
    Model m;
    addFace(m, {{{-h, h, -h}, {h, h, -h}, {h, -h, -h}, {-h, -h, -h}}});  // front
    addFace(m, {{{h, h, h}, {-h, h, h}, {-h, -h, h}, {h, -h, h}}});      // back
    addFace(m, {{{-h, h, h}, {-h, h, -h}, {-h, -h, -h}, {-h, -h, h}}});  // left
    addFace(m, {{{h, h, -h}, {h, h, h}, {h, -h, h}, {h, -h, -h}}});      // right
    addFace(m, {{{-h, h, h}, {h, h, h}, {h, h, -h}, {-h, h, -h}}});      // top
    addFace(m, {{{-h, -h, -h}, {h, -h, -h}, {h, -h, h}, {-h, -h, h}}});  // bottom
    return m;
}

Surface blackScreen() {
    Surface s;
    s.Create(240, 320);
    return s;
}

}  // namespace

TEST(EdgeRenderer3D, DrawsATurnedTexturedCube) {
    const AlphaSurface texture = quarterTexture();
    Surface screen = blackScreen();
    Renderer3D r;
    r.SetProjection(240, 320);
    r.ViewReset();
    r.ViewTranslate(0, -2000, -1100);  // below the eye, so the top shows
    r.ModelReset();
    r.ModelRotateY(kFullTurn / 12);
    r.SetTexture(&texture);
    r.SetRenderOptions(kRenderCullBack | kRenderPerspectiveTexture);
    ASSERT_TRUE(r.Render(cube(), screen));
    EXPECT_SURFACE_MATCHES_PNG(screen.Pixels(), std::filesystem::path(EDGE_TEST_DATA) / "golden/cube.png");
}

TEST(EdgeRenderer3D, ADoubleSidedSquareShowsItsMirroredBack) {
    const AlphaSurface texture = quarterTexture();
    Model square;
    addFace(square, {{{-kHalf, kHalf, 0}, {kHalf, kHalf, 0}, {kHalf, -kHalf, 0}, {-kHalf, -kHalf, 0}}});
    // A flat face's "outward" is arbitrary; make sure its front looks at the camera.
    std::swap(square.triangles[0].b, square.triangles[0].c);
    std::swap(square.triangles[1].b, square.triangles[1].c);
    auto render = [&](const Model& m, int angle) {
        Surface screen = blackScreen();
        Renderer3D r;
        r.SetProjection(240, 320);
        r.ViewTranslate(0, 0, -1100);
        r.ModelRotateY(angle);
        r.SetTexture(&texture);
        r.SetRenderOptions(kRenderCullBack);
        r.Render(m, screen);
        return screen;
    };
    // The square spans about 2 * 480 * 2048 / 17600 = 111 pixels around the centre (120, 160).
    const Surface front = render(square, 0);
    EXPECT_EQ(front.Pixels().at(100, 140), 0xFFE03030u) << "top-left quarter on the left";
    EXPECT_EQ(front.Pixels().at(140, 140), 0xFF30C030u);
    EXPECT_EQ(front.Pixels().at(30, 160) & 0xFFFFFF, 0u) << "nothing outside the square";

    const Surface culled = render(square, kFullTurn / 2);
    EXPECT_EQ(culled.Pixels().at(120, 160) & 0xFFFFFF, 0u) << "a one-sided back is not drawn";

    Model both = square;
    both.MakeDoubleSided();
    EXPECT_EQ(both.triangles.size(), 4u);
    const Surface back = render(both, kFullTurn / 2);
    EXPECT_EQ(back.Pixels().at(140, 140), 0xFFE03030u) << "the back shows the texture mirrored";
    EXPECT_EQ(back.Pixels().at(100, 140), 0xFF30C030u);
}

TEST(EdgeRenderer3D, AScreenSizedSquareFillsTheGameArea) {
    // A square of half-size 4096 seen from view depth -1100, raised by 296: the page turned by a screen change
    // covers the game's 230-pixel area just below the screen's centre.
    AlphaSurface white;
    white.Create(4, 4);
    for (auto& p : white.Pixels().storage) p = 0xFFFFFFFF;
    Model square;
    addFace(square, {{{-4096, 4096, 0}, {4096, 4096, 0}, {4096, -4096, 0}, {-4096, -4096, 0}}});
    square.MakeDoubleSided();
    Surface screen = blackScreen();
    Renderer3D r;
    r.SetProjection(240, 320);
    r.ViewTranslate(0, 296, -1100);
    r.SetTexture(&white);
    r.SetRenderOptions(kRenderCullBack | kRenderPerspectiveTexture);
    ASSERT_TRUE(r.Render(square, screen));
    int left = 240, right = -1, top = 320, bottom = -1;
    for (int y = 0; y < 320; ++y)
        for (int x = 0; x < 240; ++x)
            if (screen.Pixels().at(x, y) & 0xFFFFFF)
                left = std::min(left, x), right = std::max(right, x), top = std::min(top, y), bottom = std::max(bottom, y);
    EXPECT_NEAR(right - left + 1, 224, 2);
    EXPECT_NEAR(bottom - top + 1, 224, 2);
    EXPECT_NEAR((left + right) / 2, 120, 1);
    EXPECT_NEAR((top + bottom) / 2, 152, 1);
}

TEST(EdgeRenderer3D, SkipsWhatItCannotDraw) {
    const AlphaSurface texture = quarterTexture();
    Surface screen = blackScreen();
    Renderer3D r;
    r.SetProjection(240, 320);
    Model m = cube();
    EXPECT_FALSE(r.Render(m, screen)) << "no texture";
    r.SetTexture(&texture);
    r.ViewTranslate(0, 0, 1100);  // the camera inside and beyond the model
    m.triangles.push_back({0, 1, 99});  // an index past the vertices
    EXPECT_TRUE(r.Render(m, screen));
    for (std::uint32_t p : screen.Pixels().storage) ASSERT_EQ(p & 0xFFFFFF, 0u);
}
