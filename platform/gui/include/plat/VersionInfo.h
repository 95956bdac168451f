// Version blocks: the fixed file information and the string and translation tables of a module's version
// resource, read the way GetFileVersionInfo and VerQueryValue read them. Only modules loaded in the process
// (the program and its libraries) are looked at, by file name; that is what the programs ask about.
#pragma once

#include "plat/Text.h"
#include "plat/Types.h"

#include <cstdint>
#include <span>

#define VS_FFI_SIGNATURE 0xFEEF04BDL

struct VS_FIXEDFILEINFO {
    DWORD dwSignature;
    DWORD dwStrucVersion;
    DWORD dwFileVersionMS;  // high word: major, low word: minor
    DWORD dwFileVersionLS;
    DWORD dwProductVersionMS;
    DWORD dwProductVersionLS;
    DWORD dwFileFlagsMask;
    DWORD dwFileFlags;
    DWORD dwFileOS;
    DWORD dwFileType;
    DWORD dwFileSubtype;
    DWORD dwFileDateMS;
    DWORD dwFileDateLS;
};

// The size of the module's version block, 0 (and the last error) when it has none or is not loaded.
// *handle is set to 0.
DWORD GetFileVersionInfoSize(LPCWSTR fileName, LPDWORD handle);
BOOL GetFileVersionInfo(LPCWSTR fileName, DWORD handle, DWORD size, LPVOID data);
// subBlock "\" gives the VS_FIXEDFILEINFO (size in bytes); "\StringFileInfo\<lang-codepage>\<name>" a text (size
// in characters with its NUL); "\VarFileInfo\Translation" the language and code page words (size in bytes).
// Keys match without regard to case. FALSE when there is no such value.
BOOL VerQueryValue(LPCVOID block, LPCWSTR subBlock, LPVOID* buffer, UINT* size);
inline DWORD GetFileVersionInfoSizeW(LPCWSTR f, LPDWORD h) { return GetFileVersionInfoSize(f, h); }
inline BOOL GetFileVersionInfoW(LPCWSTR f, DWORD h, DWORD s, LPVOID d) { return GetFileVersionInfo(f, h, s, d); }
inline BOOL VerQueryValueW(LPCVOID b, LPCWSTR s, LPVOID* p, UINT* n) { return VerQueryValue(b, s, p, n); }

namespace plat::res {

// The value at path (as VerQueryValue takes it) inside a version block of the given size; null when there is
// none or the block is damaged. size as VerQueryValue reports it.
const void* findVersionValue(std::span<const std::uint8_t> block, wstring_view path, UINT& size);

}  // namespace plat::res
