// The process's cookie store: Set-Cookie in, Cookie out, by the domain, path, Secure and expiry rules of
// RFC 6265.
#pragma once

#include "HttpUrl.h"

#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace plat::inet {

class CookieJar {
public:
    // Seconds since 1970, UTC.
    using Clock = std::function<int64_t()>;
    static constexpr size_t kMaxCookieBytes = 4096;
    static constexpr size_t kMaxPerDomain = 50;
    static constexpr size_t kMaxCookies = 3000;

    explicit CookieJar(Clock clock = systemClock);

    // A Set-Cookie value received from `url`: stored, or (expired) deleting the cookie it names. False when
    // refused: bad syntax, a domain the host may not set, Secure from plain HTTP, too large.
    bool setFromHeader(const HttpUrl& url, std::string_view setCookie);
    // "name=value; name2=value2" for a request to `url`: longer paths first, then older cookies first.
    std::string cookieHeaderFor(const HttpUrl& url) const;
    void clear();

    static int64_t systemClock();

private:
    struct Cookie {
        std::string name;
        std::string value;
        std::string domain;  // lower case, no leading dot
        std::string path;
        bool hostOnly = true;
        bool secure = false;
        int64_t expires = INT64_MAX;  // seconds since 1970; INT64_MAX for a session cookie
        uint64_t created = 0;         // order of creation
    };

    void removeExpired(int64_t now);  // under m_lock
    void enforceLimits(const std::string& domain);  // under m_lock

    Clock m_clock;
    mutable std::mutex m_lock;  // guards m_cookies and m_nextCreated
    std::vector<Cookie> m_cookies;
    uint64_t m_nextCreated = 0;
};

// Whether `host` lies in `domain` (equal, or a name ending in "." + domain; never for addresses).
bool domainMatches(std::string_view host, std::string_view domain);
// Whether a request path falls under a cookie path.
bool pathMatches(std::string_view requestPath, std::string_view cookiePath);

// The store the HTTP requests of this process share.
CookieJar& processCookies();

}  // namespace plat::inet
