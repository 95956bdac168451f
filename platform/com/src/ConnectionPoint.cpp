// The source side of a dispatch connection.
#include "plat/ConnectionPoint.h"

#include <algorithm>

namespace plat::com {

ConnectionPoint::~ConnectionPoint() {
    for (auto& sink : m_sinks) sink.dispatch->Release();
}

HRESULT ConnectionPoint::QueryInterface(REFIID iid, void** object) {
    if (!object) return E_POINTER;
    if (iid == IID_IUnknown || iid == IID_IConnectionPoint) {
        *object = static_cast<IConnectionPoint*>(this);
        AddRef();
        return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
}

HRESULT ConnectionPoint::GetConnectionInterface(IID* iid) {
    if (!iid) return E_POINTER;
    *iid = m_iid;
    return S_OK;
}

HRESULT ConnectionPoint::GetConnectionPointContainer(IConnectionPointContainer** container) {
    if (!container) return E_POINTER;
    *container = &m_container;
    m_container.AddRef();
    return S_OK;
}

HRESULT ConnectionPoint::Advise(IUnknown* sink, DWORD* cookie) {
    if (!sink || !cookie) return E_POINTER;
    *cookie = 0;
    // A dispatch interface's sink answers to the interface's own id or to IDispatch.
    IDispatch* dispatch = nullptr;
    if (FAILED(sink->QueryInterface(m_iid, reinterpret_cast<void**>(&dispatch))) &&
        FAILED(sink->QueryInterface(IID_IDispatch, reinterpret_cast<void**>(&dispatch))))
        return CONNECT_E_CANNOTCONNECT;
    *cookie = m_nextCookie++;
    m_sinks.push_back({*cookie, dispatch});
    return S_OK;
}

HRESULT ConnectionPoint::Unadvise(DWORD cookie) {
    auto found = std::find_if(m_sinks.begin(), m_sinks.end(), [&](const Sink& s) { return s.cookie == cookie; });
    if (found == m_sinks.end()) return CONNECT_E_NOCONNECTION;
    IDispatch* dispatch = found->dispatch;
    m_sinks.erase(found);
    dispatch->Release();
    return S_OK;
}

void ConnectionPoint::fire(DISPID member, DISPPARAMS& params) {
    std::vector<DWORD> cookies;
    for (const auto& sink : m_sinks) cookies.push_back(sink.cookie);
    for (DWORD cookie : cookies) {
        auto found =
            std::find_if(m_sinks.begin(), m_sinks.end(), [&](const Sink& s) { return s.cookie == cookie; });
        if (found == m_sinks.end()) continue;
        IDispatch* dispatch = found->dispatch;
        dispatch->AddRef();
        dispatch->Invoke(member, IID_NULL, 0, DISPATCH_METHOD, &params, nullptr, nullptr, nullptr);
        dispatch->Release();
    }
}

}  // namespace plat::com
