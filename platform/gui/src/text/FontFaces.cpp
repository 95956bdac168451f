// Logical font names to DejaVu faces, and where those faces are installed.
#include "FontFaces.h"

#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

namespace plat::text {
namespace {

// The trailing slash is needed, since faceFile() joins folder and file name by plain
// concatenation.
constexpr const char* kFontFolder = "/usr/share/fonts/truetype/dejavu/";

// File names by FaceId::index(): family, then bold, then italic.
constexpr const char* kFaceFiles[kFaceCount] = {
    "DejaVuSansCondensed.ttf", "DejaVuSansCondensed-Oblique.ttf", "DejaVuSansCondensed-Bold.ttf",
    "DejaVuSansCondensed-BoldOblique.ttf",
    "DejaVuSerif.ttf",     "DejaVuSerif-Italic.ttf",      "DejaVuSerif-Bold.ttf",     "DejaVuSerif-BoldItalic.ttf",
    "DejaVuSansMono.ttf",  "DejaVuSansMono-Oblique.ttf",  "DejaVuSansMono-Bold.ttf",  "DejaVuSansMono-BoldOblique.ttf",
};

bool contains(const wstring& text, wstring_view part) { return text.find(part) != wstring::npos; }

FontFamily familyFor(wstring_view faceName) {
    // The name is lowered first, so the patterns below must stay in lower case to match.
    const wstring name = lowerAscii(faceName);
    // Mono is tested before the others, so a name holding both "sans" and "mono" is Mono.
    if (contains(name, u"courier") || contains(name, u"mono") || contains(name, u"console")) return FontFamily::Mono;
    // "MS Sans Serif" contains "serif" but also "sans", so it falls through to Sans; "times"
    // counts only at the start.
    if (name.starts_with(u"times") || (contains(name, u"serif") && !contains(name, u"sans")))
        return FontFamily::Serif;
    return FontFamily::Sans;
}

}  // namespace

FaceId faceFor(wstring_view faceName, long weight, bool italic) {
    return FaceId{familyFor(faceName), weight >= 600, italic};
}

const std::string& faceFile(FaceId face) {
    // Built once, on the first call, which checks every face's file: one missing file ends the
    // process even if another face was asked for.
    static const auto paths = [] {
        std::array<std::string, kFaceCount> found;
        for (int i = 0; i < kFaceCount; ++i) {
            found[i] = std::string(kFontFolder) + kFaceFiles[i];
            if (!std::filesystem::exists(found[i])) {
                std::fprintf(stderr, "plat: font file %s is missing (install fonts-dejavu-core and "
                                     "fonts-dejavu-extra)\n", found[i].c_str());
                std::abort();
            }
        }
        return found;
    }();
    // Serif bold italic gives 1 * 4 + 2 + 1 = 7, DejaVuSerif-BoldItalic.ttf, so kFaceFiles must
    // keep the order of FaceId::index().
    return paths[face.index()];
}

}  // namespace plat::text
