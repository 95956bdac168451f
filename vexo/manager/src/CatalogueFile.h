// Where the catalogue's data files live, and the small file steps their loaders and savers share.
#pragma once

#include "plat/AfxFile.h"
#include "plat/AfxString.h"
#include "plat/Types.h"

#include <functional>

// The full path of a data file: the application's data-file hook when it names one (GetDataFilePath), else the
// settings' data folder, a backslash and the name.
CString CatalogueFilePath(LPCTSTR fileName);

// TRUE when a file exists at the path. A folder there is set aside and told as a damaged file is: the loader
// finds no file, and the next save can write it.
BOOL CatalogueFileExists(LPCTSTR path);

// Opens an existing file for reading with the given sharing; INVALID_HANDLE_VALUE (logged) when it cannot.
// Delete is always shared (as with OpenFileForReading).
HANDLE OpenCatalogueFile(LPCTSTR path, DWORD shareMode);

// Opens an existing file for reading into file (closed), with the given sharing and delete shared as well: a
// reader, in this program or another, never stops a save from putting a new file in its place or deleting it, and
// goes on reading the file it opened. FALSE with the last error set.
BOOL OpenFileForReading(CFile& file, LPCTSTR path, DWORD shareMode);

// Reads the file at path with read, given the open file: Whole when it held a whole file of its kind, the reader's
// state then being what the file holds (read starts that state afresh each time). An open or read that failed with
// the system's error is made once more from the start before anything is concluded: it says nothing of what the
// file holds. Damaged when the content stopped the reader; Unreadable when the file could not be opened or
// read both times (it is noted and held, UnreadableFile.h: the caller keeps no copy and writes nothing over it);
// NotOpened when there is no file.
enum class CatalogueRead { Whole, Damaged, Unreadable, NotOpened };
CatalogueRead ReadCatalogueFile(LPCTSTR path, DWORD shareMode, const std::function<BOOL(HANDLE)>& read);

// The current local time as a FILETIME count.
ULONGLONG LocalTimeNow();
