// The library's server entry points: the class factory of VexoHO and the registration the cabinet installer
// runs.
#include "VexoHO.h"

#include "plat/ComRegistration.h"
#include "plat/Module.h"
#include "plat/Registry.h"
#include "plat/WebBrowser.h"

#include <atomic>
#include <new>
#include <vector>

namespace {

using plat::com::RegistryEntry;
using plat::com::RegistryKey;
using plat::com::guidText;

// Makes the helper object creatable through COM and writes or removes its registry entries.
// DllGetClassObject hands out the one static factory, whose CreateInstance builds the objects.
// DllCanUnloadNow combines this lock count with the count of live objects kept by CVexoHO.
// Registration and removal build their keys from the same identifiers, so the two lists have to be
// changed together.
std::atomic<LONG> g_serverLocks{0};

constexpr LPCWSTR kClassText = u"VexoHO Class";
constexpr LPCWSTR kProgId = u"VexoPIE.VexoHO.1";
constexpr LPCWSTR kVersionIndependentProgId = u"VexoPIE.VexoHO";
constexpr LPCWSTR kTypeLibraryText = u"VexoPIE 1.0 Type Library";
constexpr LPCWSTR kInterfaceText = u"IVexoHO Interface";
// The standard marshaller of dispatch interfaces.
constexpr LPCWSTR kDispatchProxyStub = u"{00020424-0000-0000-C000-000000000046}";

// A static object shared by all callers and never deleted. Its reference counts are therefore
// constants, and QueryInterface need not count what it hands out.
class VexoHOFactory final : public IClassFactory {
public:
    HRESULT QueryInterface(REFIID iid, void** object) override {
        if (!object) return E_POINTER;
        if (iid == IID_IUnknown || iid == IID_IClassFactory) {
            *object = static_cast<IClassFactory*>(this);
            return S_OK;
        }
        *object = nullptr;
        return E_NOINTERFACE;
    }
    // One factory for the library's life.
    ULONG AddRef() override { return 2; }
    ULONG Release() override { return 1; }
    HRESULT CreateInstance(IUnknown* outer, REFIID iid, void** object) override {
        if (!object) return E_POINTER;
        *object = nullptr;
        // Aggregation would need an inner IUnknown that passes calls to the outer object, which
        // CVexoHO does not have.
        if (outer) return CLASS_E_NOAGGREGATION;
        // The nothrow form turns lack of memory into a null pointer, so no exception crosses the
        // COM boundary.
        auto made = new (std::nothrow) CVexoHO;
        if (!made) return E_OUTOFMEMORY;
        // This temporary reference keeps the object alive during QueryInterface. If the interface
        // is refused, the Release below drops the last reference and deletes the object; if
        // granted, the caller's reference remains.
        made->AddRef();
        HRESULT result = made->QueryInterface(iid, object);
        made->Release();
        return result;
    }
    // Locks are counted, so each call with a true value needs one with a false value before the
    // library may unload.
    HRESULT LockServer(BOOL lock) override {
        if (lock)
            ++g_serverLocks;
        else
            --g_serverLocks;
        return S_OK;
    }
};

VexoHOFactory g_factory;

plat::wstring ModulePath() {
    // One character longer than the size passed on and zeroed, so the text ends in a zero even
    // when the path fills the whole MAX_PATH.
    WCHAR path[MAX_PATH + 1] = {};
    GetModuleFileNameW(plat::thisModule(), path, MAX_PATH);
    return path;
}

plat::wstring FolderOf(const plat::wstring& path) {
    size_t separator = path.find_last_of(u"\\/");
    // The separator stays at the end: "\Program Files\VexoPIE\vexopie.so" gives "\Program
    // Files\VexoPIE\". A bare file name gives empty text.
    return separator == plat::wstring::npos ? plat::wstring() : path.substr(0, separator + 1);
}

// Keys owned by the server; the roots "AppID" and "CLSID" stay.
std::vector<RegistryKey> OwnedKeys() {
    // Each key written by RegistrationValues lies at or below one of these. A value added there
    // under a new key needs its key here, or unregistering leaves it behind.
    const plat::wstring clsid = guidText(CLSID_VexoHO);
    return {
        {HKEY_CLASSES_ROOT, u"AppID\\" + guidText(APPID_VexoPIE)},
        {HKEY_CLASSES_ROOT, u"AppID\\VexoPIE.DLL"},
        {HKEY_CLASSES_ROOT, kProgId},
        {HKEY_CLASSES_ROOT, kVersionIndependentProgId},
        {HKEY_CLASSES_ROOT, u"CLSID\\" + clsid},
        {HKEY_CLASSES_ROOT, u"TypeLib\\" + guidText(LIBID_VexoPIELib)},
        {HKEY_CLASSES_ROOT, u"Interface\\" + guidText(IID_IVexoHO)},
        {HKEY_LOCAL_MACHINE, plat::wstring(kBrowserHelperObjectsKey) + u"\\" + clsid},
    };
}

// Each entry is root, key, value name and text; a null name stands for the key's default value.
// The module path is taken at run time, so the entries follow the library to whatever folder it
// was loaded from.
std::vector<RegistryEntry> RegistrationValues() {
    const plat::wstring clsid = guidText(CLSID_VexoHO);
    const plat::wstring clsidKey = u"CLSID\\" + clsid;
    const plat::wstring libid = guidText(LIBID_VexoPIELib);
    const plat::wstring typeLibKey = u"TypeLib\\" + libid + u"\\1.0";
    const plat::wstring interfaceKey = u"Interface\\" + guidText(IID_IVexoHO);
    const plat::wstring module = ModulePath();
    const HKEY root = HKEY_CLASSES_ROOT;
    return {
        {root, u"AppID\\" + guidText(APPID_VexoPIE), nullptr, u"VexoPIE"},
        {root, u"AppID\\VexoPIE.DLL", u"AppID", guidText(APPID_VexoPIE)},
        {root, kProgId, nullptr, kClassText},
        {root, plat::wstring(kProgId) + u"\\CLSID", nullptr, clsid},
        {root, kVersionIndependentProgId, nullptr, kClassText},
        {root, plat::wstring(kVersionIndependentProgId) + u"\\CLSID", nullptr, clsid},
        {root, plat::wstring(kVersionIndependentProgId) + u"\\CurVer", nullptr, kProgId},
        {root, clsidKey, nullptr, kClassText},
        {root, clsidKey + u"\\ProgID", nullptr, kProgId},
        {root, clsidKey + u"\\VersionIndependentProgID", nullptr, kVersionIndependentProgId},
        {root, clsidKey + u"\\InprocServer32", nullptr, module},
        {root, clsidKey + u"\\InprocServer32", u"ThreadingModel", u"Free"},
        {root, clsidKey + u"\\TypeLib", nullptr, libid},
        {root, typeLibKey, nullptr, kTypeLibraryText},
        {root, typeLibKey + u"\\0\\win32", nullptr, module},
        {root, typeLibKey + u"\\FLAGS", nullptr, u"0"},
        {root, typeLibKey + u"\\HELPDIR", nullptr, FolderOf(module)},
        {root, interfaceKey, nullptr, kInterfaceText},
        {root, interfaceKey + u"\\ProxyStubClsid32", nullptr, kDispatchProxyStub},
        {root, interfaceKey + u"\\TypeLib", nullptr, libid},
        {root, interfaceKey + u"\\TypeLib", u"Version", u"1.0"},
    };
}

}  // namespace

extern "C" __attribute__((visibility("default"))) HRESULT DllCanUnloadNow() {
    // Both counts must be zero: an object still in use or a held lock would otherwise be left with
    // unloaded code.
    return CVexoHO::liveObjects() == 0 && g_serverLocks.load() == 0 ? S_OK : S_FALSE;
}

extern "C" __attribute__((visibility("default"))) HRESULT DllGetClassObject(REFCLSID clsid, REFIID iid,
                                                                             LPVOID* object) {
    if (!object) return E_POINTER;
    *object = nullptr;
    // This library serves a single class, so any other identifier is refused before the factory is
    // asked.
    if (!(clsid == CLSID_VexoHO)) return CLASS_E_CLASSNOTAVAILABLE;
    return g_factory.QueryInterface(iid, object);
}

extern "C" __attribute__((visibility("default"))) HRESULT DllRegisterServer() {
    // The class entry is replaced whole.
    RegistryKey classKey{HKEY_CLASSES_ROOT, u"CLSID\\" + guidText(CLSID_VexoHO)};
    // Clearing the class key first keeps subkeys of an earlier registration from surviving among
    // the new values. The result is not looked at; only the writing below decides what the caller
    // gets.
    plat::com::removeRegistration({&classKey, 1});
    // Passed as a key of its own because it carries no values: its mere presence under the
    // browser's list of helper objects names the class to load.
    RegistryKey browserKey{HKEY_LOCAL_MACHINE, plat::wstring(kBrowserHelperObjectsKey) + u"\\" + guidText(CLSID_VexoHO)};
    return plat::com::writeRegistration({&browserKey, 1}, RegistrationValues());
}

extern "C" __attribute__((visibility("default"))) HRESULT DllUnregisterServer() {
    return plat::com::removeRegistration(OwnedKeys());
}
