// The stand-in browser's browser object and the events it fires.
#include "WebBrowserObject.h"

#include <vector>

namespace {

constexpr UINT kBeforeNavigate2Args = 7;

}  // namespace

HRESULT WebBrowserObject::QueryInterface(REFIID iid, void** object) {
    if (!object) return E_POINTER;
    if (iid == IID_IUnknown || iid == IID_IDispatch || iid == IID_IWebBrowser2) {
        *object = static_cast<IWebBrowser2*>(this);
    } else if (iid == IID_IConnectionPointContainer) {
        *object = static_cast<IConnectionPointContainer*>(this);
    } else {
        *object = nullptr;
        return E_NOINTERFACE;
    }
    AddRef();
    return S_OK;
}

HRESULT WebBrowserObject::GetTypeInfoCount(UINT* count) {
    if (!count) return E_POINTER;
    *count = 0;
    return S_OK;
}

HRESULT WebBrowserObject::FindConnectionPoint(REFIID iid, IConnectionPoint** point) {
    if (!point) return E_POINTER;
    *point = nullptr;
    if (!(iid == DIID_DWebBrowserEvents2)) return E_NOINTERFACE;
    *point = &m_events;
    m_events.AddRef();
    return S_OK;
}

bool WebBrowserObject::navigateAndDownload(LPCWSTR url) {
    VARIANT address;
    VariantInit(&address);
    address.vt = VT_BSTR;
    address.bstrVal = SysAllocString(url);
    VARIANT empty[4];
    for (auto& v : empty) VariantInit(&v);
    VARIANT_BOOL cancelNavigation = VARIANT_FALSE;
    // Last argument first: Cancel, Headers, PostData, TargetFrameName, Flags, URL, the browser.
    std::vector<VARIANTARG> args(kBeforeNavigate2Args);
    for (auto& a : args) VariantInit(&a);
    args[0].vt = VT_BOOL | VT_BYREF;
    args[0].pboolVal = &cancelNavigation;
    for (int i = 0; i < 4; ++i) {
        args[1 + i].vt = VT_VARIANT | VT_BYREF;
        args[1 + i].pvarVal = &empty[i];
    }
    args[5].vt = VT_VARIANT | VT_BYREF;
    args[5].pvarVal = &address;
    args[6].vt = VT_DISPATCH;
    args[6].pdispVal = static_cast<IWebBrowser2*>(this);
    DISPPARAMS navigation{args.data(), nullptr, kBeforeNavigate2Args, 0};
    m_events.fire(DISPID_BEFORENAVIGATE2, navigation);
    VariantClear(&address);
    if (cancelNavigation == VARIANT_TRUE) return false;

    VARIANT_BOOL cancel = VARIANT_FALSE;
    VARIANTARG cancelArg;
    VariantInit(&cancelArg);
    cancelArg.vt = VT_BOOL | VT_BYREF;
    cancelArg.pboolVal = &cancel;
    DISPPARAMS download{&cancelArg, nullptr, 1, 0};
    m_events.fire(DISPID_FILEDOWNLOAD, download);
    return cancel == VARIANT_TRUE;
}
