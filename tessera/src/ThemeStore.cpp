// The skin store: theme.ini's value types, values by resolution, and the bitmaps of a skin archive.
#include "tessera/ThemeStore.h"

#include "tessera/SkinBitmaps.h"
#include "tessera/ZipReader.h"

#include "plat/SystemMetrics.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <limits>

namespace {

// Turns the text of theme.ini into typed binary records and hands them out by key, looking in the
// section of the screen's resolution first and in the common one after it. ParseValue sizes and
// fills the records, and words it does not know go to CIniStore. Load reads a whole archive into a
// fresh store and swaps it in only when that worked. Bitmap records hold just a file name; the
// picture is decoded from the archive at first use and kept in m_bitmaps, which is guarded by
// m_bitmapLock.
constexpr DWORD kRecordHead = sizeof(IniValue);
// theme.ini and the pictures are read whole into memory; larger items are refused before anything is allocated.
constexpr LONG kMaxSkinItemBytes = 16 << 20;
constexpr int kFaceNameLength = LF_FACESIZE;
// What a skin's numbers may be: places and sizes within the largest screen side, borders and fonts that a Today
// item can show. A number outside leaves its key out, as if the skin had none.
constexpr int32_t kMaxSkinLength = 8192;
constexpr int32_t kMaxPenWidth = 64;
constexpr int32_t kMaxFontPoints = 144;

// Ties a type word of theme.ini to the record type it produces and the size of its data.
struct SkinType {
    const char16_t* word;
    DWORD type;
    DWORD dataSize;  // 0: a text whose size follows its length
};

// In the order the words are tried.
constexpr SkinType kSkinTypes[] = {
    {u"bitmap", SKIN_TYPE_BITMAP, 0},
    {u"size", SKIN_TYPE_SIZE, 8},
    {u"point", SKIN_TYPE_POINT, 8},
    {u"font", SKIN_TYPE_FONT, sizeof(LOGFONTW)},
    {u"pen", SKIN_TYPE_PEN, sizeof(LOGPEN)},
    {u"ittalignment", INI_TYPE_DWORD, 4},
    {u"alignment", INI_TYPE_DWORD, 4},
    {u"padding", SKIN_TYPE_PADDING, sizeof(SkinPadding)},
    {u"taborder", SKIN_TYPE_TABORDER, sizeof(SkinTabOrder)},
};

struct Word {
    const char16_t* text;
    int32_t value;
};
// The values count a 3 by 3 grid row by row, and CTextElement::DrawContent splits its alignment in
// the same way with % 3 and / 3: bottomleft is 6, so column 0 and row 2.
constexpr Word kAlignments[] = {{u"topleft", 0}, {u"top", 1},        {u"topright", 2},
                                {u"left", 3},    {u"center", 4},     {u"right", 5},
                                {u"bottomleft", 6}, {u"bottom", 7},  {u"bottomright", 8}};
constexpr int32_t kDefaultAlignment = 4;
constexpr Word kImageToTextAlignments[] = {{u"left", 1}, {u"right", 2}, {u"top", 3}, {u"bottom", 4}, {u"overlap", 5}};
constexpr int32_t kDefaultImageToTextAlignment = 1;

template <size_t N>
int32_t matchWord(plat::wstring_view text, const Word (&words)[N], int32_t otherwise) {
    // Case is ignored for ASCII letters only. An unknown word is no error but gives the caller's
    // default.
    const plat::wstring lower = plat::lowerAscii(text);
    for (const auto& word : words)
        if (lower == word.text) return word.value;
    return otherwise;
}

// Copies at most capacity - 1 units and a NUL: longer names are cut, never overrun.
void copyName(plat::wstring_view name, WCHAR* out, size_t capacity) {
    // The capacity must be at least 1, or the subtraction wraps around. With a capacity of 32, a
    // name of 40 units keeps its first 31.
    const size_t length = std::min(name.size(), capacity - 1);
    std::copy_n(name.data(), length, out);
    out[length] = 0;
}

// Rounds to the nearest integer, with halves going away from zero, and multiplies in 64 bits so
// the product cannot overflow. The denominator must be positive. For 10 points at 96 dpi, (960 +
// 36) / 72 gives 13.
int mulDiv(int number, int numerator, int denominator) {
    const long long product = static_cast<long long>(number) * numerator;
    const long long half = denominator / 2;
    return static_cast<int>(product >= 0 ? (product + half) / denominator : (product - half) / denominator);
}

int screenLogPixelsY() {
    HDC screen = GetDC(nullptr);
    const int dpi = GetDeviceCaps(screen, LOGPIXELSY);
    ReleaseDC(nullptr, screen);
    return dpi;
}

// Describes the font currently selected in the screen DC; GetResolutionValue takes from it the
// fields that a skin does not set.
LOGFONTW screenFont() {
    LOGFONTW font{};
    HDC screen = GetDC(nullptr);
    GetObject(GetCurrentObject(screen, OBJ_FONT), sizeof font, &font);
    ReleaseDC(nullptr, screen);
    return font;
}

// Needs at least a name and a size in pieces, which parseListValue checks before calling.
LOGFONTW parseFont(const std::vector<plat::wstring_view>& pieces) {
    LOGFONTW font{};
    copyName(TrimBlanks(pieces[0]), font.lfFaceName, kFaceNameLength);
    // A negative lfHeight asks GDI for a character height instead of a cell height, so 10 points
    // at 96 dpi are stored as -13.
    font.lfHeight = -mulDiv(ParseDecimal(TrimBlanks(pieces[1])), screenLogPixelsY(), 72);
    font.lfWeight = FW_NORMAL;
    // Styles may come in any order and unknown ones are skipped; of several weights the last one
    // wins.
    for (size_t i = 2; i < pieces.size(); ++i) {
        const plat::wstring style = plat::lowerAscii(TrimBlanks(pieces[i]));
        if (style == u"normal") font.lfWeight = FW_NORMAL;
        else if (style == u"bold") font.lfWeight = FW_BOLD;
        else if (style == u"underline") font.lfUnderline = 1;
        else if (style == u"italic") font.lfItalic = 1;
        else if (style == u"strikeout") font.lfStrikeOut = 1;
        else if (style == u"cleartype") font.lfQuality = CLEARTYPE_QUALITY;
    }
    return font;
}

bool inRange(int64_t value, int64_t lowest, int64_t highest) { return value >= lowest && value <= highest; }

// A decimal piece, out of every range when it needs more than 32 bits (it is refused, never cut to 32 bits).
int64_t checkedDecimal(plat::wstring_view piece) {
    bool overflow = false;
    const int32_t value = ParseDecimal(TrimBlanks(piece), &overflow);
    return overflow ? std::numeric_limits<int64_t>::max() : value;
}

bool hexFits(plat::wstring_view piece) {
    bool overflow = false;
    ParseHex(TrimBlanks(piece), &overflow);
    return !overflow;
}

// Whether the numbers of a value lie where a skin's numbers may (see kMaxSkinLength).
bool numbersInRange(DWORD type, const std::vector<plat::wstring_view>& pieces) {
    auto number = [&](size_t i) { return checkedDecimal(pieces[i]); };
    // The pieces are indexed without a check, so their count must have been tested before.
    switch (type) {
    case SKIN_TYPE_POINT:
        // A point may be negative, unlike a size, a padding or a pen width.
        return inRange(number(0), -kMaxSkinLength, kMaxSkinLength) && inRange(number(1), -kMaxSkinLength, kMaxSkinLength);
    case SKIN_TYPE_SIZE:
        return inRange(number(0), 0, kMaxSkinLength) && inRange(number(1), 0, kMaxSkinLength);
    case SKIN_TYPE_PADDING:
        for (size_t i = 0; i < 4; ++i)
            if (!inRange(number(i), 0, kMaxSkinLength)) return false;
        return true;
    case SKIN_TYPE_PEN:
        return hexFits(pieces[0]) && inRange(number(2), 0, kMaxPenWidth);
    case SKIN_TYPE_FONT:
        return inRange(number(1), 0, kMaxFontPoints);
    case SKIN_TYPE_TABORDER:
        // Any 32-bit number will do here; only a piece that overflowed fails, because
        // checkedDecimal then returns the largest 64-bit value.
        return inRange(number(0), INT32_MIN, INT32_MAX);
    default:
        return true;
    }
}

// Fills the data of a value whose text is split at commas; false when a piece is missing or a number is out of
// range (with a line on stderr).
bool parseListValue(DWORD type, const std::vector<plat::wstring_view>& pieces, BYTE* data) {
    auto number = [&](size_t i) { return ParseDecimal(TrimBlanks(pieces[i])); };
    // These are minimum counts. Pieces beyond them are ignored, except for a font, where they are
    // its styles.
    const size_t needed = type == SKIN_TYPE_FONT ? 2 : type == SKIN_TYPE_PEN ? 3 : type == SKIN_TYPE_PADDING ? 4
                        : type == SKIN_TYPE_TABORDER ? 5 : 2;
    if (pieces.size() < needed) return false;
    // The ranges are checked before any conversion, so the plain ParseDecimal calls below meet
    // only numbers that fit in 32 bits.
    if (!numbersInRange(type, pieces)) {
        plat::wstring text;
        for (const auto& piece : pieces) text += (text.empty() ? u"" : u",") + plat::wstring(piece);
        std::fprintf(stderr, "theme.ini: a number of \"%s\" is out of range; the key is left out\n",
                     plat::toUtf8(text).c_str());
        return false;
    }
    switch (type) {
    case SKIN_TYPE_POINT:
    case SKIN_TYPE_SIZE: {
        const LONG pair[2] = {number(0), number(1)};
        std::memcpy(data, pair, sizeof pair);
        return true;
    }
    case SKIN_TYPE_FONT: {
        const LOGFONTW font = parseFont(pieces);
        std::memcpy(data, &font, sizeof font);
        return true;
    }
    case SKIN_TYPE_PEN: {
        LOGPEN pen{};
        pen.lopnColor = ParseHex(TrimBlanks(pieces[0]));
        // Any word other than dash gives a solid pen.
        pen.lopnStyle = plat::lowerAscii(TrimBlanks(pieces[1])) == u"dash" ? PS_DASH : PS_SOLID;
        pen.lopnWidth.x = number(2);
        std::memcpy(data, &pen, sizeof pen);
        return true;
    }
    case SKIN_TYPE_PADDING: {
        // The text and the struct order their numbers differently, so the middle two change
        // places: "1,2,3,4" is stored as 1, 3, 2, 4.
        const SkinPadding padding{number(0), number(2), number(1), number(3)};
        std::memcpy(data, &padding, sizeof padding);
        return true;
    }
    case SKIN_TYPE_TABORDER: {
        SkinTabOrder order{};
        // Only the first piece is a number; the other four are names, each cut to
        // kTabOrderNameLength - 1 units.
        order.number = number(0);
        copyName(TrimBlanks(pieces[1]), order.left, kTabOrderNameLength);
        copyName(TrimBlanks(pieces[2]), order.up, kTabOrderNameLength);
        copyName(TrimBlanks(pieces[3]), order.right, kTabOrderNameLength);
        copyName(TrimBlanks(pieces[4]), order.down, kTabOrderNameLength);
        std::memcpy(data, &order, sizeof order);
        return true;
    }
    default:
        return false;
    }
}

// An item of an open archive read whole; none when it is missing, too large or cannot be read.
std::optional<std::vector<BYTE>> readItem(HZIP zip, LPCWSTR name, size_t extraZeros) {
    int index = -1;
    ZipEntry entry{};
    if (ZipFindItem(zip, name, true, &index, &entry) != ZR_OK) return std::nullopt;
    if (entry.uncompressedSize < 0 || entry.uncompressedSize > kMaxSkinItemBytes) return std::nullopt;
    // The extra zeros follow the item's own bytes and are not part of the size given to
    // ZipUnzipItem, so they survive as a terminator for text.
    std::vector<BYTE> data(static_cast<size_t>(entry.uncompressedSize) + extraZeros, 0);
    const DWORD size = static_cast<DWORD>(entry.uncompressedSize);
    // An empty item skips the unzip call and succeeds with just the extra zeros.
    if (size && ZipUnzipItem(zip, index, data.data(), size, ZIP_MEMORY) != ZR_OK) return std::nullopt;
    return data;
}

}  // namespace

int GetResolutionCode() {
    // Only the width is looked at: 480 counts as 480x640 whatever the height, and an unlisted
    // width counts as 240x320.
    switch (GetSystemMetrics(SM_CXSCREEN)) {
    case 320: return RES_320X240;
    case 640: return RES_640X480;
    case 480: return RES_480X640;
    default: return RES_240X320;
    }
}

// The code is the index into the table, so the names must stay in the order of the RES_ codes. A
// code outside it gives an empty name.
plat::wstring ResolutionSectionName(int code) {
    static const char16_t* const names[] = {u"common",  u"240x240", u"320x240", u"240x320",
                                            u"480x480", u"640x480", u"480x640"};
    return code >= 0 && code < 7 ? names[code] : u"";
}

CThemeStore::~CThemeStore() { ReleaseAll(); }

// Works in two steps: without a record it only reports the bytes needed, head included, and with
// one it fills a record that must have that much room.
BOOL CThemeStore::ParseValue(plat::wstring_view typeWord, plat::wstring_view valueText, IniValue* record,
                             DWORD* size) {
    const plat::wstring word = plat::lowerAscii(typeWord);
    const auto skinType = std::find_if(std::begin(kSkinTypes), std::end(kSkinTypes),
                                       [&](const SkinType& t) { return word == t.word; });
    if (skinType == std::end(kSkinTypes)) return CIniStore::ParseValue(typeWord, valueText, record, size);
    // A bitmap's file name is stored with its NUL at two bytes a unit: "bg.png" takes (6 + 1) * 2
    // = 14 bytes.
    const DWORD dataSize = skinType->dataSize ? skinType->dataSize : static_cast<DWORD>((valueText.size() + 1) * 2);
    if (!record) {
        if (!size) return FALSE;
        *size = dataSize + kRecordHead;
        return TRUE;
    }
    // The head is written before the value is parsed, so after FALSE the record has a head but no
    // valid data.
    record->type = skinType->type;
    record->dataSize = dataSize;
    record->totalSize = dataSize + kRecordHead;
    BYTE* data = record->Data();
    if (skinType->type == SKIN_TYPE_BITMAP) {
        copyName(valueText, reinterpret_cast<WCHAR*>(data), valueText.size() + 1);
        return TRUE;
    }
    if (skinType->type == INI_TYPE_DWORD) {
        // Both alignment words share INI_TYPE_DWORD, so the word itself decides which list
        // applies.
        const int32_t value = word == u"alignment"
                                  ? matchWord(valueText, kAlignments, kDefaultAlignment)
                                  : matchWord(valueText, kImageToTextAlignments, kDefaultImageToTextAlignment);
        std::memcpy(data, &value, 4);
        return TRUE;
    }
    return parseListValue(skinType->type, SplitSkippingEmpty(valueText, u','), data) ? TRUE : FALSE;
}

void CThemeStore::FreeValue(IniValue& record) {
    if (record.type != SKIN_TYPE_BITMAP) return;
    const plat::wstring fileName(reinterpret_cast<const char16_t*>(record.Data()));
    std::lock_guard lock(m_bitmapLock);
    // This drops only the cache's reference, and elements holding the picture keep it. If another
    // key names the same file, its next use decodes it again.
    m_bitmaps.erase(fileName);
}

BOOL CThemeStore::Load(LPCWSTR archiveName) {
    // Everything is read into a separate store, so each failure below returns with the current
    // skin untouched.
    CThemeStore fresh;
    fresh.SetPathFromName(archiveName);
    const plat::wstring path = fresh.Path();
    HZIP zip = ZipOpen(path.c_str(), 0, ZIP_FILENAME, nullptr);
    if (!zip) return FALSE;
    const auto text = readItem(zip, u"theme.ini", 2);
    ZipClose(zip);
    // A skin without a readable theme.ini is reported like a missing archive, not taken as an empty skin.
    if (!text || text->size() < 4 || (*text)[0] != 0xFF || (*text)[1] != 0xFE) return FALSE;
    CIniDocument document;
    // The count leaves out the added terminator but keeps the mark: a file of 10 bytes gives 12 /
    // 2 - 1 = 5 units, the first being the mark.
    document.LoadText(plat::wstring_view(reinterpret_cast<const char16_t*>(text->data()), text->size() / 2 - 1));
    fresh.LoadDocument(document);
    document.Clear();
    fresh.SetLoaded(1);
    // After the swap, fresh holds the old skin and releases it when the function ends.
    SwapContents(fresh);
    // Every value of the old skin is gone; elements still holding its pictures keep them alive.
    std::lock_guard lock(m_bitmapLock);
    // The cache is keyed by file name alone, so a picture left here would be shown for a file of
    // the same name in the new archive.
    m_bitmaps.clear();
    return TRUE;
}

plat::wstring CThemeStore::SectionOf(int code, const plat::wstring& key) const {
    DWORD size = 0;
    const plat::wstring section = ResolutionSectionName(code);
    // Only presence is asked for. On a screen 640 wide this tries "640x480" first and then
    // "common"; an empty result means that neither has the key.
    if (GetValue(section, key, nullptr, nullptr, &size)) return section;
    if (code != RES_COMMON && GetValue(ResolutionSectionName(RES_COMMON), key, nullptr, nullptr, &size))
        return ResolutionSectionName(RES_COMMON);
    return plat::wstring();
}

BOOL CThemeStore::GetSkinValue(const plat::wstring& key, DWORD* type, void* buffer, DWORD* size) {
    return GetResolutionValue(GetResolutionCode(), key, type, buffer, size);
}

BOOL CThemeStore::GetResolutionValue(int code, const plat::wstring& key, DWORD* type, void* buffer, DWORD* size) {
    const plat::wstring section = SectionOf(code, key);
    if (section.empty()) return FALSE;
    DWORD storedType = 0, storedSize = 0;
    GetValue(section, key, &storedType, nullptr, &storedSize);
    if (type) *type = storedType;
    if (storedType == SKIN_TYPE_BITMAP) {
        if (!size) return FALSE;
        // Without a buffer only the size is reported: for a bitmap that of a handle, not of the
        // stored file name.
        if (!buffer) return *size = sizeof(HBITMAP), TRUE;
        if (*size < sizeof(HBITMAP)) return FALSE;
        const SkinBitmapRef bitmap = GetSkinBitmap(key);
        // The handle still belongs to the cached picture, which FreeValue or Load can drop; a
        // caller that needs it longer should hold the reference from GetSkinBitmap. A picture that
        // cannot be decoded gives a null handle with TRUE.
        const HBITMAP handle = bitmap ? bitmap->Handle() : nullptr;
        std::memcpy(buffer, &handle, sizeof handle);
        *size = sizeof(HBITMAP);
        return TRUE;
    }
    if (storedType == SKIN_TYPE_FONT) {
        if (!size) return FALSE;
        if (!buffer) return *size = sizeof(LOGFONTW), TRUE;
        if (*size < sizeof(LOGFONTW)) return FALSE;
        LOGFONTW stored{};
        DWORD fontSize = sizeof stored;
        if (!GetValue(section, key, nullptr, &stored, &fontSize)) return FALSE;
        // The screen font supplies what theme.ini cannot express, such as the character set. The
        // skin's fields then replace theirs, and a width of 0 lets GDI choose one to suit the
        // height.
        LOGFONTW font = screenFont();
        std::copy_n(stored.lfFaceName, LF_FACESIZE, font.lfFaceName);
        font.lfHeight = stored.lfHeight;
        font.lfWidth = 0;
        font.lfItalic = stored.lfItalic;
        font.lfWeight = stored.lfWeight;
        font.lfUnderline = stored.lfUnderline;
        font.lfStrikeOut = stored.lfStrikeOut;
        // The quality is nonzero only if the skin said cleartype; otherwise the screen font's
        // setting stays.
        if (stored.lfQuality) font.lfQuality = stored.lfQuality;
        std::memcpy(buffer, &font, sizeof font);
        *size = sizeof font;
        return TRUE;
    }
    return GetValue(section, key, nullptr, buffer, size);
}

SkinBitmapRef CThemeStore::GetSkinBitmap(const plat::wstring& key) {
    const plat::wstring section = SectionOf(GetResolutionCode(), key);
    DWORD type = 0, size = 0;
    if (section.empty() || !GetValue(section, key, &type, nullptr, &size) || type != SKIN_TYPE_BITMAP) return nullptr;
    // The stored size is in bytes and includes the NUL: 14 bytes give 7 units, and pop_back then
    // leaves the 6 of the name.
    plat::wstring fileName(size / 2, u'\0');
    GetValue(section, key, nullptr, fileName.data(), &size);
    if (!fileName.empty()) fileName.pop_back();
    return BitmapOfFile(fileName);
}

SkinBitmapRef CThemeStore::BitmapOfFile(const plat::wstring& fileName) {
    // Read before m_bitmapLock: the store's own lock comes first.
    const plat::wstring archive = Path();
    // First uses on several threads are serialised, so a picture is decoded once.
    std::lock_guard lock(m_bitmapLock);
    // A cached null counts as found too; it stays until FreeValue or Load removes it.
    if (auto cached = m_bitmaps.find(fileName); cached != m_bitmaps.end()) return cached->second;
    SkinBitmapRef bitmap = DecodeFromArchive(archive, fileName);
    // A picture that cannot be loaded is said once and kept as missing, not tried at every paint.
    if (!bitmap)
        std::fprintf(stderr, "theme.ini: the picture \"%s\" is not in the skin or cannot be decoded; it is left out\n",
                     plat::toUtf8(fileName).c_str());
    m_bitmaps.emplace(fileName, bitmap);
    return bitmap;
}

// Gets the path as an argument because it runs under m_bitmapLock, where calling Path() would take
// the locks in the wrong order.
SkinBitmapRef CThemeStore::DecodeFromArchive(const plat::wstring& path, const plat::wstring& fileName) {
    plat::wstring itemName = fileName;
    // Item names in a zip archive use forward slashes, while theme.ini may write backslashes.
    std::replace(itemName.begin(), itemName.end(), u'\\', u'/');
    HZIP zip = ZipOpen(path.c_str(), 0, ZIP_FILENAME, nullptr);
    if (!zip) return nullptr;
    const auto bytes = readItem(zip, itemName.c_str(), 0);
    // The item is already in memory, so the archive is closed before the result is checked and on
    // both outcomes.
    ZipClose(zip);
    if (!bytes) return nullptr;
    HBITMAP bitmap = DecodeImage(bytes->data(), bytes->data() + bytes->size());
    return bitmap ? std::make_shared<CSkinBitmap>(bitmap) : nullptr;
}
