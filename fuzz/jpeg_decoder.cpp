// Any bytes as a JPEG file (a skin's picture, a resource bitmap).
#include "DecodedImage.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    checkDecodedImage(plat::gfx::decodeJpeg({data, size}));
    return 0;
}
