// What changed since the view last repainted for the manager's and the log's events: the downloads whose look
// changed, those of them that logged new lines, and the pages whose content did (by new log lines or otherwise).
// Noted by any thread as the events come, taken by the window thread at most once a frame, so that a flood of
// events costs one repaint.
#pragma once

#include <mutex>
#include <vector>

struct RepaintsTaken {
    std::vector<const void*> downloads;  // sorted, each once
    std::vector<const void*> logged;     // the downloads with new log lines; sorted, each once
    unsigned pages = 0;                  // bit n: page n
    unsigned grownLogs = 0;              // bit n: page n's log got new lines
};

class CPendingRepaints {
public:
    // Any thread. Each answers true for the first note since the last take: the caller then asks for a take a
    // frame later. A download is only compared with the shown rows, never followed: it may be gone by the take.
    bool NoteDownload(const void* download);
    // The download's look changed with new lines in its log.
    bool NoteDownloadLog(const void* download);
    bool NotePage(int page);
    // The page's content changed with new lines in its log.
    bool NotePageLog(int page);
    // Everything noted since the last take (the window thread's, or anyone's to drop the notes).
    RepaintsTaken Take();
    // Any thread: something was noted and not taken yet.
    bool IsTakeAsked();

private:
    bool askForTakeLocked();

    std::mutex m_lock;
    RepaintsTaken m_noted;   // under m_lock
    bool m_takeAsked = false;  // under m_lock
};
