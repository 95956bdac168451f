// Which characters show as colour emoji and which draw nothing at all: the Unicode emoji presentation rules that
// the glyph cache follows, character by character.
#pragma once

namespace plat::text {

inline constexpr char32_t kTextStyle = 0xFE0E;   // asks for the character as text
inline constexpr char32_t kEmojiStyle = 0xFE0F;  // asks for the character as an emoji

// Characters shown as emoji unless text style is asked for (Emoji_Presentation=Yes).
bool emojiByDefault(char32_t codePoint);

// Whether a character followed by next is drawn from a colour font when one has it. ASCII stays text: its only
// emoji forms are keycaps (a digit, U+FE0F, U+20E3), which need the colour font's ligatures, and that font's bare
// digits are blank.
inline bool wantsColour(char32_t codePoint, char32_t next) {
    if (codePoint < 0x80) return false;
    if (next == kEmojiStyle) return true;
    if (next == kTextStyle) return false;
    return codePoint >= 0x231A && emojiByDefault(codePoint);
}

// Joiners, variation selectors and tags: they shape the characters around them and have no picture of their own,
// so they take no room and never draw a box.
bool drawsNothing(char32_t codePoint);

}  // namespace plat::text
