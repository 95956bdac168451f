// The connection manager on a host that is always online: requests are waitable handles whose status follows
// the (scriptable) network status.
#include "plat/ConnMgr.h"

#include "plat/KernelObject.h"
#include "plat/Errors.h"
#include "plat/LastError.h"
#include "plat/Module.h"
#include "plat/Sync.h"
#include "plat/Text.h"
#include "plat/Tick.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <vector>

const GUID IID_DestNetInternet = {0x436EF144, 0xB4FB, 0x4863, {0xA0, 0x41, 0x8F, 0x90, 0x5A, 0x62, 0xC5, 0x72}};
const GUID IID_DestNetCorp = {0xA1182988, 0x0D73, 0x439E, {0x87, 0xAD, 0x2A, 0x5B, 0x36, 0x9F, 0x80, 0x8B}};
const GUID IID_ConnPrv_IProxyExtension = {0xAF96B0BD, 0xA481, 0x482C,
                                          {0xA0, 0x94, 0xA8, 0x44, 0x87, 0x67, 0xA0, 0xC0}};

namespace plat {
namespace {

// One connection request. Its status and signal live under kernelMutex(), like every waitable object's.
class ConnRequest final : public WaitableObject {
public:
    // An answered request's first status counts as a change; an unanswered one waits for the script's next.
    ConnRequest(DWORD status, bool answered, HWND window, UINT message, LPARAM param)
        : m_window(window), m_message(message), m_param(param), m_status(status), m_signalled(answered) {}

    bool isSignalledFor(DWORD) const override { return m_signalled; }
    Take takeFor(DWORD) override {
        m_signalled = false;
        return Take::Acquired;
    }

    DWORD status() const {
        std::lock_guard<std::mutex> hold(kernelMutex());
        return m_status;
    }
    // True when the status changed (the handle is then signalled).
    bool moveTo(DWORD status) {
        std::lock_guard<std::mutex> hold(kernelMutex());
        if (m_status == status) return false;
        m_status = status;
        m_signalled = true;
        stateChanged();
        return true;
    }

    const HWND m_window;
    const UINT m_message;
    const LPARAM m_param;

private:
    DWORD m_status;          // under kernelMutex()
    bool m_signalled;        // under kernelMutex()
};

// The scripted network and the open requests. Lock order: Network::lock, then kernelMutex().
struct Network {
    std::mutex lock;
    std::condition_variable requestsChanged;  // with lock
    DWORD status = CONNMGR_STATUS_CONNECTED;  // under lock
    bool silent = false;                      // under lock; new requests get no answer
    HRESULT mapResult = S_OK;                 // under lock
    HRESULT establishResult = S_OK;           // under lock
    bool proxyScripted = false;               // under lock
    std::optional<std::u16string> proxy;      // under lock; used when proxyScripted
    std::vector<std::weak_ptr<ConnRequest>> open;  // under lock
    CONNMGR_CONNECTIONINFO lastRequest{};    // under lock
    size_t releases = 0;                      // under lock
    LONG lastCache = 0;                       // under lock
};

Network& network() {
    static Network instance;
    return instance;
}

std::atomic<ConnMgrMessagePoster> g_poster{nullptr};

void postStatus(const ConnRequest& request, DWORD status) {
    ConnMgrMessagePoster poster = g_poster.load();
    if (poster && request.m_window && request.m_message) {
        poster(request.m_window, request.m_message, status, request.m_param);
    }
}

void pruneClosed(Network& net) {
    std::erase_if(net.open, [](const std::weak_ptr<ConnRequest>& r) { return r.expired(); });
}

// "host:port" of the environment's HTTP proxy, without scheme, credentials or path.
std::optional<std::u16string> environmentProxy() {
    const char* value = std::getenv("http_proxy");
    if (!value || !*value) value = std::getenv("HTTP_PROXY");
    if (!value || !*value) return std::nullopt;
    std::string text(value);
    if (size_t scheme = text.find("://"); scheme != std::string::npos) text.erase(0, scheme + 3);
    if (size_t slash = text.find('/'); slash != std::string::npos) text.erase(slash);
    if (size_t at = text.rfind('@'); at != std::string::npos) text.erase(0, at + 1);
    if (text.empty()) return std::nullopt;
    return fromUtf8(text);
}

// answered comes back false when the silent manager leaves the new request without a status.
HRESULT createRequest(const CONNMGR_CONNECTIONINFO& info, std::shared_ptr<ConnRequest>& request, HANDLE& handle,
                      bool& answered) {
    Network& net = network();
    std::lock_guard<std::mutex> hold(net.lock);
    net.lastRequest = info;
    if (FAILED(net.establishResult)) return net.establishResult;
    answered = !net.silent;
    const DWORD status = answered ? net.status : CONNMGR_STATUS_UNKNOWN;
    request = std::make_shared<ConnRequest>(status, answered, info.hWnd, info.uMsg, info.lParam);
    handle = insertHandle(request);
    if (!handle) return E_OUTOFMEMORY;
    pruneClosed(net);
    net.open.push_back(request);
    net.requestsChanged.notify_all();
    return S_OK;
}

}  // namespace

void setConnMgrMessagePoster(ConnMgrMessagePoster poster) { g_poster.store(poster); }

void registerCellcoreModule() {
    registerBuiltinModule(u"cellcore.dll",
                          {{"ConnMgrEstablishConnection", 120, reinterpret_cast<FARPROC>(&ConnMgrEstablishConnection)},
                           {"ConnMgrConnectionStatus", 121, reinterpret_cast<FARPROC>(&ConnMgrConnectionStatus)},
                           {"ConnMgrReleaseConnection", 122, reinterpret_cast<FARPROC>(&ConnMgrReleaseConnection)},
                           {"ConnMgrProviderMessage", 124, reinterpret_cast<FARPROC>(&ConnMgrProviderMessage)},
                           {"ConnMgrMapURL", 128, reinterpret_cast<FARPROC>(&ConnMgrMapURL)},
                           {"ConnMgrEstablishConnectionSync", 0,
                            reinterpret_cast<FARPROC>(&ConnMgrEstablishConnectionSync)}});
}

void ConnMgrScript::reset() {
    setStatus(CONNMGR_STATUS_CONNECTED);
    Network& net = network();
    std::lock_guard<std::mutex> hold(net.lock);
    net.silent = false;
    net.mapResult = S_OK;
    net.establishResult = S_OK;
    net.proxyScripted = false;
    net.proxy.reset();
    net.lastRequest = CONNMGR_CONNECTIONINFO{};
    net.releases = 0;
    net.lastCache = 0;
}

void ConnMgrScript::setStatus(DWORD status) {
    std::vector<std::shared_ptr<ConnRequest>> moved;
    {
        Network& net = network();
        std::lock_guard<std::mutex> hold(net.lock);
        net.status = status;
        for (const std::weak_ptr<ConnRequest>& weak : net.open) {
            std::shared_ptr<ConnRequest> request = weak.lock();
            if (request && request->moveTo(status)) moved.push_back(std::move(request));
        }
    }
    for (const auto& request : moved) postStatus(*request, status);
}

void ConnMgrScript::setSilent(bool silent) {
    std::lock_guard<std::mutex> hold(network().lock);
    network().silent = silent;
}

void ConnMgrScript::setMapResult(HRESULT result) {
    std::lock_guard<std::mutex> hold(network().lock);
    network().mapResult = result;
}

void ConnMgrScript::setEstablishResult(HRESULT result) {
    std::lock_guard<std::mutex> hold(network().lock);
    network().establishResult = result;
}

void ConnMgrScript::setProxy(std::optional<std::u16string> server) {
    std::lock_guard<std::mutex> hold(network().lock);
    network().proxyScripted = true;
    network().proxy = std::move(server);
}

bool ConnMgrScript::waitForOpenRequests(size_t count, DWORD timeoutMs) {
    Network& net = network();
    std::unique_lock<std::mutex> hold(net.lock);
    return net.requestsChanged.wait_for(hold, std::chrono::milliseconds(timeoutMs), [&] {
        pruneClosed(net);
        return net.open.size() >= count;
    });
}

size_t ConnMgrScript::openRequests() {
    std::lock_guard<std::mutex> hold(network().lock);
    pruneClosed(network());
    return network().open.size();
}

CONNMGR_CONNECTIONINFO ConnMgrScript::lastRequest() {
    std::lock_guard<std::mutex> hold(network().lock);
    return network().lastRequest;
}

size_t ConnMgrScript::releaseCount() {
    std::lock_guard<std::mutex> hold(network().lock);
    return network().releases;
}

LONG ConnMgrScript::lastReleaseCache() {
    std::lock_guard<std::mutex> hold(network().lock);
    return network().lastCache;
}

}  // namespace plat

using plat::ConnRequest;

HRESULT ConnMgrMapURL(LPCWSTR url, GUID* destination, DWORD* index) {
    if (!url || !destination) return E_INVALIDARG;
    {
        std::lock_guard<std::mutex> hold(plat::network().lock);
        if (FAILED(plat::network().mapResult)) return plat::network().mapResult;
    }
    *destination = IID_DestNetInternet;
    if (index) *index = 0;
    return S_OK;
}

HRESULT ConnMgrEstablishConnection(CONNMGR_CONNECTIONINFO* info, HANDLE* connection) {
    if (!info || !connection || info->cbSize != sizeof(CONNMGR_CONNECTIONINFO)) return E_INVALIDARG;
    *connection = nullptr;
    std::shared_ptr<ConnRequest> request;
    HANDLE handle = nullptr;
    bool answered = true;
    HRESULT result = plat::createRequest(*info, request, handle, answered);
    if (FAILED(result)) return result;
    *connection = handle;
    if (answered) plat::postStatus(*request, request->status());
    return S_OK;
}

HRESULT ConnMgrEstablishConnectionSync(CONNMGR_CONNECTIONINFO* info, HANDLE* connection, DWORD timeoutMs,
                                       DWORD* status) {
    if (!status) return E_INVALIDARG;
    HRESULT result = ConnMgrEstablishConnection(info, connection);
    if (FAILED(result)) return result;
    uint64_t deadline = plat::tickCount64() + timeoutMs;
    for (;;) {
        ConnMgrConnectionStatus(*connection, status);
        if (*status == CONNMGR_STATUS_CONNECTED) return S_OK;
        uint64_t now = plat::tickCount64();
        bool ended = (*status & CONNMGR_STATUS_DISCONNECTED) != 0;
        if (ended || now >= deadline ||
            WaitForSingleObject(*connection, static_cast<DWORD>(deadline - now)) != WAIT_OBJECT_0) {
            ConnMgrConnectionStatus(*connection, status);
            if (*status == CONNMGR_STATUS_CONNECTED) return S_OK;
            ConnMgrReleaseConnection(*connection, 0);
            *connection = nullptr;
            return E_FAIL;
        }
    }
}

HRESULT ConnMgrConnectionStatus(HANDLE connection, DWORD* status) {
    if (!status) return E_INVALIDARG;
    std::shared_ptr<ConnRequest> request = plat::lookupHandleAs<ConnRequest>(connection);
    if (!request) return HRESULT_FROM_WIN32(ERROR_INVALID_HANDLE);
    *status = request->status();
    return S_OK;
}

HRESULT ConnMgrReleaseConnection(HANDLE connection, LONG cache) {
    std::shared_ptr<ConnRequest> request = plat::lookupHandleAs<ConnRequest>(connection);
    if (!request) return HRESULT_FROM_WIN32(ERROR_INVALID_HANDLE);
    {
        plat::Network& net = plat::network();
        std::lock_guard<std::mutex> hold(net.lock);
        std::erase_if(net.open, [&](const std::weak_ptr<ConnRequest>& r) { return r.lock() == request; });
        ++net.releases;
        net.lastCache = cache;
    }
    CloseHandle(connection);
    return S_OK;
}

HRESULT ConnMgrProviderMessage(HANDLE connection, const GUID* provider, DWORD* index, DWORD message1,
                               DWORD message2, PBYTE params, ULONG paramsSize) {
    if (!provider || !params) return E_INVALIDARG;
    if (!(*provider == IID_ConnPrv_IProxyExtension)) return E_NOTIMPL;
    if (paramsSize < sizeof(PROXY_CONFIG)) return E_INVALIDARG;
    std::optional<std::u16string> server;
    {
        std::lock_guard<std::mutex> hold(plat::network().lock);
        if (plat::network().proxyScripted) server = plat::network().proxy;
    }
    if (!server) server = plat::environmentProxy();
    if (!server || server->size() >= CMPROXY_PROXYSERVER_MAXSIZE) return E_FAIL;

    PROXY_CONFIG config{};
    config.dwType = CONNMGR_FLAG_PROXY_HTTP;
    config.dwEnable = TRUE;
    std::copy(server->begin(), server->end(), config.szProxyServer);
    std::memcpy(params, &config, sizeof config);
    return S_OK;
}
