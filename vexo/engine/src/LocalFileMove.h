// One move of the download's local file: the journal hears of it before the file moves, and saves keep naming
// the old place until the download's path names the new one.
#pragma once

#include "vxD.h"

// Pins the saved path for its life; the journal's end comes after the pin is gone, so that the save it asks for
// names where the file is.
class vxD::FileMove {
public:
    explicit FileMove(vxD& job);
    ~FileMove();
    FileMove(const FileMove&) = delete;
    FileMove& operator=(const FileMove&) = delete;

    // The file moved and the download's path names it: true; false with the last error set.
    bool Move(const CString& from, const CString& to);

private:
    vxD& m_job;
    ListHook<FileMoveFunc> m_journal;
    bool m_begun = false;
};
