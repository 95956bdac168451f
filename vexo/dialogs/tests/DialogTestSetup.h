// What every dialog test program needs once: downloads that make their jobs, decoded address paths, the fonts.
#pragma once

#include "DownloadEntry.h"
#include "Theme.h"
#include "Url.h"
#include "vxD.h"

#include "plat/MessageBox.h"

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
