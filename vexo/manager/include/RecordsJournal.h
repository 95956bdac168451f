// CRecordsJournal: the download records added since "dldsrecords.dat" was last written whole, appended beside it
// ("dldsrecords.add"), so that one more finished download does not rewrite the whole history. The journal
// names the records file it continues by its stamp: after that file was replaced (a fold that a crash cut short
// before the journal went, every entry then in the file) the journal is no longer read; one whose entries the file
// does not hold belongs to another records file and is foreign. An entry is [u32 bytes][u64 hash][record]; a torn last
// entry ends the journal there, a damaged one with whole entries after it is stepped over.
#pragma once

#include "JournalFlush.h"
#include "ListStamp.h"
#include "SavedDataFile.h"

#include "plat/AfxString.h"
#include "plat/Types.h"

#include <functional>
#include <vector>

inline constexpr LPCTSTR kRecordsJournalExtension = u".add";
// From this size on, the next save writes the records file whole and the journal starts again.
inline constexpr ULONGLONG kRecordsJournalFoldBytes = 256 * 1024;

class CRecordsJournal {
public:
    CRecordsJournal() = default;
    ~CRecordsJournal() { close(); }
    CRecordsJournal(const CRecordsJournal&) = delete;
    CRecordsJournal& operator=(const CRecordsJournal&) = delete;

    // The records file as it now lies on disk (absent: no bytes); the journal continues exactly that file.
    void SetBase(const ListFileStamp& base) {
        m_base = base;
        m_baseDamaged = false;
    }
    // The records file was found damaged: the journal continued it as it was before, so every whole entry is taken
    // whatever file the header names, and that is no damage of the journal's.
    void SetDamagedBase() {
        m_base = ListFileStamp{};
        m_baseDamaged = true;
    }
    enum class Found {
        Whole,    // none, one that continues the base (up to a torn end), or one folded into the base already
        Foreign,  // not a journal of records, or another records file's: nothing was taken from it
        Unreadable,  // it could not be read (the system's error, twice): nothing was taken from it
        Damaged,  // entries were stepped over: what the whole ones hold was taken
        OtherBase,  // it continues another records file than the one there: its records not in that one were taken
    };
    // Calls readEntry with the file at each whole entry of a journal that continues the base, oldest first; an entry
    // it returns FALSE for counts as damaged. Without entries taken, the next append starts the journal anew.
    // inBase tells, for a journal that names another file than the base, whether an entry's record is in the base.
    Found Read(LPCTSTR path, const std::function<BOOL(HANDLE)>& readEntry,
               const std::function<bool(const BYTE* record, size_t size)>& inBase);
    // Appends the entries in one write, in the system's cache when TRUE (a kill of the program loses none of
    // them): Flush forces them to the disk. FALSE leaves the entries before them as they were; a crash amid the
    // write leaves those and the whole entries it wrote.
    BOOL Append(LPCTSTR path, const std::vector<std::vector<BYTE>>& entries);
    // Forces the appended entries to the disk; FALSE (the error kept) when that failed, and then the journal is
    // opened again at the next append.
    BOOL Flush();
    const CUnflushedAppends& Unflushed() const { return m_unflushed; }
    void SetFlushDelay(std::chrono::milliseconds delay) { m_unflushed.SetDelay(delay); }
    // The records file was written whole with every entry in it: the journal goes.
    BOOL Restart(LPCTSTR path, const ListFileStamp& base);
    // The journal's size on disk: 0 while none was read or appended.
    ULONGLONG Bytes() const { return m_bytes; }
    // Whether path is the journal this one appended to, ending where its last whole entry does.
    bool IsOnDisk(LPCTSTR path) { return m_look.Holds(path, m_bytes); }

private:
    std::vector<BYTE> header() const;
    bool open(LPCTSTR path, bool fresh);
    void close();
    void failed();
    Found readEntries(HANDLE file, const std::vector<BYTE>& journal, const std::function<BOOL(HANDLE)>& readEntry,
                      const std::function<bool(const BYTE*, size_t)>& inBase);

    ListFileStamp m_base;
    bool m_baseDamaged = false;
    ULONGLONG m_bytes = 0;  // the end of the last whole entry
    // The journal stays open between appends: opening it for each one cost as much as writing the entry.
    HANDLE m_file = INVALID_HANDLE_VALUE;
    CString m_openPath;
    CUnflushedAppends m_unflushed;
    CAppendedFileLook m_look;
};
