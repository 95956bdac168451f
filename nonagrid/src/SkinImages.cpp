// The skin's pictures: an INI value names a file of the image pack, whose bytes the kit decodes into a surface.
#include "nonagrid/SkinIni.h"

// Returns 0 on success, as the loaders below do. A pack that fails to open is dropped, so later
// loads stop at the first check in decodeInto. The INI is kept by pointer and must outlive its use
// here.
int SkinImages::Open(SkinIni& ini, LPCWSTR packName) {
    m_ini = &ini;
    m_pack = std::make_unique<plat::edge::PackFile>();
    if (m_pack->Open(packName)) return 0;
    m_pack.reset();
    return 1;
}

void SkinImages::Close() {
    if (m_pack) m_pack->Close();
    m_pack.reset();
}

// A missing key leaves the zeroed name empty, which fails before the pack is asked. The early
// return leaves m_lastFailure as it was.
int SkinImages::decodeInto(plat::edge::Surface& surface, const char* section, const char* key) {
    if (!m_ini || !m_pack) return 1;
    char name[kSkinValueSize];
    m_ini->GetString(section, key, name, kSkinValueSize);
    std::span<const std::uint8_t> bytes;
    if (name[0] != '\0' && m_pack->GetFile(name, bytes) && surface.LoadImage(bytes)) return 0;
    m_lastFailure = std::string(section) + " " + key + " (" + (name[0] ? name : "no file named") + ")";
    return 1;
}

// An existing surface is reused, and a new one stays in the slot even when decoding fails.
int SkinImages::LoadSurface(std::unique_ptr<plat::edge::Surface>& slot, const char* section, const char* key) {
    if (!slot) slot = std::make_unique<plat::edge::Surface>();
    return decodeInto(*slot, section, key);
}

int SkinImages::LoadAlphaSurface(std::unique_ptr<plat::edge::AlphaSurface>& slot, const char* section,
                                 const char* key) {
    if (!slot) slot = std::make_unique<plat::edge::AlphaSurface>();
    return decodeInto(*slot, section, key);
}
