// InetResult mappings and the texts of result codes and file errors.
#include "ResultCodes.h"

#include "DataFolderFault.h"

#include "StringTable.h"

#include "plat/Errors.h"
#include "plat/HttpFraming.h"
#include "plat/LastError.h"
#include "plat/WinInet.h"

#include <algorithm>


namespace {

struct Mapping {
    DWORD from;
    InetResult to;
};

// WinINet's published error numbers, and the Win32 numbers that mean "not found".
constexpr Mapping kInetErrors[] = {
    {2, INET_NOT_FOUND},         {3, INET_NOT_FOUND},           {53, INET_NOT_FOUND},
    {1168, INET_NOT_FOUND},      {87, INET_INVALID_PARAMETER},  {12002, INET_TIMEOUT},
    {12003, INET_SERVER_ERROR},  {12005, INET_BAD_URL},         {12006, INET_BAD_URL},
    {12007, INET_NAME_NOT_RESOLVED}, {12013, INET_WRONG_USER},  {12014, INET_WRONG_PASSWORD},
    {12015, INET_LOGIN_FAILURE}, {12017, INET_ABORTED},         {12023, INET_NO_DIRECT_ACCESS},
    {12028, INET_NOT_FOUND},     {12029, INET_CANNOT_CONNECT},  {12030, INET_ABORTED},
    {12031, INET_CONNECTION_LOST}, {12044, INET_LOGIN_FAILURE}, {12111, INET_ABORTED},
    {12152, INET_SERVER_UNKNOWN_ERROR}, {12153, INET_INVALID_HEADER}, {12163, INET_OFFLINE},
    {ERROR_INTERNET_INVALID_CA, INET_CERT_UNTRUSTED}, {ERROR_INTERNET_SEC_CERT_DATE_INVALID, INET_CERT_DATE_INVALID},
    {ERROR_INTERNET_SEC_CERT_CN_INVALID, INET_CERT_NAME_INVALID}, {ERROR_INTERNET_SEC_INVALID_CERT, INET_CERT_INVALID},
    {ERROR_INTERNET_SEC_CERT_REVOKED, INET_CERT_INVALID}, {ERROR_INTERNET_SECURITY_CHANNEL_ERROR, INET_TLS_FAILURE},
    // A proxy that is down is as unreachable as a server that refuses the connection.
    {ERROR_INTERNET_PROXY_SERVER_UNREACHABLE, INET_CANNOT_CONNECT},
};

// The statuses with a result of their own; the others go by their class (MapHttpStatus).
constexpr Mapping kHttpStatuses[] = {
    {200, INET_SUCCESS},       {204, INET_NO_CONTENT},     {205, INET_NO_CONTENT},
    {301, INET_REDIRECTED},    {302, INET_REDIRECTED},     {303, INET_REDIRECTED},
    {304, INET_NOT_MODIFIED},  {307, INET_REDIRECTED},     {308, INET_REDIRECTED},
    {400, INET_BAD_REQUEST},   {401, INET_LOGIN_FAILURE},  {403, INET_LOGIN_FAILURE},
    {404, INET_NOT_FOUND},     {410, INET_NOT_FOUND},      {407, INET_PROXY_AUTHENTICATION},
    {408, INET_SERVER_UNKNOWN_ERROR}, {429, INET_SERVER_BUSY}, {503, INET_SERVER_BUSY}, {416, INET_RANGE_NOT_AVAILABLE},
    {505, INET_HTTP_VERSION_NOT_SUPPORTED},
};

// The platform's reasons for refusing a reply.
constexpr Mapping kReplyFaults[] = {
    {HTTP_REPLY_NOT_HTTP, INET_REPLY_NOT_HTTP},
    {HTTP_REPLY_HEAD_TOO_LARGE, INET_REPLY_HEAD_TOO_LARGE},
    {HTTP_REPLY_BAD_HEADER_LINE, INET_REPLY_BAD_HEADER_LINE},
    {HTTP_REPLY_CONTROL_CHARACTER, INET_REPLY_CONTROL_CHARACTER},
    {HTTP_REPLY_LENGTHS_DIFFER, INET_REPLY_LENGTHS_DIFFER},
    {HTTP_REPLY_BAD_LENGTH, INET_REPLY_BAD_LENGTH},
    {HTTP_REPLY_BAD_CHUNK, INET_REPLY_BAD_CHUNK},
    {HTTP_REPLY_TOO_MANY_INTERIM, INET_REPLY_TOO_MANY_INTERIM},
    {HTTP_REPLY_UNKNOWN_CODING, INET_REPLY_UNKNOWN_CODING},
};

// Codes and their texts' string-table ids; every other code takes kUnknownResultText.
struct ResultText {
    InetResult code;
    UINT textId;
};
constexpr UINT kUnknownResultText = 7001;
constexpr ResultText kResultTexts[] = {
    {INET_SUCCESS, 7004},           {INET_LOGIN_FAILURE, 7002},        {INET_WRONG_PASSWORD, 7003},
    {INET_CANNOT_CONNECT, 7005},    {INET_NOT_FOUND, 7006},            {INET_CONNECTION_LOST, 7007},
    {INET_CONNECTION_LOST_STOP, 7007}, {INET_TIMEOUT, 7008},           {INET_NAME_NOT_RESOLVED, 7009},
    {INET_RANGE_NOT_AVAILABLE, 7010}, {INET_PROXY_AUTHENTICATION, 7011}, {INET_SERVER_ERROR, 7012},
    {INET_BAD_REQUEST, 7013},       {INET_SERVER_UNKNOWN_ERROR, 7014}, {INET_ABORTED, 7015},
    {INET_BAD_URL, 7016},           {INET_OFFLINE, 7017},              {INET_HTTP_VERSION_NOT_SUPPORTED, 7018},
    {INET_CERT_UNTRUSTED, 7019},    {INET_CERT_DATE_INVALID, 7020},    {INET_CERT_NAME_INVALID, 7021},
    {INET_CERT_INVALID, 7022},      {INET_TOO_MANY_REDIRECTS, 7023},   {INET_METALINK_LOOP, 7024},
    {INET_TLS_FAILURE, 7025},       {INET_NO_CONTENT, 7026},           {INET_NOT_MODIFIED, 7027},
    {INET_UNUSABLE_REPLY, 7028},    {INET_METALINK_TOO_LONG, 7029},
    {INET_REPLY_NOT_HTTP, 7030},    {INET_REPLY_HEAD_TOO_LARGE, 7031}, {INET_REPLY_BAD_HEADER_LINE, 7032},
    {INET_REPLY_CONTROL_CHARACTER, 7033}, {INET_REPLY_LENGTHS_DIFFER, 7034}, {INET_REPLY_BAD_LENGTH, 7035},
    {INET_REPLY_BAD_CHUNK, 7036},   {INET_REPLY_TOO_MANY_INTERIM, 7037}, {INET_PROXY_AUTH_WITHOUT_PROXY, 7038},
    {INET_FILE_CHANGED, 7041},      {INET_REPLY_BAD_RANGE, 7042},      {INET_REPLY_UNKNOWN_CODING, 7043},
    {INET_REPLY_CONTENT_CODED, 7044}, {INET_PROXY_LOGIN_MISSING, 7045}, {INET_SERVER_BUSY, 7046},
};

struct FileErrorText {
    DWORD error;
    UINT textId;
};
constexpr FileErrorText kFileErrorTexts[] = {
    {ERROR_FILE_NOT_FOUND, 8001}, {ERROR_PATH_NOT_FOUND, 8002},    {ERROR_BAD_FORMAT, 8003},
    {ERROR_SHARING_VIOLATION, 8004}, {ERROR_ACCESS_DENIED, 8005},  {ERROR_NOT_READY, 8006},
    {ERROR_DISK_FULL, 8007},      {ERROR_INVALID_NAME, 8008},      {ERROR_ALREADY_EXISTS, 8009},
    {ERROR_DIRECTORY, 8010},
    // Every other error the file system gives, so that no download shows a bare number for it: a read-only
    // folder or device is denied access.
    {ERROR_WRITE_PROTECT, 8005},  {ERROR_NETWORK_ACCESS_DENIED, 8005},
    {ERROR_BAD_NETPATH, 8002},    {ERROR_BAD_NET_NAME, 8002},
    {ERROR_LOCK_VIOLATION, 8004}, {ERROR_BUSY, 8004},
    {ERROR_HANDLE_DISK_FULL, 8007}, {ERROR_FILENAME_EXCED_RANGE, 8008}, {ERROR_FILE_EXISTS, 8009},
    {ERROR_DIR_NOT_EMPTY, 8012},  {ERROR_FILE_TOO_LARGE, 8013},     {ERROR_TOO_MANY_OPEN_FILES, 8014},
    {ERROR_NOT_ENOUGH_MEMORY, 8015}, {ERROR_OUTOFMEMORY, 8015},
    {ERROR_GEN_FAILURE, 8016},    {ERROR_WRITE_FAULT, 8016},        {ERROR_READ_FAULT, 8016}, {ERROR_CRC, 8016},
    {ERROR_NOT_SAME_DEVICE, 8017},
};
constexpr UINT kUnknownFileErrorText = 8011;
// "Server busy for %s%s (%u)": more than, the wait, the status
constexpr UINT kServerWaitText = 7039;
// "Retry in %s: %s": the wait, the reason
constexpr UINT kRetryWaitText = 7040;

template <size_t N>
InetResult lookup(const Mapping (&table)[N], DWORD from, InetResult otherwise) {
    for (const Mapping& m : table) {
        if (m.from == from) return m.to;
    }
    return otherwise;
}

constexpr DWORD kFailureKindMask = 0xFF000000u;

// "Error: Disk full" becomes "Disk full".
CString withoutLead(const CString& text) {
    const int lead = text.Find(u": ");
    return lead >= 0 ? text.Mid(lead + 2) : text;
}

CString plainText(UINT id) {
    vexo::res::linkStringTable();
    CString text;
    text.LoadString(id);
    return text;
}

}  // namespace

InetResult MapWin32Error(DWORD error) {
    switch (error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_BAD_NETPATH:
    case ERROR_NOT_FOUND:
        return INET_NOT_FOUND;
    default:
        return INET_UNKNOWN;
    }
}

InetResult MapLastWin32Error() {
    return MapWin32Error(GetLastError());
}

InetResult MapInetError(DWORD error) {
    if (error == 0) return INET_SUCCESS;
    return lookup(kInetErrors, error, INET_UNKNOWN);
}

InetResult MapLastInetError() {
    return MapInetError(GetLastError());
}

InetResult MapHttpStatus(DWORD status) {
    const InetResult listed = lookup(kHttpStatuses, status, -1);
    if (listed != -1) return listed;
    switch (status / 100) {
    case 1:
    case 3:
    case 4: return INET_UNUSABLE_REPLY;
    case 5: return INET_SERVER_UNKNOWN_ERROR;
    default: return INET_UNKNOWN;
    }
}

InetResult MapReplyFault(DWORD fault) {
    return lookup(kReplyFaults, fault, INET_SUCCESS);
}

InetResult MapAnyLastError() {
    return GetLastError() != 0 ? INET_OTHER_ERROR : INET_SUCCESS;
}

bool IsPermanentFailure(InetResult result) {
    switch (result) {
    case INET_CERT_UNTRUSTED:
    case INET_CERT_DATE_INVALID:
    case INET_CERT_NAME_INVALID:
    case INET_CERT_INVALID:
    case INET_TLS_FAILURE:
    case INET_BAD_URL:
    case INET_TOO_MANY_REDIRECTS:
    case INET_NO_CONTENT:
    case INET_NOT_MODIFIED:
    case INET_UNUSABLE_REPLY:
    case INET_BAD_REQUEST:
    case INET_REPLY_NOT_HTTP:
    case INET_REPLY_HEAD_TOO_LARGE:
    case INET_REPLY_BAD_HEADER_LINE:
    case INET_REPLY_CONTROL_CHARACTER:
    case INET_REPLY_LENGTHS_DIFFER:
    case INET_REPLY_BAD_LENGTH:
    case INET_REPLY_BAD_CHUNK:
    case INET_REPLY_TOO_MANY_INTERIM:
    case INET_PROXY_AUTH_WITHOUT_PROXY:
    case INET_REPLY_BAD_RANGE:
    case INET_REPLY_UNKNOWN_CODING:
    case INET_REPLY_CONTENT_CODED:
    case INET_PROXY_LOGIN_MISSING:
        return true;
    default:
        return false;
    }
}

CString GetResultText(InetResult result) {
    for (const ResultText& entry : kResultTexts) {
        if (entry.code == result) return plainText(entry.textId);
    }
    return plainText(kUnknownResultText);
}

CString GetResultReason(InetResult result) {
    return withoutLead(GetResultText(result));
}

CString GetFileErrorText(DWORD error) {
    if (error == kErrorDataFolderRefused) return u"Error: " + DescribeDataFolderFault();
    for (const FileErrorText& entry : kFileErrorTexts) {
        if (entry.error == error) return plainText(entry.textId);
    }
    CString text;
    text.Format(u"%s - [%d]", plainText(kUnknownFileErrorText), static_cast<int>(error));
    return text;
}

CString GetFileErrorText() {
    return GetFileErrorText(GetLastError());
}

DWORD MakeFailure(DWORD kind, DWORD code) {
    return (kind & kFailureKindMask) | (code & ~kFailureKindMask);
}

DWORD MakeServerWaitCode(DWORD status, DWORD seconds) {
    const DWORD minutes = std::min<DWORD>(seconds / 60 + (seconds % 60 != 0), kMostWaitMinutes);
    return ((status & 0x3FF) << 14) | minutes;
}

CString FormatWaitText(ULONGLONG seconds) {
    CString text;
    if (seconds < 60) text.Format(u"%u s", static_cast<unsigned>(seconds));
    else if (seconds < 3600) text.Format(u"%u min", static_cast<unsigned>((seconds + 59) / 60));
    else text.Format(u"%I64u h %u min", seconds / 3600, static_cast<unsigned>(seconds % 3600 / 60));
    return text;
}

CString FormatRetryWaitText(const CString& reason, DWORD leftMs) {
    CString text;
    text.Format(plainText(kRetryWaitText).GetString(),
                FormatWaitText((static_cast<ULONGLONG>(leftMs) + 999) / 1000).GetString(), reason.GetString());
    return text;
}

CString GetFailureReason(DWORD failure) {
    const DWORD code = failure & ~kFailureKindMask;
    switch (failure & kFailureKindMask) {
    case FAILURE_SERVER_WAIT: {
        const DWORD minutes = code & kMostWaitMinutes;
        CString text;
        text.Format(plainText(kServerWaitText).GetString(), (minutes == kMostWaitMinutes ? u"> " : u""),
                    FormatWaitText(ULONGLONG(minutes) * 60).GetString(), static_cast<unsigned>(code >> 14));
        return text;
    }
    case FAILURE_NETWORK: return GetResultReason(static_cast<InetResult>(code));
    case FAILURE_FILE: return withoutLead(GetFileErrorText(code));
    case FAILURE_LINE: return plainText(code);
    default: return CString();
    }
}
