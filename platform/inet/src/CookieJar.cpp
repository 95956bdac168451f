// Cookies kept in memory for the life of the process.
#include "CookieJar.h"

#include "HttpMessage.h"
#include "PublicSuffix.h"

#include <algorithm>
#include <chrono>

namespace plat::inet {
namespace {

// Turns Set-Cookie values into stored cookies and builds the Cookie header for a request from
// those that match it. setFromHeader fills a local Cookie until the syntax, size, Secure and
// domain checks have passed, then takes the lock to delete, replace or append. cookieHeaderFor
// walks the same vector under the same lock. Both judge expiry by the injected clock. Expired
// cookies are swept out when a new one is appended, so the reader has to skip them itself.
std::string_view trim(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
    return text;
}

std::string lower(std::string_view text) {
    std::string out(text);
    // The cast to unsigned char matters: tolower is undefined for negative values, which bytes
    // above 0x7F can be.
    for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

bool hasControl(std::string_view text) {
    return std::any_of(text.begin(), text.end(), [](char c) {
        // Unsigned, so that UTF-8 bytes from 0x80 up do not compare as below 0x20 and get refused.
        auto u = static_cast<unsigned char>(c);
        return (u < 0x20 && u != '\t') || u == 0x7F;
    });
}

std::string requestPath(const HttpUrl& url) {
    // "/a/b?x=1" gives "/a/b"; a target that is empty or starts with '?' gives "/".
    std::string path = url.target.substr(0, url.target.find('?'));
    return path.empty() ? "/" : path;
}

// The path of a cookie without a usable Path attribute: "/a/b" gives "/a", while "/a" gives "/".
// The result is never empty, which pathMatches relies on.
std::string defaultPath(const HttpUrl& url) {
    std::string path = requestPath(url);
    size_t last = path.rfind('/');
    if (last == std::string::npos || last == 0) return "/";
    return path.substr(0, last);
}

// Max-Age: an optional minus and digits; anything else is ignored.
std::optional<int64_t> parseMaxAge(std::string_view text) {
    bool negative = !text.empty() && text.front() == '-';
    if (negative) text.remove_prefix(1);
    auto value = parseDecimal(text);
    if (!value || text.empty() || text.front() == ' ') return std::nullopt;
    // Any negative age means "already expired", so its size is not kept.
    if (negative) return -1;
    // Halving the maximum leaves room for setFromHeader to add the current time without overflow.
    return static_cast<int64_t>(std::min<uint64_t>(*value, static_cast<uint64_t>(INT64_MAX / 2)));
}

}  // namespace

bool domainMatches(std::string_view host, std::string_view domain) {
    if (host == domain) return true;
    // The length check also keeps the index below from wrapping: the host must be at least one
    // character longer than the domain.
    if (isIpLiteral(host) || domain.empty() || host.size() <= domain.size()) return false;
    // The dot makes the match end at a label: for "example.com", "a.example.com" has '.' at index
    // 13-11-1 = 1 and matches, while "badexample.com" has 'd' at index 2 and does not.
    return host.ends_with(domain) && host[host.size() - domain.size() - 1] == '.';
}

bool pathMatches(std::string_view requestPath, std::string_view cookiePath) {
    if (requestPath == cookiePath) return true;
    if (!requestPath.starts_with(cookiePath)) return false;
    // The request path is strictly longer here, so the index is in range. "/docs" covers "/docs/a"
    // but not "/docsearch". The cookie path must not be empty, because back() needs a character.
    return cookiePath.back() == '/' || requestPath[cookiePath.size()] == '/';
}

int64_t CookieJar::systemClock() {
    using namespace std::chrono;
    return duration_cast<seconds>(system_clock::now().time_since_epoch()).count();
}

CookieJar::CookieJar(Clock clock) : m_clock(std::move(clock)) {}

bool CookieJar::setFromHeader(const HttpUrl& url, std::string_view setCookie) {
    // The whole header may take 5120 bytes, leaving attributes some room beyond the name and
    // value. Control characters are refused because the value is later copied into a request
    // header.
    if (setCookie.size() > kMaxCookieBytes + 1024 || hasControl(setCookie)) return false;
    std::string_view pair = setCookie.substr(0, setCookie.find(';'));
    size_t equals = pair.find('=');
    if (equals == std::string_view::npos) return false;
    Cookie cookie;
    cookie.name = std::string(trim(pair.substr(0, equals)));
    cookie.value = std::string(trim(pair.substr(equals + 1)));
    if (cookie.name.empty() || cookie.name.size() + cookie.value.size() > kMaxCookieBytes) return false;

    const int64_t now = m_clock();
    std::optional<int64_t> maxAge;
    std::optional<int64_t> expires;
    std::string domainAttribute;
    std::string pathAttribute;
    // What is left is either empty or starts with ';', which the loop needs at the start of each
    // pass.
    std::string_view attributes = setCookie.substr(pair.size());
    while (!attributes.empty()) {
        attributes.remove_prefix(1);  // the ';'
        std::string_view item = attributes.substr(0, attributes.find(';'));
        attributes.remove_prefix(item.size());
        size_t eq = item.find('=');
        // Without '=' eq is npos, and substr then takes the whole item; that is how a bare
        // "Secure" is recognised.
        std::string name = lower(trim(item.substr(0, eq)));
        std::string_view value = eq == std::string_view::npos ? std::string_view() : trim(item.substr(eq + 1));
        if (name == "expires") {
            // A date that does not parse is ignored and leaves an earlier Expires in force.
            if (auto date = parseHttpDate(value)) expires = toUnixSeconds(*date);
        } else if (name == "max-age") {
            if (auto seconds = parseMaxAge(value)) maxAge = *seconds;
        } else if (name == "domain") {
            if (!value.empty()) domainAttribute = lower(value.front() == '.' ? value.substr(1) : value);
        } else if (name == "path") {
            // A Path that does not start with '/' clears any earlier one, so the default path
            // applies.
            pathAttribute = (!value.empty() && value.front() == '/') ? std::string(value) : std::string();
        } else if (name == "secure") {
            cookie.secure = true;
        }
    }

    if (cookie.secure && !url.secure()) return false;
    if (!domainAttribute.empty()) {
        if (!domainMatches(url.host, domainAttribute)) return false;
        // A public suffix ("com", "co.uk") is no domain a site may claim for others' sites.
        if (domainAttribute != url.host && isPublicSuffix(domainAttribute)) return false;
        cookie.hostOnly = domainAttribute == url.host;
        cookie.domain = domainAttribute;
    } else {
        cookie.domain = url.host;
    }
    cookie.path = pathAttribute.empty() ? defaultPath(url) : pathAttribute;
    // Max-Age wins over Expires whatever their order. Zero or less becomes INT64_MIN, which counts
    // as expired on any clock; with neither attribute the INT64_MAX default stays.
    if (maxAge) cookie.expires = *maxAge <= 0 ? INT64_MIN : now + *maxAge;
    else if (expires) cookie.expires = *expires;

    std::lock_guard<std::mutex> g(m_lock);
    // These four fields are a cookie's identity; the same name under another path is a separate
    // cookie.
    auto same = std::find_if(m_cookies.begin(), m_cookies.end(), [&](const Cookie& c) {
        return c.name == cookie.name && c.domain == cookie.domain && c.path == cookie.path &&
               c.hostOnly == cookie.hostOnly;
    });
    if (cookie.expires <= now) {
        if (same != m_cookies.end()) m_cookies.erase(same);
        // Deleting a cookie that is not stored counts as success too.
        return true;
    }
    if (same != m_cookies.end()) {
        // A replaced cookie keeps its place in the order of creation, and so its place among
        // equally long paths in the Cookie header.
        cookie.created = same->created;
        *same = std::move(cookie);
        return true;
    }
    cookie.created = m_nextCreated++;
    // Copied first, because the move below empties the cookie and enforceLimits still needs its
    // domain.
    std::string domain = cookie.domain;
    m_cookies.push_back(std::move(cookie));
    // Expired cookies go before the limits are applied, so that they do not push out live ones.
    removeExpired(now);
    enforceLimits(domain);
    return true;
}

void CookieJar::removeExpired(int64_t now) {
    std::erase_if(m_cookies, [now](const Cookie& c) { return c.expires <= now; });
}

void CookieJar::enforceLimits(const std::string& domain) {
    // Gives end() when nothing matches, which must not be passed to erase. The loops below call it
    // only while a count is above its limit, so a match exists.
    auto oldestOf = [this](auto predicate) {
        auto oldest = m_cookies.end();
        for (auto it = m_cookies.begin(); it != m_cookies.end(); ++it)
            if (predicate(*it) && (oldest == m_cookies.end() || it->created < oldest->created)) oldest = it;
        return oldest;
    };
    auto inDomain = [&](const Cookie& c) { return c.domain == domain; };
    while (static_cast<size_t>(std::count_if(m_cookies.begin(), m_cookies.end(), inDomain)) > kMaxPerDomain)
        m_cookies.erase(oldestOf(inDomain));
    while (m_cookies.size() > kMaxCookies) m_cookies.erase(oldestOf([](const Cookie&) { return true; }));
}

std::string CookieJar::cookieHeaderFor(const HttpUrl& url) const {
    const int64_t now = m_clock();
    const std::string path = requestPath(url);
    std::vector<const Cookie*> matching;
    // Held until the header is built: the collected pointers point into m_cookies and would dangle
    // if another thread changed it.
    std::lock_guard<std::mutex> g(m_lock);
    for (const auto& c : m_cookies) {
        if (c.expires <= now) continue;
        if (c.secure && !url.secure()) continue;
        if (c.hostOnly ? url.host != c.domain : !domainMatches(url.host, c.domain)) continue;
        if (!pathMatches(path, c.path)) continue;
        matching.push_back(&c);
    }
    std::stable_sort(matching.begin(), matching.end(), [](const Cookie* a, const Cookie* b) {
        // Longer paths come first, so a cookie for "/a/b" precedes one of the same name for "/".
        if (a->path.size() != b->path.size()) return a->path.size() > b->path.size();
        return a->created < b->created;
    });
    std::string header;
    for (const Cookie* c : matching) {
        if (!header.empty()) header += "; ";
        header += c->name + "=" + c->value;
    }
    return header;
}

void CookieJar::clear() {
    std::lock_guard<std::mutex> g(m_lock);
    m_cookies.clear();
}

CookieJar& processCookies() {
    static CookieJar* jar = new CookieJar;  // lives to the end; requests may run during static destruction
    return *jar;
}

}  // namespace plat::inet
