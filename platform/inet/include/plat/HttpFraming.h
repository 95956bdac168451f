// What the transport found in a reply: how the body is delimited (the message-length rules of HTTP/1.1, which the
// transport reads the body by), why a reply was refused, and whether a proxy gave it. A caller that wants the file's size reads
// it here, never from Content-Length, so that it counts the bytes the transport delivers.
#pragma once

#include "plat/WinInet.h"

// How the body of a reply is delimited.
enum : DWORD {
    HTTP_BODY_NONE = 0,         // no body: a HEAD, 1xx, 204 or 304
    HTTP_BODY_LENGTH = 1,       // exactly the length the reply gives
    HTTP_BODY_CHUNKED = 2,      // chunks: the size is known only at the end
    HTTP_BODY_UNTIL_CLOSE = 3,  // up to the end of the connection: no size known before
};

// Why a reply was refused with ERROR_HTTP_INVALID_SERVER_RESPONSE. The server sends the same reply to the same
// request, so no retry mends any of these.
enum : DWORD {
    HTTP_REPLY_SOUND = 0,
    HTTP_REPLY_NOT_HTTP = 1,              // no HTTP status line
    HTTP_REPLY_HEAD_TOO_LARGE = 2,        // the head, a line or the number of fields above the limits
    HTTP_REPLY_BAD_HEADER_LINE = 3,       // a line that is not "name: value", a fold with no field before it
    HTTP_REPLY_CONTROL_CHARACTER = 4,     // a NUL, a bare CR or another control character in the head
    HTTP_REPLY_LENGTHS_DIFFER = 5,        // Content-Length values that differ
    HTTP_REPLY_BAD_LENGTH = 6,            // a Content-Length that is no unsigned number (negative, text ...)
    HTTP_REPLY_BAD_CHUNK = 7,             // a chunk-size line or chunk end that breaks the chunked coding
    HTTP_REPLY_TOO_MANY_INTERIM = 8,      // more interim (1xx) replies than one request takes
    HTTP_REPLY_UNKNOWN_CODING = 9,        // a transfer coding other than chunked (gzip, deflate ...)
};

// The framing of the request's reply (HTTP_BODY_*) and, for HTTP_BODY_LENGTH, the body's length (else 0).
// FALSE with ERROR_INTERNET_INCORRECT_HANDLE_STATE before a reply was read.
BOOL HttpQueryBodyFraming(HINTERNET request, LPDWORD framing, ULONGLONG* length);
// Why the request's last send or read failed with ERROR_HTTP_INVALID_SERVER_RESPONSE (HTTP_REPLY_*), or
// HTTP_REPLY_SOUND.
DWORD HttpGetReplyFault(HINTERNET request);
// TRUE when the request's reply came through a proxy (the session's, or the environment's for a preconfigured
// one): only then can a 407 be answered.
BOOL HttpReplyCameThroughProxy(HINTERNET request);
