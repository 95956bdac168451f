// The game's look as data: SkinIni reads values out of the skin INI text on demand, SkinImages turns a value that
// names a picture into a kit surface from the image pack "Gfx.dat".
#pragma once

#include "plat/Types.h"
#include "plat/edge/PackFile.h"
#include "plat/edge/Surface.h"

#include <memory>
#include <string>
#include <string_view>

constexpr int kSkinIniId = 107;
constexpr const char16_t* kSkinIniType = u"INI";
constexpr const char16_t* kImagePackName = u"Gfx.dat";
// The buffer the numbers and picture names are read into.
constexpr int kSkinValueSize = 260;

class SkinIni {
public:
    virtual ~SkinIni() = default;

    // The INI resource of the program's own module; false when it is missing.
    bool LoadFromResource(int id, LPCWSTR type);
    // A text that the caller keeps alive while it is read.
    void LoadFromText(std::string_view text);
    void Release();

    // The value (zero-filled buffer first, '^' turned into line feeds); its length, 0 when missing or empty.
    int GetString(const char* section, const char* key, char* buffer, int size);
    std::string GetString(const char* section, const char* key);
    // Up to five comma-separated decimal numbers; missing ones read as 0.
    void GetInts(const char* section, const char* key, int* a, int* b = nullptr, int* c = nullptr, int* d = nullptr,
                 int* e = nullptr);
    int GetInt(const char* section, const char* key);
    // "R,G,B" as the colour R + G x 256 + B x 65536.
    std::uint32_t GetColor(const char* section, const char* key);
    RECT GetRect(const char* section, const char* key);
    POINT GetPoint(const char* section, const char* key);

private:
    bool findSection(std::string_view section);
    void skipBlanks();
    void nextLine();
    bool atEnd() const { return m_cursor >= m_text.size(); }

    std::string_view m_text;
    std::size_t m_cursor = 0;
};

// A colour read from the skin (R + G x 256 + B x 65536) as the kit's 0xRRGGBB.
plat::edge::Color KitColor(std::uint32_t skinColor);

class SkinImages {
public:
    // Opens the pack (by default "Gfx.dat" beside the program); non-zero on failure.
    int Open(SkinIni& ini, LPCWSTR packName = kImagePackName);
    // Decodes the picture that section/key names into the slot (made when empty); non-zero on failure.
    int LoadSurface(std::unique_ptr<plat::edge::Surface>& slot, const char* section, const char* key);
    int LoadAlphaSurface(std::unique_ptr<plat::edge::AlphaSurface>& slot, const char* section, const char* key);
    void Close();
    // The picture whose load failed last, as "SECTION key (file name)"; empty while none has.
    const std::string& LastFailure() const { return m_lastFailure; }

private:
    int decodeInto(plat::edge::Surface& surface, const char* section, const char* key);

    SkinIni* m_ini = nullptr;
    std::unique_ptr<plat::edge::PackFile> m_pack;
    std::string m_lastFailure;
};
