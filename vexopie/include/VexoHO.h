// CVexoHO: the helper object the browser loads. It listens to the browser's navigations and file downloads and
// hands downloads to Vexo.
#pragma once

#include "plat/Com.h"
#include "plat/Text.h"
#include "plat/WebBrowser.h"

#include <atomic>

// {5E3C2A71-8B4D-4F0E-9A6B-2D7C1E0F4A31}
inline constexpr CLSID CLSID_VexoHO{0x5E3C2A71, 0x8B4D, 0x4F0E, {0x9A, 0x6B, 0x2D, 0x7C, 0x1E, 0x0F, 0x4A, 0x31}};
// {5E3C2A72-8B4D-4F0E-9A6B-2D7C1E0F4A31}
inline constexpr GUID LIBID_VexoPIELib{0x5E3C2A72, 0x8B4D, 0x4F0E, {0x9A, 0x6B, 0x2D, 0x7C, 0x1E, 0x0F, 0x4A, 0x31}};
// {5E3C2A73-8B4D-4F0E-9A6B-2D7C1E0F4A31}
inline constexpr IID IID_IVexoHO{0x5E3C2A73, 0x8B4D, 0x4F0E, {0x9A, 0x6B, 0x2D, 0x7C, 0x1E, 0x0F, 0x4A, 0x31}};
// {5E3C2A74-8B4D-4F0E-9A6B-2D7C1E0F4A31}
inline constexpr GUID APPID_VexoPIE{0x5E3C2A74, 0x8B4D, 0x4F0E, {0x9A, 0x6B, 0x2D, 0x7C, 0x1E, 0x0F, 0x4A, 0x31}};

inline constexpr DWORD kSinkNotConnected = 0xFEFEFEFE;

struct IVexoHO : IDispatch {};

class CVexoHO final : public IObjectWithSite, public IVexoHO {
public:
    CVexoHO();
    ~CVexoHO();
    CVexoHO(const CVexoHO&) = delete;
    CVexoHO& operator=(const CVexoHO&) = delete;

    // Objects alive in this library, for DllCanUnloadNow.
    static LONG liveObjects();

    HRESULT QueryInterface(REFIID iid, void** object) override;
    ULONG AddRef() override;
    ULONG Release() override;

    HRESULT SetSite(IUnknown* site) override;
    HRESULT GetSite(REFIID iid, void** site) override;

    // IVexoHO has no members of its own.
    HRESULT GetTypeInfoCount(UINT* count) override;
    HRESULT GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
    HRESULT GetIDsOfNames(REFIID, LPWSTR*, UINT, LCID, DISPID*) override { return DISP_E_MEMBERNOTFOUND; }
    HRESULT Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) override {
        return DISP_E_MEMBERNOTFOUND;
    }

    void OnBeforeNavigate2(LPCWSTR url);
    void OnFileDownload(VARIANT_BOOL* cancel);

private:
    // The DWebBrowserEvents2 sink. Its references are not counted: the connection is ended by SetSite(NULL)
    // before the browser lets the object go, so the browser and the object never keep each other alive.
    class EventSink final : public IDispatch {
    public:
        explicit EventSink(CVexoHO& owner) : m_owner(owner) {}
        HRESULT QueryInterface(REFIID iid, void** object) override;
        ULONG AddRef() override { return 1; }
        ULONG Release() override { return 1; }
        HRESULT GetTypeInfoCount(UINT* count) override;
        HRESULT GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
        HRESULT GetIDsOfNames(REFIID, LPWSTR*, UINT, LCID, DISPID*) override { return DISP_E_MEMBERNOTFOUND; }
        HRESULT Invoke(DISPID member, REFIID iid, LCID locale, WORD flags, DISPPARAMS* params, VARIANT* result,
                       EXCEPINFO* exception, UINT* argError) override;

        HRESULT connect(IUnknown* source);
        void disconnect();

    private:
        CVexoHO& m_owner;
        IConnectionPoint* m_point = nullptr;  // held while connected
    public:
        DWORD m_dwEventCookie = kSinkNotConnected;
    };

    IUnknown* m_site = nullptr;  // held
    EventSink m_sink{*this};
    std::atomic<LONG> m_refs{0};
    DWORD m_creatorThread;
    IWebBrowser2* m_browser = nullptr;  // held
    // 1 when the last handled navigation's extension is kept in the browser. Until a navigation was seen the
    // browser keeps its downloads.
    int m_keepInBrowser = 1;
    // The address of the last handled navigation; it goes to the clipboard only when its download is handed over.
    plat::wstring m_lastUrl;
};

// Puts the address on the clipboard as text.
void PutUrlOnClipboard(LPCWSTR url);
