// "downloads.mov": any bytes as the journal of file moves that a start reads to settle its downloads. Three listed
// downloads: one whose file is where the list says, two whose files are missing. The recovery may point a download
// only at a file that exists inside the device, never moves one whose file is in place, and forgetting every move it
// read leaves no journal. The first byte picks the form: odd, the rest is the file as it is; even, the rest is a run
// of [u32 bytes][move] entries, each sealed with its hash as the writer seals it (a fuzzer cannot make the hash), with
// a last one cut short left as it is.
#include "AppServices.h"
#include "DownloadsManager.h"
#include "MoveJournal.h"

#include "DamagedCopies.h"
#include "DownloadListWorld.h"
#include "JournalInput.h"

#include "plat/DevicePath.h"
#include "plat/Files.h"
#include "plat/Text.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

namespace {

namespace fs = std::filesystem;

struct Listed {
    DWORD id;
    const char16_t* path;
    bool present;
};
constexpr Listed kListed[] = {
    {1, u"\\Downloads\\gone.bin", false},
    {2, u"\\Downloads\\present.bin", true},
    {3, u"\\Downloads\\other.bin", false},
};

fs::path hostPath(const CString& devicePath) {
    fs::path host;
    if (plat::mapPath(plat::view(devicePath.GetString()), host) != ERROR_SUCCESS) std::abort();
    return host;
}

void writeFile(const fs::path& path) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << "bytes";
}

bool insideDevice(const CString& devicePath) {
    fs::path host;
    if (plat::mapPath(plat::view(devicePath.GetString()), host) != ERROR_SUCCESS) return false;
    const fs::path root = fs::weakly_canonical(plat::deviceRoot());
    const fs::path file = fs::weakly_canonical(host);
    const auto [rootEnd, fileAt] = std::mismatch(root.begin(), root.end(), file.begin(), file.end());
    return rootEnd == root.end();
}

// The journal's first field as the writer puts it.
DWORD g_mark = 0;

// The entries of the input sealed as the writer seals them, behind the writer's mark.
std::vector<BYTE> sealed(const uint8_t* data, size_t size) {
    const fuzz::JournalInput input = fuzz::journalInput(data, size);
    std::vector<BYTE> file;
    AppendU32(file, g_mark);
    for (const std::vector<BYTE>& body : input.whole) {
        AppendU32(file, static_cast<DWORD>(body.size()));
        AppendU64(file, HashBytes(body.data(), body.size()));
        AppendBytes(file, body.data(), body.size());
    }
    AppendBytes(file, input.tail.data(), input.tail.size());
    return file;
}

void makeDevice() {
    fuzz::downloadListWorld("moves");
    AppServices services;
    services.dataFilePath = [](LPCTSTR name) { return CString(u"\\") + name; };
    SetAppServices(services);
    writeFile(hostPath(u"\\Downloads\\present.bin"));
    writeFile(hostPath(u"\\Moved\\gone.bin"));
    writeFile(hostPath(u"\\Moved\\other.bin"));
    {
        CMoveJournal writer;
        if (!writer.Begin(1, u"\\Downloads\\gone.bin", u"\\Moved\\gone.bin")) std::abort();
        std::ifstream in(hostPath(DownloadListPath(u"downloads", u".mov")), std::ios::binary);
        if (!in.read(reinterpret_cast<char*>(&g_mark), sizeof g_mark)) std::abort();
        writer.End(1);
        writer.Forget(writer.EndedMoves());
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool ready = (makeDevice(), true);
    (void)ready;
    fuzz::clearDamagedCopies();
    if (size < 1) return 0;
    const fs::path journalFile = hostPath(DownloadListPath(u"downloads", u".mov"));
    {
        std::ofstream out(journalFile, std::ios::binary | std::ios::trunc);
        if (data[0] & 1) {
            out.write(reinterpret_cast<const char*>(data + 1), static_cast<std::streamsize>(size - 1));
        } else {
            const std::vector<BYTE> file = sealed(data + 1, size - 1);
            out.write(reinterpret_cast<const char*>(file.data()), static_cast<std::streamsize>(file.size()));
        }
    }

    DownloadSet downloads;
    for (const Listed& listed : kListed) {
        CRefPtr download;
        CreateNewDownload(download);
        EntryOf(download)->GetHandle()->GetDownload<vxD>()->AssignLocalPath(listed.path);
        EntryOf(download)->m_dwId.store(listed.id);
        downloads.push_back(download);
    }
    CMoveJournal journal;
    journal.Recover(downloads);

    for (size_t i = 0; i < std::size(kListed); ++i) {
        const CString path = EntryOf(downloads[i])->GetJob()->GetLocalPath();
        if (path == kListed[i].path) continue;
        if (kListed[i].present) __builtin_trap();  // its file was in place
        if (GetFileAttributes(path) == INVALID_FILE_ATTRIBUTES || !insideDevice(path)) __builtin_trap();
    }
    const std::vector<ULONGLONG> moves = journal.EndedMoves();
    journal.Forget(moves);
    std::error_code ec;
    if (!moves.empty() && fs::exists(journalFile, ec)) __builtin_trap();  // every move read is forgotten
    return 0;
}
