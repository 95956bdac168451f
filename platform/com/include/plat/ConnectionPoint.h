// The source side of a dispatch connection: the sinks advised on one outgoing interface, and calling them.
// It lives inside the object that offers it and counts its references on that object.
#pragma once

#include "plat/Com.h"

#include <vector>

namespace plat::com {

class ConnectionPoint final : public IConnectionPoint {
public:
    ConnectionPoint(IConnectionPointContainer& container, REFIID iid) : m_container(container), m_iid(iid) {}
    ~ConnectionPoint();
    ConnectionPoint(const ConnectionPoint&) = delete;
    ConnectionPoint& operator=(const ConnectionPoint&) = delete;

    HRESULT QueryInterface(REFIID iid, void** object) override;
    ULONG AddRef() override { return m_container.AddRef(); }
    ULONG Release() override { return m_container.Release(); }
    HRESULT GetConnectionInterface(IID* iid) override;
    HRESULT GetConnectionPointContainer(IConnectionPointContainer** container) override;
    HRESULT Advise(IUnknown* sink, DWORD* cookie) override;
    HRESULT Unadvise(DWORD cookie) override;

    REFIID iid() const { return m_iid; }
    size_t sinkCount() const { return m_sinks.size(); }
    // Calls every sink with the event; a sink that unadvises meanwhile is not called again.
    void fire(DISPID member, DISPPARAMS& params);

private:
    struct Sink {
        DWORD cookie;
        IDispatch* dispatch;  // held
    };
    IConnectionPointContainer& m_container;
    IID m_iid;
    std::vector<Sink> m_sinks;
    DWORD m_nextCookie = 1;
};

}  // namespace plat::com
