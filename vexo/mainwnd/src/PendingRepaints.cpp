// What changed since the view last repainted for the manager's and the log's events.
#include "PendingRepaints.h"

#include <algorithm>

namespace {

// Gathers, under one lock, what changed for the view, so that a burst of events costs one repaint
// request. The first note after a Take returns true, telling its caller to have a Take run; later
// notes join the set and return false. Take hands the whole set over and lets the next note ask
// again.
void noteOnce(std::vector<const void*>& downloads, const void* download) {
    // A running download is noted at every event: one entry for it while nothing else comes between.
    if (downloads.empty() || downloads.back() != download) downloads.push_back(download);
}

}  // namespace

bool CPendingRepaints::NoteDownload(const void* download) {
    std::lock_guard<std::mutex> hold(m_lock);
    noteOnce(m_noted.downloads, download);
    return askForTakeLocked();
}

bool CPendingRepaints::NoteDownloadLog(const void* download) {
    std::lock_guard<std::mutex> hold(m_lock);
    noteOnce(m_noted.downloads, download);
    noteOnce(m_noted.logged, download);
    return askForTakeLocked();
}

bool CPendingRepaints::NotePage(int page) {
    std::lock_guard<std::mutex> hold(m_lock);
    m_noted.pages |= 1u << page;
    return askForTakeLocked();
}

bool CPendingRepaints::NotePageLog(int page) {
    std::lock_guard<std::mutex> hold(m_lock);
    m_noted.pages |= 1u << page;
    m_noted.grownLogs |= 1u << page;
    return askForTakeLocked();
}

bool CPendingRepaints::askForTakeLocked() {
    if (m_takeAsked) return false;
    m_takeAsked = true;
    return true;
}

RepaintsTaken CPendingRepaints::Take() {
    RepaintsTaken taken;
    {
        std::lock_guard<std::mutex> hold(m_lock);
        // Emptying the set and ending the request happen under one lock, so a later note is sure
        // to ask anew.
        std::swap(taken, m_noted);
        m_takeAsked = false;
    }
    // Sorted first because unique drops only neighbours: A, B, A becomes A, A, B, then A, B.
    for (std::vector<const void*>* downloads : {&taken.downloads, &taken.logged}) {
        std::sort(downloads->begin(), downloads->end());
        downloads->erase(std::unique(downloads->begin(), downloads->end()), downloads->end());
    }
    return taken;
}

bool CPendingRepaints::IsTakeAsked() {
    std::lock_guard<std::mutex> hold(m_lock);
    return m_takeAsked;
}
