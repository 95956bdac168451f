// Downloads lists the size a heavy user reaches, made alike for every benchmark that starts from one.
#include "BenchDownloads.h"

#include "DownloadEntry.h"
#include "DownloadListFile.h"
#include "DownloadsManager.h"
#include "vxD.h"

#include "plat/Format.h"

CRefPtr MakeBenchDownload(int number, std::mt19937& random) {
    CRefPtr download;
    CreateNewDownload(download);
    CDownloadEntry* entry = EntryOf(download);
    vxD* job = entry->GetHandle()->GetDownload<vxD>();
    const unsigned key = random();
    job->SetUrl(plat::format(u"http://mirror%i.example/pub/%u/package-%u.tar.gz", number % 17, key, key).c_str(),
                FALSE);
    job->AssignLocalPath(plat::format(u"\\Storage Card\\Downloads\\package-%u.tar.gz", key).c_str());
    const ULONGLONG size = key % 10 == 0 ? ~0ULL : 1000ULL + random() % 4000000000ULL;
    job->GetEngine()->SetServerSize(size);
    job->GetEngine()->SetTotalSize(size);
    entry->SetComment(plat::format(u"release %u", random() % 100000).c_str());
    entry->m_ftAdded.store(134168340300000000ULL + static_cast<ULONGLONG>(random()) * 10000000ULL);
    return download;
}

BOOL SaveBenchDownloadList(int count, std::mt19937& random) {
    DownloadSet list;
    list.reserve(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i) list.push_back(MakeBenchDownload(i, random));
    return SaveDownloadList(list, kDownloadListName);
}
