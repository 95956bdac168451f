// A download as the manager's tests with real servers make it: a waiting download of an address on loopback
// into "\Downloads\", direct, quick to retry, overwriting, without a temporary extension, in group 0.
#pragma once

#include "DownloadGroups.h"
#include "DownloadsManager.h"
#include "vxD.h"

#include "plat/Text.h"

#include <string>

inline CRefPtr NewLoopbackDownload(const std::string& address, CGroupStore& groups, LONG maxSections = 1) {
    CRefPtr download;
    CreateNewDownload(download);
    vxD* job = EntryOf(download)->GetHandle()->GetDownload<vxD>();
    if (job->SetUrl(CString(plat::fromUtf8(address).c_str()), FALSE) != INET_SUCCESS) return CRefPtr();
    job->GetSource().dwAccessType = ACCESS_DIRECT;
    DownloadOptions& options = job->GetOptions();
    options.strLocalPath.Assign(u"\\Downloads\\");
    options.dwRetryDelay = 200;
    options.dwTimeOut = 5000;
    options.dwIfExists = IF_EXISTS_OVERWRITE;
    options.strTempExt.Assign(u"");
    options.nMaxSections = maxSections;
    options.dwSectMinSize = 102400;
    options.dwSpeedLimit = -1;
    EntryOf(download)->SetGroup(groups.FindGroupById(0));
    EntryOf(download)->m_dwWaiting.store(1);
    return download;
}
