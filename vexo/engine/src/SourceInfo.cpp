// Source records: defaults from the settings, filling from an address, re-targeting and option copies.
#include "SourceInfo.h"

#include "Settings.h"
#include "Url.h"

#include "plat/Errors.h"
#include "plat/LastError.h"

namespace {

// Builds and re-targets the record that says where a download comes from and how it is fetched.
// InitFromUrl starts from the settings through SetDefaults, parses the address, then fills in
// protocol, proxy, port, host, path and log-in. SetFromUrl points an existing record at another
// address, while CopyFrom takes options from another record and leaves the target alone.
// SetProtocolDefaults chooses by dwProtocol, so the protocol has to be stored before it is called.
// GetUrl goes the other way and puts an address together from the fields.
constexpr int kSchemeFtp = 1;
constexpr int kSchemeHttp = 3;
constexpr int kSchemeHttps = 4;
constexpr int kSchemeFile = 5;
constexpr int kMaxUrlChars = 20000;

bool isHttpKind(DWORD protocol) { return protocol == PROTOCOL_HTTP || protocol == PROTOCOL_HTTPS; }

void assignOrEmpty(COwnedString& field, LPCWSTR text) { field.Assign(text ? text : u""); }

}  // namespace

CString SourceInfo::GetUrl(BOOL withLogin) const {
    CUrl url;
    WCHAR address[kMaxUrlChars];
    // The length starts as the room in the buffer, counted in characters and not in bytes.
    DWORD length = kMaxUrlChars;
    const InetResult result = url.Create(ProtocolToScheme(static_cast<int>(dwProtocol)), strHost.GetOrEmpty(), wPort,
                                         withLogin ? strUser.Get() : nullptr, withLogin ? strPassword.Get() : nullptr,
                                         strPath.GetOrEmpty(), address, &length);
    // After a failed build the buffer is not read, as nothing here has initialised it; the caller
    // gets an empty string.
    return result == INET_SUCCESS ? CString(address) : CString();
}

// A scheme outside the four gives -1, which becomes 0xFFFFFFFF in the DWORD dwProtocol. Keep this
// table in step with ProtocolToScheme, or GetUrl would rebuild an address under another scheme.
int SchemeToProtocol(int scheme) {
    switch (scheme) {
    case kSchemeFtp: return PROTOCOL_FTP;
    case kSchemeHttp: return PROTOCOL_HTTP;
    case kSchemeHttps: return PROTOCOL_HTTPS;
    case kSchemeFile: return PROTOCOL_FILE;
    default: return -1;
    }
}

int ProtocolToScheme(int protocol) {
    switch (protocol) {
    case PROTOCOL_HTTP: return kSchemeHttp;
    case PROTOCOL_HTTPS: return kSchemeHttps;
    case PROTOCOL_FTP: return kSchemeFtp;
    case PROTOCOL_FILE: return kSchemeFile;
    default: return -1;
    }
}

// HTTP and HTTPS count as one family, so CopyFrom may carry options between them; other protocols
// match only themselves.
bool IsProtocolCompatible(DWORD a, DWORD b) { return a == b || (isHttpKind(a) && isHttpKind(b)); }

void SourceInfo::FreeStrings() {
    strPassword.Free();
    strProxy.Free();
    strProxyPassword.Free();
    strProxyUser.Free();
    strReferer.Free();
    strUser.Free();
    strUserAgent.Free();
    strTextExts.Free();
    strCookie.Free();
    strPostData.Free();
}

// FreeStrings leaves the path and the host alone, so they are released here.
void SourceInfo::FreeAll() {
    FreeStrings();
    strPath.Free();
    strHost.Free();
}

int SourceInfo::SetDefaults(SourceInfo* record) {
    if (!record) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    auto& internet = g_Settings.Internet;
    // Only the low 16 bits fit the field: a setting of 70000 would be kept as 4464.
    record->wRollback = static_cast<WORD>(internet.dwRBack.load() & 0xFFFF);
    record->dwAccessType = internet.dwAccessType;
    record->bHttp11 = internet.bHttp1;
    record->bCookies = internet.bCookie;
    record->dwFtpFlags = g_Settings.dwFtpFlags;
    record->dwFtpType = internet.dwFTPType;
    record->dwSourceFlags = internet.dwF;
    record->wSlowRatio = static_cast<WORD>(internet.dwLSF.load());
    record->wSlowMinutes = static_cast<WORD>(internet.dwLSD.load());
    record->strUserAgent.Assign(internet.strUserAgent.Get());
    // "Internet.strUserName" and "Internet.strUserPassword" hold the log-in last typed into the add-download
    // dialog for one server. Handing them to every later source would send that log-in to any host, so a new
    // source starts without one; the dialog and the sites give a download its own.
    record->strUser.Assign(u"");
    record->strPassword.Assign(u"");
    record->strReferer.Assign(internet.strReferer.Get());
    record->strTextExts.Assign(internet.strAext.Get());
    record->strCookie.Assign(u"");
    record->strPostData.Assign(u"");
    return 1;
}

// Writes the proxy fields only and returns 0 on success. A protocol outside the four leaves them
// as they were and gives INET_BAD_URL.
int SourceInfo::SetProtocolDefaults() {
    auto& internet = g_Settings.Internet;
    switch (dwProtocol) {
    case PROTOCOL_HTTP:
        strProxy.Assign(internet.strHttpProxy.Get());
        strProxyUser.Assign(internet.strHttpUserName.Get());
        strProxyPassword.Assign(internet.strHttpUserPassword.Get());
        return 0;
    case PROTOCOL_HTTPS:
        strProxy.Assign(internet.strHttpsProxy.Get());
        strProxyUser.Assign(internet.strHttpsUserName.Get());
        strProxyPassword.Assign(internet.strHttpsUserPassword.Get());
        return 0;
    case PROTOCOL_FTP:
        strProxy.Assign(internet.strFtpProxy.Get());
        strProxyUser.Assign(internet.strFtpUserName.Get());
        strProxyPassword.Assign(internet.strFtpUserPassword.Get());
        return 0;
    case PROTOCOL_FILE:
        strProxy.Assign(u"");
        strProxyUser.Assign(u"");
        strProxyPassword.Assign(u"");
        return 0;
    default: return INET_BAD_URL;
    }
}

InetResult SourceInfo::InitFromUrl(LPCWSTR text) {
    if (!SetDefaults(this)) return INET_OTHER_ERROR;
    CUrl url;
    const InetResult parsed = url.Parse(text, TRUE);
    if (parsed != INET_SUCCESS) {
        // SetDefaults has already filled these strings, so they are released again; the numeric
        // defaults stay in the record.
        FreeStrings();
        return parsed;
    }
    dwProtocol = static_cast<DWORD>(SchemeToProtocol(url.GetScheme()));
    SetProtocolDefaults();
    wPort = url.GetPort();
    strHost.Assign(url.GetHostName());
    strPath.Assign(url.GetUrlPath());
    // An address without a log-in keeps the empty strings from SetDefaults.
    if (*url.GetUserName()) strUser.Assign(url.GetUserName());
    if (*url.GetPassword()) strPassword.Assign(url.GetPassword());
    return INET_SUCCESS;
}

InetResult SourceInfo::SetFromUrl(LPCWSTR text) {
    CUrl url;
    // Parsing comes before any field is written, so a bad address leaves the record as it was.
    const InetResult parsed = url.Parse(text, TRUE);
    if (parsed != INET_SUCCESS) return parsed;
    const auto protocol = static_cast<DWORD>(SchemeToProtocol(url.GetScheme()));
    // The comparison is exact, unlike IsProtocolCompatible: a move from HTTP to HTTPS swaps the
    // proxy, while the same protocol keeps even a proxy that CopyFrom brought in.
    if (protocol != dwProtocol) {
        // SetProtocolDefaults writes nothing for an unknown protocol, so without this the old
        // proxy would stay.
        strProxy.Free();
        strProxyUser.Free();
        strProxyPassword.Free();
        dwProtocol = protocol;
        SetProtocolDefaults();
    }
    wPort = url.GetPort();
    strPath.Assign(url.GetUrlPath());
    strHost.Assign(url.GetHostName());
    // The password follows the user name: without a name both are cleared, so the old log-in is
    // not carried to the new host.
    if (*url.GetUserName()) {
        strUser.Assign(url.GetUserName());
        strPassword.Assign(url.GetPassword());
    } else {
        strUser.Assign(u"");
        strPassword.Assign(u"");
    }
    return INET_SUCCESS;
}

// Null for either part stores an empty string, which clears that part.
void SourceInfo::SetLogin(LPCWSTR user, LPCWSTR password) {
    assignOrEmpty(strUser, user);
    assignOrEmpty(strPassword, password);
}

int SourceInfo::CopyFrom(const SourceInfo& other) {
    // Tested first, so a refused copy changes nothing.
    if (!IsProtocolCompatible(dwProtocol, other.dwProtocol)) return 0;
    wRollback = other.wRollback;
    dwAccessType = other.dwAccessType;
    dwFtpFlags = other.dwFtpFlags;
    bHttp11 = other.bHttp11;
    dwFtpType = other.dwFtpType;
    bCookies = other.bCookies;
    strUserAgent = other.strUserAgent;
    strTextExts = other.strTextExts;
    strProxy = other.strProxy;
    strProxyUser = other.strProxyUser;
    strProxyPassword = other.strProxyPassword;
    return 1;
}
