// Moves of the download's local file (the user's rename and folder change, the final name) and the path its saves
// write meanwhile.
#include "LocalFileMove.h"

#include "OutOfMemory.h"

#include "plat/Files.h"
#include "plat/LastError.h"

vxD::FileMove::FileMove(vxD& job) : m_job(job) {
    std::lock_guard hold(m_job.m_fileLock);
    m_job.m_pinnedPath.reset(NewWithRetry<CString>(m_job.m_options.strLocalPath.ToCString()));
    // Copied under the same lock as the pin, so a SetMoveJournal call during the move cannot send
    // its begin and end to different journals.
    m_journal = m_job.m_moveJournal;
}

vxD::FileMove::~FileMove() {
    // SetLocalPath returns a failed move through this destructor, so the error must outlast the
    // cleanup.
    const DWORD error = GetLastError();
    {
        std::lock_guard hold(m_job.m_fileLock);
        m_job.m_pinnedPath.reset();
    }
    // Null paths mark the end, sent after a failed MoveFile too, and outside m_fileLock, which
    // savedLocalPath takes.
    if (m_begun && m_journal.func) m_journal.func(&m_job, nullptr, nullptr, m_journal.context);
    SetLastError(error);
}

bool vxD::FileMove::Move(const CString& from, const CString& to) {
    if (m_journal.func) {
        // A refusal leaves the file unmoved and m_begun false, so no end follows.
        if (!m_journal.func(&m_job, from, to, m_journal.context)) return false;
        m_begun = true;
    }
    if (!MoveFile(from, to)) return false;
    m_job.AssignLocalPath(to);
    return true;
}

void vxD::SetMoveJournal(FileMoveFunc journal, void* context) {
    std::lock_guard hold(m_fileLock);
    m_moveJournal = {journal, context};
}

CString vxD::savedLocalPath() {
    std::lock_guard hold(m_fileLock);
    return m_pinnedPath ? *m_pinnedPath : m_options.strLocalPath.ToCString();
}
