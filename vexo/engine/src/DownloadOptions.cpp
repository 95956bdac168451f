// The defaults of a new download's option block.
#include "DownloadOptions.h"

#include "Settings.h"

#include "plat/Errors.h"
#include "plat/LastError.h"

// Copies the current global settings into a caller's record, overwriting the fields it sets; a
// null record or one of the wrong size is refused through the last error before anything is
// written.
int DownloadOptions::SetDefaults(DownloadOptions* record) {
    if (!record) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    // The caller must fill in wSize beforehand, since it is only compared here and never set.
    if (record->wSize != kRecordSize) {
        SetLastError(ERROR_INVALID_DATA);
        return 0;
    }
    auto& internet = g_Settings.Internet;
    auto& downloads = g_Settings.Downloads;
    // Settings are read one by one with no lock taken here, so a concurrent change can leave old
    // and new values mixed.
    record->dwSpeedLimit = static_cast<LONG>(internet.dwBtsTraffics.load());
    record->dwMaxTries = static_cast<LONG>(internet.dwMaxTries.load());
    record->dwRetryDelay = internet.dwRetries;
    record->dwTimeOut = internet.dwTimeOut;
    record->dwSectMinSize = downloads.dwSectMinSize;
    record->nMaxSections = static_cast<LONG>(downloads.nMaxSections.load());
    record->bResOnSlow = downloads.bResOnSlow;
    record->bReserveSpace = downloads.bRDS;
    record->bFullSpeed = downloads.bIgRestr;
    record->dwRetryNotFound = internet.dwAN;
    record->dwRetryDenied = internet.dwAD;
    record->dwIfExists = internet.dwEA;
    record->dwIfModified = internet.dwCR;
    record->dwFlags = internet.dwPF;
    // The two hash fields alone take fixed values instead of settings, so checking starts off for
    // every record filled here.
    record->bCheckHash = 0;
    record->strHashId.Assign(u"");
    record->strTempExt.Assign(internet.strAE.Get());
    record->strDefaultExt.Assign(internet.strCE.Get());
    return 0;
}
