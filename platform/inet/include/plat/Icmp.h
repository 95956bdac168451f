// ICMP echo (the IP helper library's IcmpCreateFile, IcmpSendEcho, IcmpCloseHandle) over a Linux ping socket,
// or a raw socket where the process may open one. Where the system allows neither (net.ipv4.ping_group_range
// leaves the user out and the process lacks CAP_NET_RAW), IcmpCreateFile fails with ERROR_NOT_SUPPORTED and
// callers treat round-trip times as unknown.
//
// ICMP_ECHO_REPLY holds a pointer, so on 64-bit Linux it is 40 bytes rather than 28: a reply buffer needs
// sizeof(ICMP_ECHO_REPLY) plus the request's data size. Only echo replies end a wait; an error message from
// the path (unreachable, TTL expired) lets the wait run to its time-out.
#pragma once

#include "plat/Types.h"

typedef ULONG IPAddr;  // an IPv4 address in network byte order, as inet_addr gives it

struct IP_OPTION_INFORMATION {
    UCHAR Ttl;
    UCHAR Tos;
    UCHAR Flags;
    UCHAR OptionsSize;
    UCHAR* OptionsData;
};
typedef IP_OPTION_INFORMATION* PIP_OPTION_INFORMATION;

struct ICMP_ECHO_REPLY {
    IPAddr Address;
    ULONG Status;         // IP_SUCCESS or an IP_* status
    ULONG RoundTripTime;  // milliseconds
    USHORT DataSize;
    USHORT Reserved;
    PVOID Data;           // the echoed data, in the reply buffer after the records
    IP_OPTION_INFORMATION Options;
};
typedef ICMP_ECHO_REPLY* PICMP_ECHO_REPLY;

#define IP_STATUS_BASE 11000
#define IP_SUCCESS 0
#define IP_BUF_TOO_SMALL 11001
#define IP_DEST_NET_UNREACHABLE 11002
#define IP_DEST_HOST_UNREACHABLE 11003
#define IP_DEST_PROT_UNREACHABLE 11004
#define IP_DEST_PORT_UNREACHABLE 11005
#define IP_NO_RESOURCES 11006
#define IP_BAD_OPTION 11007
#define IP_HW_ERROR 11008
#define IP_PACKET_TOO_BIG 11009
#define IP_REQ_TIMED_OUT 11010
#define IP_BAD_REQ 11011
#define IP_BAD_ROUTE 11012
#define IP_TTL_EXPIRED_TRANSIT 11013
#define IP_TTL_EXPIRED_REASSEM 11014
#define IP_PARAM_PROBLEM 11015
#define IP_SOURCE_QUENCH 11016
#define IP_OPTION_TOO_BIG 11017
#define IP_BAD_DESTINATION 11018
#define IP_GENERAL_FAILURE 11050

// INVALID_HANDLE_VALUE with ERROR_NOT_SUPPORTED when the system allows no ICMP socket.
HANDLE IcmpCreateFile();
BOOL IcmpCloseHandle(HANDLE icmp);
// One echo request; the number of replies (0 or 1). 0 with IP_REQ_TIMED_OUT when no reply came in time,
// ERROR_INSUFFICIENT_BUFFER when the reply buffer cannot hold the record and the data, ERROR_INVALID_HANDLE.
// Options set the request's TTL and TOS. Closing the handle from another thread ends the wait.
DWORD IcmpSendEcho(HANDLE icmp, IPAddr destination, LPVOID requestData, WORD requestSize,
                   PIP_OPTION_INFORMATION options, LPVOID replyBuffer, DWORD replySize, DWORD timeoutMs);

namespace plat {

// Makes "iphlpapi.dll" loadable with the three calls above, for programs that bind to them at run time.
void registerIphlpapiModule();

}  // namespace plat
