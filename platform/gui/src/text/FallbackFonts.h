// The installed fonts that stand in, character by character, for what the DejaVu faces lack (Japanese, Chinese,
// emoji ...), found through fontconfig.
#pragma once

#include <optional>
#include <string>

namespace plat::text {

struct FontFile {
    std::string path;
    int index = 0;  // the face within a collection file
};

// An installed scalable, uncoloured font that has the character, the closest in style first; none when no
// installed font has it.
std::optional<FontFile> fallbackFontFor(char32_t codePoint, bool bold, bool italic);

// An installed colour font (emoji) that has the character; none when no installed colour font has it.
std::optional<FontFile> colourFontFor(char32_t codePoint);

}  // namespace plat::text
