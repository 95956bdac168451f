// Fallback fonts through fontconfig: the fonts sorted by closeness to a sans face of the style (or to an emoji
// face), the first of the wanted kind that covers the character. Bitmap-only fonts are passed over: the glyph
// cache scales outlines to any size. Colour fonts are asked for apart, as only emoji take their colour.
#include "FallbackFonts.h"

#include <fontconfig/fontconfig.h>

#include <memory>
#include <mutex>

namespace plat::text {
namespace {

struct PatternDeleter {
    void operator()(FcPattern* p) const { FcPatternDestroy(p); }
};
struct FontSetDeleter {
    void operator()(FcFontSet* s) const { FcFontSetDestroy(s); }
};
struct CharSetDeleter {
    void operator()(FcCharSet* c) const { FcCharSetDestroy(c); }
};

// Scanned once and kept for the process; at its end the configuration and fontconfig's own caches go, so that
// nothing of it outlives the program.
class Configuration {
public:
    Configuration() : m_config(FcInitLoadConfigAndFonts()) {}
    ~Configuration() {
        if (m_config) FcConfigDestroy(m_config);
        FcFini();
    }
    Configuration(const Configuration&) = delete;
    Configuration& operator=(const Configuration&) = delete;
    FcConfig* get() const { return m_config; }

private:
    FcConfig* m_config;
};

FcConfig* configuration() {
    static Configuration config;
    return config.get();
}

bool flag(FcPattern* font, const char* name, bool otherwise) {
    FcBool value = otherwise ? FcTrue : FcFalse;
    FcPatternGetBool(font, name, 0, &value);
    return value == FcTrue;
}

// What is looked for: a family to sort by, a style, and whether the font is to be in colour.
struct Wanted {
    const char* family;
    bool bold;
    bool italic;
    bool colour;
};

bool usable(FcPattern* font, char32_t codePoint, bool colour) {
    FcCharSet* covered = nullptr;
    if (FcPatternGetCharSet(font, FC_CHARSET, 0, &covered) != FcResultMatch || !FcCharSetHasChar(covered, codePoint))
        return false;
    return flag(font, FC_SCALABLE, false) && flag(font, FC_COLOR, false) == colour;
}

std::optional<FontFile> firstFontFor(char32_t codePoint, const Wanted& wanted) {
    static std::mutex lock;  // fontconfig's configuration is not shared between threads without one
    std::lock_guard<std::mutex> hold(lock);
    FcConfig* config = configuration();
    if (!config) return std::nullopt;
    std::unique_ptr<FcPattern, PatternDeleter> pattern(FcPatternCreate());
    std::unique_ptr<FcCharSet, CharSetDeleter> characters(FcCharSetCreate());
    FcCharSetAddChar(characters.get(), codePoint);
    FcPatternAddString(pattern.get(), FC_FAMILY, reinterpret_cast<const FcChar8*>(wanted.family));
    FcPatternAddCharSet(pattern.get(), FC_CHARSET, characters.get());
    FcPatternAddInteger(pattern.get(), FC_WEIGHT, wanted.bold ? FC_WEIGHT_BOLD : FC_WEIGHT_REGULAR);
    FcPatternAddInteger(pattern.get(), FC_SLANT, wanted.italic ? FC_SLANT_ITALIC : FC_SLANT_ROMAN);
    FcConfigSubstitute(config, pattern.get(), FcMatchPattern);
    FcDefaultSubstitute(pattern.get());
    FcResult result = FcResultNoMatch;
    std::unique_ptr<FcFontSet, FontSetDeleter> sorted(FcFontSort(config, pattern.get(), FcFalse, nullptr, &result));
    if (!sorted) return std::nullopt;
    for (int i = 0; i < sorted->nfont; ++i) {
        FcPattern* font = sorted->fonts[i];
        FcChar8* file = nullptr;
        if (!usable(font, codePoint, wanted.colour)) continue;
        if (FcPatternGetString(font, FC_FILE, 0, &file) != FcResultMatch) continue;
        int index = 0;
        FcPatternGetInteger(font, FC_INDEX, 0, &index);
        return FontFile{reinterpret_cast<const char*>(file), index};
    }
    return std::nullopt;
}

}  // namespace

std::optional<FontFile> fallbackFontFor(char32_t codePoint, bool bold, bool italic) {
    return firstFontFor(codePoint, Wanted{"sans-serif", bold, italic, false});
}

std::optional<FontFile> colourFontFor(char32_t codePoint) {
    return firstFontFor(codePoint, Wanted{"emoji", false, false, true});
}

}  // namespace plat::text
