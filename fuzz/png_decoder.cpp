// Any bytes as a PNG file (a skin's picture, a resource bitmap).
#include "DecodedImage.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    checkDecodedImage(plat::gfx::decodePng({data, size}));
    return 0;
}
