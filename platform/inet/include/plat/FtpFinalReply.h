// For programs that run an FTP transfer on their own data connection (FtpCommand without a response handle):
// the transfer's final reply, which tells a complete transfer from one the server cut off, and the abort of a
// transfer the program ends early.
#pragma once

#include "plat/Types.h"
#include "plat/WinInet.h"

namespace plat {

// Reads the final reply of the transfer the last command started, once its data connection has ended; the reply
// becomes the thread's InternetGetLastResponseInfo text. TRUE for a 2xx reply, or when no final reply is
// pending. FALSE with ERROR_INTERNET_EXTENDED_ERROR for any other reply, or with the connection's error
// (ERROR_INVALID_HANDLE or ERROR_INTERNET_INCORRECT_HANDLE_TYPE for a handle that is no FTP connection,
// ERROR_FTP_DROPPED, a time-out, a close). The replies get the connection's receive time-out (an ABOR's, five
// seconds each); with a wait other than INFINITE all of them must also come within that many milliseconds of
// the call, or the connection is dropped with ERROR_INTERNET_TIMEOUT (for a program that only listens out of
// courtesy, having all it wanted).
BOOL ftpReadFinalReply(HINTERNET connect, DWORD waitMs = INFINITE);

// Sends ABOR at once for a transfer whose final reply is pending, to end it before the end of the file. The
// program then closes its data connection (once the server has closed it, or at once) and calls
// ftpReadFinalReply, which reads the transfer's final reply (426, 451 or 226: not judged) and then the ABOR's
// reply, which decides the result. TRUE when ABOR went out. FALSE with last error 0 when there was nothing to
// abort: no transfer pending, or its final reply has already come (ftpReadFinalReply then reads just that);
// FALSE with the connection's error when ABOR could not be sent.
BOOL ftpAbortTransfer(HINTERNET connect);

}  // namespace plat
