// Any bytes as a skin archive read from memory: every item listed and read, in pieces, up to a bound.
#include "tessera/ZipReader.h"

#include <vector>

namespace {
constexpr int kMaxItems = 64;
constexpr size_t kMaxBytesPerItem = 1 << 20;
constexpr DWORD kPiece = 4096;
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    HZIP zip = ZipOpen(data, static_cast<DWORD>(size), ZIP_MEMORY, nullptr);
    if (!zip) return 0;
    ZipEntry count{};
    ZipGetItem(zip, -1, &count);
    std::vector<BYTE> piece(kPiece);
    for (int index = 0; index < count.index && index < kMaxItems; ++index) {
        ZipEntry entry{};
        if (ZipGetItem(zip, index, &entry) != ZR_OK) continue;
        int found = -1;
        ZipFindItem(zip, entry.name, true, &found, nullptr);
        size_t total = 0;
        while (total < kMaxBytesPerItem && ZipUnzipItem(zip, index, piece.data(), kPiece, ZIP_MEMORY) == ZR_MORE)
            total += kPiece;
    }
    ZipClose(zip);
    return 0;
}
