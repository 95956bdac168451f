// The device's database calls over the personal-information volume: mounting "\pim.vol", opening its databases
// with a sort order and change notifications, seeking, reading typed record properties and reading streams.
//
// The volume lives in one SQLite file in the device root (PimStore.h). Object ids are the full 32-bit values;
// a record's id is unique on its volume. Calls on a bad handle, a record that is gone or an index past the end
// fail with an error result and the last error set; none of them raises.
#pragma once

#include "plat/Errors.h"
#include "plat/Files.h"
#include "plat/KernelObject.h"
#include "plat/PimStore.h"
#include "plat/Types.h"

#include <filesystem>

struct CEGUID {
    DWORD Data1;
    DWORD Data2;
    DWORD Data3;
    DWORD Data4;
};
typedef CEGUID* PCEGUID;
typedef CEOID* PCEOID;

struct CEVOLUMEOPTIONS {
    DWORD wVersion;
    DWORD cbBufferPool;
    DWORD dwAutoShrinkPercent;
    DWORD dwFlushInterval;
    DWORD cMaxSize;
    DWORD dwDefaultTimeout;
    DWORD dwFlags;
};

struct CEBLOB {
    DWORD dwCount;
    LPBYTE lpb;
};

union CEVALUNION {
    short iVal;
    WORD uiVal;
    LONG lVal;
    DWORD ulVal;
    FILETIME filetime;
    LPWSTR lpwstr;
    CEBLOB blob;
    BOOL boolVal;
    double dblVal;
};

struct CEPROPVAL {
    CEPROPID propid;
    WORD wLenData;
    WORD wFlags;
    CEVALUNION val;
};

#define CEVT_I2 2
#define CEVT_I4 3
#define CEVT_R8 5
#define CEVT_BOOL 11
#define CEVT_UI2 18
#define CEVT_UI4 19
#define CEVT_LPWSTR 31
#define CEVT_FILETIME 64
#define CEVT_BLOB 65
#define CEVT_STREAM 100
#define CEVT_RECID 102
#define TypeFromPropID(propid) LOWORD(propid)

// CEPROPVAL::wFlags of a property the record does not have.
#define CEDB_PROPNOTFOUND 0x0100
// CeReadRecordPropsEx: the call allocates (LocalAlloc) or grows the buffer; free it with LocalFree.
#define CEDB_ALLOWREALLOC 0x00000001

#define CEDB_SEEK_CEOID 0x00000001
#define CEDB_SEEK_BEGINNING 0x00000002
#define CEDB_SEEK_END 0x00000004
#define CEDB_SEEK_CURRENT 0x00000008

// Sort key flags. Descending order is honoured; the others describe the key and are accepted as given.
#define CEDB_SORT_DESCENDING 0x00000001
#define CEDB_SORT_CASEINSENSITIVE 0x00000002
#define CEDB_SORT_UNKNOWNFIRST 0x00000004
#define CEDB_SORT_UNIQUE 0x00000200
#define CEDB_SORT_NONNULL 0x00001000
#define CEDB_MAXSORTPROP 4
#define SORTORDERSPECEX_VERSION 2

struct SORTORDERSPECEX {
    WORD wVersion;
    WORD wNumProps;
    WORD wKeyFlags;
    WORD wReserved;
    CEPROPID rgPropID[CEDB_MAXSORTPROP];
    DWORD rgdwFlags[CEDB_MAXSORTPROP];
};

// Change notifications, posted to the request's window as WM_DBNOTIFICATION with the CENOTIFICATION in lParam.
#define WM_DBNOTIFICATION 0x03FD
#define CEDB_EXNOTIFICATION 0x00000001
#define DB_CEOID_CREATED 0x00000001
#define DB_CEOID_DATABASE_DELETED 0x00000002
#define DB_CEOID_RECORD_DELETED 0x00000003
#define DB_CEOID_CHANGED 0x00000004

struct CENOTIFYREQUEST {
    DWORD dwSize;
    HWND hwnd;
    DWORD dwFlags;
    HANDLE hHeap;
    DWORD_PTR dwParam;  // handed back in every notification (a pointer on this platform)
};
typedef CENOTIFYREQUEST* PCENOTIFYREQUEST;

struct CENOTIFICATION {
    DWORD dwSize;
    DWORD_PTR dwParam;
    UINT uType;
    CEGUID guid;
    CEOID oid;
    CEOID oidParent;
};
typedef CENOTIFICATION* PCENOTIFICATION;

#define STREAM_SEEK_SET 0
#define STREAM_SEEK_CUR 1
#define STREAM_SEEK_END 2

// Mounts a volume ("\pim.vol" maps into the device root). OPEN_EXISTING fails with ERROR_FILE_NOT_FOUND when the
// volume does not exist; OPEN_ALWAYS and CREATE_NEW make it. Mounting a mounted volume again gives the same
// CEGUID and needs one more unmount. Options may be null.
BOOL CeMountDBVolEx(PCEGUID guid, LPCWSTR volumeName, CEVOLUMEOPTIONS* options, DWORD flags);
BOOL CeUnmountDBVol(PCEGUID guid);

// Opens a database of a mounted volume by name (oid 0 on input) or by object id. sort: null for object-id order,
// else a version-2 sort order whose first key orders the records. notify: its window receives WM_DBNOTIFICATION for
// every change to the database's records, made by this or any other process, while the handle is open.
// INVALID_HANDLE_VALUE on failure (ERROR_INVALID_PARAMETER, ERROR_NOT_FOUND, ERROR_INVALID_HANDLE for a volume
// that is not mounted). Close with CloseHandle.
HANDLE CeOpenDatabaseInSession(HANDLE session, PCEGUID guid, PCEOID oid, LPCWSTR name, SORTORDERSPECEX* sort,
                               DWORD flags, CENOTIFYREQUEST* notify);

// Positions the database on a record: CEDB_SEEK_CEOID (value = the record's id), CEDB_SEEK_BEGINNING (value = the
// index in sort order), CEDB_SEEK_CURRENT (value = a signed step), CEDB_SEEK_END (value = a step back from the
// last). Returns the record's id and writes its index, or 0 (ERROR_NO_MORE_ITEMS, ERROR_NOT_FOUND).
CEOID CeSeekDatabaseEx(HANDLE database, DWORD seekType, DWORD value, WORD valueCount, LPDWORD index);

// Reads properties of the current record (all of them when propIds is null) into one block: a CEPROPVAL array
// followed by the texts and blobs it points to. Properties the record lacks come back with CEDB_PROPNOTFOUND.
// A stream property gives its length in ulVal; read its bytes with CeOpenStream. Returns the record's id, or 0
// (ERROR_NO_DATA: not positioned; ERROR_NOT_FOUND: the record was deleted; ERROR_INSUFFICIENT_BUFFER without
// CEDB_ALLOWREALLOC).
CEOID CeReadRecordPropsEx(HANDLE database, DWORD flags, LPWORD propCount, CEPROPID* propIds, LPBYTE* buffer,
                          LPDWORD bufferSize, HANDLE heap);

// A stream over one stream property of the current record, read whole at open. Close with CloseHandle.
HANDLE CeOpenStream(HANDLE database, CEPROPID propId, DWORD access);
BOOL CeStreamRead(HANDLE stream, LPBYTE buffer, DWORD bytesToRead, LPDWORD bytesRead);
BOOL CeStreamSeek(HANDLE stream, DWORD move, DWORD origin, LPDWORD newPosition);

// Frees a notification the window received. FALSE (ERROR_INVALID_PARAMETER) for one that is not outstanding,
// so a notification is freed once.
BOOL CeFreeNotification(PCENOTIFYREQUEST request, PCENOTIFICATION notification);

namespace plat::pim {

// The host file of a volume name, mapped into the device root.
DWORD volumeFile(LPCWSTR volumeName, std::filesystem::path& file);
// The store behind a mounted volume, or null.
std::shared_ptr<PimStore> mountedStore(const CEGUID& guid);

}  // namespace plat::pim
