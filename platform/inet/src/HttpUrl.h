// The http/https addresses the request machinery works with: where a request goes, where a redirect points, and
// which origin credentials and cookies belong to.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace plat::inet {

struct HttpUrl {
    std::string scheme;  // "http" or "https"
    std::string host;    // lower case; an IPv6 literal without brackets
    uint16_t port = 0;
    std::string target;  // path and query, starting with '/'; no fragment

    bool secure() const { return scheme == "https"; }
    uint16_t defaultPort() const { return secure() ? 443 : 80; }
    // "host" or "host:port" as the Host header carries it.
    std::string hostHeader() const;
    // scheme://host[:port]
    std::string origin() const;
    std::string toString() const { return origin() + target; }
    bool sameOrigin(const HttpUrl& other) const {
        return scheme == other.scheme && host == other.host && port == other.port;
    }
};

// An absolute http or https address. User information is dropped: credentials never come from addresses that
// servers hand out. Null for anything else, or for control characters anywhere.
std::optional<HttpUrl> parseHttpUrl(std::string_view text);
// A Location value taken relative to `base` (absolute, scheme-relative, absolute-path or relative-path).
std::optional<HttpUrl> resolveLocation(const HttpUrl& base, std::string_view location);
// A request target from a caller's object name: spaces and bytes above 0x7E are percent-encoded, a missing
// leading '/' is added; null when the name holds a control character (CR, LF, NUL ...).
std::optional<std::string> encodeTarget(std::string_view objectName);
// Whether `host` is a literal IPv4 or IPv6 address.
bool isIpLiteral(std::string_view host);

}  // namespace plat::inet
