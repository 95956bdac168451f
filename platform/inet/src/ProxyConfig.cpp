// Proxy lists and bypass rules.
#include "ProxyConfig.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>

namespace plat::inet {
namespace {

// Turns proxy lists or environment variables into entries and bypass rules, then answers which
// proxy a request should use. Both sources share splitAny and parseServer, but their bypass rules
// differ: a named list gives wildcard patterns, while no_proxy gives suffix rules with an optional
// port. proxyFor consults the bypass rules before it picks an entry. Hosts, patterns and list
// schemes are stored in lower case, and matching relies on that.
std::string lower(std::string_view text) {
    std::string out(text);
    for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

// Runs of separators yield no empty parts, so callers may use front() on a part. The parts are
// views into text, which has to outlive them.
std::vector<std::string_view> splitAny(std::string_view text, std::string_view separators) {
    std::vector<std::string_view> parts;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find_first_of(separators, start);
        if (end == std::string_view::npos) end = text.size();
        if (end > start) parts.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return parts;
}

std::optional<uint16_t> parsePort(std::string_view text) {
    // At most five digits keeps the value within what stoi can hold; 0 and values such as 70000
    // are then refused by the range check.
    if (text.empty() || text.size() > 5 || !std::all_of(text.begin(), text.end(), ::isdigit)) return std::nullopt;
    int value = std::stoi(std::string(text));
    if (value < 1 || value > 65535) return std::nullopt;
    return static_cast<uint16_t>(value);
}

// "[scheme://][user[:password]@]host[:port][/]"
std::optional<ProxyServer> parseServer(std::string_view text) {
    ProxyServer server;
    if (size_t scheme = text.find("://"); scheme != std::string_view::npos) text.remove_prefix(scheme + 3);
    if (size_t slash = text.find('/'); slash != std::string_view::npos) text = text.substr(0, slash);
    // The last '@' ends the credentials, so a password may contain one; the first ':' ends the
    // user name, so a password may contain that too.
    if (size_t at = text.rfind('@'); at != std::string_view::npos) {
        std::string_view userInfo = text.substr(0, at);
        size_t colon = userInfo.find(':');
        server.user = std::string(userInfo.substr(0, colon));
        if (colon != std::string_view::npos) server.password = std::string(userInfo.substr(colon + 1));
        text.remove_prefix(at + 1);
    }
    std::string_view host = text;
    // Brackets keep the colons of an IPv6 address apart from the port: "[::1]:3128" gives host ::1
    // and port 3128. Anything but a port after the closing bracket rejects the entry.
    if (!text.empty() && text.front() == '[') {
        size_t close = text.find(']');
        if (close == std::string_view::npos) return std::nullopt;
        host = text.substr(1, close - 1);
        text.remove_prefix(close + 1);
        if (!text.empty()) {
            if (text.front() != ':') return std::nullopt;
            auto port = parsePort(text.substr(1));
            if (!port) return std::nullopt;
            server.port = *port;
        }
    } else if (size_t colon = text.rfind(':'); colon != std::string_view::npos) {
        host = text.substr(0, colon);
        auto port = parsePort(text.substr(colon + 1));
        if (!port) return std::nullopt;
        server.port = *port;
    }
    if (host.empty() || std::any_of(host.begin(), host.end(), [](char c) {
            return static_cast<unsigned char>(c) <= ' ' || c == '/' || c == '@';
        }))
        return std::nullopt;
    server.host = lower(host);
    return server;
}

// Greedy match with a single point of return: on a mismatch the latest '*' takes one more
// character and matching resumes after it. For "*ab" against "aab", the star first takes nothing,
// fails at the second 'a', then takes one 'a' and matches. Going back to the latest star is
// enough, as an earlier one could gain nothing by taking more.
bool wildcardMatch(std::string_view pattern, std::string_view text) {
    size_t p = 0, t = 0, starP = std::string_view::npos, starT = 0;
    while (t < text.size()) {
        if (p < pattern.size() && pattern[p] == '*') {
            starP = p++;
            starT = t;
        } else if (p < pattern.size() && pattern[p] == text[t]) {
            ++p;
            ++t;
        } else if (starP != std::string_view::npos) {
            p = starP + 1;
            t = ++starT;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == '*') ++p;
    return p == pattern.size();
}

// An empty variable counts as unset, so the capital form is tried next; the result is empty when
// neither has a value.
std::string environment(const char* name) {
    const char* value = std::getenv(name);
    if (!value || !*value) {
        std::string upper(name);
        for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        value = std::getenv(upper.c_str());
    }
    return value ? std::string(value) : std::string();
}

}  // namespace

std::optional<ProxyConfig> ProxyConfig::fromList(std::string_view list, std::string_view bypass) {
    ProxyConfig config;
    for (std::string_view item : splitAny(list, " \t;")) {
        Entry entry;
        size_t equals = item.find('=');
        if (equals != std::string_view::npos) {
            entry.scheme = lower(item.substr(0, equals));
            item.remove_prefix(equals + 1);
        }
        auto server = parseServer(item);
        // An unusable item is skipped and the rest still count; the list fails as a whole when
        // nothing usable remains.
        if (!server) continue;
        entry.server = std::move(*server);
        config.m_entries.push_back(std::move(entry));
    }
    if (config.m_entries.empty()) return std::nullopt;
    for (std::string_view item : splitAny(bypass, " \t;,")) {
        BypassRule rule;
        if (lower(item) == "<local>") {
            rule.local = true;
        } else {
            if (size_t scheme = item.find("://"); scheme != std::string_view::npos) item.remove_prefix(scheme + 3);
            rule.pattern = lower(item);
        }
        config.m_bypass.push_back(std::move(rule));
    }
    return config;
}

ProxyConfig ProxyConfig::fromEnvironment() {
    ProxyConfig config;
    // An empty scheme marks all_proxy as the fallback for schemes without an entry of their own.
    const std::pair<const char*, const char*> variables[] = {
        {"http", "http_proxy"}, {"https", "https_proxy"}, {"ftp", "ftp_proxy"}, {"", "all_proxy"}};
    for (const auto& [scheme, name] : variables) {
        std::string value = environment(name);
        if (value.empty()) continue;
        if (auto server = parseServer(value)) config.m_entries.push_back({scheme, std::move(*server)});
    }
    // Kept in a named string because the parts from splitAny point into it throughout the loop.
    const std::string noProxy = environment("no_proxy");
    for (std::string_view item : splitAny(noProxy, " \t,")) {
        if (item == "*") {
            config.m_bypassAll = true;
            continue;
        }
        BypassRule rule;
        rule.suffix = true;
        if (item.front() == '.') item.remove_prefix(1);
        // A port is split off when there is exactly one colon, so "example.com:8080" gives a rule
        // for port 8080 while a bare IPv6 address stays whole.
        if (size_t colon = item.rfind(':'); colon != std::string_view::npos && item.find(':') == colon) {
            rule.port = parsePort(item.substr(colon + 1));
            item = item.substr(0, colon);
        }
        rule.pattern = lower(item);
        config.m_bypass.push_back(std::move(rule));
    }
    return config;
}

// True as soon as one rule matches. Rules apply to the name as given; nothing is resolved to an
// address.
bool ProxyConfig::bypassed(std::string_view host, uint16_t port) const {
    if (m_bypassAll) return true;
    const std::string name = lower(host);
    const std::string withPort = name + ":" + std::to_string(port);
    for (const auto& rule : m_bypass) {
        if (rule.local) {
            // The colon test keeps IPv6 addresses, which have no dot either, from counting as
            // local names.
            if (name.find('.') == std::string::npos && name.find(':') == std::string::npos) return true;
            continue;
        }
        if (rule.port && *rule.port != port) continue;
        if (rule.suffix) {
            if (name == rule.pattern || (name.size() > rule.pattern.size() && name.ends_with(rule.pattern) &&
                                         name[name.size() - rule.pattern.size() - 1] == '.'))
                return true;
            continue;
        }
        // Trying the name with its port as well lets a list pattern such as "host:8080" cover a
        // single port.
        if (wildcardMatch(rule.pattern, name) || wildcardMatch(rule.pattern, withPort)) return true;
    }
    return false;
}

std::optional<ProxyServer> ProxyConfig::proxyFor(std::string_view scheme, std::string_view host,
                                                 uint16_t port) const {
    if (m_entries.empty() || bypassed(host, port)) return std::nullopt;
    const Entry* fallback = nullptr;
    // An exact scheme wins even when it comes after a general entry, and among equals the first
    // one counts. The comparison is case-sensitive, so scheme has to be passed in lower case.
    for (const auto& entry : m_entries) {
        if (entry.scheme == scheme) return entry.server;
        if (entry.scheme.empty() && !fallback) fallback = &entry;
    }
    if (fallback) return fallback->server;
    return std::nullopt;
}

}  // namespace plat::inet
