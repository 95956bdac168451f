// The small 3-D renderer: textured triangles of a model, turned and moved by fixed-point transforms (4096 = 1.0,
// angles in 1/4096 of a turn) and projected in perspective onto a surface.
//
// The camera looks along +z from the origin; screen y grows downwards, model y upwards. The view's depth is
// counted in steps of kDepthStep model units, and the focal length is twice the projection's width, so a model
// of half-size 4096 at view depth -1100 fills most of a 240-pixel-wide screen.
#pragma once

#include "plat/edge/Surface.h"

#include <cstdint>
#include <vector>

namespace plat::edge {

inline constexpr int kFixedOne = 4096;        // 1.0 of transforms
inline constexpr int kFullTurn = 4096;        // angle units in one turn
inline constexpr int kTexOne = 65536;         // 1.0 of texture coordinates (16.16)
inline constexpr int kDepthStep = 16;
// Render options: drop triangles whose back faces the camera (a double-sided mesh then holds both windings);
// interpolate texture coordinates in perspective rather than linearly on the screen.
inline constexpr unsigned kRenderCullBack = 0x400;
inline constexpr unsigned kRenderPerspectiveTexture = 0x800;

struct Vertex {
    int x = 0, y = 0, z = 0;
    int u = 0, v = 0;  // 16.16
};

struct Triangle {
    int a = 0, b = 0, c = 0;  // vertex indices; a front face runs anticlockwise on the screen
};

struct Model {
    std::vector<Vertex> vertices;
    std::vector<Triangle> triangles;
    // Adds the opposite winding of every triangle so both sides show under back-face culling.
    void MakeDoubleSided();
};

class Renderer3D {
public:
    void SetProjection(int width, int height);
    void ViewReset() { m_view = {}; }
    void ViewTranslate(int x, int y, int z);
    void ModelReset() { m_angleY = 0; }
    // Turns the model about its vertical axis by angle (1/4096 turns), added to the turn so far.
    void ModelRotateY(int angle) { m_angleY = (m_angleY + angle) % kFullTurn; }
    void SetTexture(const Surface* texture) { m_texture = texture; }
    void SetRenderOptions(unsigned options) { m_options = options; }

    // Draws the model's triangles onto target, in their order; false without a texture or projection.
    bool Render(const Model& model, Surface& target) const;

private:
    struct Offset {
        int x = 0, y = 0, z = 0;
    };
    int m_width = 0;
    int m_height = 0;
    Offset m_view;
    int m_angleY = 0;
    const Surface* m_texture = nullptr;
    unsigned m_options = 0;
};

}  // namespace plat::edge
