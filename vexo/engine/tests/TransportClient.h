// A transport as the engine sets one up (its own download session, time-outs, the notification callback), for
// the tests that run it against real servers on loopback.
#pragma once

#include "Transport.h"

#include "plat/Text.h"

#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

namespace transporttest {

struct Reported {
    int kind;
    std::string text;
};

// What the transport reported, as the download's log would keep it.
class ReportLog {
public:
    static int Record(int kind, LPCWSTR text, LPVOID user, DWORD) {
        auto* log = static_cast<ReportLog*>(user);
        std::lock_guard<std::mutex> hold(log->m_lock);
        log->m_entries.push_back({kind, plat::toUtf8(plat::view(text))});
        return kind;
    }
    std::vector<Reported> entries() const {
        std::lock_guard<std::mutex> hold(m_lock);
        return m_entries;
    }
    // The texts of one kind, in order.
    std::vector<std::string> texts(int kind) const {
        std::vector<std::string> out;
        for (const Reported& entry : entries())
            if (entry.kind == kind) out.push_back(entry.text);
        return out;
    }
    bool anyContains(const std::string& part) const {
        for (const Reported& entry : entries())
            if (entry.text.find(part) != std::string::npos) return true;
        return false;
    }

private:
    mutable std::mutex m_lock;
    std::vector<Reported> m_entries;  // under m_lock
};

struct SessionOptions {
    SessionOptions(int protocolKind = NET_PROTOCOL_HTTP, DWORD timeout = 10000)
        : protocol(protocolKind), timeoutMs(timeout) {}

    int protocol;
    DWORD timeoutMs;
    int access = NET_ACCESS_DIRECT;
    std::u16string proxy;
    std::u16string proxyUser;
    std::u16string proxyPassword;
};

// One transport with an owned session, set up in the engine's order.
class Client {
public:
    explicit Client(const SessionOptions& options = {}) {
        m_transport.SetCallback(&ReportLog::Record, &m_log, 7);
        m_session = new CDownloadSession;
        EXPECT_EQ(m_session->Open(u"Vexo v.2", options.access,
                                  options.proxy.empty() ? nullptr : options.proxy.c_str(), options.protocol),
                  INET_SUCCESS);
        m_session->SetProxyLogin(options.proxyUser.c_str(), options.proxyPassword.c_str());
        m_session->SetTimeouts(options.timeoutMs);
        m_transport.SetSession(m_session, TRUE);
    }

    InetResult open(int scheme, uint16_t port, const std::string& path, LONGLONG start, BOOL authorise = FALSE,
                    const char16_t* user = nullptr, const char16_t* password = nullptr,
                    const char16_t* host = u"127.0.0.1") {
        const std::u16string widePath = plat::fromUtf8(path);
        return m_transport.Open(scheme, host, user, password, port, widePath.c_str(), start, authorise);
    }

    // Reads until a count of 0 or an error, in pieces smaller than most test files.
    std::string readAll(InetResult* result) {
        std::string bytes;
        std::vector<char> buffer(5000);
        for (;;) {
            DWORD count = 0;
            *result = m_transport.Read(buffer.data(), static_cast<DWORD>(buffer.size()), &count);
            if (*result != INET_SUCCESS || count == 0) return bytes;
            bytes.append(buffer.data(), count);
        }
    }

    std::string serverMessage() const {
        LPCWSTR message = m_transport.GetServerMessage();
        return message ? plat::toUtf8(plat::view(message)) : std::string();
    }

    // The stop the engine makes from another thread.
    void stopFromAnotherThread() {
        m_session->SetCancelFlag(1);
        m_transport.Close();
    }

    CTransport& transport() { return m_transport; }
    CDownloadSession& session() { return *m_session; }
    const ReportLog& log() const { return m_log; }

private:
    ReportLog m_log;
    CTransport m_transport;
    CDownloadSession* m_session;  // owned by m_transport
};

// Bytes that differ at every offset a test reads from.
inline std::string pattern(size_t size, unsigned seed = 1) {
    std::string bytes(size, '\0');
    uint32_t state = seed * 2654435761u + 1;
    for (char& byte : bytes) {
        state = state * 1664525u + 1013904223u;
        byte = static_cast<char>(state >> 24);
    }
    return bytes;
}

}  // namespace transporttest
