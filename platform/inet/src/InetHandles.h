// The HINTERNET handle tree shared by HTTP and FTP: sessions, connections and their children as kernel objects,
// the options they carry, status callbacks, closing a handle with its children, and the per-thread last
// response text.
//
// Closing: InternetCloseHandle (or CloseHandle) on any thread fires the handle's cancel token and closes its
// children the same way. A call blocked on the handle polls that token and fails with
// ERROR_INTERNET_OPERATION_CANCELLED; the objects, and with them their sockets, go when that call lets go of them.
#pragma once

#include "CancelToken.h"
#include "InetSocket.h"
#include "ProxyConfig.h"

#include "plat/Errors.h"
#include "plat/KernelObject.h"
#include "plat/LastError.h"
#include "plat/WinInet.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace plat::inet {

// Options a handle passes on to the handles made from it.
struct HandleOptions {
    SocketTimeouts timeouts;
    DWORD dataSendTimeoutMs = 60000;
    DWORD dataReceiveTimeoutMs = 60000;
    DWORD connectRetries = 5;
    std::u16string user;  // INTERNET_OPTION_USERNAME / _PASSWORD
    std::u16string password;
    std::u16string proxyUser;  // INTERNET_OPTION_PROXY_USERNAME / _PASSWORD
    std::u16string proxyPassword;
};

class SessionHandle;

class InetHandle : public plat::KernelObject {
public:
    InetHandle(DWORD type, std::shared_ptr<InetHandle> parent, DWORD_PTR context);

    DWORD type() const { return m_type; }
    HINTERNET handle() const { return m_handle.load(); }
    const std::shared_ptr<InetHandle>& parent() const { return m_parent; }
    const CancelToken& cancelToken() const { return m_cancel; }
    bool closed() const { return m_cancel.cancelled(); }
    // The session at the root of the tree.
    SessionHandle& session() const;

    HandleOptions options() const;
    DWORD_PTR context() const;
    INTERNET_STATUS_CALLBACK callback() const;
    INTERNET_STATUS_CALLBACK setCallback(INTERNET_STATUS_CALLBACK callback);
    // Calls the status callback, when there is one and the context is not 0. No lock is held during the call.
    void notifyStatus(DWORD status, LPVOID information, DWORD length);

    // InternetSetOption/InternetQueryOption on this handle: 0 or an error number. Subclasses handle their own
    // options and pass the rest on to these.
    virtual DWORD setOption(DWORD option, LPVOID buffer, DWORD length);
    virtual DWORD queryOption(DWORD option, LPVOID buffer, LPDWORD length);
    // InternetReadFile and InternetQueryDataAvailable; handles without data refuse them.
    virtual DWORD readData(LPVOID buffer, DWORD size, LPDWORD read);
    virtual DWORD queryDataAvailable(LPDWORD available);

    void onHandleClosed(bool lastHandle) final;

protected:
    // Runs once when the handle is closed, after its token fired; must not block.
    virtual void onClosing() {}
    mutable std::mutex m_lock;  // guards m_context, m_callback, m_options and m_children

    HandleOptions m_options;

private:
    friend HINTERNET registerHandle(const std::shared_ptr<InetHandle>& object);

    const DWORD m_type;
    const std::shared_ptr<InetHandle> m_parent;
    CancelToken m_cancel;
    std::atomic<HINTERNET> m_handle{nullptr};
    DWORD_PTR m_context;
    INTERNET_STATUS_CALLBACK m_callback = nullptr;
    std::vector<HINTERNET> m_children;
};

// Puts a new handle in the table below its parent and reports INTERNET_STATUS_HANDLE_CREATED. Null (with the last
// error set) when the parent was closed meanwhile.
HINTERNET registerHandle(const std::shared_ptr<InetHandle>& object);

// The handle behind `handle` as T: null with ERROR_INVALID_HANDLE when it is not an open network handle, or
// ERROR_INTERNET_INCORRECT_HANDLE_TYPE when it is another kind.
template <class T>
std::shared_ptr<T> lookupInetHandle(HINTERNET handle) {
    auto object = lookupHandleAs<InetHandle>(handle);
    if (!object) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    auto typed = std::dynamic_pointer_cast<T>(object);
    if (!typed) SetLastError(ERROR_INTERNET_INCORRECT_HANDLE_TYPE);
    return typed;
}

class SessionHandle : public InetHandle {
public:
    SessionHandle(std::u16string agent, DWORD accessType, ProxyConfig proxy, DWORD flags);
    std::u16string agent() const;
    DWORD accessType() const { return m_accessType; }
    const ProxyConfig& proxy() const { return m_proxy; }
    bool async() const { return (m_flags & INTERNET_FLAG_ASYNC) != 0; }

    DWORD setOption(DWORD option, LPVOID buffer, DWORD length) override;
    DWORD queryOption(DWORD option, LPVOID buffer, LPDWORD length) override;

private:
    std::u16string m_agent;  // under m_lock
    const DWORD m_accessType;
    const ProxyConfig m_proxy;
    const DWORD m_flags;
};

struct ConnectParams {
    std::u16string server;
    INTERNET_PORT port = 0;
    std::u16string user;
    std::u16string password;
    DWORD service = 0;
    DWORD flags = 0;
    DWORD_PTR context = 0;
};

class ConnectHandle : public InetHandle {
public:
    ConnectHandle(DWORD type, const std::shared_ptr<SessionHandle>& session, const ConnectParams& params);
    SessionHandle& sessionHandle() { return *m_session; }
    const std::u16string& server() const { return m_server; }
    INTERNET_PORT port() const { return m_port; }
    DWORD flags() const { return m_flags; }
    // The connect-time work of InternetConnect, run once the handle is registered so that a close can end it
    // (the FTP log-in). 0 or an error number.
    virtual DWORD open() { return 0; }

    DWORD queryOption(DWORD option, LPVOID buffer, LPDWORD length) override;

private:
    const std::shared_ptr<SessionHandle> m_session;
    const std::u16string m_server;
    const INTERNET_PORT m_port;
    const DWORD m_flags;
};

// The FTP side's connection object for InternetConnect(INTERNET_SERVICE_FTP): built here without I/O, then
// registered, then open() logs in. Null with the last error set when it cannot be made. Defined by the FTP code.
std::shared_ptr<ConnectHandle> makeFtpConnection(const std::shared_ptr<SessionHandle>& session,
                                                 const ConnectParams& params);
// The HTTP side's connection object for InternetConnect(INTERNET_SERVICE_HTTP).
std::shared_ptr<ConnectHandle> makeHttpConnection(const std::shared_ptr<SessionHandle>& session,
                                                  const ConnectParams& params);

// The text InternetGetLastResponseInfo gives on this thread (an FTP reply, or the detail of an extended error).
void setLastResponseInfo(DWORD error, std::u16string text);

// Option buffers: string options are set with a length in characters (a terminator within it ends the text)
// and queried into a byte-sized buffer.
std::u16string stringOptionValue(LPVOID buffer, DWORD lengthInChars);
DWORD queryStringOption(const std::u16string& value, LPVOID buffer, LPDWORD length);
DWORD queryDwordOption(DWORD value, LPVOID buffer, LPDWORD length);
DWORD dwordOptionValue(LPVOID buffer, DWORD length, DWORD* value);

// Process-wide options (InternetSetOption with a null handle) and the defaults new sessions start from.
HandleOptions defaultHandleOptions();

}  // namespace plat::inet
