// The FTP replies the transport's FTP stream reads itself: the size of a SIZE reply and the address and port of
// a PASV reply, straight from a server.
#include "FtpStream.h"

#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Two bytes a character, as the platform hands the reply text over.
    std::u16string reply(size / 2, u'\0');
    for (size_t i = 0; i < reply.size(); ++i)
        reply[i] = static_cast<char16_t>(data[2 * i] | (data[2 * i + 1] << 8));
    ULONGLONG fileSize = 0;
    if (CFtpStream::ParseSizeReply(reply, &fileSize) && fileSize > CFtpStream::kMaxSizeReply) __builtin_trap();
    in_addr address{};
    WORD port = 0;
    (void)CFtpStream::ParsePasvReply(reply, &address, &port);
    return 0;
}
