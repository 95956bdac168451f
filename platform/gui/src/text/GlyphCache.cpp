// The glyph cache over FreeType. Every FreeType call runs under the cache's one lock: faces and sizes are shared
// by all threads that draw, and FreeType objects are not safe to share without one. The lock is innermost (text
// on the screen takes it under the screen's lock); nothing done under it takes another.
#include "GlyphCache.h"

#include "ColourGlyph.h"
#include "EmojiPresentation.h"
#include "FallbackFonts.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_SIZES_H
#include FT_TRUETYPE_TABLES_H

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <unordered_map>

namespace plat::text {
namespace {

constexpr std::size_t kDefaultByteBudget = std::size_t(8) << 20;
// Each size holds FreeType's scaled tables; past this many the oldest users simply get them made again.
constexpr std::size_t kMaxSizes = 64;
constexpr int kMaxPixelSize = 1024;
// What a glyph costs beside its coverage: the object and its map slot.
constexpr std::size_t kGlyphOverhead = sizeof(Glyph) + 48;
// Control characters draw the face's own box; no other font is asked for them.
constexpr char32_t kFirstPrintable = 0x20;
// Code points end at U+10FFFF, so the top bit of a glyph's cache slot can mark the colour form of a character.
constexpr char32_t kColourSlot = 0x80000000;

char32_t cacheSlot(char32_t codePoint, bool colour) { return colour ? codePoint | kColourSlot : codePoint; }

int scaled(long fontUnits, int pixelSize, int unitsPerEm) {
    return int(std::lround(double(fontUnits) * pixelSize / unitsPerEm));
}

[[noreturn]] void fatalFontError(const char* what, const std::string& file) {
    std::fprintf(stderr, "plat: %s %s\n", what, file.c_str());
    std::abort();
}

struct SizeEntry {
    FT_Size size = nullptr;
    FontMetrics metrics;
    std::unordered_map<char32_t, GlyphRef> glyphs;  // by cache slot
};

FontMetrics measureSize(FT_Face face, int pixelSize) {
    const int em = face->units_per_EM;
    FontMetrics m;
    m.ascent = scaled(face->ascender, pixelSize, em);
    m.descent = scaled(-face->descender, pixelSize, em);
    m.maxWidth = scaled(face->max_advance_width, pixelSize, em);

    m.underlineThickness = std::max(1, scaled(face->underline_thickness, pixelSize, em));
    const double underlineCentre = -double(face->underline_position) * pixelSize / em;
    m.underlineOffset = std::clamp(int(std::lround(underlineCentre - m.underlineThickness / 2.0)), 0,
                                   std::max(0, m.descent - m.underlineThickness));

    const auto* os2 = static_cast<const TT_OS2*>(FT_Get_Sfnt_Table(face, FT_SFNT_OS2));
    if (os2 && os2->version != 0xFFFF) {
        m.averageWidth = std::max(1, scaled(os2->xAvgCharWidth, pixelSize, em));
        m.strikeOutThickness = std::max(1, scaled(os2->yStrikeoutSize, pixelSize, em));
        m.strikeOutOffset = scaled(os2->yStrikeoutPosition, pixelSize, em);
    } else {
        m.averageWidth = std::max(1, m.maxWidth / 2);
        m.strikeOutOffset = m.ascent / 3;
    }
    return m;
}

std::shared_ptr<Glyph> copyBitmap(const FT_GlyphSlot slot) {
    auto glyph = std::make_shared<Glyph>();
    glyph->advance = int((slot->advance.x + 32) >> 6);
    glyph->left = slot->bitmap_left;
    glyph->top = slot->bitmap_top;
    const FT_Bitmap& bitmap = slot->bitmap;
    glyph->width = int(bitmap.width);
    glyph->height = int(bitmap.rows);
    glyph->coverage.resize(std::size_t(glyph->width) * glyph->height);
    for (int y = 0; y < glyph->height; ++y) {
        const unsigned char* row = bitmap.buffer + std::ptrdiff_t(y) * bitmap.pitch;
        std::uint8_t* out = glyph->coverage.data() + std::size_t(y) * glyph->width;
        for (int x = 0; x < glyph->width; ++x)
            out[x] = bitmap.pixel_mode == FT_PIXEL_MODE_MONO ? ((row[x >> 3] & (0x80 >> (x & 7))) ? 255 : 0) : row[x];
    }
    return glyph;
}

}  // namespace

struct GlyphCache::State {
    std::mutex lock;  // guards every field below and every FreeType call
    FT_Library library = nullptr;
    std::array<FT_Face, kFaceCount> faces{};
    // Fonts that stand in for characters the DejaVu faces lack: opened once by file, and looked up once per
    // character and style (null: no installed font has it).
    std::map<std::string, FT_Face> fallbackFaces;
    std::map<std::pair<char32_t, int>, FT_Face> fallbackFor;
    std::map<char32_t, FT_Face> colourFor;
    std::map<FontKey, SizeEntry> sizes;
    std::size_t heldBytes = 0;
    std::size_t byteBudget = kDefaultByteBudget;

    FT_Face face(FaceId id) {
        FT_Face& face = faces[id.index()];
        if (!face && FT_New_Face(library, faceFile(id).c_str(), 0, &face) != 0)
            fatalFontError("cannot read the font file", faceFile(id));
        return face;
    }

    SizeEntry& entry(const FontKey& key) {
        auto it = sizes.find(key);
        if (it != sizes.end()) return it->second;
        if (sizes.size() >= kMaxSizes) dropSizes();
        FT_Face ftFace = face(key.face);
        SizeEntry fresh;
        if (FT_New_Size(ftFace, &fresh.size) != 0) fatalFontError("cannot size the font", faceFile(key.face));
        FT_Activate_Size(fresh.size);
        FT_Set_Pixel_Sizes(ftFace, 0, FT_UInt(key.pixelSize));
        fresh.metrics = measureSize(ftFace, key.pixelSize);
        return sizes.emplace(key, std::move(fresh)).first->second;
    }

    FT_Face fallbackFace(FaceId id, char32_t codePoint) {
        const auto lookup = std::make_pair(codePoint, int(id.bold) * 2 + int(id.italic));
        auto known = fallbackFor.find(lookup);
        if (known != fallbackFor.end()) return known->second;
        FT_Face found = openFallback(fallbackFontFor(codePoint, id.bold, id.italic));
        fallbackFor.emplace(lookup, found);
        return found;
    }

    // A colour font that has the character; null when none is installed or its file does not open.
    FT_Face colourFace(char32_t codePoint) {
        auto known = colourFor.find(codePoint);
        if (known != colourFor.end()) return known->second;
        FT_Face found = openFallback(colourFontFor(codePoint));
        if (found && !FT_HAS_COLOR(found)) found = nullptr;
        colourFor.emplace(codePoint, found);
        return found;
    }

    FT_Face openFallback(const std::optional<FontFile>& file) {
        if (!file) return nullptr;
        FT_Face& opened = fallbackFaces[file->path + '#' + std::to_string(file->index)];
        if (!opened && FT_New_Face(library, file->path.c_str(), file->index, &opened) != 0) opened = nullptr;
        return opened;
    }

    std::shared_ptr<Glyph> renderColour(const FontKey& key, const SizeEntry& size, char32_t codePoint) {
        FT_Face face = colourFace(codePoint);
        const FT_UInt index = face ? FT_Get_Char_Index(face, codePoint) : 0;
        return index ? renderColourGlyph(face, index, key.pixelSize, size.metrics) : nullptr;
    }

    // A character the face lacks, from a fallback font at the same pixel size; null when none has it.
    std::shared_ptr<Glyph> renderFallback(const FontKey& key, char32_t codePoint, FT_Int32 target, FT_Render_Mode mode) {
        FT_Face other = fallbackFace(key.face, codePoint);
        if (!other || FT_Set_Pixel_Sizes(other, 0, FT_UInt(key.pixelSize)) != 0) return nullptr;
        const FT_UInt index = FT_Get_Char_Index(other, codePoint);
        if (index == 0 || FT_Load_Glyph(other, index, target) != 0 || FT_Render_Glyph(other->glyph, mode) != 0)
            return nullptr;
        return copyBitmap(other->glyph);
    }

    // Each code point's glyph, rendered on its first use: call(its first unit, the glyph). Under the lock.
    template <class Call>
    void eachGlyph(const FontKey& key, std::u16string_view text, Call call) {
        if (heldBytes > byteBudget) dropGlyphs();
        SizeEntry& size = entry(key);
        forEachCodePoint(text, [&](char32_t codePoint, std::size_t first, std::size_t units) {
            const std::size_t after = first + units;
            const bool colour = wantsColour(codePoint, after < text.size() ? text[after] : 0);
            auto it = size.glyphs.find(cacheSlot(codePoint, colour));
            call(first, it != size.glyphs.end() ? it->second : render(key, size, codePoint, colour));
        });
    }

    GlyphRef render(const FontKey& key, SizeEntry& size, char32_t codePoint, bool colour) {
        const char32_t slot = cacheSlot(codePoint, colour);
        if (drawsNothing(codePoint)) return keep(size, slot, std::make_shared<Glyph>());
        if (colour) {
            if (auto glyph = renderColour(key, size, codePoint)) return keep(size, slot, glyph);
        }
        FT_Face ftFace = face(key.face);
        FT_Activate_Size(size.size);
        const FT_Int32 target = key.monochrome ? FT_LOAD_TARGET_MONO : FT_LOAD_TARGET_NORMAL;
        const FT_Render_Mode mode = key.monochrome ? FT_RENDER_MODE_MONO : FT_RENDER_MODE_NORMAL;
        FT_UInt index = FT_Get_Char_Index(ftFace, codePoint);
        if (index == 0 && codePoint >= kFirstPrintable) {
            if (auto glyph = renderFallback(key, codePoint, target, mode)) return keep(size, slot, glyph);
            FT_Activate_Size(size.size);
        }
        if (FT_Load_Glyph(ftFace, index, target) != 0 || FT_Render_Glyph(ftFace->glyph, mode) != 0) {
            index = 0;  // the .notdef box
            if (FT_Load_Glyph(ftFace, 0, target) != 0 || FT_Render_Glyph(ftFace->glyph, mode) != 0)
                return std::make_shared<Glyph>();
        }
        return keep(size, slot, copyBitmap(ftFace->glyph));
    }

    GlyphRef keep(SizeEntry& size, char32_t slot, std::shared_ptr<Glyph> glyph) {
        heldBytes += glyph->bytes() + kGlyphOverhead;
        size.glyphs.emplace(slot, glyph);
        return glyph;
    }

    void dropGlyphs() {
        for (auto& [key, size] : sizes) size.glyphs.clear();
        heldBytes = 0;
    }
    void dropSizes() {
        for (auto& [key, size] : sizes) FT_Done_Size(size.size);
        sizes.clear();
        heldBytes = 0;
    }
};

GlyphCache& GlyphCache::instance() {
    static GlyphCache* cache = new GlyphCache;  // outlives static destructors of modules that still draw
    return *cache;
}

GlyphCache::GlyphCache() : m_state(std::make_unique<State>()) {
    if (FT_Init_FreeType(&m_state->library) != 0) {
        std::fprintf(stderr, "plat: FreeType does not start\n");
        std::abort();
    }
}

int GlyphCache::pixelSizeFor(FaceId face, int logicalHeight) {
    if (logicalHeight <= 0) return std::clamp(-logicalHeight, 1, kMaxPixelSize);
    std::lock_guard<std::mutex> g(m_state->lock);
    FT_Face ftFace = m_state->face(face);
    const int cell = ftFace->ascender - ftFace->descender;
    return std::clamp(int(std::lround(double(logicalHeight) * ftFace->units_per_EM / cell)), 1, kMaxPixelSize);
}

FontMetrics GlyphCache::metrics(const FontKey& key) {
    std::lock_guard<std::mutex> g(m_state->lock);
    return m_state->entry(key).metrics;
}

void GlyphCache::glyphs(const FontKey& key, std::u16string_view text, std::vector<GlyphRef>& out) {
    out.clear();
    std::lock_guard<std::mutex> g(m_state->lock);
    m_state->eachGlyph(key, text, [&](std::size_t, const GlyphRef& glyph) { out.push_back(glyph); });
}

void GlyphCache::advances(const FontKey& key, std::u16string_view text, std::vector<int>& out) {
    out.assign(text.size(), 0);
    std::lock_guard<std::mutex> g(m_state->lock);
    m_state->eachGlyph(key, text, [&](std::size_t first, const GlyphRef& glyph) { out[first] = glyph->advance; });
}

void GlyphCache::setByteBudget(std::size_t bytes) {
    std::lock_guard<std::mutex> g(m_state->lock);
    m_state->byteBudget = bytes;
}

std::size_t GlyphCache::heldBytes() {
    std::lock_guard<std::mutex> g(m_state->lock);
    return m_state->heldBytes;
}

}  // namespace plat::text
