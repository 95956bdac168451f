// The libraries an install places and calls.
#include "SetupLibraries.h"

#include "plat/Text.h"

#include <cstdio>
#include <filesystem>

namespace cabinstall {

namespace fs = std::filesystem;

// Name and path handling here is pure string work that never touches the disk. Of the two loaders,
// CallServerEntry releases its module before returning, while LoadSetupLibrary hands a loaded one
// to the caller.
std::string PlacedName(const std::string& name) {
    const fs::path path(name);
    return path.extension() == ".dll" ? fs::path(name).replace_extension(".so").string() : name;
}

std::u16string KeptSetupLibrary(const std::string& application) {
    // The suffix is appended before the swap so that a dot in the application's name survives:
    // "My.App" gives "My.App.so", not "My.so".
    return u"\\Windows\\" + plat::fromUtf8(PlacedName(application + ".dll"));
}

std::u16string ChildPath(const std::u16string& folder, const std::u16string& name) {
    return !folder.empty() && folder.back() == u'\\' ? folder + name : folder + u"\\" + name;
}

std::u16string_view FolderOf(std::u16string_view path) {
    const size_t slash = path.rfind(u'\\');
    // "\Temp" yields the root "\" rather than an empty folder; a path without a backslash yields
    // empty.
    return slash == std::u16string_view::npos ? std::u16string_view() : slash == 0 ? u"\\" : path.substr(0, slash);
}

// Without a backslash, npos + 1 wraps to 0 and the whole path is the name.
std::u16string_view NameOf(std::u16string_view path) { return path.substr(path.rfind(u'\\') + 1); }

using ServerFn = HRESULT (*)();

bool CallServerEntry(const std::u16string& library, const char* entry) {
    HMODULE module = LoadLibrary(library.c_str());
    if (!module) return false;
    auto call = reinterpret_cast<ServerFn>(GetProcAddress(module, entry));
    const bool done = call && SUCCEEDED(call());
    FreeLibrary(module);
    return done;
}

HMODULE LoadSetupLibrary(const std::u16string& path) {
    HMODULE hook = LoadLibrary(path.c_str());
    if (!hook) std::fprintf(stderr, "cabinstall: the setup library %s does not load\n", plat::toUtf8(path).c_str());
    return hook;
}

}  // namespace cabinstall
