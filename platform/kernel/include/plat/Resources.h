// Resources compiled into each program and library, found through the module's own handle: string tables
// (LoadString) and typed blobs (FindResource/LoadResource/LockResource/SizeofResource) such as dialog templates,
// menus, images, INI texts and cabinets.
//
// A module declares its resources in its own sources:
//   - texts, in a C++ file of the module:
//       PLAT_STRING_TABLE({100, u"VexoPIE"}, {101, u"Tessera"});
//   - blobs built in C++ (templates, small tables):
//       PLAT_RESOURCES({RT_MENU, 103, kMenu, sizeof kMenu}, {u"INI", 107, kIni, sizeof kIni - 1});
//   - files, from CMake (cmake/VexoResources.cmake), embedded in the binary as they are:
//       vexo_add_binary_resources(tessera ID 1 TYPE 99 FILE theme.skn ID 107 TYPE INI FILE config.ini)
// The declarations register themselves, keyed by the module whose image holds them, when the module is loaded,
// and leave when it is unloaded; so each module sees its own resources only, however many are loaded. The file
// holding them must be part of the program or library target itself: a static library's object that nothing
// refers to is left out by the linker, and its resources with it.
//
// Names and types are numbers (MAKEINTRESOURCE) or texts compared without regard to case ("#105" is the
// number 105). All resources are language-neutral. A file embedded from CMake is followed by a NUL byte that
// SizeofResource does not count, so embedded texts can be read as C strings.
#pragma once

#include "plat/Errors.h"
#include "plat/Text.h"
#include "plat/Types.h"

#include <initializer_list>
#include <vector>

#define MAKEINTRESOURCEW(i) (reinterpret_cast<LPWSTR>(static_cast<ULONG_PTR>(static_cast<WORD>(i))))
#define MAKEINTRESOURCEA(i) (reinterpret_cast<LPSTR>(static_cast<ULONG_PTR>(static_cast<WORD>(i))))
#define MAKEINTRESOURCE MAKEINTRESOURCEW
#define IS_INTRESOURCE(r) ((reinterpret_cast<ULONG_PTR>(r) >> 16) == 0)

#define RT_CURSOR MAKEINTRESOURCE(1)
#define RT_BITMAP MAKEINTRESOURCE(2)
#define RT_ICON MAKEINTRESOURCE(3)
#define RT_MENU MAKEINTRESOURCE(4)
#define RT_DIALOG MAKEINTRESOURCE(5)
#define RT_STRING MAKEINTRESOURCE(6)
#define RT_FONTDIR MAKEINTRESOURCE(7)
#define RT_FONT MAKEINTRESOURCE(8)
#define RT_ACCELERATOR MAKEINTRESOURCE(9)
#define RT_RCDATA MAKEINTRESOURCE(10)
#define RT_MESSAGETABLE MAKEINTRESOURCE(11)
#define RT_GROUP_CURSOR MAKEINTRESOURCE(12)
#define RT_GROUP_ICON MAKEINTRESOURCE(14)
#define RT_VERSION MAKEINTRESOURCE(16)
#define RT_HTML MAKEINTRESOURCE(23)

// The text of string id in the module (null: the program): copies at most cchBufferMax - 1 characters and a
// NUL and returns the characters copied. With cchBufferMax 0, buffer receives a read-only pointer to the text
// (which is not NUL-terminated) and the text's length is returned. 0 with ERROR_RESOURCE_NAME_NOT_FOUND for an
// id the module's table lacks; ERROR_RESOURCE_TYPE_NOT_FOUND when the module has no texts at all;
// ERROR_RESOURCE_DATA_NOT_FOUND when it has no resources (or is no module).
int LoadString(HINSTANCE instance, UINT id, LPWSTR buffer, int cchBufferMax);
inline int LoadStringW(HINSTANCE instance, UINT id, LPWSTR buffer, int cchBufferMax) {
    return LoadString(instance, id, buffer, cchBufferMax);
}

// Null and the same last errors as LoadString when the module lacks the resource. The texts of a string table
// are read with LoadString only.
HRSRC FindResource(HMODULE module, LPCWSTR name, LPCWSTR type);
HRSRC FindResourceEx(HMODULE module, LPCWSTR type, LPCWSTR name, WORD language);
inline HRSRC FindResourceW(HMODULE module, LPCWSTR name, LPCWSTR type) { return FindResource(module, name, type); }
// The data stays where the module holds it while the module is loaded; nothing needs freeing.
HGLOBAL LoadResource(HMODULE module, HRSRC resource);
LPVOID LockResource(HGLOBAL data);
DWORD SizeofResource(HMODULE module, HRSRC resource);
BOOL FreeResource(HGLOBAL data);

namespace plat {

// A resource type or name: a number, or a text.
class ResourceKey {
public:
    ResourceKey(int id) : m_id(static_cast<WORD>(id)) {}
    // MAKEINTRESOURCE values give their number, "#123" the number 123, any other text itself.
    ResourceKey(LPCWSTR name);

    bool isNumber() const { return m_name.empty(); }
    WORD number() const { return m_id; }
    // Upper case, as the original keeps resource names.
    const wstring& name() const { return m_name; }
    bool operator==(const ResourceKey& other) const { return m_id == other.m_id && m_name == other.m_name; }

private:
    WORD m_id = 0;
    wstring m_name;
};

struct StringResource {
    UINT id;
    wstring_view text;
};

struct BinaryResource {
    ResourceKey type;
    ResourceKey name;
    const void* data;
    size_t size;
};

// Registers resources for the module that holds this registrar object (so it must have static storage in that
// module), and takes them away when it is destroyed. Use the macros below.
class ResourceRegistrar {
public:
    explicit ResourceRegistrar(std::initializer_list<StringResource> strings);
    explicit ResourceRegistrar(std::initializer_list<BinaryResource> blobs);
    ~ResourceRegistrar();
    ResourceRegistrar(const ResourceRegistrar&) = delete;
    ResourceRegistrar& operator=(const ResourceRegistrar&) = delete;
};

}  // namespace plat

#define PLAT_RESOURCE_CONCAT_(a, b) a##b
#define PLAT_RESOURCE_CONCAT(a, b) PLAT_RESOURCE_CONCAT_(a, b)
// Resources register before the module's other static objects are built, so constructors and PLAT_DLL_MAIN can
// load them.
#define PLAT_RESOURCE_REGISTRAR_(kind, ...)                                                                   \
    namespace {                                                                                               \
    __attribute__((init_priority(1000))) const ::plat::ResourceRegistrar PLAT_RESOURCE_CONCAT(                \
        platResources, __COUNTER__)(std::initializer_list<::plat::kind>{__VA_ARGS__});                      \
    }
#define PLAT_STRING_TABLE(...) PLAT_RESOURCE_REGISTRAR_(StringResource, __VA_ARGS__)
#define PLAT_RESOURCES(...) PLAT_RESOURCE_REGISTRAR_(BinaryResource, __VA_ARGS__)
