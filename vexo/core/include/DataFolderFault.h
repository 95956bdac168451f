// Why Vexo's own data folder refuses a write, in the user's words: full, read-only, or neither that can be told.
// The messages about files that cannot be saved name the folder and its fault, not the files inside it.
#pragma once

#include "plat/AfxString.h"
#include "plat/Types.h"

enum class DataFolderFault { Full, ReadOnly, Unwritable };

// Looks at the folder now: a file that cannot be made there is read-only (or denied); a folder where a small file's
// first block cannot be written, or with less room than a small file needs, is full.
DataFolderFault FindDataFolderFault(LPCTSTR folder);

// "Vexo's data folder (\...\Data) is full" and the like, for the settings' data folder.
CString DescribeDataFolderFault();
