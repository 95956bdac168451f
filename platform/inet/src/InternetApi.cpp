// The Internet* calls common to every kind of handle: sessions, connections, closing, options, callbacks,
// reading data, and the connected state.
#include "ConnectionPool.h"
#include "CookieJar.h"
#include "HttpMessage.h"
#include "InetHandles.h"
#include "TlsContext.h"

#include "plat/Text.h"

#include <algorithm>
#include <atomic>
#include <cstring>

namespace plat::inet {
namespace {

// Implements the handle-neutral Internet* calls as a thin layer over handle objects and
// process-wide defaults. A call checks its arguments, resolves its HINTERNET through
// lookupInetHandle and forwards to the object found; a nonzero DWORD coming back becomes the last
// error plus FALSE or a null handle. The option calls take a null handle to mean the defaults held
// here, which defaultHandleOptions copies out under the lock. InternetOpenW has to come first,
// since InternetConnectW needs its session. The connected state is a separate atomic outside that
// lock.
struct GlobalOptions {
    std::mutex lock;  // guards every field below
    HandleOptions defaults;
    DWORD maxConnsPerServer = 2;
    DWORD maxConnsPer10Server = 4;
};

GlobalOptions& globals() {
    static GlobalOptions* g = new GlobalOptions;  // set from static constructors, used to the end
    return *g;
}

// The flags InternetGetConnectedState reports; a host is on a LAN unless a test says otherwise.
std::atomic<DWORD>& connectedState() {
    // Atomic because InternetGetConnectedState reads it without the lock that guards the options.
    static std::atomic<DWORD> state{INTERNET_CONNECTION_LAN};
    return state;
}

// Returns 0 or an error number and leaves SetLastError to the caller. The first switch rejects
// unknown options before the buffer is looked at, so they report an invalid option rather than a
// bad length; the second stores the value. An option added to one switch has to be added to the
// other, or it is refused or silently dropped.
DWORD setGlobalOption(DWORD option, LPVOID buffer, DWORD length) {
    auto& g = globals();
    DWORD value = 0;
    switch (option) {
    case INTERNET_OPTION_CONNECTED_STATE:
        // Always connected: a request to go offline is accepted and changes nothing.
        return buffer && length >= sizeof(INTERNET_CONNECTED_INFO) ? 0 : ERROR_INTERNET_BAD_OPTION_LENGTH;
    case INTERNET_OPTION_CONNECT_TIMEOUT:
    case INTERNET_OPTION_SEND_TIMEOUT:
    case INTERNET_OPTION_RECEIVE_TIMEOUT:
    case INTERNET_OPTION_DATA_SEND_TIMEOUT:
    case INTERNET_OPTION_DATA_RECEIVE_TIMEOUT:
    case INTERNET_OPTION_CONNECT_RETRIES:
    case INTERNET_OPTION_MAX_CONNS_PER_SERVER:
    case INTERNET_OPTION_MAX_CONNS_PER_1_0_SERVER:
        break;
    default:
        return ERROR_INTERNET_INVALID_OPTION;
    }
    // Decoded before the lock is taken, so a bad buffer leaves the stored defaults untouched.
    if (DWORD error = dwordOptionValue(buffer, length, &value)) return error;
    std::lock_guard<std::mutex> lock(g.lock);
    switch (option) {
    case INTERNET_OPTION_CONNECT_TIMEOUT: g.defaults.timeouts.connectMs = value; break;
    case INTERNET_OPTION_SEND_TIMEOUT: g.defaults.timeouts.sendMs = value; break;
    case INTERNET_OPTION_RECEIVE_TIMEOUT: g.defaults.timeouts.receiveMs = value; break;
    case INTERNET_OPTION_DATA_SEND_TIMEOUT: g.defaults.dataSendTimeoutMs = value; break;
    case INTERNET_OPTION_DATA_RECEIVE_TIMEOUT: g.defaults.dataReceiveTimeoutMs = value; break;
    case INTERNET_OPTION_CONNECT_RETRIES: g.defaults.connectRetries = value; break;
    case INTERNET_OPTION_MAX_CONNS_PER_SERVER: g.maxConnsPerServer = value; break;
    case INTERNET_OPTION_MAX_CONNS_PER_1_0_SERVER: g.maxConnsPer10Server = value; break;
    }
    return 0;
}

// Holds the lock while the value is copied out, so a concurrent setGlobalOption cannot change it
// midway. The caller has already rejected a null length.
DWORD queryGlobalOption(DWORD option, LPVOID buffer, LPDWORD length) {
    auto& g = globals();
    std::unique_lock<std::mutex> lock(g.lock);
    switch (option) {
    case INTERNET_OPTION_CONNECT_TIMEOUT: return queryDwordOption(g.defaults.timeouts.connectMs, buffer, length);
    case INTERNET_OPTION_SEND_TIMEOUT: return queryDwordOption(g.defaults.timeouts.sendMs, buffer, length);
    case INTERNET_OPTION_RECEIVE_TIMEOUT: return queryDwordOption(g.defaults.timeouts.receiveMs, buffer, length);
    case INTERNET_OPTION_DATA_SEND_TIMEOUT: return queryDwordOption(g.defaults.dataSendTimeoutMs, buffer, length);
    case INTERNET_OPTION_DATA_RECEIVE_TIMEOUT:
        return queryDwordOption(g.defaults.dataReceiveTimeoutMs, buffer, length);
    case INTERNET_OPTION_CONNECT_RETRIES: return queryDwordOption(g.defaults.connectRetries, buffer, length);
    case INTERNET_OPTION_MAX_CONNS_PER_SERVER: return queryDwordOption(g.maxConnsPerServer, buffer, length);
    case INTERNET_OPTION_MAX_CONNS_PER_1_0_SERVER: return queryDwordOption(g.maxConnsPer10Server, buffer, length);
    // Answers with a constant, in keeping with setGlobalOption, which accepts a new connected
    // state without storing it.
    case INTERNET_OPTION_CONNECTED_STATE: return queryDwordOption(INTERNET_STATE_CONNECTED, buffer, length);
    case INTERNET_OPTION_VERSION:
    case INTERNET_OPTION_HTTP_VERSION: {
        if (!length) return ERROR_INVALID_PARAMETER;
        INTERNET_VERSION_INFO version = option == INTERNET_OPTION_VERSION ? INTERNET_VERSION_INFO{1, 2}
                                                                          : INTERNET_VERSION_INFO{1, 1};
        // A null or short buffer is the way to ask for the size: the length is set to what is
        // needed and the call fails, so the caller can allocate and try again.
        if (!buffer || *length < sizeof version) {
            *length = sizeof version;
            return ERROR_INSUFFICIENT_BUFFER;
        }
        std::memcpy(buffer, &version, sizeof version);
        *length = sizeof version;
        return 0;
    }
    default:
        return ERROR_INTERNET_INVALID_OPTION;
    }
}

// A server name for InternetConnect: a host name or address, nothing that could reshape a request.
bool plausibleServerName(std::u16string_view name) {
    // Everything up to the blank is refused, which takes in CR, LF and tab. A colon passes, so a
    // literal IPv6 address such as ::1 is accepted.
    return std::none_of(name.begin(), name.end(), [](char16_t c) {
        return c <= u' ' || c == 0x7F || c == u'/' || c == u'\\' || c == u'@' || c == u'?' || c == u'#';
    });
}

// Applied to the agent, user name and password, where a line break could end a header line early
// and begin another.
bool hasLineBreakOrNul(LPCWSTR text) {
    std::u16string_view v = plat::view(text);
    return v.find_first_of(std::u16string_view(u"\r\n\0", 3)) != std::u16string_view::npos;
}

// Lets a BOOL call set the last error and return FALSE in one statement.
BOOL fail(DWORD error) {
    SetLastError(error);
    return FALSE;
}

}  // namespace

// Returns a copy made under the lock, so a later change to the global options does not reach a
// caller that already holds one.
HandleOptions defaultHandleOptions() {
    auto& g = globals();
    std::lock_guard<std::mutex> lock(g.lock);
    return g.defaults;
}

}  // namespace plat::inet

using namespace plat::inet;

// Settles the proxy configuration once, when the session is made; the session then owns it. Direct
// access keeps the default-constructed configuration, which has no entries and so yields no proxy
// for any request.
HINTERNET InternetOpenW(LPCWSTR agent, DWORD accessType, LPCWSTR proxy, LPCWSTR proxyBypass, DWORD flags) {
    if (hasLineBreakOrNul(agent)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    ProxyConfig proxies;
    switch (accessType) {
    case INTERNET_OPEN_TYPE_DIRECT:
        break;
    case INTERNET_OPEN_TYPE_PRECONFIG:
    case INTERNET_OPEN_TYPE_PRECONFIG_WITH_NO_AUTOPROXY:
        proxies = ProxyConfig::fromEnvironment();
        break;
    case INTERNET_OPEN_TYPE_PROXY: {
        // A missing or empty list and a list without one usable proxy both end as nullopt, so
        // asking for a named proxy fails instead of quietly going direct.
        auto named = proxy && *proxy ? ProxyConfig::fromList(plat::toUtf8(plat::view(proxy)),
                                                             plat::toUtf8(plat::view(proxyBypass)))
                                     : std::nullopt;
        if (!named) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return nullptr;
        }
        proxies = std::move(*named);
        break;
    }
    default:
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    auto session = std::make_shared<SessionHandle>(std::u16string(plat::view(agent)), accessType,
                                                   std::move(proxies), flags);
    return registerHandle(session);
}

// Checks the arguments, builds the connection for the service, registers it and then opens it. The
// strings are copied into ConnectParams, so the caller's buffers need not outlive the call.
HINTERNET InternetConnectW(HINTERNET session, LPCWSTR serverName, INTERNET_PORT serverPort, LPCWSTR userName,
                           LPCWSTR password, DWORD service, DWORD flags, DWORD_PTR context) {
    auto sessionHandle = lookupInetHandle<SessionHandle>(session);
    if (!sessionHandle) return nullptr;
    if (!serverName || !*serverName || hasLineBreakOrNul(userName) || hasLineBreakOrNul(password)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    if (!plausibleServerName(plat::view(serverName))) {
        SetLastError(ERROR_INTERNET_INVALID_URL);
        return nullptr;
    }
    ConnectParams params{std::u16string(plat::view(serverName)), serverPort, std::u16string(plat::view(userName)),
                         std::u16string(plat::view(password)), service, flags, context};
    std::shared_ptr<ConnectHandle> connection;
    if (service == INTERNET_SERVICE_HTTP) {
        connection = makeHttpConnection(sessionHandle, params);
    } else if (service == INTERNET_SERVICE_FTP) {
        connection = makeFtpConnection(sessionHandle, params);
        // No error is set here, so the last error stays as makeFtpConnection left it.
        if (!connection) return nullptr;
    } else {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    // Registration precedes open(), so the connection already has its handle while it opens; every
    // failure after this point has to close that handle again.
    HINTERNET handle = registerHandle(connection);
    if (!handle) return nullptr;
    if (DWORD error = connection->open()) {
        InternetCloseHandle(handle);
        // Set after the close, because closing the handle may itself change the last error and
        // hide why open() failed.
        SetLastError(error);
        return nullptr;
    }
    return handle;
}

// The lookup comes first so that a handle which does not resolve to an InetHandle is never passed
// on to CloseHandle, which is not limited to Internet handles.
BOOL InternetCloseHandle(HINTERNET handle) {
    if (!lookupInetHandle<InetHandle>(handle)) return FALSE;
    return CloseHandle(handle);
}

INTERNET_STATUS_CALLBACK InternetSetStatusCallbackW(HINTERNET handle, INTERNET_STATUS_CALLBACK callback) {
    auto object = lookupInetHandle<InetHandle>(handle);
    // Failure has its own marker value because null is a legitimate callback value, meaning none
    // is set.
    if (!object) return INTERNET_INVALID_STATUS_CALLBACK;
    return object->setCallback(callback);
}

BOOL InternetSetOptionW(HINTERNET handle, DWORD option, LPVOID buffer, DWORD bufferLength) {
    DWORD error;
    // A null handle addresses the process-wide defaults rather than being an error.
    if (!handle) {
        error = setGlobalOption(option, buffer, bufferLength);
    } else {
        auto object = lookupInetHandle<InetHandle>(handle);
        if (!object) return FALSE;
        error = object->setOption(option, buffer, bufferLength);
    }
    return error ? fail(error) : TRUE;
}

BOOL InternetQueryOptionW(HINTERNET handle, DWORD option, LPVOID buffer, LPDWORD bufferLength) {
    // Checked for both branches, since the length carries the buffer size in and the needed or
    // written size out.
    if (!bufferLength) return fail(ERROR_INVALID_PARAMETER);
    DWORD error;
    if (!handle) {
        error = queryGlobalOption(option, buffer, bufferLength);
    } else {
        auto object = lookupInetHandle<InetHandle>(handle);
        if (!object) return FALSE;
        error = object->queryOption(option, buffer, bufferLength);
    }
    return error ? fail(error) : TRUE;
}

// The flags are written even when the answer is FALSE. With INTERNET_CONNECTION_LAN alone the
// result is TRUE; adding INTERNET_CONNECTION_OFFLINE makes it FALSE, because the offline bit
// outweighs any connection bit.
BOOL InternetGetConnectedState(LPDWORD flags, DWORD) {
    const DWORD state = connectedState().load();
    if (flags) *flags = state;
    constexpr DWORD kConnections = INTERNET_CONNECTION_MODEM | INTERNET_CONNECTION_LAN | INTERNET_CONNECTION_PROXY;
    return (state & kConnections) && !(state & INTERNET_CONNECTION_OFFLINE) ? TRUE : FALSE;
}

// Succeeds whatever connectedState holds; no connection is attempted.
DWORD InternetAttemptConnect(DWORD) {
    return ERROR_SUCCESS;
}

BOOL InternetReadFile(HINTERNET file, LPVOID buffer, DWORD bytesToRead, LPDWORD bytesRead) {
    // A null buffer is accepted for a read of zero bytes. The count is cleared before the handle
    // is looked up, so a caller that ignores the result still sees 0 after a bad handle.
    if (!bytesRead || (!buffer && bytesToRead > 0)) return fail(ERROR_INVALID_PARAMETER);
    *bytesRead = 0;
    auto object = lookupInetHandle<InetHandle>(file);
    if (!object) return FALSE;
    // The shared pointer from the lookup keeps the object alive during the read, even if another
    // thread closes the handle meanwhile.
    DWORD error = object->readData(buffer, bytesToRead, bytesRead);
    return error ? fail(error) : TRUE;
}

BOOL InternetQueryDataAvailable(HINTERNET file, LPDWORD bytesAvailable, DWORD, DWORD_PTR) {
    if (!bytesAvailable) return fail(ERROR_INVALID_PARAMETER);
    auto object = lookupInetHandle<InetHandle>(file);
    if (!object) return FALSE;
    DWORD error = object->queryDataAvailable(bytesAvailable);
    return error ? fail(error) : TRUE;
}

namespace plat {

bool addTrustedCaForTesting(const std::filesystem::path& pemFile) {
    return inet::addTrustedCa(pemFile);
}

// Replaces the whole flag set rather than adding to it, so a test passes every bit it wants
// reported.
void setConnectedStateForTesting(DWORD flags) {
    inet::connectedState().store(flags);
}

// Puts back the state that tests can change: connected flags, trust, cookies, idle connections and
// global options. Handles that are already open are not closed.
void resetInternetStateForTesting() {
    inet::connectedState().store(INTERNET_CONNECTION_LAN);
    inet::resetTrust();
    inet::processCookies().clear();
    inet::idleConnections().clear();
    auto& g = inet::globals();
    std::lock_guard<std::mutex> lock(g.lock);
    g.defaults = inet::HandleOptions();
    // These two numbers repeat the initial values in GlobalOptions and have to change together
    // with them.
    g.maxConnsPerServer = 2;
    g.maxConnsPer10Server = 4;
}

}  // namespace plat
