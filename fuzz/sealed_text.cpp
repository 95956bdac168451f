// A stored secret's text (as "sites.dat" and the saved record hold it): any UTF-16 text through the reader of
// every sealed form. What it gives back must seal and open back to itself, and a marked text never comes back
// as itself.
#include "SealedText.h"

#include "FuzzDeviceRoot.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // A key of the fuzzer's own, never the user's.
    static const bool ready = fuzz::makeDeviceRoot("sealed", true);
    (void)ready;
    plat::wstring text(size / sizeof(WCHAR), u'\0');
    if (!text.empty()) std::memcpy(text.data(), data, text.size() * sizeof(WCHAR));
    const CString stored(text);
    const CString clear = OpenSealedText(stored);
    if (!clear.IsEmpty() && clear == stored && stored.Find(kSealedTextMark) == 0) __builtin_trap();
    CString sealed;
    if (!SealText(clear, sealed)) __builtin_trap();
    if (OpenSealedText(sealed) != clear) __builtin_trap();
    return 0;
}
