// SourceInfo: where the bytes of a download come from (protocol, host, port, path, log-in, proxy and protocol
// switches). The primary source lives in the download's engine; every mirror is a SourceInfo inside a
// MirrorInfo. The saved download record writes the record in its 88-byte layout.
#pragma once

#include "OwnedString.h"
#include "ResultCodes.h"

#include "plat/Types.h"

// dwProtocol.
enum SourceProtocol : DWORD {
    PROTOCOL_HTTP = 0,
    PROTOCOL_HTTPS = 1,
    PROTOCOL_FTP = 2,
    PROTOCOL_FILE = 3,
};

// dwAccessType.
enum SourceAccessType : DWORD { ACCESS_DIRECT = 0, ACCESS_PRECONFIGURED = 1, ACCESS_PROXY = 2 };

// dwFtpFlags bits.
constexpr DWORD kFtpPassive = 0x1;
constexpr DWORD kFtpSizeFirst = 0x2;

// dwFtpType.
enum FtpTransferType : DWORD { FTP_TYPE_BINARY = 0, FTP_TYPE_TEXT = 1, FTP_TYPE_BY_EXTENSION = 2 };

// dwSourceFlags bits.
constexpr DWORD kSourceSlowRestart = 0x1;   // "Restart if idle for"
constexpr DWORD kSourceLoginCookie = 0x2;   // the host log-in was added to strCookie
constexpr DWORD kSourceMarked = 0x4;        // marked in the mirrors pane

// CUrl scheme code -> protocol kind: FTP 1 -> 2, HTTP 3 -> 0, HTTPS 4 -> 1, file 5 -> 3, anything else -1.
int SchemeToProtocol(int scheme);
// The inverse: 0 -> 3, 1 -> 4, 2 -> 1, 3 -> 5, anything else -1.
int ProtocolToScheme(int protocol);
// Equal kinds, or both HTTP or HTTPS.
bool IsProtocolCompatible(DWORD a, DWORD b);

// The fields keep the order of the saved block.
struct SourceInfo {
    WORD wRollback = 0;           // bytes a section drops after a transfer error; 0 off
    COwnedString strUserAgent;
    DWORD dwAccessType = 0;       // SourceAccessType
    COwnedString strProxy;
    COwnedString strProxyUser;
    COwnedString strProxyPassword;
    DWORD dwProtocol = 0;         // SourceProtocol
    COwnedString strHost;
    WORD wPort = 0;
    COwnedString strUser;
    COwnedString strPassword;
    COwnedString strPath;         // the address path with its query
    DWORD bHttp11 = 0;
    COwnedString strReferer;      // empty: the address's own folder is sent
    DWORD bCookies = 0;
    DWORD dwFtpFlags = 0;         // kFtp* bits
    DWORD dwFtpType = 0;          // FtpTransferType
    COwnedString strTextExts;     // blank-separated extensions sent as text under FTP_TYPE_BY_EXTENSION
    COwnedString strCookie;       // sent with every HTTP request, items separated by ';'
    COwnedString strPostData;     // empty: GET
    DWORD dwSourceFlags = 0;      // kSource* bits
    WORD wSlowRatio = 0;
    WORD wSlowMinutes = 0;

    // Every text but strHost and strPath freed.
    void FreeStrings();
    // Every text freed.
    void FreeAll();

    // Fills the switches and the agent, referer and text-extension texts from the settings; the log-in,
    // cookie and POST texts start empty. 1 done; 0 for a missing record (last error ERROR_INVALID_PARAMETER).
    static int SetDefaults(SourceInfo* record);
    // The proxy texts of the current protocol from the settings: 0 done, 7 unknown protocol.
    int SetProtocolDefaults();
    // A new source from an address: the defaults, then protocol, host, port, path and any log-in the address
    // carries. A parse error is returned and leaves the record without texts.
    InetResult InitFromUrl(LPCWSTR text);
    // Re-targets the source at another address, keeping its options: the proxy texts follow a change of
    // protocol kind; the log-in becomes the address's own (empty when it names none).
    InetResult SetFromUrl(LPCWSTR text);
    // The address, with the user name and password when withLogin is set (never log that form); empty when none
    // can be made.
    CString GetUrl(BOOL withLogin) const;
    // A null text gives an empty one.
    void SetLogin(LPCWSTR user, LPCWSTR password);
    // Takes the connection options of other (rollback, access, FTP switches, HTTP/1.1, cookies switch, agent,
    // text extensions, proxy and its log-in). 0, and nothing changed, when the protocol kinds are not compatible.
    int CopyFrom(const SourceInfo& other);
};
