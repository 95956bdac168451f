// The final reply of a transfer whose data connection the program ran itself.
#include "plat/FtpFinalReply.h"

#include "FtpConnection.h"

#include "plat/LastError.h"

namespace plat {

BOOL ftpReadFinalReply(HINTERNET connect) {
    auto connection = inet::lookupInetHandle<inet::FtpConnection>(connect);
    if (!connection) return FALSE;
    inet::FtpReply reply;
    if (DWORD error = connection->finishTransfer(reply)) {
        SetLastError(error);
        return FALSE;
    }
    return TRUE;
}

}  // namespace plat
