// Internal: a listening TCP socket on a free port of 127.0.0.1, for the servers the tests start in-process.
#pragma once

#include <cstdint>

namespace testsupport {

// The listening socket (close-on-exec) and its port in *port; -1 when none could be made.
int listenOnLoopback(int backlog, uint16_t* port);

}  // namespace testsupport
