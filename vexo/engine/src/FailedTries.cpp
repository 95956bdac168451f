// The download's count of failed tries, the growing wait it gives, and the failure it last met.
#include "DownloadEngine.h"

#include "RetryWait.h"

void CDownloadEngine::CountFailedTry(InetResult result) {
    ++m_nFailedTries;
    if (result != INET_SUCCESS && result != INET_CANCELLED) m_lastFailure = result;
}

bool CDownloadEngine::MayTryAgain() const {
    const LONG tries = m_nTries;
    return tries < 0 || m_nFailedTries < tries;
}

DWORD CDownloadEngine::GetRetryWait() const {
    return RetryWaitMs(static_cast<DWORD>(std::max<LONG>(m_nRetryDelay, 0)), m_nFailedTries);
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
}
