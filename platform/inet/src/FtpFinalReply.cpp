// The end of a transfer whose data connection the program ran itself: its final reply, or its abort.
#include "plat/FtpFinalReply.h"

#include "FtpConnection.h"

#include "plat/LastError.h"

namespace plat {

BOOL ftpReadFinalReply(HINTERNET connect, DWORD waitMs) {
    auto connection = inet::lookupInetHandle<inet::FtpConnection>(connect);
    if (!connection) return FALSE;
    inet::FtpReply reply;
    if (DWORD error = connection->finishTransfer(reply, waitMs)) {
        SetLastError(error);
        return FALSE;
    }
    return TRUE;
}

BOOL ftpAbortTransfer(HINTERNET connect) {
    auto connection = inet::lookupInetHandle<inet::FtpConnection>(connect);
    if (!connection) return FALSE;
    bool sent = false;
    DWORD error = connection->abortTransfer(&sent);
    SetLastError(error);
    return sent ? TRUE : FALSE;
}

}  // namespace plat
