// A real nginx on a free 127.0.0.1 port, serving a folder the test fills, for tests of HTTP and HTTPS clients.
//
//   if (!testsupport::NginxServer::available()) GTEST_SKIP() << testsupport::NginxServer::missingReason();
//   testsupport::NginxServer nginx;
//   nginx.writeFile("a.bin", bytes);
//   ... GET nginx.url("/a.bin") ...
#pragma once

#include "testsupport/TestCa.h"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <vector>

namespace testsupport {

struct NginxOptions {
    // An HTTPS listener beside the HTTP one, with this certificate (from TestCa).
    std::optional<CertFiles> https;
    // Byte ranges (206 replies); false sets max_ranges 0, so ranged requests get the whole file with 200.
    bool ranges = true;
    // Per-connection rate limit in bytes per second (limit_rate); 0 for none.
    size_t rateLimitBytesPerSecond = 0;

    // Requests below `prefix` need Basic credentials user:password.
    struct BasicAuth {
        std::string prefix;
        std::string user;
        std::string password;
    };
    std::vector<BasicAuth> basicAuth;

    // The exact path `path` answers `status` with Location `target` (a path or a full address), and sets a
    // cookie when `setCookie` is given (the Set-Cookie value).
    struct Redirect {
        std::string path;
        int status = 302;
        std::string target;
        std::string setCookie;
    };
    std::vector<Redirect> redirects;

    // Raw directives added to the server block (locations and the like).
    std::string extraServerConfig;
};

// One line of the access log.
struct AccessLogEntry {
    uint64_t connection = 0;  // nginx's connection serial: equal values mean one reused TCP connection
    uint64_t requestOnConnection = 0;
    std::string requestLine;  // "GET /a.bin HTTP/1.1"
    int status = 0;
    uint64_t bodyBytes = 0;
    // Request headers; empty when absent.
    std::string range;
    std::string authorization;
    std::string cookie;
    std::string userAgent;
    // When the request ended (Unix time) and how long it took, both to the millisecond.
    double endSeconds = 0;
    double durationSeconds = 0;
};

class NginxServer {
public:
    static bool available();
    static std::string missingReason();

    // Starts nginx and returns once its ports answer. A failure to start is reported as a test failure.
    explicit NginxServer(NginxOptions options = {});
    ~NginxServer();
    NginxServer(const NginxServer&) = delete;
    NginxServer& operator=(const NginxServer&) = delete;

    bool running() const { return m_pid > 0; }
    uint16_t port() const { return m_port; }
    uint16_t httpsPort() const { return m_httpsPort; }
    // "http://127.0.0.1:<port><path>" and "https://127.0.0.1:<httpsPort><path>".
    std::string url(std::string_view path) const;
    std::string httpsUrl(std::string_view path) const;

    const std::filesystem::path& docRoot() const { return m_docRoot; }
    // Writes a file below the document root (folders are made as needed) and returns its path.
    std::filesystem::path writeFile(std::string_view relativePath, std::string_view content) const;

    // The access log as it stands. Lines are written when a request ends, so tests that look right after a
    // transfer use waitForAccessLog.
    std::vector<AccessLogEntry> accessLog() const;
    std::vector<AccessLogEntry> waitForAccessLog(size_t lines,
                                                 std::chrono::milliseconds limit = std::chrono::seconds(10)) const;
    std::string errorLog() const;

private:
    bool start(const NginxOptions& options);
    void stop();
    std::string config(const NginxOptions& options) const;

    std::filesystem::path m_folder;
    std::filesystem::path m_docRoot;
    uint16_t m_port = 0;
    uint16_t m_httpsPort = 0;
    pid_t m_pid = -1;
};

}  // namespace testsupport
