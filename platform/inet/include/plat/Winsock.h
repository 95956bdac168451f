// The Windows Sockets calls the programs make, over Linux sockets.
//
// SOCKET is a distinct type, so every call on a socket goes through these Winsock-shaped functions rather than
// the POSIX ones of the same names: errors are WSAE* numbers in the thread's last error (WSAGetLastError is
// GetLastError), sockets are blocking as on Windows, and closesocket from another thread ends a blocked
// accept, connect, recv or send, which then fails with WSAEINTR. A closed socket's number is never reused.
// A recv or send that succeeds leaves the last error 0, so a recv of 0 bytes (the peer's orderly close) can be
// told from a failure.
//
// socket() and gethostbyname() have the POSIX calls' parameters, so they are macros that pick the Winsock
// forms in code that includes this header. gethostbyname gives IPv4 addresses (the first address first) in a
// hostent kept per thread, as Winsock does. Addresses, byte order and host names (inet_addr, inet_ntoa, htons,
// gethostname, sockaddr_in, hostent) are the POSIX ones.
#pragma once

#include "plat/Types.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

enum class SOCKET : UINT_PTR {};
#define INVALID_SOCKET (static_cast<SOCKET>(~static_cast<UINT_PTR>(0)))
#define SOCKET_ERROR (-1)

typedef struct sockaddr SOCKADDR;
typedef struct sockaddr* PSOCKADDR;
typedef struct sockaddr* LPSOCKADDR;
typedef struct sockaddr_in SOCKADDR_IN;
typedef struct sockaddr_in* PSOCKADDR_IN;
typedef struct sockaddr_in* LPSOCKADDR_IN;
typedef struct in_addr IN_ADDR;
typedef struct hostent HOSTENT;
typedef struct hostent* LPHOSTENT;

#define SD_RECEIVE 0
#define SD_SEND 1
#define SD_BOTH 2

#define WSADESCRIPTION_LEN 256
#define WSASYS_STATUS_LEN 128
struct WSADATA {
    WORD wVersion;
    WORD wHighVersion;
    char szDescription[WSADESCRIPTION_LEN + 1];
    char szSystemStatus[WSASYS_STATUS_LEN + 1];
    unsigned short iMaxSockets;
    unsigned short iMaxUdpDg;
    char* lpVendorInfo;
};
typedef WSADATA* LPWSADATA;

#define WSABASEERR 10000
#define WSAEINTR 10004
#define WSAEBADF 10009
#define WSAEACCES 10013
#define WSAEFAULT 10014
#define WSAEINVAL 10022
#define WSAEMFILE 10024
#define WSAEWOULDBLOCK 10035
#define WSAEINPROGRESS 10036
#define WSAEALREADY 10037
#define WSAENOTSOCK 10038
#define WSAEDESTADDRREQ 10039
#define WSAEMSGSIZE 10040
#define WSAEPROTOTYPE 10041
#define WSAENOPROTOOPT 10042
#define WSAEPROTONOSUPPORT 10043
#define WSAESOCKTNOSUPPORT 10044
#define WSAEOPNOTSUPP 10045
#define WSAEPFNOSUPPORT 10046
#define WSAEAFNOSUPPORT 10047
#define WSAEADDRINUSE 10048
#define WSAEADDRNOTAVAIL 10049
#define WSAENETDOWN 10050
#define WSAENETUNREACH 10051
#define WSAENETRESET 10052
#define WSAECONNABORTED 10053
#define WSAECONNRESET 10054
#define WSAENOBUFS 10055
#define WSAEISCONN 10056
#define WSAENOTCONN 10057
#define WSAESHUTDOWN 10058
#define WSAETOOMANYREFS 10059
#define WSAETIMEDOUT 10060
#define WSAECONNREFUSED 10061
#define WSAELOOP 10062
#define WSAENAMETOOLONG 10063
#define WSAEHOSTDOWN 10064
#define WSAEHOSTUNREACH 10065
#define WSASYSNOTREADY 10091
#define WSAVERNOTSUPPORTED 10092
#define WSANOTINITIALISED 10093
#define WSAEDISCON 10101
#define WSAHOST_NOT_FOUND 11001
#define WSATRY_AGAIN 11002
#define WSANO_RECOVERY 11003
#define WSANO_DATA 11004

// Versions 1.0 to 2.2; the sockets and name calls need a started library (WSANOTINITIALISED otherwise).
int WSAStartup(WORD versionRequested, LPWSADATA data);
// The last cleanup closes every socket still open.
int WSACleanup();
int WSAGetLastError();
void WSASetLastError(int error);

SOCKET accept(SOCKET s, struct sockaddr* address, int* addressLength);
int bind(SOCKET s, const struct sockaddr* name, int nameLength);
int closesocket(SOCKET s);
int connect(SOCKET s, const struct sockaddr* name, int nameLength);
int getpeername(SOCKET s, struct sockaddr* name, int* nameLength);
int getsockname(SOCKET s, struct sockaddr* name, int* nameLength);
// SO_RCVTIMEO and SO_SNDTIMEO take a DWORD of milliseconds (0 = none); WSAETIMEDOUT when one runs out.
int getsockopt(SOCKET s, int level, int name, char* value, int* valueLength);
int setsockopt(SOCKET s, int level, int name, const char* value, int valueLength);
int listen(SOCKET s, int backlog);
int recv(SOCKET s, char* buffer, int length, int flags);
// Blocks until every byte is sent.
int send(SOCKET s, const char* buffer, int length, int flags);
int shutdown(SOCKET s, int how);
// FIONREAD: how many received bytes wait to be read. Other commands give WSAEINVAL: sockets stay blocking.
int ioctlsocket(SOCKET s, long command, u_long* argument);

namespace plat {

SOCKET winsockSocket(int addressFamily, int type, int protocol);
struct hostent* winsockGetHostByName(const char* name);
// WSAE* number of an errno value.
int wsaErrorFromErrno(int error);

}  // namespace plat

#define socket(addressFamily, type, protocol) ::plat::winsockSocket((addressFamily), (type), (protocol))
#define gethostbyname(name) ::plat::winsockGetHostByName(name)
