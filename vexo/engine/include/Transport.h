// CTransport: one connection's facade. It picks the FTP, HTTP or local-file stream by the address's scheme,
// connects through the download's session, opens at a 64-bit offset and reads. Every byte Vexo fetches goes
// through one.
#pragma once

#include "FileStream.h"
#include "FtpStream.h"
#include "HttpStream.h"
#include "NetConnection.h"
#include "NetSession.h"
#include "SearchPageFetcher.h"

#include "plat/AfxString.h"
#include "plat/Sync.h"
#include "plat/Types.h"

#include <atomic>

// Scheme codes of parsed addresses (CUrl::GetScheme).
enum TransportScheme : int {
    SCHEME_FTP = 1,
    SCHEME_HTTP = 3,
    SCHEME_HTTPS = 4,
    SCHEME_FILE = 5,
};

// Where the address of an open came from. Only an address the user typed (or confirmed) may name a local file:
// one that arrived from a server (a redirect, a mirror list, a search page, a metalink) must not make the
// program read the device's own files.
enum AddressOrigin : int {
    ADDRESS_FROM_OUTSIDE = 0,
    ADDRESS_TYPED_BY_USER = 1,
};

class CTransport : public ISearchPageTransport {
public:
    CTransport();
    ~CTransport() override;
    CTransport(const CTransport&) = delete;
    CTransport& operator=(const CTransport&) = delete;

    // The session the connections live in; with owns, the transport closes it in Close and deletes it.
    InetResult SetSession(CNetSession* session, BOOL owns);
    CNetSession* GetSession() const { return m_session; }
    // Given to both connections and to the HTTP and FTP streams (the file stream reports nothing).
    void SetCallback(NetNotifyFunc callback, LPVOID user, DWORD context);

    // Opens the address at start; a known length bounds the request (HTTP asks for that range only, so that its
    // reply ends where the reader stops and the connection can serve the next one); total stays kUnknownSize. With
    // a host, the
    // connection connects first; without one, the connection as it stands is reused. 7 for a scheme the
    // transport does not carry, or for a file address whose origin is not the user; 9 for an invalid reply
    // head; 1 when the session was cancelled.
    InetResult OpenUrl(int scheme, LPCWSTR host, LPCWSTR user, LPCWSTR password, WORD port, LPCWSTR path,
                       LONGLONG start, BOOL authorise, LONGLONG length, LONGLONG total);
    InetResult Open(int scheme, LPCWSTR host, LPCWSTR user, LPCWSTR password, WORD port, LPCWSTR path,
                    LONGLONG start, BOOL authorise) override;
    InetResult OpenBounded(int scheme, LPCWSTR host, LPCWSTR user, LPCWSTR password, WORD port, LPCWSTR path,
                           LONGLONG start, LONGLONG length, BOOL authorise);
    // The next range of the file the last HTTP open asked for, sent on the same connection once the reply before
    // was read to its end; 9 for any other stream.
    InetResult RequestMore(LONGLONG start, LONGLONG length);
    // Learns size, range support, type, time and file name, then closes; the getters tell them afterwards.
    InetResult QueryInfo(int scheme, LPCWSTR host, LPCWSTR user, LPCWSTR password, WORD port, LPCWSTR path,
                         BOOL authorise);
    // 6 before any open.
    InetResult Read(void* buffer, DWORD size, DWORD* count) override;
    // -1 when not known or before any open.
    LONGLONG GetSize() override;
    // RANGES_UNKNOWN before any open.
    LONG GetRangeSupport() const;
    // One past the last byte the open's reply carries; -1 when it runs to the file's end (FTP, a file, a reply
    // without a length) or before any open.
    LONGLONG GetReplyEnd() const;
    // Copies the content type (empty when absent) into a buffer of chars characters; returns whether it was
    // present.
    BOOL GetContentType(LPWSTR buffer, DWORD chars) const;
    BOOL GetLastModified(FILETIME* time) const;
    // The file name the server announced, raw: outside input that must be reduced to a plain name in the
    // download folder before it names a file. Empty when none.
    LPCWSTR GetDispositionName() const;
    // The redirect target or the server's reply of the last failed open or read; null when none.
    LPCWSTR GetServerMessage() const;
    // The wait the server asked for with the last failed open (seconds), or kNoRetryAfter.
    DWORD GetRetryAfter() const;
    // From any thread: the stream and the connection close (and an owned session), which ends a call blocked in
    // the driving thread. The pair stays current.
    void Close() override;
    // The driving thread, done reading: the current stream ends its transfer as its protocol wants, then Close.
    void EndTransfer();

    // An "Authorization: Basic" header from user:password in the ANSI code page; nothing for an empty user.
    void SetBasicAuth(LPCWSTR user, LPCWSTR password);
    void SetReferer(LPCWSTR referer) { m_httpStream.SetReferer(referer); }
    void SetHttp11(BOOL on) { m_httpStream.SetHttp11(on); }
    void SetUseCookies(BOOL on) { m_httpStream.SetUseCookies(on); }
    void SetCookieText(LPCWSTR text) { m_httpStream.SetCookieText(text); }
    void SetPostData(LPCWSTR text) { m_httpStream.SetPostData(text); }
    void SetIfRange(LPCWSTR validator) { m_httpStream.SetIfRange(validator); }
    void SetAllowRedirect(BOOL allow) override { m_httpStream.SetAllowRedirect(allow); }
    void SetFtpPassive(BOOL on) { m_ftpConnection.SetModeFlag(on); }
    void SetFtpSizeFirst(BOOL on) { m_ftpStream.SetSizeFirst(on); }
    // 0 binary, 1 ASCII; 8 for other values.
    InetResult SetFtpTransferType(int kind) { return m_ftpStream.SetTransferType(kind); }
    int GetFtpTransferType() const { return m_ftpStream.GetTransferType(); }
    // ADDRESS_FROM_OUTSIDE until set; stays for the following opens.
    void SetAddressOrigin(int origin) { m_origin = origin; }

    // The stream of the current pair, or null.
    CNetStream* GetCurrentStream() const { return m_currentStream.load(); }
    const CHttpStream& GetHttpStream() const { return m_httpStream; }
    const CFtpStream& GetFtpStream() const { return m_ftpStream; }

private:
    // Step one of an open: the pair for the scheme, or 7.
    InetResult PickPair(int scheme, BOOL authorise, LPCWSTR user, LPCWSTR password, CNetConnection** connection,
                        CNetStream** stream);
    InetResult Prepare(int scheme, LPCWSTR host, LPCWSTR user, LPCWSTR password, WORD port, BOOL authorise,
                       bool alwaysConnect);
    InetResult Failed(InetResult result, const CNetStream* stream);

    CFtpNetConnection m_ftpConnection;
    CHttpNetConnection m_httpConnection;
    CHttpStream m_httpStream;
    CFtpStream m_ftpStream;
    CFileStream m_fileStream;
    CRITICAL_SECTION m_section;  // serialises Close with the choice of the current pair

    CNetSession* m_session = nullptr;  // set before opening
    BOOL m_ownsSession = FALSE;
    int m_origin = ADDRESS_FROM_OUTSIDE;  // set before opening
    CString m_path;                       // of the last open
    std::atomic<CNetConnection*> m_currentConnection{nullptr};  // written under m_section
    std::atomic<CNetStream*> m_currentStream{nullptr};          // written under m_section
    // Which object's message the server message is: the failing connection's or the failing stream's.
    const CNetConnection* m_messageConnection = nullptr;  // the driving thread's
    const CNetStream* m_messageStream = nullptr;          // the driving thread's
};
