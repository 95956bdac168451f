// The handle tree, handle options and the per-thread last response text.
#include "InetHandles.h"

#include "HttpMessage.h"

#include "plat/Text.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace plat::inet {
namespace {

// Gives network handles their shared behaviour: options copied from the parent, status callbacks,
// option reads and writes, and closing from parent to child. Each object is built first and then
// goes through registerHandle, which gives it a table value and lists that value with its parent.
// Closing fires the cancel token before it takes the child list, and registration tests that token
// under the parent's lock, so a new child is either closed with its parent or refused. Subclasses
// answer their own options and hand the rest to InetHandle. The last response text stands apart
// from the tree.
struct LastResponse {
    DWORD error = 0;
    std::u16string text;
};

// One copy per thread needs no lock, and a reply received on another thread cannot replace the
// text before this thread asks for it.
thread_local LastResponse t_lastResponse;

// INTERNET_INVALID_STATUS_CALLBACK is a non-null marker, not a function, so a null test alone
// would let notifyStatus call it.
bool usableCallback(INTERNET_STATUS_CALLBACK callback) {
    return callback && callback != INTERNET_INVALID_STATUS_CALLBACK;
}

}  // namespace

// ---- InetHandle ------------------------------------------------------------------------------------------

InetHandle::InetHandle(DWORD type, std::shared_ptr<InetHandle> parent, DWORD_PTR context)
    : m_type(type), m_parent(std::move(parent)), m_context(context) {
    // The child takes a snapshot under the parent's lock. A later setOption or setCallback on the
    // parent does not reach children that already exist. The context is not inherited; it comes
    // from the constructor argument.
    if (m_parent) {
        std::lock_guard<std::mutex> g(m_parent->m_lock);
        m_options = m_parent->m_options;
        m_callback = m_parent->m_callback;
    } else {
        m_options = defaultHandleOptions();
    }
}

// Walks up to the handle without a parent. The cast is unchecked, so a root must be a
// SessionHandle; any other class has to be constructed with a parent.
SessionHandle& InetHandle::session() const {
    auto* h = const_cast<InetHandle*>(this);
    while (h->m_parent) h = h->m_parent.get();
    return static_cast<SessionHandle&>(*h);
}

// Returns a copy, because a reference would be read after the lock is released, while setOption
// may be replacing the strings on another thread.
HandleOptions InetHandle::options() const {
    std::lock_guard<std::mutex> g(m_lock);
    return m_options;
}

DWORD_PTR InetHandle::context() const {
    std::lock_guard<std::mutex> g(m_lock);
    return m_context;
}

INTERNET_STATUS_CALLBACK InetHandle::callback() const {
    std::lock_guard<std::mutex> g(m_lock);
    return m_callback;
}

INTERNET_STATUS_CALLBACK InetHandle::setCallback(INTERNET_STATUS_CALLBACK callback) {
    std::lock_guard<std::mutex> g(m_lock);
    return std::exchange(m_callback, callback);
}

void InetHandle::notifyStatus(DWORD status, LPVOID information, DWORD length) {
    INTERNET_STATUS_CALLBACK cb;
    DWORD_PTR ctx;
    {
        // Callback and context are copied as a pair under one lock. The call comes after its
        // release, so a callback can use setCallback or setOption on this same handle without
        // deadlocking on the non-recursive mutex.
        std::lock_guard<std::mutex> g(m_lock);
        cb = m_callback;
        ctx = m_context;
    }
    if (usableCallback(cb) && ctx != 0) cb(handle(), ctx, status, information, length);
}

// Each helper takes a pointer to member, so one body serves all fields of its kind. Numbers are
// decoded before the lock is taken, and a buffer that is refused leaves the old value in place.
DWORD InetHandle::setOption(DWORD option, LPVOID buffer, DWORD length) {
    DWORD value = 0;
    auto setDword = [&](DWORD HandleOptions::*field) -> DWORD {
        if (DWORD error = dwordOptionValue(buffer, length, &value)) return error;
        std::lock_guard<std::mutex> g(m_lock);
        m_options.*field = value;
        return 0;
    };
    auto setTimeout = [&](DWORD SocketTimeouts::*field) -> DWORD {
        if (DWORD error = dwordOptionValue(buffer, length, &value)) return error;
        std::lock_guard<std::mutex> g(m_lock);
        m_options.timeouts.*field = value;
        return 0;
    };
    // For text, length counts characters, not bytes as it does for the numeric options.
    auto setText = [&](std::u16string HandleOptions::*field) -> DWORD {
        if (!buffer) return ERROR_INVALID_PARAMETER;
        std::lock_guard<std::mutex> g(m_lock);
        m_options.*field = stringOptionValue(buffer, length);
        return 0;
    };
    switch (option) {
    case INTERNET_OPTION_CONNECT_TIMEOUT: return setTimeout(&SocketTimeouts::connectMs);
    case INTERNET_OPTION_SEND_TIMEOUT: return setTimeout(&SocketTimeouts::sendMs);
    case INTERNET_OPTION_RECEIVE_TIMEOUT: return setTimeout(&SocketTimeouts::receiveMs);
    case INTERNET_OPTION_DATA_SEND_TIMEOUT: return setDword(&HandleOptions::dataSendTimeoutMs);
    case INTERNET_OPTION_DATA_RECEIVE_TIMEOUT: return setDword(&HandleOptions::dataReceiveTimeoutMs);
    case INTERNET_OPTION_CONNECT_RETRIES: return setDword(&HandleOptions::connectRetries);
    case INTERNET_OPTION_USERNAME: return setText(&HandleOptions::user);
    case INTERNET_OPTION_PASSWORD: return setText(&HandleOptions::password);
    case INTERNET_OPTION_PROXY_USERNAME: return setText(&HandleOptions::proxyUser);
    case INTERNET_OPTION_PROXY_PASSWORD: return setText(&HandleOptions::proxyPassword);
    // The context is as wide as a pointer, so it cannot go through setDword: on a 64-bit build 8
    // bytes are required and a 4-byte buffer is refused.
    case INTERNET_OPTION_CONTEXT_VALUE: {
        if (!buffer || length < sizeof(DWORD_PTR)) return ERROR_INTERNET_BAD_OPTION_LENGTH;
        std::lock_guard<std::mutex> g(m_lock);
        std::memcpy(&m_context, buffer, sizeof(DWORD_PTR));
        return 0;
    }
    case INTERNET_OPTION_MAX_CONNS_PER_SERVER:
    case INTERNET_OPTION_MAX_CONNS_PER_1_0_SERVER:
    case INTERNET_OPTION_CONNECTED_STATE:
        return ERROR_INTERNET_INVALID_OPERATION;  // process-wide only
    // Options known but fixed get an error of their own, so a caller can tell them from numbers
    // not recognised here.
    case INTERNET_OPTION_HANDLE_TYPE:
    case INTERNET_OPTION_PARENT_HANDLE:
    case INTERNET_OPTION_URL:
    case INTERNET_OPTION_VERSION:
        return ERROR_INTERNET_OPTION_NOT_SETTABLE;
    default:
        return ERROR_INTERNET_INVALID_OPTION;
    }
}

DWORD InetHandle::queryOption(DWORD option, LPVOID buffer, LPDWORD length) {
    // Works on a copy, so m_lock is free while the answer is written. It has to be free further
    // down as well, where callback() and context() lock it themselves.
    HandleOptions o = options();
    switch (option) {
    case INTERNET_OPTION_HANDLE_TYPE: return queryDwordOption(m_type, buffer, length);
    case INTERNET_OPTION_CONNECT_TIMEOUT: return queryDwordOption(o.timeouts.connectMs, buffer, length);
    case INTERNET_OPTION_SEND_TIMEOUT: return queryDwordOption(o.timeouts.sendMs, buffer, length);
    case INTERNET_OPTION_RECEIVE_TIMEOUT: return queryDwordOption(o.timeouts.receiveMs, buffer, length);
    case INTERNET_OPTION_DATA_SEND_TIMEOUT: return queryDwordOption(o.dataSendTimeoutMs, buffer, length);
    case INTERNET_OPTION_DATA_RECEIVE_TIMEOUT: return queryDwordOption(o.dataReceiveTimeoutMs, buffer, length);
    case INTERNET_OPTION_CONNECT_RETRIES: return queryDwordOption(o.connectRetries, buffer, length);
    case INTERNET_OPTION_USERNAME: return queryStringOption(o.user, buffer, length);
    case INTERNET_OPTION_PASSWORD: return queryStringOption(o.password, buffer, length);
    case INTERNET_OPTION_PROXY_USERNAME: return queryStringOption(o.proxyUser, buffer, length);
    case INTERNET_OPTION_PROXY_PASSWORD: return queryStringOption(o.proxyPassword, buffer, length);
    case INTERNET_OPTION_PARENT_HANDLE:
    case INTERNET_OPTION_CALLBACK:
    case INTERNET_OPTION_CONTEXT_VALUE: {
        // These three answers are pointer-sized. A null or short buffer makes the call a size
        // request: the needed size goes to *length and the error says to try again.
        if (!length) return ERROR_INVALID_PARAMETER;
        if (!buffer || *length < sizeof(void*)) {
            *length = sizeof(void*);
            return ERROR_INSUFFICIENT_BUFFER;
        }
        if (option == INTERNET_OPTION_PARENT_HANDLE) {
            // A session has no parent and answers with a null handle, which still counts as
            // success.
            HINTERNET parentHandle = m_parent ? m_parent->handle() : nullptr;
            std::memcpy(buffer, &parentHandle, sizeof parentHandle);
        } else if (option == INTERNET_OPTION_CALLBACK) {
            INTERNET_STATUS_CALLBACK cb = callback();
            std::memcpy(buffer, &cb, sizeof cb);
        } else {
            DWORD_PTR ctx = context();
            std::memcpy(buffer, &ctx, sizeof ctx);
        }
        *length = sizeof(void*);
        return 0;
    }
    default:
        return ERROR_INTERNET_INVALID_OPTION;
    }
}

// The default for handles that carry no data; a class that has data to read overrides this and
// queryDataAvailable.
DWORD InetHandle::readData(LPVOID, DWORD, LPDWORD) {
    return ERROR_INTERNET_INCORRECT_HANDLE_TYPE;
}

DWORD InetHandle::queryDataAvailable(LPDWORD) {
    return ERROR_INTERNET_INCORRECT_HANDLE_TYPE;
}

void InetHandle::onHandleClosed(bool lastHandle) {
    // Nothing happens while other handles to the object remain. The token doubles as the "already
    // closed" mark, so a repeated close does not notify or close the children again.
    if (!lastHandle || m_cancel.cancelled()) return;
    // Fired first, so that blocked calls start to end before the callback runs, and so that
    // registerHandle refuses new children before the list is taken below.
    m_cancel.cancel();
    HINTERNET self = handle();
    // The information points at a local variable, so the callback may read the handle value only
    // during the call.
    notifyStatus(INTERNET_STATUS_HANDLE_CLOSING, &self, sizeof self);
    std::vector<HINTERNET> children;
    {
        // The list is moved out because each closing child locks this same mutex to remove itself.
        // Closing the children with the lock held would deadlock.
        std::lock_guard<std::mutex> g(m_lock);
        children.swap(m_children);
    }
    for (HINTERNET child : children) ::CloseHandle(child);  // may already be gone: that is fine
    if (m_parent) {
        // A handle closed on its own leaves its parent's list, so the parent does not close that
        // value again later. When the parent started the close, its list is already empty and
        // nothing is erased.
        std::lock_guard<std::mutex> g(m_parent->m_lock);
        std::erase(m_parent->m_children, self);
    }
    onClosing();
}

// Must run on a fully built object held by a shared_ptr. The value is stored in the object before
// the parent lists it, so a close coming from the parent already finds it in handle().
HINTERNET registerHandle(const std::shared_ptr<InetHandle>& object) {
    HINTERNET value = insertHandle(object);
    object->m_handle.store(value);
    if (const auto& parent = object->m_parent) {
        bool parentOpen;
        {
            // Test and insertion share one lock. If the token is still unfired here, the parent's
            // close has yet to take the list and will find this child in it.
            std::lock_guard<std::mutex> g(parent->m_lock);
            parentOpen = !parent->m_cancel.cancelled();
            if (parentOpen) parent->m_children.push_back(value);
        }
        if (!parentOpen) {
            ::CloseHandle(value);
            // Set after CloseHandle, since the work done by that close could change the last
            // error.
            SetLastError(ERROR_INTERNET_OPERATION_CANCELLED);
            return nullptr;
        }
    }
    INTERNET_ASYNC_RESULT created{reinterpret_cast<DWORD_PTR>(value), 0};
    object->notifyStatus(INTERNET_STATUS_HANDLE_CREATED, &created, sizeof created);
    return value;
}

// ---- Sessions and connections ----------------------------------------------------------------------------

SessionHandle::SessionHandle(std::u16string agent, DWORD accessType, ProxyConfig proxy, DWORD flags)
    : InetHandle(INTERNET_HANDLE_TYPE_INTERNET, nullptr, 0),
      m_agent(std::move(agent)),
      m_accessType(accessType),
      m_proxy(std::move(proxy)),
      m_flags(flags) {}

std::u16string SessionHandle::agent() const {
    std::lock_guard<std::mutex> g(m_lock);
    return m_agent;
}

DWORD SessionHandle::setOption(DWORD option, LPVOID buffer, DWORD length) {
    if (option != INTERNET_OPTION_USER_AGENT) return InetHandle::setOption(option, buffer, length);
    if (!buffer) return ERROR_INVALID_PARAMETER;
    // Converted and checked before the lock is taken; an agent that fails isSafeHeaderValue is
    // refused and the previous one stays.
    std::u16string agent = stringOptionValue(buffer, length);
    if (!isSafeHeaderValue(toUtf8(agent))) return ERROR_INVALID_PARAMETER;
    std::lock_guard<std::mutex> g(m_lock);
    m_agent = std::move(agent);
    return 0;
}

DWORD SessionHandle::queryOption(DWORD option, LPVOID buffer, LPDWORD length) {
    if (option == INTERNET_OPTION_USER_AGENT) return queryStringOption(agent(), buffer, length);
    return InetHandle::queryOption(option, buffer, length);
}

ConnectHandle::ConnectHandle(DWORD type, const std::shared_ptr<SessionHandle>& session,
                             const ConnectParams& params)
    : InetHandle(type, session, params.context),
      m_session(session),
      m_server(params.server),
      m_port(params.port),
      m_flags(params.flags) {
    std::lock_guard<std::mutex> g(m_lock);
    // The base constructor has already copied the session's credentials. An empty argument keeps
    // those, and a given one replaces them for this connection and for handles made from it later.
    if (!params.user.empty()) m_options.user = params.user;
    if (!params.password.empty()) m_options.password = params.password;
}

DWORD ConnectHandle::queryOption(DWORD option, LPVOID buffer, LPDWORD length) {
    if (option != INTERNET_OPTION_URL) return InetHandle::queryOption(option, buffer, length);
    std::u16string scheme = type() == INTERNET_HANDLE_TYPE_CONNECT_FTP ? u"ftp" : u"http";
    std::u16string url = scheme + u"://" + m_server;
    if (m_port != 0) url += u":" + fromUtf8(std::to_string(m_port));
    return queryStringOption(url + u"/", buffer, length);
}

// ---- Option buffers and the last response ----------------------------------------------------------------

std::u16string stringOptionValue(LPVOID buffer, DWORD lengthInChars) {
    auto* text = static_cast<const char16_t*>(buffer);
    // Stops at the first zero or at the given length, whichever comes first, so the buffer needs
    // no terminator. Five characters "ab", zero, "cd" give "ab".
    size_t n = 0;
    while (n < lengthInChars && text[n] != 0) ++n;
    return std::u16string(text, n);
}

DWORD queryStringOption(const std::u16string& value, LPVOID buffer, LPDWORD length) {
    if (!length) return ERROR_INVALID_PARAMETER;
    // Sizes here are in bytes and include the terminator. For "abc" this is (3 + 1) * 2 = 8: a
    // smaller buffer gets 8 back as the size to provide, while success reports 6, without the
    // terminator.
    const DWORD needed = static_cast<DWORD>((value.size() + 1) * sizeof(char16_t));
    if (!buffer || *length < needed) {
        *length = needed;
        return ERROR_INSUFFICIENT_BUFFER;
    }
    std::memcpy(buffer, value.c_str(), needed);
    *length = needed - sizeof(char16_t);
    return 0;
}

DWORD queryDwordOption(DWORD value, LPVOID buffer, LPDWORD length) {
    if (!length) return ERROR_INVALID_PARAMETER;
    if (!buffer || *length < sizeof(DWORD)) {
        *length = sizeof(DWORD);
        return ERROR_INSUFFICIENT_BUFFER;
    }
    std::memcpy(buffer, &value, sizeof value);
    *length = sizeof(DWORD);
    return 0;
}

DWORD dwordOptionValue(LPVOID buffer, DWORD length, DWORD* value) {
    if (!buffer || length < sizeof(DWORD)) return ERROR_INTERNET_BAD_OPTION_LENGTH;
    // Copied byte by byte because the caller's buffer need not be aligned for a DWORD. On failure
    // *value is left untouched.
    std::memcpy(value, buffer, sizeof(DWORD));
    return 0;
}

void setLastResponseInfo(DWORD error, std::u16string text) {
    t_lastResponse.error = error;
    t_lastResponse.text = std::move(text);
}

}  // namespace plat::inet

// Unlike queryStringOption, this counts characters. For "abc" a short buffer gets 4 back, with the
// terminator, and success reports 3. The stored error number is handed out in both cases, and
// reading does not clear the text.
BOOL InternetGetLastResponseInfoW(LPDWORD error, LPWSTR buffer, LPDWORD bufferLength) {
    if (!error || !bufferLength) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    const auto& last = plat::inet::t_lastResponse;
    *error = last.error;
    const DWORD needed = static_cast<DWORD>(last.text.size() + 1);
    if (!buffer || *bufferLength < needed) {
        *bufferLength = needed;
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return FALSE;
    }
    std::memcpy(buffer, last.text.c_str(), needed * sizeof(char16_t));
    *bufferLength = needed - 1;
    return TRUE;
}
