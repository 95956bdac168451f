// Registration of in-process servers in the device registry: the keys and values a server's registration
// writes, and the removal of the keys it owns.
#pragma once

#include "plat/Text.h"
#include "plat/Types.h"

#include <span>

namespace plat::com {

struct RegistryEntry {
    HKEY root;
    wstring key;
    LPCWSTR valueName;  // null: the key's default value
    wstring value;      // written as REG_SZ
};
// Keys that are created without a value.
struct RegistryKey {
    HKEY root;
    wstring key;
};

// Creates the keys and writes the values; SELFREG_E_CLASS at the first that fails.
HRESULT writeRegistration(std::span<const RegistryKey> keys, std::span<const RegistryEntry> entries);
// Deletes each key with everything below it; keys already gone are no fault.
HRESULT removeRegistration(std::span<const RegistryKey> keys);

}  // namespace plat::com
