// The account of Vexo's files whose last save failed, and the hooks that tell and retry.
#include "SaveHealth.h"

#include <algorithm>
#include <mutex>
#include <utility>

namespace {

std::mutex g_lock;            // guards the two below
std::vector<CString> g_behind;
SaveHealthHooks g_hooks;

}  // namespace

void SetSaveHealthHooks(SaveHealthHooks hooks) {
    std::lock_guard<std::mutex> hold(g_lock);
    g_hooks = std::move(hooks);
}

void NoteSaveResult(LPCTSTR file, BOOL saved) {
    bool newlyBehind = false, allSaved = false, othersBehind = false;
    SaveHealthHooks hooks;
    {
        std::lock_guard<std::mutex> hold(g_lock);
        const auto found = std::find(g_behind.begin(), g_behind.end(), CString(file));
        const bool wasBehind = found != g_behind.end();
        if (!saved && !wasBehind) {
            g_behind.emplace_back(file);
            newlyBehind = true;
        } else if (saved && wasBehind) {
            g_behind.erase(found);
            allSaved = g_behind.empty();
            othersBehind = !allSaved;
        }
        if (!newlyBehind && !allSaved && !othersBehind) return;
        hooks = g_hooks;
    }
    if ((newlyBehind || allSaved) && hooks.changed) hooks.changed(newlyBehind);
    if (othersBehind && hooks.retryOthers) hooks.retryOthers();
}

bool IsSaveBehind(LPCTSTR file) {
    std::lock_guard<std::mutex> hold(g_lock);
    return std::find(g_behind.begin(), g_behind.end(), CString(file)) != g_behind.end();
}

CString SavedFileName(LPCTSTR file) {
    static const std::pair<LPCTSTR, LPCTSTR> names[] = {
        {kSavedDownloads, u"downloads.sav"}, {kSavedGroups, u"grps.dat"},     {kSavedSites, u"sites.dat"},
        {kSavedScheduler, u"vxScheduler.dat"}, {kSavedHistory, u"history.dat"},
    };
    for (const auto& [name, fileName] : names)
        if (CString(file) == name) return fileName;
    return file;
}

std::vector<CString> FilesBehind() {
    std::lock_guard<std::mutex> hold(g_lock);
    return g_behind;
}
