// Vexo's own data files that could not be read at all (the system's error, again on a second try): that says
// nothing of what they hold, so they are neither taken for damaged nor written over. Each is told once the program
// has started, and held: no save of this run writes it, so that an empty state read in its place never replaces it.
#pragma once

#include "plat/AfxString.h"
#include "plat/Types.h"

#include <vector>

// Notes the file for the user and holds it (a file held already, in a folder held whole, is not noted again).
void NoteUnreadableFile(LPCTSTR path);
// Holds a file read together with one that could not be read (a list's journal, a records file's journal): writing
// it alone would leave the pair disagreeing. Not told.
void HoldUnreadFile(LPCTSTR path);
// Holds every file in folder: one Vexo could not look into at start. Not told here.
void HoldUnreadFolder(LPCTSTR folder);
void ReleaseUnreadFolder(LPCTSTR folder);
// Whether a save may not write the file (in the current device root).
bool IsUnreadFileHeld(LPCTSTR path);
// The file was read whole again: saves write it as ever.
void ReleaseUnreadFile(LPCTSTR path);

// The names of the files noted since the last call, in the order noted; the notes are emptied.
std::vector<CString> TakeUnreadableFileNotes();

// Whether a read of a data file failed with the system's error (not the end of the file) in this thread since
// ClearReadFault: a reader that stops there has learnt nothing of the file's content.
void ClearReadFault();
bool ReadFaulted();
void NoteReadFault();
