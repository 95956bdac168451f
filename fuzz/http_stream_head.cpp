// The reply fields the transport's HTTP stream reads itself (Content-Range, Content-Disposition) and the log texts
// it makes of a reply head, straight from a server.
#include "HttpStream.h"

#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Two bytes a character, as the platform hands reply fields over.
    std::u16string text(size / 2, u'\0');
    for (size_t i = 0; i < text.size(); ++i)
        text[i] = static_cast<char16_t>(data[2 * i] | (data[2 * i + 1] << 8));
    CHttpStream::ContentRange range;
    if (CHttpStream::ParseContentRange(text, &range)) {
        // What a range means: numbers a file offset holds, first before last, last inside the total.
        constexpr ULONGLONG kLargest = 0x7FFFFFFFFFFFFFFFull;
        if (range.first > kLargest || range.last > kLargest || range.total > kLargest) __builtin_trap();
        if (range.satisfied && range.first > range.last) __builtin_trap();
        if (range.satisfied && range.totalKnown && range.last >= range.total) __builtin_trap();
        if (!range.satisfied && (!range.totalKnown || range.first != 0 || range.last != 0)) __builtin_trap();
    }
    const CString name = CHttpStream::ParseDispositionName(text);
    if (static_cast<size_t>(name.GetLength()) > text.size()) __builtin_trap();
    (void)CHttpStream::RedactReplyHead(text);
    return 0;
}
