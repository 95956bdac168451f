// Real downloads for the view's tests: made by the job factory, reached directly and written into "\Downloads",
// overwriting what is there.
#pragma once

#include "DownloadEntry.h"
#include "DownloadOptions.h"
#include "vxD.h"

#include "plat/Text.h"

#include <gtest/gtest.h>

#include <string>

inline vxD* JobOfDownload(const CRefPtr& download) { return EntryOf(download)->GetHandle()->GetDownload<vxD>(); }

// A download of the address, not started.
inline CRefPtr NewTestDownload(const std::string& address) {
    CRefPtr download;
    CreateNewDownload(download);
    vxD* job = JobOfDownload(download);
    EXPECT_EQ(job->SetUrl(CString(plat::fromUtf8(address).c_str()), FALSE), INET_SUCCESS);
    job->GetSource().dwAccessType = ACCESS_DIRECT;
    job->GetOptions().strLocalPath.Assign(u"\\Downloads\\");
    job->GetOptions().dwIfExists = IF_EXISTS_OVERWRITE;
    return download;
}
