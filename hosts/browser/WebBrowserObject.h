// The browser object the stand-in browser gives its helper objects as their site: it answers as IWebBrowser2
// and fires DWebBrowserEvents2 on its connection point.
#pragma once

#include "plat/ConnectionPoint.h"
#include "plat/WebBrowser.h"

class WebBrowserObject final : public IWebBrowser2, public IConnectionPointContainer {
public:
    HRESULT QueryInterface(REFIID iid, void** object) override;
    ULONG AddRef() override { return ++m_refs; }
    // Owned by whoever made it; references only track the helpers' hold.
    ULONG Release() override { return --m_refs; }
    HRESULT GetTypeInfoCount(UINT* count) override;
    HRESULT GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
    HRESULT GetIDsOfNames(REFIID, LPWSTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
    HRESULT Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) override {
        return DISP_E_MEMBERNOTFOUND;
    }
    HRESULT FindConnectionPoint(REFIID iid, IConnectionPoint** point) override;

    // A navigation to the address followed by its file download; true when a helper cancelled the download.
    // A cancelled navigation fires no download.
    bool navigateAndDownload(LPCWSTR url);

    size_t sinkCount() const { return m_events.sinkCount(); }
    ULONG references() const { return m_refs; }

private:
    plat::com::ConnectionPoint m_events{*this, DIID_DWebBrowserEvents2};
    ULONG m_refs = 1;
};
