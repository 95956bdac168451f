// Transforming, projecting and filling textured triangles. Transforms stay in fixed point; the fill works in
// floating point per pixel against the triangle's edge functions.
#include "plat/edge/Renderer3D.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace plat::edge {
namespace {

// Vertices nearer than this are not projected, which keeps the divisions by depth away from zero
// and from points behind the camera.
constexpr double kNearDepth = 1.0;

struct Projected {
    double x = 0, y = 0;  // screen pixels
    double invZ = 0;      // 1 / camera depth
    double u = 0, v = 0;  // texture coordinates, 1.0 = the whole texture
};

// Twice the signed area of a, b and the point; the sign tells the side. For (0,0), (10,0) and
// (0,10) it is 100: positive is clockwise on a screen whose y runs down.
double edge(const Projected& a, const Projected& b, double x, double y) {
    return (b.x - a.x) * (y - a.y) - (b.y - a.y) * (x - a.x);
}

void fillTriangle(const Projected& p0, const Projected& p1, const Projected& p2, const gfx::Surface& texture,
                  bool perspective, gfx::Surface& target) {
    const double area = edge(p0, p1, p2.x, p2.y);
    if (area == 0) return;
    // The box is cut to the target, so at() stays in range and a triangle wholly off the screen
    // leaves the loops empty.
    const int left = std::max(0, int(std::floor(std::min({p0.x, p1.x, p2.x}))));
    const int right = std::min(target.width - 1, int(std::ceil(std::max({p0.x, p1.x, p2.x}))));
    const int top = std::max(0, int(std::floor(std::min({p0.y, p1.y, p2.y}))));
    const int bottom = std::min(target.height - 1, int(std::ceil(std::max({p0.y, p1.y, p2.y}))));
    for (int y = top; y <= bottom; ++y) {
        for (int x = left; x <= right; ++x) {
            const double px = x + 0.5, py = y + 0.5;
            // Dividing by the signed area makes all three weights positive inside the triangle for
            // either winding; they add up to 1. A pixel centre exactly on a shared edge passes for
            // both triangles, and the later one stays.
            const double w0 = edge(p1, p2, px, py) / area, w1 = edge(p2, p0, px, py) / area,
                         w2 = edge(p0, p1, px, py) / area;
            if (w0 < 0 || w1 < 0 || w2 < 0) continue;
            double u = w0 * p0.u + w1 * p1.u + w2 * p2.u, v = w0 * p0.v + w1 * p1.v + w2 * p2.v;
            if (perspective) {
                const double invZ = w0 * p0.invZ + w1 * p1.invZ + w2 * p2.invZ;
                // u / z and 1 / z run evenly across the screen, u itself does not. Halfway between
                // u 0 at depth 1 and u 1 at depth 3 this gives (1/6) / (2/3) = 0.25, not 0.5.
                u = (w0 * p0.u * p0.invZ + w1 * p1.u * p1.invZ + w2 * p2.u * p2.invZ) / invZ;
                v = (w0 * p0.v * p0.invZ + w1 * p1.v * p1.invZ + w2 * p2.v * p2.invZ) / invZ;
            }
            // A coordinate of 1.0 would land one past the last texel: 1.0 * 64 = 64 becomes 63.
            // Coordinates outside 0 to 1 repeat the border texel.
            const int tx = std::clamp(int(u * texture.width), 0, texture.width - 1);
            const int ty = std::clamp(int(v * texture.height), 0, texture.height - 1);
            target.at(x, y) = texture.at(tx, ty) | 0xFF000000u;
        }
    }
}

}  // namespace

void Model::MakeDoubleSided() {
    // The count is taken first because the loop appends to the same list. Swapping two corners
    // turns the winding round, so that with culling one of each pair shows from either side. A
    // second call would double the list again.
    const std::size_t n = triangles.size();
    for (std::size_t i = 0; i < n; ++i) triangles.push_back({triangles[i].a, triangles[i].c, triangles[i].b});
}

void Renderer3D::SetProjection(int width, int height) {
    m_width = std::max(width, 0);
    m_height = std::max(height, 0);
}

void Renderer3D::ViewTranslate(int x, int y, int z) {
    m_view.x += x, m_view.y += y, m_view.z += z;
}

bool Renderer3D::Render(const Model& model, Surface& target) const {
    if (!m_texture || m_texture->Pixels().empty() || m_width <= 0 || target.Pixels().empty()) return false;
    const double turn = 2 * std::numbers::pi * m_angleY / kFullTurn;
    // The sine and cosine are 64-bit, so the products with the coordinates below are formed in 64
    // bits too.
    const std::int64_t cosA = std::lround(std::cos(turn) * kFixedOne), sinA = std::lround(std::sin(turn) * kFixedOne);
    // With a width of 240 the focal length is 480, so a point 10 to the right at depth 480 lands
    // 10 pixels right of the middle, at x 130.
    const double focal = 2.0 * m_width;
    std::vector<Projected> projected(model.vertices.size());
    std::vector<bool> visible(model.vertices.size());
    for (std::size_t i = 0; i < model.vertices.size(); ++i) {
        const Vertex& m = model.vertices[i];
        const std::int64_t x = (m.x * cosA + m.z * sinA) / kFixedOne + m_view.x;
        const std::int64_t y = m.y + m_view.y;
        const std::int64_t z = (m.z * cosA - m.x * sinA) / kFixedOne - std::int64_t(m_view.z) * kDepthStep;
        visible[i] = double(z) >= kNearDepth;
        // Its entry in projected stays zero. A triangle with even one such corner is dropped
        // whole, not cut at the near depth.
        if (!visible[i]) continue;
        projected[i] = {m_width / 2.0 + focal * double(x) / double(z), m_height / 2.0 - focal * double(y) / double(z),
                        1.0 / double(z), double(m.u) / kTexOne, double(m.v) / kTexOne};
    }
    const std::size_t count = model.vertices.size();
    // There is no depth test: triangles are drawn in list order and later ones cover earlier ones.
    for (const Triangle& t : model.triangles) {
        // The index checks come first, since visible is read with the same indices.
        if (t.a < 0 || t.b < 0 || t.c < 0 || std::size_t(t.a) >= count || std::size_t(t.b) >= count ||
            std::size_t(t.c) >= count || !visible[t.a] || !visible[t.b] || !visible[t.c])
            continue;
        const Projected &p0 = projected[t.a], &p1 = projected[t.b], &p2 = projected[t.c];
        // Anticlockwise on the screen (y down) gives a negative edge value: that is the front.
        if ((m_options & kRenderCullBack) && edge(p0, p1, p2.x, p2.y) >= 0) continue;
        fillTriangle(p0, p1, p2, m_texture->Pixels(), (m_options & kRenderPerspectiveTexture) != 0, target.Pixels());
    }
    return true;
}

}  // namespace plat::edge
