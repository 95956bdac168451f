// Saving a data file whole, only when its bytes differ from those last saved there by this process.
#pragma once

#include "DataFile.h"

#include "plat/Files.h"
#include "plat/Types.h"

#include <vector>

// Writes bytes over path through CSafeFileWriter unless the last successful save of this path (in the current
// device root) wrote exactly these bytes and the file is still as that save left it, or (the first save of it in
// this run, or after it was read) the file there holds these bytes: a save that changes nothing touches no file,
// and one deleted or replaced under the program is written again. A file held as unreadable (UnreadableFile.h) is
// left as it is. TRUE when saved, unchanged or held; FALSE with the last error set (and a log line naming the file
// as what's) when the write failed, and then the next save writes again. A path whose folder is gone gets the
// folder made again (OpenDataFileWriter).
BOOL SaveDataFileIfChanged(LPCWSTR what, LPCWSTR path, std::vector<BYTE> bytes, DWORD attributes);

// Opens writer on path (CSafeFileWriter::Open). A folder that went away (the data folder removed while the program
// runs) is made again, and every file's kept content is forgotten: the files that were in it are written by their
// next save whatever they hold.
BOOL OpenDataFileWriter(CSafeFileWriter& writer, LPCWSTR path, DWORD attributes);

// Which file is at a path and the state it is in: a file written, replaced (even by one of the same size and times),
// deleted or swapped for a link under the program differs here from what it wrote.
struct DataFileFacts {
    plat::FileStamp stamp;
    bool operator==(const DataFileFacts& other) const { return stamp == other.stamp; }
};

// False when no file is there (a folder in its place is none).
bool ReadDataFileFacts(LPCWSTR path, DataFileFacts& facts);
// Whether the file at path is still the one facts were read of, unchanged: one look where the names exist as written.
bool IsDataFileAsFacts(LPCWSTR path, const DataFileFacts& facts);

// A file the program appends to itself (a journal): known by which file it is, taken as the program makes or reads
// it, and by its size. Another file put in its place, even a copy of it, is not it.
class CAppendedFileLook {
public:
    // The program just made, opened or read the file at path.
    void Take(LPCWSTR path) { m_known = plat::GetFileStamp(path, &m_file) != FALSE; }
    // Whether path is still that file, holding exactly bytes. Once not, it stays not until the next Take.
    bool Holds(LPCWSTR path, ULONGLONG bytes);

private:
    bool m_known = false;
    plat::FileStamp m_file;
};

// Whether the last successful save of path wrote it, and the file there is still as that save left it.
bool IsDataFileAsSaved(LPCWSTR path);

// The file at path may now hold something else (it was read, set aside or replaced): its next save writes.
void ForgetSavedDataFile(LPCWSTR path);

// Held by a thread for a save in the middle of a burst (one a download's start or end waits for). Meanwhile a save
// of that thread whose bytes are those its file last got from this process takes that save's word for the file
// instead of looking at it; a file it must write is looked at as ever. Deferred() says whether any save took the
// word: then a save that looks at every file must follow (the one that ends the burst), so that a file deleted or
// replaced under the program is still written again. Not nested: an inner one while another is held does nothing.
class CDeferredFileLooks {
public:
    CDeferredFileLooks();
    ~CDeferredFileLooks();
    CDeferredFileLooks(const CDeferredFileLooks&) = delete;
    CDeferredFileLooks& operator=(const CDeferredFileLooks&) = delete;

    bool Deferred() const { return m_deferred; }
    // The one the calling thread holds, if any.
    static CDeferredFileLooks* Held();
    // A look at a file was left to the save that ends the burst.
    void Defer() { m_deferred = true; }

private:
    friend class CFileLooksNow;
    bool m_owner = false;
    bool m_deferred = false;
};

// Held around a save whose file must be looked at even in a burst: what follows it (a journal begun on the file)
// takes the file for what the save left.
class CFileLooksNow {
public:
    CFileLooksNow();
    ~CFileLooksNow();
    CFileLooksNow(const CFileLooksNow&) = delete;
    CFileLooksNow& operator=(const CFileLooksNow&) = delete;

private:
    CDeferredFileLooks* m_held;
};
