// "dls.sav": saving and loading the next download id and the string-pair table.
#include "DlsSav.h"

#include "CatalogueFile.h"

#include "AppLog.h"
#include "DamagedFile.h"
#include "DataFile.h"
#include "FileHelpers.h"
#include "SavedDataFile.h"

#include "plat/Files.h"
#include "plat/LastError.h"

#include <cstring>

namespace {

// Keeps the next download id and the pair table in one small file and reads both the current form
// and an older one without a header. SaveDlsSav builds the bytes in memory first, so a pair that
// cannot be stored leaves the old file alone. LoadDlsSav runs readDlsSav through
// ReadCatalogueFile, which may call it twice, and on damage hands over a function that saves what
// could be read.
CString dlsPath(LPCTSTR path) {
    return path ? CString(path) : CatalogueFilePath(kDlsSavFileName);
}

// The header as the writer lays it out: the name, a NUL and zeros, then the version.
void expectedHeader(BYTE (&header)[kDlsSavHeaderBytes]) {
    std::memset(header, 0, sizeof header);
    std::memcpy(header, kDlsSavName, plat::wlen(kDlsSavName) * sizeof(WCHAR));
    const WORD version = kDlsSavVersion;
    std::memcpy(header + kDlsSavHeaderBytes - 2, &version, sizeof version);
}

// The name field's text up to its first NUL.
CString headerName(const BYTE (&header)[kDlsSavHeaderBytes]) {
    // The last two bytes belong to the version. The field may lack a NUL, so the scan below is
    // bounded by its length.
    constexpr int fieldChars = (kDlsSavHeaderBytes - 2) / sizeof(WCHAR);
    WCHAR field[fieldChars];
    std::memcpy(field, header, sizeof field);
    int length = 0;
    while (length < fieldChars && field[length] != 0) ++length;
    return CString(field, length);
}

BOOL readLegacyAddresses(HANDLE file, CStringPairTable& table) {
    CLegacyUrlList addresses;
    if (!addresses.Read(file)) return FALSE;
    // Cleared only after the address list was read whole, so a failed read leaves the table as it
    // was.
    table.RemoveAll();
    for (int i = 0; i < addresses.GetCount(); ++i) {
        LPCTSTR address = addresses.GetTextAt(i);
        CString name;
        GetFileNamePart(address, name);
        if (name.GetLength() >= kDlsFileNameChars) name = name.Left(kDlsFileNameChars - 1);
        // Add drops the oldest pair beyond the capacity of 10: of 12 different addresses, the last
        // 10 remain.
        table.Add(name, address);
    }
    return TRUE;
}

}  // namespace

BOOL SaveDlsSav(DWORD nextDownloadId, CStringPairTable& table, LPCTSTR path) {
    const CString target = dlsPath(path);
    std::vector<BYTE> bytes;
    AppendDataFileHeader(bytes, kDlsSavName, kDlsSavHeaderBytes, kDlsSavVersion);
    AppendU32(bytes, nextDownloadId);
    if (!table.AppendTo(bytes)) {
        AppLog().Log(LOG_ERROR, u"dls.sav: a pair cannot be stored; the old file %s stays", target);
        return FALSE;
    }
    return SaveDataFileIfChanged(u"dls.sav", target, std::move(bytes), FILE_ATTRIBUTE_HIDDEN);
}

namespace {

BOOL readDlsSav(HANDLE file, LPCTSTR source, DWORD& nextDownloadId, BOOL& gotNextId, CStringPairTable& table,
                DWORD& storedId) {
    // A file shorter than the header leaves the expected bytes in place behind what it holds.
    BYTE header[kDlsSavHeaderBytes];
    expectedHeader(header);
    // The count read is not needed: an empty file keeps the expected header, passes as the current
    // form and then fails at the missing id.
    ReadUpTo(file, header, sizeof header);
    // A header damaged in a few bits still fronts whole pairs: they are read, and the file counts as damaged.
    const bool otherName = headerName(header) != CString(kDlsSavName);
    const bool damagedHeader =
        otherName && IsDamagedDataFileHeader(header, kDlsSavName, kDlsSavHeaderBytes, kDlsSavVersion);
    const bool olderForm = otherName && !damagedHeader;
    if (damagedHeader)
        AppLog().Log(LOG_ERROR, u"dls.sav: the header of %s is damaged; the pairs after it are read", source);
    // The older form starts with the id at byte 0, so what was read as a header is read again as
    // data.
    BOOL loaded = !olderForm || SeekFile64(file, 0, FILE_BEGIN);

    if (loaded && !ReadU32(file, storedId)) {
        AppLog().Log(LOG_ERROR, u"dls.sav: the next download id is missing");
        loaded = FALSE;
    }
    if (loaded) {
        // Handed out before the pairs are read, so a damaged table does not cost the caller the
        // id.
        nextDownloadId = storedId;
        gotNextId = TRUE;
        loaded = olderForm ? readLegacyAddresses(file, table) : table.Read(file);
    }
    const BOOL whole = loaded && !damagedHeader && IsAtEndOfFile(file);
    if (loaded && !damagedHeader && !whole)
        AppLog().Log(LOG_ERROR, u"dls.sav: bytes follow the last pair in %s", source);
    return whole;
}

}  // namespace

// A missing file is a success that leaves nextDownloadId alone and gotNextId FALSE. FALSE can
// still come with a usable id and pairs, so gotNextId must be checked by itself.
BOOL LoadDlsSav(DWORD& nextDownloadId, BOOL& gotNextId, CStringPairTable& table, LPCTSTR path) {
    gotNextId = FALSE;
    const CString source = dlsPath(path);
    if (!CatalogueFileExists(source)) return TRUE;
    const DWORD idBefore = nextDownloadId;
    DWORD storedId = 0;
    const CatalogueRead read = ReadCatalogueFile(source, FILE_SHARE_READ, [&](HANDLE file) {
        // A second try must not inherit the id of the first, which may have failed after reading
        // it.
        nextDownloadId = idBefore;
        gotNextId = FALSE;
        storedId = 0;
        return readDlsSav(file, source, nextDownloadId, gotNextId, table, storedId);
    });
    if (read == CatalogueRead::NotOpened || read == CatalogueRead::Unreadable) return FALSE;
    // The rewritten file gets the id read from the damaged one, not the value the caller came
    // with.
    if (read == CatalogueRead::Damaged) KeepDamagedFile(source, [&] { return SaveDlsSav(storedId, table, source); });
    return read == CatalogueRead::Whole;
}
