// Another program on the clipboard, as the browser add-on is: "text ADDRESS" leaves Unicode text, "image" leaves
// only a picture, "hold" keeps the clipboard open until its input ends. Prints "done" or "held" when it has.
#include "plat/Clipboard.h"
#include "plat/Format.h"
#include "plat/Text.h"

#include <cstdio>
#include <cstring>
#include <string>

namespace {

bool put(UINT format, const void* bytes, size_t size) {
    if (!OpenClipboard(nullptr)) return false;
    EmptyClipboard();
    HLOCAL block = LocalAlloc(LMEM_FIXED, size);
    std::memcpy(block, bytes, size);
    const bool set = SetClipboardData(format, block) == block;
    return CloseClipboard() && set;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "text" && argc > 2) {
        const plat::wstring text = plat::fromUtf8(argv[2]);
        if (!put(CF_UNICODETEXT, text.c_str(), (text.size() + 1) * sizeof(char16_t))) return 1;
    } else if (mode == "image") {
        const unsigned char picture[64] = {40};
        if (!put(CF_DIB, picture, sizeof picture)) return 1;
    } else if (mode == "hold") {
        if (!OpenClipboard(nullptr)) return 1;
        std::printf("held\n");
        std::fflush(stdout);
        while (std::getchar() != EOF) {
        }
        CloseClipboard();
        return 0;
    } else {
        return 2;
    }
    std::printf("done\n");
    return 0;
}
