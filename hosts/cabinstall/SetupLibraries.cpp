// The libraries an install places and calls.
#include "SetupLibraries.h"

#include "plat/Text.h"

#include <cstdio>
#include <filesystem>

namespace cabinstall {

namespace fs = std::filesystem;

std::string PlacedName(const std::string& name) {
    const fs::path path(name);
    return path.extension() == ".dll" ? fs::path(name).replace_extension(".so").string() : name;
}

std::u16string KeptSetupLibrary(const std::string& application) {
    return u"\\Windows\\" + plat::fromUtf8(PlacedName(application + ".dll"));
}

std::u16string JoinDevice(const std::string& folder, const std::string& name) {
    return plat::fromUtf8(folder + "\\" + name);
}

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
