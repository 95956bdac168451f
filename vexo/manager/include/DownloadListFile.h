// The downloads list files: "downloads" (the download list) and "downloads.del" (the deleted list) in the data
// folder, each as "<name>.sav" with the previous copy kept as "<name>.bak". Every download is stored with its
// job's record (sections, options, sources, mirrors) and the manager's fields (waiting flag, id, comment,
// group, flags, added time, log) through the framework's archive. Files of an older release in a raw block form
// are still read.
#pragma once

#include "DownloadEntry.h"
#include "ListStamp.h"

#include "plat/AfxArchive.h"
#include "plat/Types.h"

#include <vector>

using DownloadSet = std::vector<CRefPtr>;

inline constexpr LPCTSTR kListFileExtension = u".sav";
inline constexpr LPCTSTR kListBackupExtension = u".bak";
inline constexpr LPCTSTR kListHeaderName = u"VEXO Downloads  ";
inline constexpr size_t kListHeaderNameChars = 16;
inline constexpr DWORD kListHeaderBytes = 72;
inline constexpr WORD kListVersion = 2;
// With the size check, a larger file is not read (LoadDownloadList gives kListTooLarge).
inline constexpr ULONGLONG kListSizeCheckBytes = 5242880;
// A raw block larger than this is damage: no download record with its log comes near it.
inline constexpr DWORD kMaxRawBlockBytes = 64u * 1024 * 1024;

// Results of the loaders.
constexpr int kListFailed = 0;
constexpr int kListLoaded = 1;  // also: nothing to load
constexpr int kListTooLarge = 2;

// Which file LoadDownloadList reads.
constexpr int kListFileSav = 0;
constexpr int kListFileBak = 1;

// The full path of a file in the data folder.
CString DownloadListPath(LPCTSTR name, LPCTSTR extension);

// Writes the list to "<name>.sav" through a temporary file; the previous ".sav" is renamed "<name>.bak", and the
// folder is synced after each rename. TRUE when the new ".sav" holds the list; FALSE (logged, the old files
// untouched) when any write failed. stamp, when given, receives the new file's stamp.
BOOL SaveDownloadList(const DownloadSet& list, LPCTSTR name, ListFileStamp* stamp = nullptr);

// A whole write of the list as the journal makes it.
struct ListFileWrite {
    // The stamp the journal on disk names, written into the header: a journal naming it is older than this list.
    const ListFileStamp* supersedes = nullptr;
    // The body hash (ListFileBody) of the ".sav" there, known as this program wrote or read it: a list whose
    // downloads are the same bytes leaves that file and the ".bak" as they are.
    const uint64_t* keepBody = nullptr;
    ListFileStamp stamp;     // out: the stamp of the ".sav" now there
    uint64_t body = 0;       // out: its body hash
    bool unchanged = false;  // out: the file there was left as it was
};
BOOL SaveDownloadList(const DownloadSet& list, LPCTSTR name, ListFileWrite& write);

// The stamp a list file's header names as superseded (ListFileWrite::supersedes). FALSE when it names none
// (files of older releases) or the file cannot be read.
BOOL ReadListSupersedes(LPCTSTR path, ListFileStamp& stamp);

// One download as the list file stores it, and back: DecodeDownload is TRUE when the bytes held exactly one whole
// download.
BOOL EncodeDownload(CDownloadEntry* entry, std::vector<BYTE>& bytes);
BOOL DecodeDownload(const BYTE* bytes, UINT size, CRefPtr& download, CGroupStore& groups);

// Appends the downloads of the file to list. which is kListFileSav or kListFileBak. Reading ".sav": when it is
// missing, cannot be opened or is damaged (then moved aside as "<name>.sav.damaged"), ".bak" is read instead (by the current reader, then by the older
// one); when that fails too, the downloads read from ".sav" before the damage are kept. groups: where group ids
// are looked up (group 0 for an id without group).
int LoadDownloadList(DownloadSet& list, LPCTSTR name, BOOL sizeCheck, int whichFile, BOOL missingIsFailure,
                     CGroupStore& groups);

// The current form after the header, by the archive's direction. Loading appends each download whole; it stops
// at the first damage (FALSE) keeping the downloads before it. A version above kListVersion is refused.
BOOL SerializeDownloadList(CArchive& ar, DownloadSet& list, WORD version, CGroupStore* groups);
// The 72-byte header. Reading: version receives the header's version when the name matches (case ignored),
// else kListVersion; FALSE on a short read.
BOOL WriteListHeader(CArchive& ar);
BOOL ReadListHeader(CArchive& ar, WORD& version, BOOL& nameMatched);

// The current form from an open file (header included): kListLoaded or kListFailed (logged), appending to list
// the downloads read before any damage. Bytes after the last download fail the read: the file is of another
// form or damaged.
int ReadDownloadList(CFile& file, DownloadSet& list, CGroupStore& groups);

// The older raw form, always from "<name>.bak".
int LoadRawDownloadList(DownloadSet& list, LPCTSTR name, BOOL sizeCheck, BOOL missingIsFailure, CGroupStore& groups);
// The raw form from an open file: its header when it has one, then blocks until the file ends. kListLoaded when
// every byte was used; kListFailed (logged) at the first damage, keeping the downloads before it.
int ReadRawDownloadList(CFile& file, DownloadSet& list, CGroupStore& groups);
// One block: TRUE when it held a whole download, which is then in download.
BOOL ParseRawDownloadEntry(const BYTE* block, DWORD size, CRefPtr& download, CGroupStore& groups);
