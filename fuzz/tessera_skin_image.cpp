// Any bytes as a picture inside a skin archive, decoded into a premultiplied bitmap as the skin store does.
#include "tessera/SkinBitmaps.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (HBITMAP bitmap = DecodeImage(data, data + size)) DeleteObject(bitmap);
    return 0;
}
