// Why Vexo's own data folder refuses a write, in the user's words: full, read-only, out of reach (a link to a place
// outside the device or to nothing), a file in the folder's place, or none of these that can be told.
// The messages about files that cannot be saved name the folder and its fault, not the files inside it.
#pragma once

#include "plat/AfxString.h"
#include "plat/Types.h"

enum class DataFolderFault { Full, ReadOnly, Unwritable, OutOfReach, NotAFolder };

// Looks at the folder now: one that cannot even be looked at (the device refuses a link that leads outside it or to
// nothing) is out of reach, a file in its place is no folder; a file that cannot be made there is read-only (or
// denied); a folder where a small file's first block cannot be written, or with less room than a small file needs,
// is full.
DataFolderFault FindDataFolderFault(LPCTSTR folder);

// At start, without writing anything: the folder is out of reach or a file (true, with the reason in fault), or
// neither (false; a folder that is not there yet is made by the first save).
bool FindDataFolderPlaceFault(LPCTSTR folder, DataFolderFault& fault);

// At start, before anything is read: a data folder out of reach or a file in its place is held whole
// (UnreadableFile.h), so that nothing in this run writes there (should it come within reach, what it holds is
// not replaced by a state read from nothing), and the reason is kept for TakeDataFolderStartFault.
void CheckDataFolderAtStart(LPCTSTR folder);
// The reason found by CheckDataFolderAtStart ("Vexo's data folder (\Data) cannot be reached: ..."); empty when
// none. Emptied.
CString TakeDataFolderStartFault();

// "Vexo's data folder (\...\Data) is full" and the like, for the settings' data folder.
CString DescribeDataFolderFault();
