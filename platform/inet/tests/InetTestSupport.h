// Helpers for the network tests: handles that close themselves, one-call GETs, and header queries.
#pragma once

#include "HttpUrl.h"

#include "plat/Errors.h"
#include "plat/LastError.h"
#include "plat/Sync.h"
#include "plat/Text.h"
#include "plat/WinInet.h"

#include "testsupport/ThreadCalls.h"
#include "testsupport/Wait.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <optional>
#include <string>
#include <utility>
#include <thread>
#include <vector>

namespace inettest {

// An HINTERNET closed at the end of the scope (unless closed already).
class Handle {
public:
    Handle() = default;
    explicit Handle(HINTERNET h) : m_h(h) {}
    ~Handle() { reset(); }
    Handle(Handle&& other) noexcept : m_h(std::exchange(other.m_h, nullptr)) {}
    Handle& operator=(Handle&& other) noexcept {
        reset();
        m_h = std::exchange(other.m_h, nullptr);
        return *this;
    }
    void reset() {
        if (m_h) InternetCloseHandle(m_h);
        m_h = nullptr;
    }
    HINTERNET get() const { return m_h; }
    explicit operator bool() const { return m_h != nullptr; }

private:
    HINTERNET m_h = nullptr;
};

inline std::u16string w(std::string_view text) {
    return plat::fromUtf8(text);
}

// A session, a connection to the address's server and an unsent request for its path.
struct Request {
    Handle session;
    Handle connection;
    Handle request;
};

struct RequestOptions {
    DWORD accessType = INTERNET_OPEN_TYPE_DIRECT;
    std::u16string proxy;
    std::u16string bypass;
    std::u16string verb = u"GET";
    std::u16string version = u"HTTP/1.1";
    std::u16string user;
    std::u16string password;
    DWORD flags = INTERNET_FLAG_RELOAD | INTERNET_FLAG_NO_CACHE_WRITE;
    DWORD receiveTimeoutMs = 0;  // 0: the default
};

inline Request openRequest(const std::string& url, const RequestOptions& options = {}) {
    Request r;
    auto address = plat::inet::parseHttpUrl(url);
    EXPECT_TRUE(address) << url;
    if (!address) return r;
    r.session = Handle(InternetOpenW(u"VexoTest/1.0", options.accessType,
                                     options.proxy.empty() ? nullptr : options.proxy.c_str(),
                                     options.bypass.empty() ? nullptr : options.bypass.c_str(), 0));
    EXPECT_TRUE(r.session) << GetLastError();
    if (options.receiveTimeoutMs) {
        DWORD timeout = options.receiveTimeoutMs;
        InternetSetOptionW(r.session.get(), INTERNET_OPTION_RECEIVE_TIMEOUT, &timeout, sizeof timeout);
    }
    r.connection = Handle(InternetConnectW(r.session.get(), w(address->host).c_str(), address->port,
                                           options.user.empty() ? nullptr : options.user.c_str(),
                                           options.password.empty() ? nullptr : options.password.c_str(),
                                           INTERNET_SERVICE_HTTP, 0, 0));
    EXPECT_TRUE(r.connection) << GetLastError();
    DWORD flags = options.flags | (address->secure() ? INTERNET_FLAG_SECURE : 0);
    LPCWSTR accept[] = {u"*/*", nullptr};
    r.request = Handle(HttpOpenRequestW(r.connection.get(), options.verb.c_str(), w(address->target).c_str(),
                                        options.version.c_str(), nullptr, accept, flags, 0));
    EXPECT_TRUE(r.request) << GetLastError();
    return r;
}

// Reads the body to its end; *error gets the failing call's error (0 when it ended cleanly).
inline std::string readAll(HINTERNET request, DWORD* error = nullptr, size_t chunk = 64 * 1024) {
    std::string body;
    std::vector<char> buffer(chunk);
    if (error) *error = 0;
    for (;;) {
        DWORD got = 0;
        if (!InternetReadFile(request, buffer.data(), static_cast<DWORD>(buffer.size()), &got)) {
            if (error) {
                *error = GetLastError();
            } else {
                ADD_FAILURE() << "read failed: " << GetLastError();
            }
            return body;
        }
        if (got == 0) return body;
        body.append(buffer.data(), got);
    }
}

// A text header of the response (or of the request with HTTP_QUERY_FLAG_REQUEST_HEADERS); null when missing.
inline std::optional<std::string> queryText(HINTERNET request, DWORD level, DWORD index = 0) {
    DWORD length = 0;
    DWORD i = index;
    if (HttpQueryInfoW(request, level, nullptr, &length, &i)) return std::string();
    if (GetLastError() != ERROR_INSUFFICIENT_BUFFER) return std::nullopt;
    std::u16string text(length / sizeof(char16_t), u'\0');
    i = index;
    if (!HttpQueryInfoW(request, level, text.data(), &length, &i)) return std::nullopt;
    text.resize(length / sizeof(char16_t));
    return plat::toUtf8(text);
}

inline DWORD statusCode(HINTERNET request) {
    DWORD status = 0;
    DWORD length = sizeof status;
    if (!HttpQueryInfoW(request, HTTP_QUERY_STATUS_CODE | HTTP_QUERY_FLAG_NUMBER, &status, &length, nullptr))
        return 0;
    return status;
}

inline std::u16string queryUrl(HINTERNET handle) {
    char16_t buffer[2048];
    DWORD length = sizeof buffer;
    if (!InternetQueryOptionW(handle, INTERNET_OPTION_URL, buffer, &length)) return u"";
    return std::u16string(buffer, length / sizeof(char16_t));
}

// Outcome of a whole GET.
struct Fetch {
    bool sent = false;
    DWORD sendError = 0;
    DWORD status = 0;
    std::string body;
    DWORD readError = 0;
};

inline Fetch fetch(const std::string& url, const RequestOptions& options = {}, const std::u16string& headers = {}) {
    Fetch f;
    Request r = openRequest(url, options);
    if (!r.request) return f;
    if (!headers.empty()) {
        EXPECT_TRUE(HttpAddRequestHeadersW(r.request.get(), headers.c_str(), static_cast<DWORD>(-1),
                                           HTTP_ADDREQ_FLAG_ADD));
    }
    f.sent = HttpSendRequestW(r.request.get(), nullptr, 0, nullptr, 0);
    if (!f.sent) {
        f.sendError = GetLastError();
        return f;
    }
    f.status = statusCode(r.request.get());
    f.body = readAll(r.request.get(), &f.readError);
    return f;
}

// Elapsed time of a callable.
template <class F>
std::chrono::milliseconds timed(F&& f) {
    auto start = std::chrono::steady_clock::now();
    f();
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
}

// Runs `call` on a thread; once that thread blocks in a network wait, closes `toClose` from this thread and
// returns the call's error. The call's own time-outs (a minute unless set) outlast the wait for it here: only the
// close can end it within that wait.
template <class Call>
inline DWORD closeWhileBlocked(HINTERNET toClose, Call call) {
    std::atomic<pid_t> tid{0};
    DWORD error = 0;
    HANDLE finished = CreateEvent(nullptr, TRUE, FALSE, nullptr);
    std::thread worker([&] {
        tid = testsupport::currentThreadId();
        error = call();
        SetEvent(finished);
    });
    while (tid.load() == 0) std::this_thread::yield();
    EXPECT_TRUE(testsupport::waitUntilInNetworkWait(tid.load(), std::chrono::seconds(10)));
    EXPECT_TRUE(InternetCloseHandle(toClose));
    EXPECT_EQ(WaitForSingleObject(finished, static_cast<DWORD>(testsupport::kPatience.count())), WAIT_OBJECT_0)
        << "the close did not end the blocked call";
    worker.join();
    CloseHandle(finished);
    return error;
}

// Clears cookies, trust and process-wide options around every test.
class InetTest : public ::testing::Test {
protected:
    void SetUp() override { plat::resetInternetStateForTesting(); }
    void TearDown() override { plat::resetInternetStateForTesting(); }
};

}  // namespace inettest
