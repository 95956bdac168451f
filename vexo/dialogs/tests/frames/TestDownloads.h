// Listed downloads for the property-page tests: each an entry with a handle that owns a fresh download.
#pragma once

#include "DownloadHandle.h"
#include "DownloadSelection.h"

inline CRefPtr NewTestDownload() {
    CRefPtr entry;
    entry.CreateDownloadEntry();
    CRefPtr& handle = entry.As<CDownloadEntry>()->m_handle;
    handle.CreateDownloadHandle();
    handle.As<CDownloadHandle>()->Attach(new vxD());
    return entry;
}
