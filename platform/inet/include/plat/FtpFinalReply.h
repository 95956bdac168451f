// For programs that run an FTP transfer on their own data connection (FtpCommand without a response handle):
// the transfer's final reply, which tells a complete transfer from one the server cut off.
#pragma once

#include "plat/Types.h"
#include "plat/WinInet.h"

namespace plat {

// Reads the final reply of the transfer the last command started, once its data connection has ended; the reply
// becomes the thread's InternetGetLastResponseInfo text. TRUE for a 2xx reply, or when no final reply is
// pending. FALSE with ERROR_INTERNET_EXTENDED_ERROR for any other reply, or with the connection's error
// (ERROR_INVALID_HANDLE or ERROR_INTERNET_INCORRECT_HANDLE_TYPE for a handle that is no FTP connection,
// ERROR_FTP_DROPPED, a time-out, a close).
BOOL ftpReadFinalReply(HINTERNET connect);

}  // namespace plat
