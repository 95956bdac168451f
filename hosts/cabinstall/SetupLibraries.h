// The libraries an install places and calls: their names on the device, their server entries and the setup
// library's four entry points.
#pragma once

#include "plat/Module.h"

#include <string>
#include <string_view>

namespace cabinstall {

// A program or library keeps its Linux name for the layer's lookups (".dll" as ".so").
std::string PlacedName(const std::string& name);

// Where the device keeps an application's setup library for its removal.
std::u16string KeptSetupLibrary(const std::string& application);

// The device path of an entry of a folder (the root being "\"), and back: the folder and the name of a path.
std::u16string ChildPath(const std::u16string& folder, const std::u16string& name);
std::u16string_view FolderOf(std::u16string_view path);
std::u16string_view NameOf(std::u16string_view path);

// DllRegisterServer or DllUnregisterServer of a library: true when it ran and succeeded.
bool CallServerEntry(const std::u16string& library, const char* entry);

// The setup library, or none (with a message) when it does not load.
HMODULE LoadSetupLibrary(const std::u16string& path);

template <typename Entry>
Entry SetupEntry(HMODULE hook, const char* name) {
    return hook ? reinterpret_cast<Entry>(GetProcAddress(hook, name)) : nullptr;
}

}  // namespace cabinstall
