// What every dialog test program needs once: downloads that make their jobs, decoded address paths, the fonts.
#pragma once

#include "DownloadEntry.h"
#include "Theme.h"
#include "Url.h"
#include "vxD.h"

#include "plat/Clipboard.h"
#include "plat/Format.h"
#include "plat/MessageBox.h"

#include <cstring>
#include <string>

inline void SetUpDialogServices() {
    InstallDownloadJobFactory();
    InstallUrlPathDecoder();
    g_Theme.CreateFonts(nullptr, 0);
}

// Every message box takes its default button; the calls are kept for the test to read.
inline void AnswerMessageBoxesByDefault() {
    plat::MessageBoxResponder::install([](const plat::MessageBoxCall& call) {
        return plat::messageBoxDefaultButton(call.type);
    });
    plat::MessageBoxResponder::clearCalls();
}

// Leaves a text on the clipboard as the browser add-on would.
inline void PutClipboardText(const char16_t* text) {
    const size_t bytes = (std::char_traits<char16_t>::length(text) + 1) * sizeof(char16_t);
    if (!OpenClipboard(nullptr)) return;
    EmptyClipboard();
    HLOCAL block = LocalAlloc(LMEM_FIXED, bytes);
    std::memcpy(block, text, bytes);
    SetClipboardData(CF_UNICODETEXT, block);
    CloseClipboard();
}
