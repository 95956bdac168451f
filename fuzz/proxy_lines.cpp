// Any bytes as the proxy line a download reads from the registry (REG_SZ, whatever its length and terminator): read
// by the settings reader, made into the session's proxy list as the engine does for each protocol, and parsed by
// the platform as InternetOpen does. Whatever proxy a request then gets has a plain host and a port.
#include "FuzzDeviceRoot.h"

#include "../platform/inet/src/ProxyConfig.h"

#include "Helpers.h"
#include "Settings.h"

#include "plat/Registry.h"
#include "plat/Text.h"

#include <cstdlib>
#include <string>

namespace {

constexpr int kHttp = 0;  // the proxy's own protocol, as the engine always gives it

HKEY internetKey() {
    fuzz::makeDeviceRoot("proxy_lines");
    const CString path = CString(kSettingsRegistryKey) + u"\\Internet";
    HKEY key = nullptr;
    if (RegCreateKeyEx(HKEY_CURRENT_USER, path, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr) !=
        ERROR_SUCCESS)
        std::abort();
    return key;
}

bool plainHost(const std::string& host) {
    if (host.empty()) return false;
    for (const char c : host)
        if (static_cast<unsigned char>(c) <= ' ' || c == '/' || c == '@') return false;
    return true;
}

void checkRequests(const plat::inet::ProxyConfig& config) {
    for (const char* scheme : {"http", "https", "ftp"}) {
        for (const char* host : {"example.com", "localhost", "10.1.2.3"}) {
            const auto proxy = config.proxyFor(scheme, host, 80);
            if (proxy && (!plainHost(proxy->host) || proxy->port == 0)) __builtin_trap();
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const HKEY key = internetKey();
    if (RegSetValueEx(key, u"strHttpProxy", 0, REG_SZ, data, static_cast<DWORD>(size)) != ERROR_SUCCESS) return 0;
    const CString line = ReadRegString(u"Internet", u"strHttpProxy", u"");
    for (int protocol = 0; protocol <= 3; ++protocol) {
        CString list;
        BuildProxyString(line, protocol, kHttp, list);
        const auto config = plat::inet::ProxyConfig::fromList(plat::toUtf8(list.str()), "<local>");
        if (config) checkRequests(*config);
    }
    return 0;
}
