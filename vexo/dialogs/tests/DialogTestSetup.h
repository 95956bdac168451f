// What every dialog test program needs once: downloads that make their jobs, decoded address paths, the fonts.
#pragma once

#include "DownloadEntry.h"
#include "Theme.h"
#include "Url.h"
#include "vxD.h"

inline void SetUpDialogServices() {
    InstallDownloadJobFactory();
    InstallUrlPathDecoder();
    g_Theme.CreateFonts(nullptr, 0);
}
