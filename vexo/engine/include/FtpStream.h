// The stream of FTP addresses: raw commands on the connection's control channel, and a data connection of its
// own, passive or active, from which the file is read.
#pragma once

#include "NetStream.h"

#include "plat/AfxString.h"
#include "plat/Text.h"
#include "plat/Types.h"
#include "plat/Winsock.h"

#include <atomic>

class CTickTimer;

// Active-mode listening ports: process-wide, from kFirstActivePort in steps of two, back to the first at
// kActivePortLimit. Two streams that pick the same port meet "address in use" and move on.
constexpr WORD kFirstActivePort = 1034;
constexpr WORD kActivePortLimit = 11024;
constexpr WORD kActivePortStep = 2;
extern std::atomic<WORD> FtpPortCounter;

// FTP transfer types as the stream's setters take them.
enum FtpTransferKind : int {
    FTP_KIND_BINARY = 0,
    FTP_KIND_ASCII = 1,
    FTP_KIND_NEITHER = 2,
};

class CFtpStream : public CNetStream {
public:
    // A command, once its "%" are doubled for the platform, must stay below this many characters.
    static constexpr int kMaxCommandChars = 1000;
    // A SIZE reply above this is not believed.
    static constexpr ULONGLONG kMaxSizeReply = 250ull << 32;
    // How long the end of a transfer the reader has done with may take: the rest of the data connection (after
    // ABOR, a server that reads it closes the connection at once; one that does not meets the close instead) and
    // the server's replies. The reader has all it wanted, so the server's word is a courtesy that never holds up
    // the download: a server that has not answered by then has its connection closed.
    static constexpr DWORD kEndTransferMs = 500;

    CFtpStream() = default;
    ~CFtpStream() override;

    // Size and time from LIST and SIZE; never transfers. Range support stays as it was.
    InetResult QuerySize(LPCWSTR path) override;
    // Downloads the file from start on (RETR, after REST); any total but kUnknownSize gives 9.
    InetResult OpenRange(LPCWSTR path, LONGLONG start, LONGLONG length, LONGLONG total) override;
    // 0 with a count of 0 once the data connection ended and the server confirmed the transfer; 13 when the
    // server reports it cut off.
    InetResult Read(void* buffer, DWORD size, DWORD* count) override;
    // Closes both sockets; may come from any thread.
    void Close() override;
    // A transfer read to its end gets its final reply; one cut before the end is aborted (ABOR), so that the
    // server ends it and answers (426 or 451, then 226) instead of meeting a data connection that went away.
    // Either way within kEndTransferMs.
    void EndTransfer() override;

    // FTP_KIND_BINARY or FTP_KIND_ASCII; 8 for anything else.
    InetResult SetTransferType(int kind);
    int GetTransferType() const;
    // SIZE before LIST, LIST only when SIZE gave no size.
    void SetSizeFirst(BOOL on) { m_sizeFirst = on ? TRUE : FALSE; }
    // The six numbers of the last active-mode PORT command.
    const CString& GetPortArgument() const { return m_portArgument; }

    // The size in a SIZE reply: the digits just before its final line break, not at the very start of the
    // text, at most kMaxSizeReply.
    static bool ParseSizeReply(plat::wstring_view reply, ULONGLONG* size);
    // The address and port a PASV reply announces ("227 Entering Passive Mode (h1,h2,h3,h4,p1,p2)"); address in
    // network order. False when the text ends before the sixth number.
    static bool ParsePasvReply(plat::wstring_view reply, in_addr* address, WORD* port);

private:
    // The command with every "%" doubled, as the platform's command call reads it.
    BOOL SendCommand(const CString& command, DWORD flags);
    // Reports the command, sends it and reports the reply. The platform's error stays the thread's last error.
    BOOL Command(const CString& command, DWORD flags);
    InetResult CommandFailed();
    void KeepLastResponse();
    InetResult CommonStart(LPCWSTR path, CString* name);
    void ListFile(const CString& name);
    InetResult AskSize(const CString& name);
    InetResult OpenDataConnection();
    InetResult ConnectPassive();
    // Bytes on the passive data connection before the file was asked for: no server sends any, so the
    // connection reached another service on the port the passive reply named.
    bool DataCameUnasked() const;
    WORD ListenActive();
    InetResult AcceptActive();
    InetResult FinishTransfer();
    // Waits until the server closes the data connection or `started` is kEndTransferMs old, dropping what
    // arrives.
    void AwaitDataEnd(const CTickTimer& started);
    HINTERNET ConnectHandle() const { return m_connection ? m_connection->GetConnectHandle() : nullptr; }
    void GiveReceiveTimeout(SOCKET socket) const;

    BOOL m_sizeFirst = FALSE;                       // set before an open
    DWORD m_transferType = FTP_TRANSFER_TYPE_BINARY;  // set before an open; the flags of most commands
    CString m_portArgument;                         // the driving thread's
    bool m_transferEnded = false;                   // the driving thread's: the server confirmed the end
    LONGLONG m_position = 0;                        // the driving thread's: offset of the next byte read
    std::atomic<SOCKET> m_dataSocket{INVALID_SOCKET};    // closed from any thread
    std::atomic<SOCKET> m_listenSocket{INVALID_SOCKET};  // closed from any thread
};
