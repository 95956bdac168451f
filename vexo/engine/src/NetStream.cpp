// What every stream shares: the plain open, the refused write and the connection it runs on.
#include "NetStream.h"

InetResult CNetStream::Open(LPCWSTR path, LONGLONG start) {
    return OpenRange(path, start, kUnknownSize, kUnknownSize);
}

InetResult CNetStream::Write(const void*, DWORD, DWORD* count) {
    if (count) *count = 0;
    return INET_OTHER_ERROR;
}

InetResult CNetStream::SetTransport(CNetConnection* connection) {
    m_connection = connection;
    return INET_SUCCESS;
}

bool CNetStream::StopRequested() const {
    CNetSession* session = Session();
    return session && session->GetCancelFlag();
}

InetResult CNetStream::CancelledOr(InetResult result) const {
    if (result == INET_SUCCESS) return result;
    return StopRequested() ? INET_CANCELLED : result;
}
