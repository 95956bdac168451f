// The device's personal-information object model, in the shape its callers use: an application object made
// in-process, log on and off, an item found by its object id, and the item's subject, completion, delete and save.
// Items are the records of the volume "\pim.vol" (PimStore.h); an item's object id is its record's full id.
#pragma once

#include "plat/Com.h"
#include "plat/PimStore.h"
#include "plat/Types.h"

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

namespace plat::pim {

// Makes the application object (IID_IPOutlookApp or IID_IUnknown), as CoCreateInstance does for
// CLSID_Application once this header is part of the program.
HRESULT createApplication(REFIID iid, LPVOID* object);
inline const bool kApplicationClassRegistered =
    (plat::com::registerBuiltInClass(CLSID_Application, &createApplication), true);

// The task property that says when a task was completed, and its value while the task is open (1 January 4501).
inline constexpr CEPROPID kTaskDateCompletedProp = 0x00640040;
inline constexpr uint64_t kNoDate = 0x0CB34557A3DD4000ULL;

}  // namespace plat::pim
