// Which proxy a request goes through.
#include "ProxyConfig.h"

#include <gtest/gtest.h>

#include <cstdlib>

using namespace plat::inet;

namespace {

std::string route(const ProxyConfig& config, const char* scheme, const char* host, uint16_t port = 80) {
    auto proxy = config.proxyFor(scheme, host, port);
    return proxy ? proxy->host + ":" + std::to_string(proxy->port) : "direct";
}

// Sets the proxy variables for one test and clears them afterwards.
class ProxyEnvironment {
public:
    ProxyEnvironment(std::initializer_list<std::pair<const char*, const char*>> values) {
        clear();
        for (auto [name, value] : values) ::setenv(name, value, 1);
    }
    ~ProxyEnvironment() { clear(); }

private:
    static void clear() {
        for (const char* name : {"http_proxy", "https_proxy", "ftp_proxy", "all_proxy", "no_proxy", "HTTP_PROXY",
                                 "HTTPS_PROXY", "FTP_PROXY", "ALL_PROXY", "NO_PROXY"})
            ::unsetenv(name);
    }
};

}  // namespace

TEST(ProxyConfig, NamedListsGiveEachSchemeItsProxy) {
    struct Case {
        const char* list;
        const char* bypass;
        const char* scheme;
        const char* host;
        const char* expected;
    };
    const Case cases[] = {
        {"proxy.example:3128", "", "http", "www.example", "proxy.example:3128"},
        {"proxy.example:3128", "", "https", "www.example", "proxy.example:3128"},
        {"proxy.example", "", "http", "www.example", "proxy.example:80"},
        {"http=http://hp:1 https=https://sp:2 ftp=fp:3", "", "http", "w", "hp:1"},
        {"http=http://hp:1 https=https://sp:2 ftp=fp:3", "", "https", "w", "sp:2"},
        {"http=http://hp:1;ftp=fp:3", "", "ftp", "w", "fp:3"},
        {"http=hp:1", "", "https", "w", "direct"},
        {"proxy.example:3128", "<local>", "http", "intranet", "direct"},
        {"proxy.example:3128", "<local>", "http", "localhost", "direct"},
        {"proxy.example:3128", "<local>", "http", "www.example", "proxy.example:3128"},
        {"proxy.example:3128", "*.corp.example;10.*", "http", "a.corp.example", "direct"},
        {"proxy.example:3128", "*.corp.example;10.*", "http", "10.1.2.3", "direct"},
        {"proxy.example:3128", "*.corp.example;10.*", "http", "corp.example", "proxy.example:3128"},
    };
    for (const auto& c : cases) {
        auto config = ProxyConfig::fromList(c.list, c.bypass);
        ASSERT_TRUE(config) << c.list;
        EXPECT_EQ(route(*config, c.scheme, c.host), c.expected) << c.list << " / " << c.bypass << " / " << c.host;
    }
    EXPECT_FALSE(ProxyConfig::fromList("", ""));
    EXPECT_FALSE(ProxyConfig::fromList("host:notaport", ""));
}

TEST(ProxyConfig, EnvironmentVariablesAndNoProxy) {
    ProxyEnvironment env{{"http_proxy", "http://alice:s3cret@hp.example:8080/"},
                         {"HTTPS_PROXY", "sp.example:8443"},
                         {"no_proxy", "localhost, .internal.example,direct.example:8000"}};
    auto config = ProxyConfig::fromEnvironment();
    EXPECT_EQ(route(config, "http", "www.example"), "hp.example:8080");
    EXPECT_EQ(route(config, "https", "www.example", 443), "sp.example:8443");
    EXPECT_EQ(route(config, "ftp", "www.example", 21), "direct");
    EXPECT_EQ(route(config, "http", "localhost"), "direct");
    EXPECT_EQ(route(config, "http", "internal.example"), "direct");
    EXPECT_EQ(route(config, "http", "a.b.internal.example"), "direct");
    EXPECT_EQ(route(config, "http", "notinternal.example"), "hp.example:8080");
    EXPECT_EQ(route(config, "http", "direct.example", 8000), "direct");
    EXPECT_EQ(route(config, "http", "direct.example", 80), "hp.example:8080");
    auto proxy = config.proxyFor("http", "www.example", 80);
    EXPECT_EQ(proxy->user, "alice");
    EXPECT_EQ(proxy->password, "s3cret");
}

TEST(ProxyConfig, NoProxyStarMeansDirectForAll) {
    ProxyEnvironment env{{"all_proxy", "ap.example:1"}, {"no_proxy", "*"}};
    EXPECT_EQ(route(ProxyConfig::fromEnvironment(), "http", "anything"), "direct");
}
