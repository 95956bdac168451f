// Point-to-point message queues: one side reads, the other writes, each through its own handle.
//
// Named queues meet within the process: CreateMsgQueue with the same name from any thread gives another handle
// on the same queue. The layer's own senders (power notifications, registry state changes) run inside the
// process that asked for them, so no queue needs to cross a process boundary.
//
// Handles are waitable: a read handle is signalled while a message is waiting, a write handle while the queue
// has room. Closing a handle from another thread wakes a call blocked on it, which then fails with
// ERROR_INVALID_HANDLE.
#pragma once

#include "plat/Types.h"

#define MSGQUEUE_NOPRECOMMIT 0x00000001
#define MSGQUEUE_ALLOW_BROKEN 0x00000002
#define MSGQUEUE_MSGALERT 0x00000001

struct MSGQUEUEOPTIONS {
    DWORD dwSize;
    DWORD dwFlags;
    DWORD dwMaxMessages;  // 0: no limit on the number of messages
    DWORD cbMaxMessage;
    BOOL bReadAccess;
};
typedef MSGQUEUEOPTIONS* LPMSGQUEUEOPTIONS;
typedef MSGQUEUEOPTIONS* PMSGQUEUEOPTIONS;

struct MSGQUEUEINFO {
    DWORD dwSize;
    DWORD dwFlags;
    DWORD dwMaxMessages;
    DWORD cbMaxMessage;
    DWORD dwCurrentMessages;
    DWORD dwMaxQueueMessages;  // the most messages the queue ever held at once
    WORD wNumReaders;
    WORD wNumWriters;
};
typedef MSGQUEUEINFO* LPMSGQUEUEINFO;
typedef MSGQUEUEINFO* PMSGQUEUEINFO;

// Creates a queue, or opens the named one (last error ERROR_ALREADY_EXISTS; then only dwSize, bReadAccess and
// cbMaxMessage of the options are looked at). Returns null on failure.
HANDLE CreateMsgQueue(LPCWSTR lpszName, LPMSGQUEUEOPTIONS lpOptions);
// Another handle, for reading or writing per lpOptions->bReadAccess, on the queue behind hMsgQ.
// hSrcProc is not looked at: every queue handle belongs to this process.
HANDLE OpenMsgQueue(HANDLE hSrcProc, HANDLE hMsgQ, LPMSGQUEUEOPTIONS lpOptions);
// Takes the oldest message (an alert message first). A buffer too small for it receives the first cbBufferSize
// bytes, the message is gone and the call fails with ERROR_INSUFFICIENT_BUFFER. An empty queue fails with
// ERROR_TIMEOUT once dwTimeout has passed, and with ERROR_PIPE_NOT_CONNECTED when it has no writer left
// (unless MSGQUEUE_ALLOW_BROKEN).
BOOL ReadMsgQueue(HANDLE hMsgQ, LPVOID lpBuffer, DWORD cbBufferSize, LPDWORD lpNumberOfBytesRead, DWORD dwTimeout,
                  DWORD* pdwFlags);
// Appends one message. A full queue fails with ERROR_TIMEOUT once dwTimeout has passed (at once for 0); a queue
// without a reader fails with ERROR_PIPE_NOT_CONNECTED (unless MSGQUEUE_ALLOW_BROKEN); a message longer than
// cbMaxMessage fails with ERROR_INSUFFICIENT_BUFFER. A queue with no message limit holds at most
// plat::kUnlimitedMsgQueueBytes and beyond that fails with ERROR_OUTOFMEMORY.
BOOL WriteMsgQueue(HANDLE hMsgQ, LPVOID lpBuffer, DWORD cbDataSize, DWORD dwTimeout, DWORD dwFlags);
BOOL GetMsgQueueInfo(HANDLE hMsgQ, LPMSGQUEUEINFO lpInfo);
BOOL CloseMsgQueue(HANDLE hMsgQ);

namespace plat {

// What a queue "with no limit" may hold before writes fail as out of memory.
constexpr size_t kUnlimitedMsgQueueBytes = 16u * 1024 * 1024;

}  // namespace plat
