// Base64 text: any bytes through both decoders; the decoded bytes must encode and decode back to themselves.
#include "Base64.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const auto* chars = reinterpret_cast<const char*>(data);
    const auto count = static_cast<DWORD>(size);

    CBase64 codec;
    codec.Decode(chars, count);
    if (codec.GetDataLength() > codec.GetDataCapacity()) std::abort();
    (void)codec.GetDecodedText();

    // An empty decode may leave no buffer at all: nothing to copy or compare then.
    const std::string bytes = codec.GetDataLength() == 0
                                  ? std::string()
                                  : std::string(reinterpret_cast<const char*>(codec.GetData()), codec.GetDataLength());
    CBase64 again;
    again.Encode(reinterpret_cast<const BYTE*>(bytes.data()), static_cast<DWORD>(bytes.size()));
    if (again.GetTextLength() != (bytes.size() + 2) / 3 * 4) std::abort();
    again.Decode(again.GetText(), again.GetTextLength());
    if (again.GetDataLength() < bytes.size() ||
        (!bytes.empty() && std::memcmp(again.GetData(), bytes.data(), bytes.size()) != 0))
        std::abort();

    // The text path goes through the ANSI code page, as the string table's texts do.
    CBase64Auth text;
    std::u16string wide(chars, chars + size);
    text.DecodeText(wide.c_str());
    (void)text.GetDecodedText();
    return 0;
}
