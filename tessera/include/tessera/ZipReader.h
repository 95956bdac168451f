// Reading skin archives: a thin layer over minizip's unzip interface that opens an archive from a file name, an
// open file handle or a memory block, finds and lists its items, and extracts them into memory or files.
#pragma once

#include "plat/Text.h"
#include "plat/Types.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

// Result codes of every zip operation.
inline constexpr DWORD ZR_OK = 0;
inline constexpr DWORD ZR_NOFILE = 0x200;         // no zip archive, or a file that cannot be opened or created
inline constexpr DWORD ZR_WRITE = 0x400;          // writing an output file failed
inline constexpr DWORD ZR_NOTFOUND = 0x500;       // no item of that name
inline constexpr DWORD ZR_MORE = 0x600;           // the memory buffer is full and more of the item remains
inline constexpr DWORD ZR_ITEMINFO = 0x700;       // the item information cannot be read
inline constexpr DWORD ZR_EXTRA = 0x800;          // the item's extra field cannot be read
inline constexpr DWORD ZR_PASSWORD = 0x1000;      // wrong password
inline constexpr DWORD ZR_ARGS = 0x10000;         // bad argument
inline constexpr DWORD ZR_NOTZIPHANDLE = 0x80000; // the handle is no zip handle
inline constexpr DWORD ZR_ALREADYOPEN = 0x1000000;
inline constexpr DWORD ZR_SEEK = 0x2000000;       // the file handle given as source cannot seek
inline constexpr DWORD ZR_FLATE = 0x5000000;      // decompression failed or the item ended early

// Source kinds of ZipOpen and output kinds of ZipUnzipItem.
inline constexpr DWORD ZIP_HANDLE = 1;
inline constexpr DWORD ZIP_FILENAME = 2;
inline constexpr DWORD ZIP_MEMORY = 3;

struct ZipEntry {
    int index;            // for index -1: the number of items
    WCHAR name[MAX_PATH]; // never climbs out of where it is extracted
    DWORD attr;
    FILETIME atime;
    FILETIME ctime;
    FILETIME mtime;
    LONG compressedSize;
    LONG uncompressedSize;
};

struct ZipSource;

class CZipReader {
public:
    explicit CZipReader(const char* password);
    ~CZipReader();
    CZipReader(const CZipReader&) = delete;
    CZipReader& operator=(const CZipReader&) = delete;

    DWORD Open(const void* source, DWORD length, DWORD kind);
    DWORD GetItem(int index, ZipEntry* entry);
    DWORD FindItem(LPCWSTR name, bool ignoreCase, int* index, ZipEntry* entry);
    DWORD UnzipItem(int index, void* destination, DWORD length, DWORD kind);
    DWORD Close();

private:
    DWORD GoToItem(int index);
    DWORD OpenCurrentItem();
    void CloseItem();
    DWORD ReadError() const;
    DWORD UnzipToMemory(int index, void* destination, DWORD length);
    DWORD UnzipToFile(int index, const void* destination, DWORD kind);
    DWORD CopyItemToFile(HANDLE file);

    void* m_archive = nullptr;   // minizip's unzFile
    int m_items = 0;
    int m_position = -1;         // the item minizip stands on
    int m_currentItem = -1;      // the item open for reading
    bool m_currentEncrypted = false;
    ZipEntry m_cachedEntry{};
    int m_cachedIndex = -1;
    std::optional<std::string> m_password;
    std::vector<BYTE> m_extractBuffer;
    plat::wstring m_rootFolder;
};

inline constexpr DWORD kZipHandleKind = 1;
struct ZipHandle {
    DWORD kind;  // kZipHandleKind
    CZipReader* reader;
};
typedef ZipHandle* HZIP;

HZIP ZipOpen(const void* source, DWORD length, DWORD kind, const char* password);
DWORD ZipGetItem(HZIP zip, int index, ZipEntry* entry);
DWORD ZipFindItem(HZIP zip, LPCWSTR name, bool ignoreCase, int* index, ZipEntry* entry);
DWORD ZipUnzipItem(HZIP zip, int index, void* destination, DWORD length, DWORD kind);
DWORD ZipClose(HZIP zip);

// A name from an archive reduced to a path that stays below the folder it is extracted to: drive prefixes,
// leading separators and every climbing part are removed.
plat::wstring ZipSafeName(plat::wstring_view name);
// Creates the root when missing, then every level of the folder path below it, parents first.
void ZipCreateFolders(LPCWSTR root, plat::wstring_view folder);
