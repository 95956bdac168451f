// Which proxy, if any, a session sends a request through: a named list as InternetOpen takes it, or the
// environment's http_proxy/https_proxy/ftp_proxy/no_proxy for the "preconfigured" access type.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace plat::inet {

struct ProxyServer {
    std::string host;
    uint16_t port = 80;
    // Credentials that came with an environment proxy address; they belong to that proxy only.
    std::string user;
    std::string password;
};

class ProxyConfig {
public:
    static ProxyConfig direct() { return {}; }
    // "host:port", "http://host:port", or "http=host:port https=https://host:port ftp=..." (entries separated by
    // blanks or semicolons). The bypass list holds host patterns with '*' wildcards and "<local>" (names
    // without a dot), separated by blanks, semicolons or commas. Null when the list names no usable proxy.
    static std::optional<ProxyConfig> fromList(std::string_view list, std::string_view bypass);
    // http_proxy, https_proxy, ftp_proxy, all_proxy and no_proxy (also in capitals).
    static ProxyConfig fromEnvironment();

    // The proxy for a request of `scheme` ("http", "https", "ftp") to host:port, or null to go direct.
    std::optional<ProxyServer> proxyFor(std::string_view scheme, std::string_view host, uint16_t port) const;
    bool empty() const { return m_entries.empty(); }

private:
    struct Entry {
        std::string scheme;  // empty: every scheme
        ProxyServer server;
    };
    struct BypassRule {
        std::string pattern;  // lower case; '*' matches any run of characters
        bool local = false;   // "<local>"
        bool suffix = false;  // no_proxy form: the name itself or any name below it
        std::optional<uint16_t> port;
    };
    bool bypassed(std::string_view host, uint16_t port) const;

    std::vector<Entry> m_entries;
    std::vector<BypassRule> m_bypass;
    bool m_bypassAll = false;
};

}  // namespace plat::inet
