// The stream of file addresses: a local file of the device read at an offset, as if it came from a server.
#pragma once

#include "NetStream.h"

#include "plat/AfxString.h"
#include "plat/Types.h"

#include <atomic>

class CFileStream : public CNetStream {
public:
    CFileStream();
    ~CFileStream() override;

    // The server of a network path (the address's host); empty for a local file. Network paths are refused by
    // the device's file system (12).
    void SetServer(LPCWSTR server) { m_serverName = server; }

    // 0, 12 when the file or its folder does not exist, 3 for any other failure.
    InetResult QuerySize(LPCWSTR path) override;
    // The file stays open for reading; 15 when the offset cannot be reached.
    InetResult Open(LPCWSTR path, LONGLONG start) override;
    // Open when the total is kUnknownSize, else 9.
    InetResult OpenRange(LPCWSTR path, LONGLONG start, LONGLONG length, LONGLONG total) override;
    InetResult Read(void* buffer, DWORD size, DWORD* count) override;
    // May come from any thread.
    void Close() override;

private:
    CString FullPath(LPCWSTR path) const;
    // Opens the file for shared reading and learns its size; 0 or the mapped error.
    InetResult OpenFile(LPCWSTR path, HANDLE* file);

    CString m_serverName;                                    // set before an open
    std::atomic<HANDLE> m_file{INVALID_HANDLE_VALUE};        // closed from any thread
};
