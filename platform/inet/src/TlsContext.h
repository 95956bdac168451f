// The process's TLS client set-up: trust (the system store plus CAs added for tests) and certificate checks whose
// failures come back as WinINet error numbers.
#pragma once

#include "plat/Types.h"

#include <filesystem>
#include <string>

typedef struct ssl_st SSL;

namespace plat::inet {

// A client session for one connection: SNI and host name (or address) checks for `host`, peer verification on,
// and the SECURITY_FLAG_IGNORE_* bits of `ignoreFlags` relaxing only their own kind of failure.
// Null when OpenSSL cannot make one.
SSL* newTlsSession(const std::string& host, DWORD ignoreFlags);
// After a failed handshake: the WinINet error for why (the first certificate problem not ignored, or
// ERROR_INTERNET_SECURITY_CHANNEL_ERROR).
DWORD tlsFailureError(SSL* ssl);

bool addTrustedCa(const std::filesystem::path& pemFile);
void resetTrust();

}  // namespace plat::inet
