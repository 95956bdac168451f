// Placeholder until its owner writes it.
// It keeps InternetConnect(INTERNET_SERVICE_FTP) linking: makeFtpConnection (declared in InetHandles.h) belongs here.
#include "InetHandles.h"

namespace plat::inet {

std::shared_ptr<ConnectHandle> makeFtpConnection(const std::shared_ptr<SessionHandle>&, const ConnectParams&) {
    SetLastError(ERROR_NOT_SUPPORTED);
    return nullptr;
}

}  // namespace plat::inet
