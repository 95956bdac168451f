// "dldsrecords.add": any entries in the journal of added records, behind a records file of one record that the
// journal names by its stamp, loaded with that file. The input is a run of [u32 size][bytes] entries: the whole
// ones go in through the journal's own writer, with the stamp and hashes that the reader accepts; a last one cut
// short follows them as a crash would leave it. The first byte picks the header: the one the writer puts for this
// file; the writer's for another records file, whose entries are then never taken; or the next 24 bytes of the input
// in its place. Whatever loads must hold the file's record last, and save and load back the same.
#include "DataFile.h"
#include "DownloadRecords.h"
#include "ListStamp.h"
#include "RecordsJournal.h"

#include "plat/DevicePath.h"
#include "plat/Files.h"

#include "DamagedCopies.h"
#include "FuzzDeviceRoot.h"
#include "JournalInput.h"
#include "RecordRows.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <vector>

namespace {

constexpr char16_t kRecordsPath[] = u"\\dldsrecords.dat";
constexpr char16_t kJournalPath[] = u"\\dldsrecords.add";
constexpr char16_t kSavedPath[] = u"\\saved.dat";

// The records file the journal continues: its one record and its stamp.
struct RecordsFile {
    fuzz::RecordRow row;
    ListFileStamp stamp;
};

// Written afresh for every input: an input whose journal was damaged makes the reader save what it read, which
// replaces the records file and its stamp, and a later input judged against the first file would fail falsely.
RecordsFile makeRecordsFile() {
    static const bool rooted = fuzz::makeDeviceRoot("records_journal");
    (void)rooted;
    for (LPCTSTR path : {kRecordsPath, kJournalPath, kSavedPath}) DeleteFile(path);
    fuzz::clearDamagedCopies();
    CDownloadRecords records;
    DownloadRecordSource source;
    source.fileName = u"base.zip";
    source.address = u"http://files.example/base.zip";
    source.localPath = u"\\Downloads\\base.zip";
    source.complete = true;
    source.totalSize = 1000;
    records.AddRecord(source);
    RecordsFile file;
    if (records.GetCount() != 1 || !records.Save(kRecordsPath) || !StampListFile(kRecordsPath, file.stamp))
        std::abort();
    file.row = fuzz::rowsOf(records).front();
    return file;
}

void appendRaw(const std::vector<BYTE>& bytes) {
    std::filesystem::path host;
    if (plat::mapPath(kJournalPath, host) != 0) std::abort();
    std::ofstream(host, std::ios::binary | std::ios::app)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}


enum class Header { Own, Other, Input };
constexpr size_t kHeaderBytes = 8 + 8 + 8;

// Puts the given bytes over the journal's header.
void overwriteHeader(const uint8_t* bytes) {
    std::filesystem::path host;
    if (plat::mapPath(kJournalPath, host) != 0) std::abort();
    std::fstream file(host, std::ios::binary | std::ios::in | std::ios::out);
    file.write(reinterpret_cast<const char*>(bytes), kHeaderBytes);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const RecordsFile base = makeRecordsFile();
    const Header header = static_cast<Header>(data[0] % 3);
    ++data;
    --size;
    const uint8_t* headerBytes = data;
    if (header == Header::Input) {
        if (size < kHeaderBytes) return 0;
        data += kHeaderBytes;
        size -= kHeaderBytes;
    }

    const fuzz::JournalInput input = fuzz::journalInput(data, size);
    const std::vector<std::vector<BYTE>>& whole = input.whole;
    {
        CRecordsJournal journal;
        ListFileStamp named = base.stamp;
        if (header == Header::Other) named.hash = ~named.hash;  // more than the few bits a damaged header loses
        journal.SetBase(named);
        if (!journal.Append(kJournalPath, whole)) std::abort();
    }
    if (!input.tail.empty()) appendRaw(input.tail);
    if (header == Header::Input && !whole.empty()) overwriteHeader(headerBytes);

    CDownloadRecords records;
    if (!records.Load(kRecordsPath)) __builtin_trap();
    const std::vector<fuzz::RecordRow> rows = fuzz::rowsOf(records);
    if (rows.empty() || rows.size() > whole.size() + 1 || rows.back() != base.row) __builtin_trap();
    if (header == Header::Other) {
        // Another file's journal: what both hold is written into the records file at once, so the next start
        // finds the same records.
        CDownloadRecords again;
        if (!again.Load(kRecordsPath) || fuzz::rowsOf(again) != rows) __builtin_trap();
    }
    if (!records.Save(kSavedPath)) __builtin_trap();
    CDownloadRecords back;
    if (!back.Load(kSavedPath) || fuzz::rowsOf(back) != rows) __builtin_trap();
    return 0;
}
