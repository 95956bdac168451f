// The stream a transport opens at an offset and reads: the part shared by the HTTP, FTP and local-file streams.
#pragma once

#include "NetConnection.h"
#include "NetSession.h"

#include "plat/AfxString.h"
#include "plat/Types.h"
#include "plat/WinInet.h"

#include <atomic>

// What a stream knows of restart offsets.
enum RangeSupport : LONG {
    RANGES_SUPPORTED = 0,
    RANGES_NOT_SUPPORTED = 1,
    RANGES_UNKNOWN = 2,
};

// A size or length that is not known, or "to the end".
constexpr LONGLONG kUnknownSize = -1;
// No Retry-After came with the last failure.
constexpr DWORD kNoRetryAfter = 0xFFFFFFFFu;

class CNetStream : public CNetObject {
public:
    CNetStream() = default;
    ~CNetStream() override = default;

    // Learns size and range support without transferring.
    virtual InetResult QuerySize(LPCWSTR path) = 0;
    // OpenRange with length and total kUnknownSize.
    virtual InetResult Open(LPCWSTR path, LONGLONG start);
    // The system only downloads: total is always kUnknownSize (from start to the end); any other total gives 9.
    virtual InetResult OpenRange(LPCWSTR path, LONGLONG start, LONGLONG length, LONGLONG total) = 0;
    // 0 with a count of 0 once the body is complete.
    virtual InetResult Read(void* buffer, DWORD size, DWORD* count) = 0;
    // Nothing uploads: always 9.
    virtual InetResult Write(const void* buffer, DWORD size, DWORD* count);
    // May come from any thread: ends a call blocked on the stream.
    virtual void Close() = 0;
    // The driving thread has read what it wanted, perhaps less than the server sends: ends the transfer the way
    // the protocol ends one early, then closes. Without more to say than a close, a close.
    virtual void EndTransfer() { Close(); }
    virtual LONGLONG GetSize() const { return m_size; }
    // One past the last byte the open's reply carries, or kUnknownSize when it runs to the file's end.
    LONGLONG GetReplyEnd() const { return m_replyEnd; }
    virtual InetResult SetTransport(CNetConnection* connection);

    LONG GetRangeSupport() const { return m_rangeSupport; }
    // The redirect target (HTTP) or the server's last reply (FTP) of the last failure; null when none.
    LPCWSTR GetServerMessage() const { return m_serverMessage.IsEmpty() ? nullptr : m_serverMessage.GetString(); }
    // The seconds the server asked to wait before the next request with the last failure, or kNoRetryAfter.
    DWORD GetRetryAfter() const { return m_retryAfterSeconds; }
    BOOL HasContentType() const { return m_hasContentType; }
    const CString& GetContentType() const { return m_contentType; }
    BOOL HasLastModified() const { return m_hasLastModified; }
    const FILETIME& GetLastModified() const { return m_lastModified; }
    // The file name the server announced, exactly as it came: outside input that names nothing on the device
    // until the local-file preparation has reduced it to a plain name in the download folder.
    LPCWSTR GetFileName() const { return m_fileName; }

protected:
    // The session of the connection, or null.
    CNetSession* Session() const { return m_connection ? m_connection->GetSession() : nullptr; }
    // A failure of a blocked call while the session's cancel flag is set is the stop that caused it: 1.
    InetResult CancelledOr(InetResult result) const;
    // A stop sets the cancel flag before it closes: a handle stored after that Close is not closed by it, so a
    // stream looks at the flag once it has stored a new handle.
    bool StopRequested() const;

    // All of these describe the last open and belong to the driving thread.
    LONG m_rangeSupport = RANGES_UNKNOWN;
    CString m_serverMessage;
    DWORD m_retryAfterSeconds = kNoRetryAfter;
    CString m_contentType;
    BOOL m_hasContentType = FALSE;
    FILETIME m_lastModified{};
    BOOL m_hasLastModified = FALSE;
    LONGLONG m_size = kUnknownSize;
    LONGLONG m_replyEnd = kUnknownSize;
    CString m_fileName;
    CNetConnection* m_connection = nullptr;  // not owned
};
