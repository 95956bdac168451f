// Making objects: the layer's own classes, then in-process servers found by their registration.
#include "plat/Com.h"

#include "plat/Errors.h"
#include "plat/Module.h"
#include "plat/Registry.h"
#include "plat/Text.h"

#include <cstdio>
#include <mutex>
#include <vector>

namespace {

// Turns a class id into an object. CoCreateInstance first looks in a locked, process-wide table of
// makers; failing that, CoGetClassObject reads the library path from the registry, loads it and
// asks its export for a factory. The GUID text built here forms the registry key for that lookup.
struct BuiltInClass {
    CLSID clsid;
    plat::com::InstanceMaker maker;
};

struct BuiltInClasses {
    std::mutex lock;
    std::vector<BuiltInClass> classes;  // under lock
};

// Built on first call, so registration works even from another file's static initialiser.
BuiltInClasses& builtInClasses() {
    static BuiltInClasses table;
    return table;
}

// The first match wins, so a later registration of the same class id has no effect. The lock is
// dropped before the caller runs the maker, which may therefore use this table itself.
plat::com::InstanceMaker findBuiltIn(REFCLSID clsid) {
    auto& table = builtInClasses();
    std::lock_guard guard(table.lock);
    for (const auto& entry : table.classes) {
        if (entry.clsid == clsid) return entry.maker;
    }
    return nullptr;
}

// The library registered for the class, or an empty text.
plat::wstring inprocServerPath(REFCLSID clsid) {
    plat::wstring keyPath = u"CLSID\\" + plat::com::guidText(clsid) + u"\\InprocServer32";
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_CLASSES_ROOT, keyPath.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return {};
    WCHAR path[MAX_PATH + 1] = {};
    // Offers the query one character less than the zeroed buffer holds, so a value stored without
    // a NUL still ends in one.
    DWORD type = 0, size = sizeof(path) - sizeof(WCHAR);
    LONG result = RegQueryValueExW(key, nullptr, nullptr, &type, reinterpret_cast<LPBYTE>(path), &size);
    RegCloseKey(key);
    if (result != ERROR_SUCCESS || type != REG_SZ) return {};
    return path;
}

thread_local int t_initialisations = 0;

}  // namespace

namespace plat::com {

void registerBuiltInClass(REFCLSID clsid, InstanceMaker maker) {
    auto& table = builtInClasses();
    std::lock_guard guard(table.lock);
    table.classes.push_back({clsid, maker});
}

wstring guidText(REFGUID guid) {
    char text[40];
    std::snprintf(text, sizeof(text), "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}", guid.Data1, guid.Data2,
                  guid.Data3, guid.Data4[0], guid.Data4[1], guid.Data4[2], guid.Data4[3], guid.Data4[4],
                  guid.Data4[5], guid.Data4[6], guid.Data4[7]);
    return fromUtf8(text);
}

}  // namespace plat::com

// A GUID text has 38 characters, so a buffer of 39 succeeds and returns 39, while 38 returns 0
// with nothing written.
int StringFromGUID2(REFGUID guid, LPWSTR buffer, int chars) {
    plat::wstring text = plat::com::guidText(guid);
    if (!buffer || chars < static_cast<int>(text.size()) + 1) return 0;
    std::copy(text.begin(), text.end(), buffer);
    buffer[text.size()] = 0;
    return static_cast<int>(text.size()) + 1;
}

HRESULT CLSIDFromString(LPCWSTR text, CLSID* clsid) {
    if (!text || !clsid) return E_INVALIDARG;
    std::string narrow = plat::toUtf8(text);
    unsigned int data1 = 0, data2 = 0, data3 = 0, bytes[8] = {};
    int consumed = 0;
    // The %n is not among the 11 conversions. It stays 0 if the closing brace does not match,
    // which the count of 11 alone would miss. The output is written only after all checks pass.
    if (narrow.size() != 38 ||
        std::sscanf(narrow.c_str(), "{%8x-%4x-%4x-%2x%2x-%2x%2x%2x%2x%2x%2x}%n", &data1, &data2, &data3, &bytes[0],
                    &bytes[1], &bytes[2], &bytes[3], &bytes[4], &bytes[5], &bytes[6], &bytes[7], &consumed) != 11 ||
        consumed != 38)
        return E_INVALIDARG;
    clsid->Data1 = data1;
    clsid->Data2 = static_cast<WORD>(data2);
    clsid->Data3 = static_cast<WORD>(data3);
    for (int i = 0; i < 8; ++i) clsid->Data4[i] = static_cast<BYTE>(bytes[i]);
    return S_OK;
}

HRESULT CoInitializeEx(LPVOID, DWORD) { return t_initialisations++ == 0 ? S_OK : S_FALSE; }

void CoUninitialize() {
    if (t_initialisations > 0) --t_initialisations;
}

// Does not consult the built-in table: a class known only there gives REGDB_E_CLASSNOTREG.
HRESULT CoGetClassObject(REFCLSID clsid, DWORD context, LPVOID, REFIID iid, LPVOID* object) {
    if (!object) return E_POINTER;
    *object = nullptr;
    if (!(context & CLSCTX_INPROC_SERVER)) return REGDB_E_CLASSNOTREG;
    plat::wstring path = inprocServerPath(clsid);
    if (path.empty()) return REGDB_E_CLASSNOTREG;
    HMODULE library = LoadLibraryW(path.c_str());
    if (!library) return CO_E_DLLNOTFOUND;
    auto getClassObject = reinterpret_cast<LPFNGETCLASSOBJECT>(GetProcAddress(library, "DllGetClassObject"));
    if (!getClassObject) return CO_E_ERRORINDLL;
    return getClassObject(clsid, iid, object);
}

HRESULT CoCreateInstance(REFCLSID clsid, IUnknown* outer, DWORD context, REFIID iid, LPVOID* object) {
    if (!object) return E_POINTER;
    *object = nullptr;
    if (outer) return CLASS_E_NOAGGREGATION;
    if (!(context & CLSCTX_INPROC_SERVER)) return REGDB_E_CLASSNOTREG;
    // Comes before the registry, so a built-in class hides a library registered under the same id.
    if (auto maker = findBuiltIn(clsid)) return maker(iid, object);
    IClassFactory* factory = nullptr;
    HRESULT result = CoGetClassObject(clsid, context, nullptr, IID_IClassFactory, reinterpret_cast<LPVOID*>(&factory));
    if (FAILED(result)) return result;
    result = factory->CreateInstance(nullptr, iid, object);
    // Drops the factory reference whether or not creation worked; the caller gets creation's own
    // result.
    factory->Release();
    return result;
}
