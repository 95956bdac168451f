// Storing a CLockedList of numbers in a data file.
#include "LockedList.h"

#include "AppLog.h"
#include "DataFile.h"

#include <algorithm>

namespace {
// Values are read in chunks, so a large count costs no more memory than this.
constexpr DWORD kReadChunk = 1024;
}  // namespace

BOOL CLockedList::Read(HANDLE file) {
    DWORD count = 0;
    if (!ReadU32(file, count)) {
        AppLog().Log(LOG_ERROR, u"List: the count is missing");
        return FALSE;
    }
    if (static_cast<LONG>(count) < 0) {
        AppLog().Log(LOG_ERROR, u"List: negative count %i", static_cast<LONG>(count));
        return FALSE;
    }
    DWORD chunk[kReadChunk];
    for (DWORD done = 0; done < count;) {
        DWORD want = std::min(kReadChunk, count - done) * sizeof(DWORD);
        DWORD got = ReadUpTo(file, chunk, want);
        for (DWORD i = 0; i < got / sizeof(DWORD); ++i) AddTail(chunk[i]);
        done += got / sizeof(DWORD);
        if (got < want) {
            AppLog().Log(LOG_ERROR, u"List: the file ends after %u of %u values", done, count);
            return FALSE;
        }
    }
    return TRUE;
}

BOOL CLockedList::Write(HANDLE file) {
    std::vector<BYTE> bytes;
    return AppendTo(bytes) && WriteExact(file, bytes.data(), static_cast<DWORD>(bytes.size()));
}

BOOL CLockedList::AppendTo(std::vector<BYTE>& out) {
    CMutexLockGuard hold(GetLock());
    int count = GetCount();
    AppendU32(out, static_cast<DWORD>(count));
    for (int i = 0; i < count; ++i) {
        DWORD_PTR value = GetAt(i)->value;
        if (value > 0xFFFFFFFFu) return FALSE;
        AppendU32(out, static_cast<DWORD>(value));
    }
    return TRUE;
}
