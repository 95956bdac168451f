// Host names through the socket library's name resolution.
#include "Helpers.h"

#include "plat/Winsock.h"

#include <cstring>
#include <string>

DWORD ResolveHostIPv4(LPCTSTR host) {
    if (!host || !*host) return 0;
    const std::string name = plat::toAnsi(plat::view(host));
    const hostent* entry = gethostbyname(name.c_str());
    if (!entry || entry->h_addrtype != AF_INET || entry->h_length != 4 || !entry->h_addr_list ||
        !entry->h_addr_list[0])
        return 0;
    DWORD address = 0;
    std::memcpy(&address, entry->h_addr_list[0], sizeof address);
    return address;
}
