// A module's resource as bytes, for the template parsers.
#include "plat/ResourceTemplates.h"

namespace plat::res {

std::span<const std::uint8_t> resourceBytes(HMODULE module, LPCWSTR name, LPCWSTR type) {
    const HRSRC resource = FindResource(module, name, type);
    if (!resource) return {};
    const void* data = LockResource(LoadResource(module, resource));
    if (!data) return {};
    return {static_cast<const std::uint8_t*>(data), SizeofResource(module, resource)};
}

}  // namespace plat::res
