// The helper object: its site, its event connection to the browser, and its two event handlers.
#include "VexoHO.h"

#include "AddOnSettings.h"
#include "HandOver.h"
#include "UrlFilter.h"

#include "plat/Clipboard.h"
#include "plat/Format.h"
#include "plat/Gui.h"
#include "plat/Module.h"
#include "plat/Resources.h"
#include "plat/Threads.h"

#include <algorithm>

namespace {

// Lets a browser hand its downloads to Vexo. SetSite stores the site and connects the event sink,
// whose Invoke unpacks the browser's arguments and passes them to the two handlers.
// OnBeforeNavigate2 leaves its decision in m_lastUrl and m_keepInBrowser, and OnFileDownload reads
// both later, so the navigation event has to come first. The count of live objects lets the server
// say when the library may be unloaded.
std::atomic<LONG> g_liveObjects{0};

constexpr UINT IDS_PROJNAME = 100;  // the caption of the add-on's message boxes

void ShowMessage(LPCWSTR text) {
    // Zeroed first, so a caption that cannot be loaded shows as empty text.
    WCHAR caption[64] = {};
    LoadStringW(plat::thisModule(), IDS_PROJNAME, caption, 64);
    MessageBoxW(nullptr, text, caption, MB_OK);
}

template <typename Interface>
bool Offer(REFIID wanted, REFIID iid, Interface* self, void** object) {
    if (!(wanted == iid)) return false;
    *object = self;
    // The reference taken here belongs to the caller, as COM asks of each interface handed out.
    self->AddRef();
    return true;
}

// The text of a by-reference VARIANT argument holding a BSTR, or null.
LPCWSTR TextArgument(const VARIANTARG& argument) {
    const VARIANT* value = &argument;
    // Script-style events wrap the address in a second VARIANT. One level is unwrapped, and the
    // inner pointer may itself be null, hence the test that follows.
    if (value->vt == (VT_VARIANT | VT_BYREF)) value = value->pvarVal;
    if (!value || value->vt != VT_BSTR) return nullptr;
    return value->bstrVal;
}

}  // namespace

void PutUrlOnClipboard(LPCWSTR url) {
    if (!OpenClipboard(nullptr)) return;
    EmptyClipboard();
    // The length leaves out the closing zero, so block size and copy both add one: "abc" has 3
    // characters and takes 2 * (3 + 1) = 8 bytes.
    size_t length = plat::wlen(url);
    if (HLOCAL block = LocalAlloc(LMEM_FIXED, 2 * (length + 1))) {
        std::copy(url, url + length + 1, static_cast<WCHAR*>(block));
        // Once the clipboard accepts the block it owns it, so it must not be freed here.
        SetClipboardData(CF_UNICODETEXT, block);
    }
    CloseClipboard();
}

CVexoHO::CVexoHO() : m_creatorThread(GetCurrentThreadId()) { ++g_liveObjects; }

CVexoHO::~CVexoHO() {
    // Disconnected before anything else is released, so that no event reaches an object being torn
    // down.
    m_sink.disconnect();
    if (m_browser) m_browser->Release();
    if (m_site) m_site->Release();
    --g_liveObjects;
}

LONG CVexoHO::liveObjects() { return g_liveObjects.load(); }

HRESULT CVexoHO::QueryInterface(REFIID iid, void** object) {
    if (!object) return E_POINTER;
    // The object has two interface bases, and so two possible IUnknown pointers. IUnknown is
    // always answered through IObjectWithSite because COM compares that pointer to tell whether
    // two interfaces are one object.
    if (Offer(iid, IID_IUnknown, static_cast<IObjectWithSite*>(this), object) ||
        Offer(iid, IID_IObjectWithSite, static_cast<IObjectWithSite*>(this), object) ||
        Offer(iid, IID_IVexoHO, static_cast<IVexoHO*>(this), object) ||
        Offer(iid, IID_IDispatch, static_cast<IVexoHO*>(this), object))
        return S_OK;
    *object = nullptr;
    return E_NOINTERFACE;
}

ULONG CVexoHO::AddRef() { return static_cast<ULONG>(++m_refs); }

ULONG CVexoHO::Release() {
    // The new count is kept in a local because m_refs is gone after the delete.
    LONG left = --m_refs;
    if (left == 0) delete this;
    return static_cast<ULONG>(left);
}

HRESULT CVexoHO::GetTypeInfoCount(UINT* count) {
    if (!count) return E_POINTER;
    *count = 0;
    return S_OK;
}

HRESULT CVexoHO::SetSite(IUnknown* site) {
    // A null site is the browser's way of letting go: events stop first, then both references are
    // dropped and nulled, so the destructor finds nothing left to release.
    if (!site) {
        m_sink.disconnect();
        if (m_browser) m_browser->Release();
        m_browser = nullptr;
        if (m_site) m_site->Release();
        m_site = nullptr;
        return S_OK;
    }
    // The new site is referenced before the old one is released. If both are the same object, the
    // other order could destroy it in between.
    site->AddRef();
    if (m_site) m_site->Release();
    m_site = site;
    if (static_cast<IUnknown*>(m_browser) != site) {
        IWebBrowser2* browser = nullptr;
        // A site without IWebBrowser2 is still kept for GetSite, but m_browser stays null and no
        // events are connected.
        if (FAILED(site->QueryInterface(IID_IWebBrowser2, reinterpret_cast<void**>(&browser)))) browser = nullptr;
        if (m_browser) m_browser->Release();
        m_browser = browser;
    }
    // A new site takes the connection from the old one.
    m_sink.disconnect();
    // A failed connection is shown to the user, yet the site counts as set and S_OK is returned.
    if (m_browser && FAILED(m_sink.connect(site)))
        ShowMessage(u"Failure sinking events from IWebBrowser2");
    return S_OK;
}

HRESULT CVexoHO::GetSite(REFIID iid, void** site) {
    if (!site) return E_POINTER;
    *site = nullptr;
    if (!m_site) return E_FAIL;
    return m_site->QueryInterface(iid, site);
}

void CVexoHO::OnBeforeNavigate2(LPCWSTR url) {
    // Only the address being navigated may be handed over: an earlier one never outlives a new navigation.
    m_lastUrl.clear();
    if (IsInterceptEnabled() == 0) return;
    if (!url || !IsHandledUrlScheme(url)) return;
    if (IsUrlExcluded(url)) {
        // An excluded address also leaves m_lastUrl empty, so OnFileDownload has nothing to hand
        // over.
        m_keepInBrowser = 1;
        return;
    }
    m_keepInBrowser = 0;
    m_lastUrl = url;
    // Tabs and line breaks are no part of an address; the browser drops them too.
    std::erase_if(m_lastUrl, [](char16_t c) { return c == u'\t' || c == u'\r' || c == u'\n'; });
}

void CVexoHO::OnFileDownload(VARIANT_BOOL* cancel) {
    // The setting is read again here, so switching interception off between navigation and
    // download still leaves the file with the browser.
    if (IsInterceptEnabled() == 0 || m_keepInBrowser == 1 || !CanVexoTakeUrl(m_lastUrl.c_str())) return;
    // The browser keeps its download unless Vexo really took it.
    if (HandOverToMainProgram(m_lastUrl.c_str()) && cancel) *cancel = VARIANT_TRUE;
}

HRESULT CVexoHO::EventSink::QueryInterface(REFIID iid, void** object) {
    if (!object) return E_POINTER;
    if (iid == IID_IUnknown || iid == IID_IDispatch || iid == DIID_DWebBrowserEvents2) {
        *object = static_cast<IDispatch*>(this);
        return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
}

HRESULT CVexoHO::EventSink::GetTypeInfoCount(UINT* count) {
    if (!count) return E_POINTER;
    *count = 0;
    return S_OK;
}

HRESULT CVexoHO::EventSink::Invoke(DISPID member, REFIID, LCID, WORD, DISPPARAMS* params, VARIANT*, EXCEPINFO*,
                                   UINT*) {
    // Fixes the argument's place too: with 7 arguments in reverse order, the second one stands at
    // index 7 - 2 = 5.
    constexpr UINT kBeforeNavigate2Args = 7;
    switch (member) {
    case DISPID_BEFORENAVIGATE2: {
        if (!params || params->cArgs != kBeforeNavigate2Args) return DISP_E_BADPARAMCOUNT;
        // Arguments come last first: the address is the second.
        LPCWSTR url = TextArgument(params->rgvarg[kBeforeNavigate2Args - 2]);
        if (!url) return DISP_E_TYPEMISMATCH;
        m_owner.OnBeforeNavigate2(url);
        return S_OK;
    }
    case DISPID_FILEDOWNLOAD: {
        if (!params || params->cArgs < 1) return DISP_E_BADPARAMCOUNT;
        // Cancel is the last argument, so the first in the array.
        VARIANTARG& cancel = params->rgvarg[0];
        // Cancel must be a reference to a boolean, since the answer is written through it into the
        // browser's own variable.
        if (cancel.vt != (VT_BOOL | VT_BYREF)) return DISP_E_TYPEMISMATCH;
        m_owner.OnFileDownload(cancel.pboolVal);
        return S_OK;
    }
    case DISPID_DOCUMENTCOMPLETE:
    case DISPID_TITLECHANGE:
    case DISPID_NAVIGATECOMPLETE2:
        return S_OK;
    default:
        return DISP_E_MEMBERNOTFOUND;
    }
}

HRESULT CVexoHO::EventSink::connect(IUnknown* source) {
    IConnectionPointContainer* container = nullptr;
    HRESULT result = source->QueryInterface(IID_IConnectionPointContainer, reinterpret_cast<void**>(&container));
    if (FAILED(result)) return result;
    IConnectionPoint* point = nullptr;
    result = container->FindConnectionPoint(DIID_DWebBrowserEvents2, &point);
    // The container served only to find the connection point, which holds its own reference.
    container->Release();
    if (FAILED(result)) return result;
    DWORD cookie = 0;
    result = point->Advise(static_cast<IDispatch*>(this), &cookie);
    if (FAILED(result)) {
        point->Release();
        return result;
    }
    // The members are set only after Advise succeeded, so after a failure disconnect still sees an
    // unconnected sink. Call disconnect before connecting again, as SetSite does, or the earlier
    // point and cookie are overwritten.
    m_point = point;
    m_dwEventCookie = cookie;
    return S_OK;
}

void CVexoHO::EventSink::disconnect() {
    // The cookie doubles as the connected flag, which makes a second call harmless, such as the
    // destructor's after SetSite(nullptr).
    if (m_dwEventCookie == kSinkNotConnected) return;
    m_point->Unadvise(m_dwEventCookie);
    m_point->Release();
    m_point = nullptr;
    m_dwEventCookie = kSinkNotConnected;
}
