// FTP LIST replies in Unix and MS-DOS styles, straight from a server.
#include "plat/Ftp.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view listing(reinterpret_cast<const char*>(data), size);
    const uint64_t now = 133500000000000000ull;  // a fixed clock, so runs repeat
    WIN32_FIND_DATAW found;
    for (const auto& entry : plat::parseFtpListing(listing, now)) (void)plat::toFindData(entry, found);
    return 0;
}
