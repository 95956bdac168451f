// Any bytes as the clipboard file another process of the device root left (the browser add-on leaves a
// download's address there), read as the address dialogs read it. Every format offered is handed out; text ends in
// its NUL inside its block; the text read is the block's up to that NUL; and that text, put back on the clipboard,
// is read back the same.
#include "ClipboardText.h"

#include "FuzzDeviceRoot.h"

#include "plat/Clipboard.h"
#include "plat/Format.h"

#include <cstring>
#include <fstream>
#include <string>

namespace {

// The block's text up to its first NUL; traps when the block holds no NUL.
plat::wstring unicodeOf(HANDLE data) {
    const size_t chars = LocalSize(data) / sizeof(WCHAR);
    const auto* text = static_cast<const WCHAR*>(LocalLock(data));
    size_t length = 0;
    while (length < chars && text[length]) ++length;
    if (length == chars) __builtin_trap();
    plat::wstring result(text, length);
    LocalUnlock(data);
    return result;
}

void checkAnsi(HANDLE data) {
    const size_t bytes = LocalSize(data);
    const auto* text = static_cast<const char*>(LocalLock(data));
    if (!std::memchr(text, 0, bytes)) __builtin_trap();
    LocalUnlock(data);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool ready = fuzz::makeDeviceRoot("clipboard");
    (void)ready;
    std::ofstream(plat::runtimeFolder() / "clipboard.dat", std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));

    const UINT formats[] = {CF_TEXT, CF_OEMTEXT, CF_UNICODETEXT, CF_DIB, CF_PRIVATEFIRST};
    bool offered[std::size(formats)] = {};
    for (size_t i = 0; i < std::size(formats); ++i) offered[i] = IsClipboardFormatAvailable(formats[i]) != FALSE;
    if (CountClipboardFormats() < 0) __builtin_trap();
    (void)GetClipboardOwner();

    if (!OpenClipboard(nullptr)) __builtin_trap();
    plat::wstring unicode;
    bool hasUnicode = false;
    for (size_t i = 0; i < std::size(formats); ++i) {
        HANDLE block = GetClipboardData(formats[i]);
        if ((block != nullptr) != offered[i]) __builtin_trap();
        if (!block) continue;
        if (formats[i] == CF_UNICODETEXT) {
            unicode = unicodeOf(block);
            hasUnicode = true;
        } else if (formats[i] == CF_TEXT || formats[i] == CF_OEMTEXT) {
            checkAnsi(block);
        }
    }
    CloseClipboard();

    const LPCTSTR read = g_ClipboardText.GetText();
    if ((read != nullptr) != hasUnicode) __builtin_trap();
    if (!read) return 0;
    if (plat::wstring(read) != unicode) __builtin_trap();

    // Put back as the add-on puts an address, the text reads back the same.
    HLOCAL block = LocalAlloc(LMEM_FIXED, (unicode.size() + 1) * sizeof(WCHAR));
    if (!block) __builtin_trap();
    std::memcpy(LocalLock(block), unicode.c_str(), (unicode.size() + 1) * sizeof(WCHAR));
    LocalUnlock(block);
    if (!OpenClipboard(nullptr) || !EmptyClipboard()) __builtin_trap();
    if (!SetClipboardData(CF_UNICODETEXT, block)) LocalFree(block);
    CloseClipboard();
    const LPCTSTR again = g_ClipboardText.GetText();
    if (!again || plat::wstring(again) != unicode) __builtin_trap();
    return 0;
}
