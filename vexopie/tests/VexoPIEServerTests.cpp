// The add-on's library as the device uses it: registered by its own entry point, then made by the browser
// through CoCreateInstance from its registration.
#include "VexoHO.h"

#include "plat/Com.h"
#include "plat/Errors.h"
#include "plat/LastError.h"
#include "plat/Module.h"
#include "plat/Registry.h"
#include "plat/Text.h"
#include "plat/WebBrowser.h"

#include "testsupport/TempDeviceRoot.h"

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <filesystem>
#include <string>

namespace {

using plat::com::guidText;

// The text value, or "<missing>".
std::u16string readText(HKEY root, const std::u16string& key, LPCWSTR name) {
    // An absent key, an absent value and a value of another type all give "<missing>". A null name
    // reads the key's default value.
    HKEY opened = nullptr;
    if (RegOpenKeyExW(root, key.c_str(), 0, KEY_READ, &opened) != ERROR_SUCCESS) return u"<missing>";
    WCHAR value[512] = {};
    // The last character is withheld from the query and stays zero, so a text stored without its
    // terminator still ends inside the buffer.
    DWORD type = 0, size = sizeof(value) - sizeof(WCHAR);
    LONG result = RegQueryValueExW(opened, name, nullptr, &type, reinterpret_cast<LPBYTE>(value), &size);
    RegCloseKey(opened);
    return result == ERROR_SUCCESS && type == REG_SZ ? std::u16string(value) : u"<missing>";
}

// For keys whose mere presence matters, whatever values they hold.
bool keyExists(HKEY root, const std::u16string& key) {
    HKEY opened = nullptr;
    if (RegOpenKeyExW(root, key.c_str(), 0, KEY_READ, &opened) != ERROR_SUCCESS) return false;
    RegCloseKey(opened);
    return true;
}

// Loads the built library from inside a fresh device root for each test, so nothing is registered
// at the start, and calls it only through its exported entry points.
class VexoPIEServer : public ::testing::Test {
protected:
    void SetUp() override {
        auto folder = m_root.device() / "Program Files" / "VexoPIE";
        std::filesystem::create_directories(folder);
        // The library has to lie inside the device root, because it is loaded by its device path
        // and registration is expected to record that same path.
        std::filesystem::copy_file(VEXOPIE_LIBRARY, folder / "vexopie.so");
        m_library = LoadLibraryW(u"\\Program Files\\VexoPIE\\vexopie.so");
        ASSERT_NE(m_library, nullptr) << GetLastError() << " " << dlerror();
        m_register = reinterpret_cast<HRESULT (*)()>(GetProcAddress(m_library, "DllRegisterServer"));
        m_unregister = reinterpret_cast<HRESULT (*)()>(GetProcAddress(m_library, "DllUnregisterServer"));
        m_canUnload = reinterpret_cast<HRESULT (*)()>(GetProcAddress(m_library, "DllCanUnloadNow"));
        // Checked here once, so that the tests can call the three pointers without looking.
        ASSERT_TRUE(m_register && m_unregister && m_canUnload);
    }

    testsupport::TempDeviceRoot m_root;
    HMODULE m_library = nullptr;
    HRESULT (*m_register)() = nullptr;
    HRESULT (*m_unregister)() = nullptr;
    HRESULT (*m_canUnload)() = nullptr;
};

// Follows the links between the entries: the class names its two program ids, the one without a
// version points to the current one, and that one leads back to the class.
TEST_F(VexoPIEServer, RegistrationWritesTheKeysAndUnregistrationRemovesThem) {
    ASSERT_EQ(m_register(), S_OK);
    const std::u16string clsid = guidText(CLSID_VexoHO);
    const std::u16string classKey = u"CLSID\\" + clsid;
    EXPECT_EQ(readText(HKEY_CLASSES_ROOT, classKey, nullptr), u"VexoHO Class");
    EXPECT_EQ(readText(HKEY_CLASSES_ROOT, classKey + u"\\InprocServer32", nullptr),
              u"\\Program Files\\VexoPIE\\vexopie.so");
    // "Free" places the object in the multithreaded apartment, the one that the creation test
    // joins.
    EXPECT_EQ(readText(HKEY_CLASSES_ROOT, classKey + u"\\InprocServer32", u"ThreadingModel"), u"Free");
    EXPECT_EQ(readText(HKEY_CLASSES_ROOT, classKey + u"\\ProgID", nullptr), u"VexoPIE.VexoHO.1");
    EXPECT_EQ(readText(HKEY_CLASSES_ROOT, classKey + u"\\VersionIndependentProgID", nullptr), u"VexoPIE.VexoHO");
    EXPECT_EQ(readText(HKEY_CLASSES_ROOT, classKey + u"\\TypeLib", nullptr), guidText(LIBID_VexoPIELib));
    EXPECT_EQ(readText(HKEY_CLASSES_ROOT, u"VexoPIE.VexoHO\\CurVer", nullptr), u"VexoPIE.VexoHO.1");
    EXPECT_EQ(readText(HKEY_CLASSES_ROOT, u"VexoPIE.VexoHO.1\\CLSID", nullptr), clsid);
    EXPECT_EQ(readText(HKEY_CLASSES_ROOT, u"AppID\\" + guidText(APPID_VexoPIE), nullptr), u"VexoPIE");
    // Here the id is a named value under the module's file name, while the AppID key above keeps
    // its text in the default value.
    EXPECT_EQ(readText(HKEY_CLASSES_ROOT, u"AppID\\VexoPIE.DLL", u"AppID"), guidText(APPID_VexoPIE));
    EXPECT_EQ(readText(HKEY_CLASSES_ROOT, u"TypeLib\\" + guidText(LIBID_VexoPIELib) + u"\\1.0", nullptr),
              u"VexoPIE 1.0 Type Library");
    // The subkey's name is the class id, so its existence is the registration and no value is
    // checked.
    const std::u16string helperKey = std::u16string(kBrowserHelperObjectsKey) + u"\\" + clsid;
    EXPECT_TRUE(keyExists(HKEY_LOCAL_MACHINE, helperKey));

    // Registering again replaces the class entry rather than failing on it.
    EXPECT_EQ(m_register(), S_OK);

    ASSERT_EQ(m_unregister(), S_OK);
    EXPECT_FALSE(keyExists(HKEY_CLASSES_ROOT, classKey));
    EXPECT_FALSE(keyExists(HKEY_CLASSES_ROOT, u"VexoPIE.VexoHO"));
    EXPECT_FALSE(keyExists(HKEY_CLASSES_ROOT, u"VexoPIE.VexoHO.1"));
    EXPECT_FALSE(keyExists(HKEY_CLASSES_ROOT, u"AppID\\VexoPIE.DLL"));
    EXPECT_FALSE(keyExists(HKEY_LOCAL_MACHINE, helperKey));
    // These parents are shared with other classes, so unregistering may take out its own subkeys
    // but not the keys above them.
    EXPECT_TRUE(keyExists(HKEY_CLASSES_ROOT, u"CLSID"));
    EXPECT_TRUE(keyExists(HKEY_CLASSES_ROOT, u"AppID"));
}

// Creation is tried before and after registration, so the success can be put down to the entries
// that m_register writes.
TEST_F(VexoPIEServer, CoCreateInstanceMakesTheRegisteredClassFromTheLibrary) {
    // COM must be started on this thread before CoCreateInstance; the CoUninitialize at the end
    // balances it, after the last object is gone.
    ASSERT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_OK);
    IObjectWithSite* object = nullptr;
    EXPECT_EQ(CoCreateInstance(CLSID_VexoHO, nullptr, CLSCTX_INPROC_SERVER, IID_IObjectWithSite,
                               reinterpret_cast<void**>(&object)),
              REGDB_E_CLASSNOTREG);
    ASSERT_EQ(m_register(), S_OK);
    ASSERT_EQ(CoCreateInstance(CLSID_VexoHO, nullptr, CLSCTX_INPROC_SERVER, IID_IObjectWithSite,
                               reinterpret_cast<void**>(&object)),
              S_OK);
    ASSERT_NE(object, nullptr);
    // A living object has to keep the library loaded, or its code would vanish beneath its
    // callers.
    EXPECT_EQ(m_canUnload(), S_FALSE);
    IUnknown* unknown = nullptr;
    EXPECT_EQ(object->QueryInterface(IID_IVexoHO, reinterpret_cast<void**>(&unknown)), S_OK);
    // QueryInterface added a reference; without this Release the object would survive the one
    // below and the unload check would fail.
    unknown->Release();
    // The helper uses a browser but is none, so it must refuse this interface.
    EXPECT_EQ(object->QueryInterface(IID_IWebBrowser2, reinterpret_cast<void**>(&unknown)), E_NOINTERFACE);
    object->Release();
    // The last reference is gone, so neither the object nor its creation may still hold the
    // library.
    EXPECT_EQ(m_canUnload(), S_OK);
    CoUninitialize();
}

}  // namespace
