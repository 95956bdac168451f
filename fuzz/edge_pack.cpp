// Any bytes as the game's image pack: opening either refuses them or gives blobs that lie inside them.
#include "plat/edge/PackFile.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    plat::edge::PackFile pack;
    if (!pack.OpenBytes(std::vector<std::uint8_t>(data, data + size))) return 0;
    std::span<const std::uint8_t> bytes;
    for (const char* name : {"board.png", "font.png", "a"}) {
        if (pack.GetFile(name, bytes) && !bytes.empty()) {
            volatile std::uint8_t last = bytes.back();
            (void)last;
        }
    }
    return 0;
}
