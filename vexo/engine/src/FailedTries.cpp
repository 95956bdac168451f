// The download's count of failed tries, the growing wait it gives, and the failure it last met.
#include "DownloadEngine.h"

#include "RetryWait.h"
#include "Transport.h"

#include <algorithm>

void CDownloadEngine::CountFailedTry(InetResult result) {
    ++m_nFailedTries;
    if (result != INET_SUCCESS && result != INET_CANCELLED) m_lastFailure = result;
}

bool CDownloadEngine::EndsAtOnce(InetResult result) const {
    if (EndsDownload(result)) return true;
    if (result == INET_LOGIN_FAILURE || result == INET_WRONG_PASSWORD || result == INET_WRONG_USER)
        return m_bStopOnLoginError != 0;
    return result == INET_NOT_FOUND && m_bStopOnNotFound != 0;
}

bool CDownloadEngine::MayTryAgain() const {
    const LONG tries = m_nTries;
    return tries < 0 || m_nFailedTries < tries;
}

DWORD CDownloadEngine::GetRetryWait() const {
    // A server that says when to come back is asked then, within the longest wait a download gives it.
    if (const DWORD asked = m_dwRetryAfter; asked != kNoRetryAfter)
        return std::min(asked, kLongestRetryAfterSeconds) * 1000;
    return RetryWaitMs(static_cast<DWORD>(std::max<LONG>(m_nRetryDelay, 0)), m_nFailedTries);
}

void CDownloadEngine::NoteRetryAfter(InetResult result, const CTransport& transport) {
    const DWORD asked = result == INET_SUCCESS ? kNoRetryAfter : transport.GetRetryAfter();
    std::lock_guard hold(m_retryAfterLock);
    m_dwRetryAfter = asked;
    m_retryAfterStatus = asked == kNoRetryAfter ? CString() : CString(transport.GetServerMessage());
}

CString CDownloadEngine::GetRetryAfterStatus() const {
    std::lock_guard hold(m_retryAfterLock);
    return m_retryAfterStatus;
}

void CDownloadEngine::ClearFailedTries() { m_nFailedTries = 0; }

// A server that ignores ranges hands the same first bytes to every try: they are no progress.
void CDownloadEngine::ClearFailedTriesOnProgress() {
    const ULONGLONG reached = GetDownloadedBytes();
    ULONGLONG furthest = m_qwFurthest;
    while (reached > furthest) {
        if (m_qwFurthest.compare_exchange_weak(furthest, reached)) {
            m_nFailedTries = 0;
            return;
        }
    }
}

void CDownloadEngine::ClearFailures() {
    m_nFailedTries = 0;
    m_qwFurthest = GetDownloadedBytes();
    m_lastFailure = INET_SUCCESS;
    m_permanentFailure = INET_SUCCESS;
    m_dwRetryAfter = kNoRetryAfter;
}
