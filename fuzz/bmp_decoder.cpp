// Any bytes as a BMP file (a skin's picture, a resource bitmap).
#include "DecodedImage.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    checkDecodedImage(plat::gfx::decodeBmp({data, size}));
    return 0;
}
