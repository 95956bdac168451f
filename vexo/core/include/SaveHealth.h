// Vexo's own files whose last save failed. A failed write is never counted as written: each file's owner keeps
// the change and tries again. This keeps the account across the files, so that the user is told when a file falls
// behind (once for each) and once when the last is saved again, and so that a file saved again (room came back) makes
// the others try at once rather than when their timers run out.
#pragma once

#include "plat/AfxString.h"
#include "plat/Types.h"

#include <functional>
#include <vector>

// The files by their short names. "downloads" stands for the manager's files together: both lists, their journals,
// the download records and "dls.sav".
inline constexpr LPCTSTR kSavedDownloads = u"downloads";
inline constexpr LPCTSTR kSavedGroups = u"groups";
inline constexpr LPCTSTR kSavedSites = u"sites";
inline constexpr LPCTSTR kSavedScheduler = u"scheduler";
inline constexpr LPCTSTR kSavedHistory = u"history";

struct SaveHealthHooks {
    // Any thread, outside the lock: a file fell behind (true: the first, or one more), or the last is saved again
    // (false).
    std::function<void(bool behind)> changed;
    // Any thread, outside the lock: a file behind was saved again while others still are.
    std::function<void()> retryOthers;
};

void SetSaveHealthHooks(SaveHealthHooks hooks);

// Any thread: the outcome of one save of the file, by the short name the log gives it ("downloads", "groups" ...).
void NoteSaveResult(LPCTSTR file, BOOL saved);
bool IsSaveBehind(LPCTSTR file);
// The files behind, in the order they fell behind.
std::vector<CString> FilesBehind();
// The file a short name stands for, as the user finds it in the data folder ("sites" gives "sites.dat"; the
// manager's files are named by their list, "downloads.sav").
CString SavedFileName(LPCTSTR file);
