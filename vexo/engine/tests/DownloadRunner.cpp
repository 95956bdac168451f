// The helper program of the resume tests: runs one download to its end in a device root, saving the download's
// record every 100 ms through a temporary file and a rename, and resumes from that record when it exists.
//
//   vexo_engine_download_runner DEVICE_ROOT ADDRESS RECORD
//
// After every save it prints "saved <bytes received>"; every line of the download's log as "line <kind> <text>";
// at the end "done" (exit 0) or "failed" (exit 1).
#include "vxD.h"

#include "plat/AfxArchive.h"
#include "plat/AfxFile.h"
#include "plat/DeviceRoot.h"
#include "plat/Files.h"
#include "plat/Text.h"
#include "plat/Threads.h"

#include <atomic>
#include <cstdio>
#include <memory>

namespace {

constexpr DWORD kSaveIntervalMs = 100;

std::atomic<bool> g_jobEnded{false};

int onEvent(vxD*, DWORD code, DWORD_PTR argument, void*) {
    if (code == DOWNLOAD_JOB_STATE && argument == JOB_THREAD_ENDED) g_jobEnded = true;
    return 1;
}

void onLine(vxD*, int kind, LPCWSTR text, void*) {
    std::printf("line %d %s\n", kind, plat::toUtf8(plat::view(text)).c_str());
    std::fflush(stdout);
}

bool saveRecord(vxD& download, const CString& record) {
    const CString temporary = record + u".tmp";
    {
        CFile file;
        if (!file.Open(temporary, CFile::modeCreate | CFile::modeWrite)) return false;
        CArchive archive(&file, CArchive::store);
        download.Serialize(archive);
        if (!archive.Close()) return false;
    }
    return MoveFileEx(temporary, record, MOVEFILE_REPLACE_EXISTING) != FALSE;
}

std::unique_ptr<vxD> loadRecord(const CString& record) {
    CFile file;
    if (!file.Open(record, CFile::modeRead)) return nullptr;
    auto download = std::make_unique<vxD>();
    CArchive archive(&file, CArchive::load);
    download->Serialize(archive);
    return archive.IsError() ? nullptr : std::move(download);
}

std::unique_ptr<vxD> newDownload(const CString& address) {
    auto download = std::make_unique<vxD>();
    if (download->SetUrl(address, FALSE) != INET_SUCCESS) return nullptr;
    download->GetSource().dwAccessType = ACCESS_DIRECT;
    DownloadOptions& options = download->GetOptions();
    options.strLocalPath.Assign(u"\\Downloads\\");
    options.dwRetryDelay = 200;
    options.dwIfExists = IF_EXISTS_OVERWRITE;
    options.strTempExt.Assign(u"");
    return download;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: %s DEVICE_ROOT ADDRESS RECORD\n", argv[0]);
        return 2;
    }
    plat::setDeviceRoot(argv[1]);
    const CString address(plat::fromUtf8(argv[2]).c_str());
    const CString record(plat::fromUtf8(argv[3]).c_str());

    std::unique_ptr<vxD> download =
        GetFileAttributes(record) != INVALID_FILE_ATTRIBUTES ? loadRecord(record) : newDownload(address);
    if (!download) {
        std::puts("failed: the record does not load");
        return 1;
    }
    // Killed after the last section finished: nothing is left to fetch.
    if (download->IsComplete()) {
        std::puts("done");
        return 0;
    }
    download->SetMirrorCheckInterval(0);
    download->SetEventCallback(&onEvent, nullptr);
    download->SetMessageCallback(&onLine, nullptr);
    if (download->Start() != 0) {
        std::puts("failed: the download does not start");
        return 1;
    }
    while (!g_jobEnded) {
        Sleep(kSaveIntervalMs);
        if (!saveRecord(*download, record)) continue;
        std::printf("saved %llu\n", static_cast<unsigned long long>(download->GetEngine()->GetDownloadedBytes()));
        std::fflush(stdout);
    }
    saveRecord(*download, record);
    const bool complete = download->IsComplete();
    std::puts(complete ? "done" : "failed");
    return complete ? 0 : 1;
}
