// The device's connection manager: map an address to a destination network, request a connection and follow
// its status, release it, and ask the HTTP proxy provider for its configuration.
//
// A Linux host is always online, so every request is connected at once unless a test scripts the network's
// status (plat::ConnMgrScript below). The proxy provider reports the environment's http_proxy (without any
// user name or password it carries) unless a test sets another.
#pragma once

#include "plat/Types.h"

#include <optional>
#include <string>

// Request parameters (CONNMGR_CONNECTIONINFO::dwParams).
#define CONNMGR_PARAM_GUIDDESTNET 0x1u
#define CONNMGR_PARAM_MAXCOST 0x2u
#define CONNMGR_PARAM_MINRCVBW 0x4u
#define CONNMGR_PARAM_MAXCONNLATENCY 0x8u

// Request flags: the proxies the caller can work through.
#define CONNMGR_FLAG_PROXY_HTTP 0x1u
#define CONNMGR_FLAG_PROXY_WAP 0x2u
#define CONNMGR_FLAG_PROXY_SOCKS4 0x4u
#define CONNMGR_FLAG_PROXY_SOCKS5 0x8u
#define CONNMGR_FLAG_SUSPEND_AWARE 0x10u
#define CONNMGR_FLAG_NO_ERROR_MSGS 0x40u

// Priorities.
#define CONNMGR_PRIORITY_VOICE 0x20000u
#define CONNMGR_PRIORITY_USERINTERACTIVE 0x08000u
#define CONNMGR_PRIORITY_USERBACKGROUND 0x02000u
#define CONNMGR_PRIORITY_USERIDLE 0x00800u
#define CONNMGR_PRIORITY_HIPRIBKGND 0x00200u
#define CONNMGR_PRIORITY_IDLEBKGND 0x00080u
#define CONNMGR_PRIORITY_EXTERNALINTERACTIVE 0x00020u
#define CONNMGR_PRIORITY_LOWBKGND 0x00008u
#define CONNMGR_PRIORITY_CACHED 0x00002u
#define CONNMGR_PRIORITY_ALWAYS_ON 0x00001u

// Statuses: 0x10 group connected, 0x20 group ended (disconnected or failed), 0x40 group waiting, 0x80 group
// going down.
#define CONNMGR_STATUS_UNKNOWN 0x00u
#define CONNMGR_STATUS_CONNECTED 0x10u
#define CONNMGR_STATUS_SUSPENDED 0x11u
#define CONNMGR_STATUS_DISCONNECTED 0x20u
#define CONNMGR_STATUS_CONNECTIONFAILED 0x21u
#define CONNMGR_STATUS_CONNECTIONCANCELED 0x22u
#define CONNMGR_STATUS_CONNECTIONDISABLED 0x23u
#define CONNMGR_STATUS_NOPATHTODESTINATION 0x24u
#define CONNMGR_STATUS_WAITINGFORPATH 0x25u
#define CONNMGR_STATUS_WAITINGFORPHONE 0x26u
#define CONNMGR_STATUS_PHONEOFF 0x27u
#define CONNMGR_STATUS_EXCLUSIVECONFLICT 0x28u
#define CONNMGR_STATUS_NORESOURCES 0x29u
#define CONNMGR_STATUS_CONNECTIONLINKFAILED 0x2Au
#define CONNMGR_STATUS_AUTHENTICATIONFAILED 0x2Bu
#define CONNMGR_STATUS_WAITINGCONNECTION 0x40u
#define CONNMGR_STATUS_WAITINGFORRESOURCE 0x41u
#define CONNMGR_STATUS_WAITINGFORNETWORK 0x42u
#define CONNMGR_STATUS_WAITINGDISCONNECTION 0x80u
#define CONNMGR_STATUS_WAITINGCONNECTIONABORT 0x81u

struct CONNMGR_CONNECTIONINFO {
    DWORD cbSize;  // sizeof(CONNMGR_CONNECTIONINFO)
    DWORD dwParams;
    DWORD dwFlags;
    DWORD dwPriority;
    BOOL bExclusive;
    BOOL bDisabled;  // evaluate the path without bringing it up
    GUID guidDestNet;
    HWND hWnd;       // with uMsg: status changes are posted there as (uMsg, status, lParam)
    UINT uMsg;
    LPARAM lParam;
    ULONG ulMaxCost;
    ULONG ulMinRcvBw;
    ULONG ulMaxConnLatency;
};

#define CMPROXY_PROXYSERVER_MAXSIZE 256
#define CMPROXY_USERNAME_MAXSIZE 32
#define CMPROXY_PASSWORD_MAXSIZE 32
#define CMPROXY_PROXYOVERRIDE_MAXSIZE 64
#define CMPROXY_EXTRAINFO_MAXSIZE 256

// The HTTP proxy provider's record (ConnMgrProviderMessage with IID_ConnPrv_IProxyExtension).
struct PROXY_CONFIG {
    DWORD dwType;  // CONNMGR_FLAG_PROXY_*
    BOOL dwEnable;
    WCHAR szProxyServer[CMPROXY_PROXYSERVER_MAXSIZE];
    WCHAR szUsername[CMPROXY_USERNAME_MAXSIZE];
    WCHAR szPassword[CMPROXY_PASSWORD_MAXSIZE];
    WCHAR szProxyOverride[CMPROXY_PROXYOVERRIDE_MAXSIZE];
    WCHAR szExtraInfo[CMPROXY_EXTRAINFO_MAXSIZE];
};

extern const GUID IID_DestNetInternet;
extern const GUID IID_DestNetCorp;
extern const GUID IID_ConnPrv_IProxyExtension;

// Every address maps to the Internet network; index may be null.
HRESULT ConnMgrMapURL(LPCWSTR url, GUID* destination, DWORD* index);
// The request handle is a waitable object, signalled (auto-reset) whenever the request's status changes.
// Close it with ConnMgrReleaseConnection.
HRESULT ConnMgrEstablishConnection(CONNMGR_CONNECTIONINFO* info, HANDLE* connection);
// Waits up to timeoutMs for the request to connect: S_OK with the handle when it did; otherwise E_FAIL, the
// request released, *connection null and *status the last status.
HRESULT ConnMgrEstablishConnectionSync(CONNMGR_CONNECTIONINFO* info, HANDLE* connection, DWORD timeoutMs,
                                       DWORD* status);
HRESULT ConnMgrConnectionStatus(HANDLE connection, DWORD* status);
HRESULT ConnMgrReleaseConnection(HANDLE connection, LONG cache);
// Only the HTTP proxy provider is known: params is a PROXY_CONFIG. S_OK with it filled when a proxy is
// configured, E_FAIL when none is.
HRESULT ConnMgrProviderMessage(HANDLE connection, const GUID* provider, DWORD* index, DWORD message1,
                               DWORD message2, PBYTE params, ULONG paramsSize);

namespace plat {

// Makes "cellcore.dll" loadable with these calls at the ordinals the device exports them under (120 establish,
// 121 status, 122 release, 124 provider message, 128 map), for programs that bind to them at run time.
void registerCellcoreModule();

// Where requests that name a window post their status changes. Nothing is posted until the window system
// installs a poster.
using ConnMgrMessagePoster = void (*)(HWND window, UINT message, WPARAM status, LPARAM param);
void setConnMgrMessagePoster(ConnMgrMessagePoster poster);

// The network as tests script it. Typical states: connected (CONNMGR_STATUS_CONNECTED, the default),
// connecting (CONNMGR_STATUS_WAITINGCONNECTION), failed (CONNMGR_STATUS_CONNECTIONFAILED), dropped
// (CONNMGR_STATUS_DISCONNECTED).
class ConnMgrScript {
public:
    // Back to "always connected", no failures, the environment's proxy.
    static void reset();
    // Open requests move to the status (their handles are signalled); new requests start in it.
    static void setStatus(DWORD status);
    // A silent manager answers no new request: its handle is not signalled, its status stays
    // CONNMGR_STATUS_UNKNOWN and nothing is posted, until setStatus moves it.
    static void setSilent(bool silent);
    // Results of the next calls of ConnMgrMapURL and ConnMgrEstablishConnection (S_OK by default).
    static void setMapResult(HRESULT result);
    static void setEstablishResult(HRESULT result);
    // The proxy server the provider reports ("host:port"); none makes the provider report no proxy.
    static void setProxy(std::optional<std::u16string> server);
    // Waits until at least count requests are open; false after timeoutMs.
    static bool waitForOpenRequests(size_t count, DWORD timeoutMs);
    static size_t openRequests();
    // The record of the latest request (cbSize 0 before the first).
    static CONNMGR_CONNECTIONINFO lastRequest();
    // Release calls so far and the cache flag of the latest.
    static size_t releaseCount();
    static LONG lastReleaseCache();
};

}  // namespace plat
