// The device's personal-information object model, in the shape its callers use: an application object made
// in-process, log on and off, an item found by its object id, and the item's subject, completion, delete and save.
// Items are the records of the volume "\pim.vol" (PimStore.h); an item's object id is its record's full id.
#pragma once

#include "plat/PimStore.h"
#include "plat/Types.h"
#include "plat/Unknown.h"

typedef WCHAR* BSTR;
typedef short VARIANT_BOOL;
#define VARIANT_TRUE static_cast<VARIANT_BOOL>(-1)
#define VARIANT_FALSE static_cast<VARIANT_BOOL>(0)

// A text the caller frees with SysFreeString. Null for a null source or when memory runs out.
BSTR SysAllocString(LPCWSTR text);
void SysFreeString(BSTR text);

// {05058F23-20BE-11D2-8F18-0000F87A4335}
inline constexpr CLSID CLSID_Application{0x05058F23, 0x20BE, 0x11D2, {0x8F, 0x18, 0x00, 0x00, 0xF8, 0x7A, 0x43, 0x35}};
// {AF7D0DC7-3D35-424B-AA60-27A38B8B629E}
inline constexpr IID IID_IPOutlookApp{0xAF7D0DC7, 0x3D35, 0x424B, {0xAA, 0x60, 0x27, 0xA3, 0x8B, 0x8B, 0x62, 0x9E}};

// One appointment or task. Changes to the completion are kept until Save.
struct IPOutlookItem : IUnknown {
    virtual HRESULT get_Subject(BSTR* subject) = 0;
    // Tasks only (E_NOTIMPL for appointments). Completing sets the date completed to today; undoing it clears it.
    virtual HRESULT get_Complete(VARIANT_BOOL* complete) = 0;
    virtual HRESULT put_Complete(VARIANT_BOOL complete) = 0;
    virtual HRESULT Save() = 0;
    virtual HRESULT Delete() = 0;
};

struct IPOutlookApp : IUnknown {
    // Opens the device's volume; E_FAIL when it does not exist. The window is not used.
    virtual HRESULT Logon(HWND window) = 0;
    virtual HRESULT Logoff() = 0;
    // S_OK with an item the caller releases; E_INVALIDARG for an id that names no appointment or task;
    // E_FAIL before Logon.
    virtual HRESULT GetItemFromOid(CEOID oid, IPOutlookItem** item) = 0;
};

#define COINIT_MULTITHREADED 0x0
#define CLSCTX_INPROC_SERVER 0x1
#define REGDB_E_CLASSNOTREG static_cast<HRESULT>(0x80040154)

// The object model's part of the component calls: per-thread initialisation (counted) and making the
// application object. Only CLSID_Application is known; IID_IPOutlookApp and IID_IUnknown are offered.
HRESULT CoInitializeEx(LPVOID reserved, DWORD flags);
void CoUninitialize();
HRESULT CoCreateInstance(REFCLSID clsid, IUnknown* outer, DWORD context, REFIID iid, LPVOID* object);

namespace plat::pim {

// The task property that says when a task was completed, and its value while the task is open (1 January 4501).
inline constexpr CEPROPID kTaskDateCompletedProp = 0x00640040;
inline constexpr uint64_t kNoDate = 0x0CB34557A3DD4000ULL;

}  // namespace plat::pim
