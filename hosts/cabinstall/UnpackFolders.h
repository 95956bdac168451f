// The folders an install unpacks its cabinet into, \Temp\cabinstall-PID: one a process, gone again when it ends,
// with \Temp itself when the install made it. A killed install leaves them behind; the next install or removal takes
// them away as it starts.
#pragma once

namespace cabinstall {

// Removes the unpack folders of processes that no longer run (and the one named by this process's id, which an
// earlier process had), never following a link; a running install's folder stays.
void RemoveLeftUnpackFolders();

// At the start of an install or removal, under the device lock: the left unpack folders go, and \Temp as well
// when an install made it and was stopped before it took it away again (only while it is empty: what a user put
// there since keeps it).
void RemoveWhatStoppedInstallsLeft();

// \Temp made by this install for its unpack folder: noted before it is made (false, said, when that cannot be
// noted, and then it is not made), and taken away again with the note at the end.
bool NoteTempMade();
void RemoveMadeTemp();

}  // namespace cabinstall
