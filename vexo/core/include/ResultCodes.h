// InetResult, the result code of transfer operations (0 success), its mappings from Win32 and WinINet error
// numbers and from HTTP status codes, and the texts for the user; also the texts of file errors.
#pragma once

#include "plat/AfxString.h"
#include "plat/Types.h"

typedef int InetResult;

enum : InetResult {
    INET_SUCCESS = 0,
    INET_CANCELLED = 1,
    INET_UNKNOWN = 3,
    INET_LOGIN_FAILURE = 5,
    INET_BAD_URL = 7,
    INET_INVALID_PARAMETER = 8,
    INET_OTHER_ERROR = 9,
    INET_TIMEOUT = 10,
    INET_CANNOT_CONNECT = 11,
    INET_NOT_FOUND = 12,
    INET_CONNECTION_LOST = 13,
    INET_NAME_NOT_RESOLVED = 14,
    INET_RANGE_NOT_AVAILABLE = 15,
    INET_PROXY_AUTHENTICATION = 16,
    INET_REDIRECTED = 18,
    INET_SERVER_ERROR = 19,
    INET_BAD_REQUEST = 20,
    INET_SERVER_UNKNOWN_ERROR = 21,
    INET_ABORTED = 22,
    INET_WRONG_PASSWORD = 25,
    INET_WRONG_USER = 26,
    INET_NO_DIRECT_ACCESS = 27,
    INET_OFFLINE = 28,
    INET_HTTP_VERSION_NOT_SUPPORTED = 29,
    // The server's file is no longer the one the download began with: other validators, another size, or a
    // whole reply to a request conditional on the first one (If-Range). The download's "Server File Modified
    // Action" decides what follows.
    INET_FILE_CHANGED = 30,
    INET_CONNECTION_LOST_STOP = 31,  // a section worker stops retrying on it
    INET_INVALID_HEADER = 33,
    // The server's certificate was refused. No retry mends these: the download ends at the first.
    INET_CERT_UNTRUSTED = 40,
    INET_CERT_DATE_INVALID = 41,
    INET_CERT_NAME_INVALID = 42,
    INET_CERT_INVALID = 43,
    // The redirects of one try did not lead to the file.
    INET_TOO_MANY_REDIRECTS = 44,
    // A metalink document led back to one that came before it (or through too many documents).
    INET_METALINK_LOOP = 45,
    // The secure channel could not be set up or was refused by the server (protocol, handshake, client
    // certificate).
    INET_TLS_FAILURE = 46,
    // A 204 or 205: the server says it has nothing to send.
    INET_NO_CONTENT = 47,
    // A 304, which only a conditional request may get: downloads never ask one.
    INET_NOT_MODIFIED = 48,
    // A status no download can use and no retry changes (see MapHttpStatus).
    INET_UNUSABLE_REPLY = 49,
    // More metalink documents in a row than a download follows.
    INET_METALINK_TOO_LONG = 50,
    // The server's reply was malformed, and says so on the row with what was wrong (MapReplyFault). The server
    // answers the same request the same way: the download ends at the first.
    INET_REPLY_NOT_HTTP = 51,
    INET_REPLY_HEAD_TOO_LARGE = 52,
    INET_REPLY_BAD_HEADER_LINE = 53,
    INET_REPLY_CONTROL_CHARACTER = 54,
    INET_REPLY_LENGTHS_DIFFER = 55,
    INET_REPLY_BAD_LENGTH = 56,
    INET_REPLY_BAD_CHUNK = 57,
    INET_REPLY_TOO_MANY_INTERIM = 58,
    // A 407 on a download that goes through no proxy: nothing the user or a retry does gives it a proxy's log-in.
    INET_PROXY_AUTH_WITHOUT_PROXY = 59,
    // A Content-Range outside its grammar or bounds (RFC 9110 section 14.4), or one that disagrees with the
    // body's length.
    INET_REPLY_BAD_RANGE = 60,
    // A transfer coding other than chunked: the transport cannot undo it.
    INET_REPLY_UNKNOWN_CODING = 61,
    // A part of the file in a content coding (gzip ...): such parts cannot be joined into the file.
    INET_REPLY_CONTENT_CODED = 62,
    // A proxy's 407 on a download that has no proxy log-in to give it: only the user can mend that.
    INET_PROXY_LOGIN_MISSING = 63,
    // A 503 or 429: the server is there and asks to be asked later.
    INET_SERVER_BUSY = 64,
};

// 2, 3, 53 and 1168 give INET_NOT_FOUND; every other number, 0 included, INET_UNKNOWN.
InetResult MapWin32Error(DWORD error);
InetResult MapLastWin32Error();
// WinINet and Win32 numbers: 0 gives 0, 87 gives INET_INVALID_PARAMETER, unlisted numbers INET_UNKNOWN.
InetResult MapInetError(DWORD error);
InetResult MapLastInetError();
// The result of a reply's status, for a request that asked no range (a ranged one handles its 206 itself):
//   200                              0
//   other 2xx with a body            INET_UNKNOWN (the stream takes every 2xx but 204 and 205 as the file)
//   204, 205                         INET_NO_CONTENT            final
//   301, 302, 303, 307, 308          INET_REDIRECTED (the stream's redirect without Location: INET_UNUSABLE_REPLY)
//   304                              INET_NOT_MODIFIED          final
//   other 1xx, 3xx                   INET_UNUSABLE_REPLY        final
//   400                              INET_BAD_REQUEST           final
//   401, 403                         INET_LOGIN_FAILURE         retried only when the download's option says so
//   404, 410                         INET_NOT_FOUND             retried only when the download's option says so
//   407                              INET_PROXY_AUTHENTICATION  retried (the stream's request through no proxy:
//                                                               INET_PROXY_AUTH_WITHOUT_PROXY, final; through a
//                                                               proxy with no log-in set:
//                                                               INET_PROXY_LOGIN_MISSING, final)
//   408                              INET_SERVER_UNKNOWN_ERROR  retried: the server may answer later
//   429, 503                         INET_SERVER_BUSY           retried, after the wait it asks for
//   416                              INET_RANGE_NOT_AVAILABLE   (the stream's unranged request: INET_UNUSABLE_REPLY)
//   other 4xx                        INET_UNUSABLE_REPLY        final
//   505                              INET_HTTP_VERSION_NOT_SUPPORTED
//   other 5xx                        INET_SERVER_UNKNOWN_ERROR  retried
//   anything else                    INET_UNKNOWN               retried
// "final": IsPermanentFailure holds, and the download ends at the first try.
InetResult MapHttpStatus(DWORD status);
// The result for the platform's reason (HTTP_REPLY_*) why it refused a reply as malformed; 0 for none.
InetResult MapReplyFault(DWORD fault);
// INET_OTHER_ERROR when the thread's last error is not 0, else 0.
InetResult MapAnyLastError();
// True for results that trying again cannot change: refused certificates and secure channels, addresses that are
// refused, redirects that never reach the file, and malformed replies.
bool IsPermanentFailure(InetResult result);

// "Internet operation: ..." from the string table; codes without a text of their own take the unknown-error
// text.
CString GetResultText(InetResult result);
// The text without its "Internet operation: " lead, for places too narrow for the whole text.
CString GetResultReason(InetResult result);
// A file left where it was because its move could not be written down in Vexo's own data folder (full, read-only):
// the download's own disk may have room. A number no system error takes, below the failure kinds' byte.
inline constexpr DWORD kErrorDataFolderRefused = 0xDA7Au;
// "Error: ..." for a file error number; an unlisted number gives the unknown-error text and "- [number]".
// kErrorDataFolderRefused names the data folder and what it lacks.
CString GetFileErrorText(DWORD error);
CString GetFileErrorText();  // for the thread's last error

// Why a download last failed, as one number the download list keeps: the kind in the top byte, its code below.
enum : DWORD {
    FAILURE_NONE = 0,
    FAILURE_NETWORK = 0x01000000,  // code: an InetResult
    FAILURE_FILE = 0x02000000,     // code: a file error number
    FAILURE_LINE = 0x03000000,     // code: the string id of the reason's line in the download's log
    FAILURE_SERVER_WAIT = 0x04000000,  // code: MakeServerWaitCode (the status, and the minutes it asked to wait)
};
// The longest Retry-After a download waits; a server that asks more ends it (FAILURE_SERVER_WAIT).
constexpr DWORD kLongestRetryAfterSeconds = 600;
// A server's status and asked wait in a failure's 24 bits: the status above, the minutes (rounded up, at most
// kMostWaitMinutes) below.
constexpr DWORD kMostWaitMinutes = 0x3FFF;
DWORD MakeServerWaitCode(DWORD status, DWORD seconds);
// "27 h 46 min", "5 min", "40 s".
CString FormatWaitText(ULONGLONG seconds);
// A reason with the wait left before the next try, the wait first for a narrow row: "Retry in 4 s: Server
// Unknown Error".
CString FormatRetryWaitText(const CString& reason, DWORD leftMs);
DWORD MakeFailure(DWORD kind, DWORD code);
// The reason as a row or a detail shows it, without the texts' "Error: " or "Internet operation: " lead; empty
// for none.
CString GetFailureReason(DWORD failure);
