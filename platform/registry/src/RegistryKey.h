// Key handles and the helpers that the wide, 8-bit and state functions share.
#pragma once

#include "RegistryStore.h"

#include "plat/Errors.h"
#include "plat/KernelObject.h"
#include "plat/Registry.h"

#include <algorithm>
#include <memory>
#include <string>

namespace plat::reg {

// The object behind an HKEY that is not a predefined root. What it refers to never changes after opening.
class KeyObject : public KernelObject {
public:
    KeyObject(std::shared_ptr<RegistryStore> store, KeyRef ref, REGSAM access)
        : m_store(std::move(store)), m_ref(std::move(ref)), m_access(access) {}
    // Change notifications requested through the key end with its last handle.
    void onHandleClosed(bool lastHandle) override;

    const std::shared_ptr<RegistryStore>& store() const { return m_store; }
    const KeyRef& ref() const { return m_ref; }
    REGSAM access() const { return m_access; }

private:
    const std::shared_ptr<RegistryStore> m_store;
    const KeyRef m_ref;
    const REGSAM m_access;
};

// An HKEY resolved for one call: a predefined root of the caller's store, or an open key.
struct OpenKey {
    std::shared_ptr<RegistryStore> store;
    KeyRef ref;
    REGSAM access = KEY_ALL_ACCESS;
    std::shared_ptr<KeyObject> object;  // null for a predefined root
};

bool isPredefined(HKEY key);
LONG resolveKey(HKEY key, OpenKey& out);
// ERROR_ACCESS_DENIED unless the key was opened with every right of needed.
LONG requireAccess(const OpenKey& key, REGSAM needed);
HKEY newKeyHandle(std::shared_ptr<RegistryStore> store, KeyRef ref, REGSAM access);

// Value names longer than the limit are refused with ERROR_INVALID_PARAMETER.
LONG checkValueName(wstring_view name);
// What the query and enumeration calls of both character widths share: the checks, then the store's answer.
LONG readValue(HKEY key, wstring_view name, ValueData& out);
LONG readSubKeyName(HKEY key, DWORD index, wstring& name, FILETIME& lastWrite);
// Pads string data so that it ends with a whole NUL character.
void terminateString(std::vector<BYTE>& data);
bool isStringType(DWORD type);
// The size and copy rules of RegQueryValueEx for data already read.
LONG copyValueOut(const std::vector<BYTE>& bytes, DWORD type, LPDWORD lpType, LPBYTE lpData, LPDWORD lpcbData);
// Copies a name with its NUL into a buffer of *capacity characters; ERROR_MORE_DATA when it does not fit.
template <class Char>
LONG copyNameOut(const std::basic_string<Char>& name, Char* buffer, LPDWORD capacity) {
    if (name.size() + 1 > *capacity) return ERROR_MORE_DATA;
    std::copy(name.begin(), name.end(), buffer);
    buffer[name.size()] = Char();
    *capacity = static_cast<DWORD>(name.size());
    return ERROR_SUCCESS;
}
// Keys carry no class text: an empty one, when the caller asks for it.
template <class Char>
LONG copyEmptyClassOut(Char* buffer, LPDWORD capacity) {
    if (!buffer) return ERROR_SUCCESS;
    if (*capacity < 1) return ERROR_MORE_DATA;
    buffer[0] = Char();
    *capacity = 0;
    return ERROR_SUCCESS;
}

}  // namespace plat::reg
