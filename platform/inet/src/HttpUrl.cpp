// Parsing and resolving the http/https addresses of requests and redirects.
#include "HttpUrl.h"

#include <arpa/inet.h>

#include <algorithm>
#include <cctype>

namespace plat::inet {
namespace {

bool hasControl(std::string_view text) {
    return std::any_of(text.begin(), text.end(), [](char c) {
        auto u = static_cast<unsigned char>(c);
        return u < 0x20 || u == 0x7F;
    });
}

std::string lower(std::string_view text) {
    std::string out(text);
    for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

bool validHostName(std::string_view host) {
    if (host.empty() || host.size() > 253) return false;
    return std::all_of(host.begin(), host.end(), [](char c) {
        return std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '.' || c == '_';
    });
}

// Splits "host[:port]" or "[v6][:port]"; the port must be 1-65535 when given.
bool splitAuthority(std::string_view authority, uint16_t defaultPort, std::string* host, uint16_t* port) {
    size_t at = authority.rfind('@');
    if (at != std::string_view::npos) authority.remove_prefix(at + 1);
    std::string_view hostPart = authority;
    std::string_view portPart;
    if (!authority.empty() && authority.front() == '[') {
        size_t close = authority.find(']');
        if (close == std::string_view::npos) return false;
        hostPart = authority.substr(1, close - 1);
        std::string_view rest = authority.substr(close + 1);
        if (!rest.empty()) {
            if (rest.front() != ':') return false;
            portPart = rest.substr(1);
        }
        in6_addr address;
        if (inet_pton(AF_INET6, std::string(hostPart).c_str(), &address) != 1) return false;
    } else {
        size_t colon = authority.rfind(':');
        if (colon != std::string_view::npos) {
            hostPart = authority.substr(0, colon);
            portPart = authority.substr(colon + 1);
        }
        if (!validHostName(hostPart)) return false;
    }
    *host = lower(hostPart);
    *port = defaultPort;
    if (!portPart.empty()) {
        if (portPart.size() > 5 || !std::all_of(portPart.begin(), portPart.end(), ::isdigit)) return false;
        int value = std::stoi(std::string(portPart));
        if (value < 1 || value > 65535) return false;
        *port = static_cast<uint16_t>(value);
    }
    return true;
}

// "scheme:" before any '/', '?' or '#'.
bool hasScheme(std::string_view text) {
    size_t colon = text.find(':');
    if (colon == std::string_view::npos || colon == 0) return false;
    return std::all_of(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(colon), [](char c) {
        return std::isalnum(static_cast<unsigned char>(c)) || c == '+' || c == '-' || c == '.';
    });
}

std::string withoutFragment(std::string_view text) {
    return std::string(text.substr(0, text.find('#')));
}

// RFC 3986 dot-segment removal on a path that starts with '/'.
std::string removeDotSegments(std::string_view path) {
    std::string out;
    while (!path.empty()) {
        if (path.starts_with("../")) {
            path.remove_prefix(3);
        } else if (path.starts_with("./")) {
            path.remove_prefix(2);
        } else if (path.starts_with("/./")) {
            path.remove_prefix(2);
        } else if (path == "/.") {
            path = "/";
        } else if (path.starts_with("/../") || path == "/..") {
            path = path.size() == 3 ? std::string_view("/") : path.substr(3);
            size_t last = out.rfind('/');
            out.erase(last == std::string::npos ? 0 : last);
        } else if (path == "." || path == "..") {
            path = {};
        } else {
            size_t next = path.find('/', 1);
            out.append(path.substr(0, next));
            path = next == std::string_view::npos ? std::string_view() : path.substr(next);
        }
    }
    return out.empty() ? "/" : out;
}

std::string normaliseTarget(std::string_view target) {
    size_t query = target.find('?');
    std::string path = removeDotSegments(target.substr(0, query));
    if (query != std::string_view::npos) path.append(target.substr(query));
    return path;
}

}  // namespace

std::string HttpUrl::hostHeader() const {
    std::string text = host.find(':') != std::string::npos ? "[" + host + "]" : host;
    if (port != defaultPort()) text += ":" + std::to_string(port);
    return text;
}

std::string HttpUrl::origin() const {
    return scheme + "://" + hostHeader();
}

bool isIpLiteral(std::string_view host) {
    unsigned char buffer[16];
    std::string text(host);
    return inet_pton(AF_INET, text.c_str(), buffer) == 1 || inet_pton(AF_INET6, text.c_str(), buffer) == 1;
}

std::optional<HttpUrl> parseHttpUrl(std::string_view text) {
    if (hasControl(text)) return std::nullopt;
    size_t colon = text.find("://");
    if (colon == std::string_view::npos) return std::nullopt;
    HttpUrl url;
    url.scheme = lower(text.substr(0, colon));
    if (url.scheme != "http" && url.scheme != "https") return std::nullopt;
    std::string_view rest = text.substr(colon + 3);
    size_t pathStart = rest.find_first_of("/?#");
    std::string_view authority = rest.substr(0, pathStart);
    if (!splitAuthority(authority, url.defaultPort(), &url.host, &url.port)) return std::nullopt;
    std::string_view pathPart = pathStart == std::string_view::npos ? std::string_view() : rest.substr(pathStart);
    auto target = encodeTarget(withoutFragment(pathPart));
    if (!target) return std::nullopt;
    url.target = normaliseTarget(*target);
    return url;
}

std::optional<HttpUrl> resolveLocation(const HttpUrl& base, std::string_view location) {
    while (!location.empty() && (location.front() == ' ' || location.front() == '\t')) location.remove_prefix(1);
    while (!location.empty() && (location.back() == ' ' || location.back() == '\t')) location.remove_suffix(1);
    if (hasControl(location)) return std::nullopt;
    if (hasScheme(location)) return parseHttpUrl(location);
    if (location.starts_with("//")) return parseHttpUrl(base.scheme + ":" + std::string(location));

    const std::string reference = withoutFragment(location);
    HttpUrl url = base;
    if (reference.empty()) return url;
    auto encoded = encodeTarget(reference);  // with a '/' put in front of a relative reference
    if (!encoded) return std::nullopt;
    const std::string basePath = base.target.substr(0, base.target.find('?'));
    if (reference.front() == '/') {
        url.target = normaliseTarget(*encoded);
    } else if (reference.front() == '?') {
        url.target = basePath + encoded->substr(1);
    } else {
        url.target = normaliseTarget(basePath.substr(0, basePath.rfind('/') + 1) + encoded->substr(1));
    }
    return url;
}

std::optional<std::string> encodeTarget(std::string_view objectName) {
    static const char* hex = "0123456789ABCDEF";
    std::string out;
    if (objectName.empty() || objectName.front() != '/') out.push_back('/');
    for (char c : objectName) {
        auto u = static_cast<unsigned char>(c);
        if (u < 0x20 || u == 0x7F) return std::nullopt;
        if (u == ' ' || u > 0x7E) {
            out.push_back('%');
            out.push_back(hex[u >> 4]);
            out.push_back(hex[u & 0xF]);
        } else {
            out.push_back(c);
        }
    }
    return out;
}

}  // namespace plat::inet
