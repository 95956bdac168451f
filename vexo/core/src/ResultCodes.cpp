// InetResult mappings and the texts of result codes and file errors.
#include "ResultCodes.h"

#include "DataFolderFault.h"
#include "TextIds.h"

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

// Codes and their texts' string-table ids; every other code takes IDS_INET_UNKNOWN_ERROR.
struct ResultText {
    InetResult code;
    UINT textId;
};
constexpr ResultText kResultTexts[] = {
    {INET_SUCCESS, IDS_INET_SUCCESS}, {INET_LOGIN_FAILURE, IDS_INET_LOGIN_FAILURE},
    {INET_WRONG_PASSWORD, IDS_INET_WRONG_PASSWORD},
    {INET_CANNOT_CONNECT, IDS_INET_CANNOT_CONNECT}, {INET_NOT_FOUND, IDS_INET_NOT_FOUND},
    {INET_CONNECTION_LOST, IDS_INET_CONNECTION_LOST},
    {INET_CONNECTION_LOST_STOP, IDS_INET_CONNECTION_LOST}, {INET_TIMEOUT, IDS_INET_TIMEOUT},
    {INET_NAME_NOT_RESOLVED, IDS_INET_NAME_NOT_RESOLVED},
    {INET_RANGE_NOT_AVAILABLE, IDS_INET_RANGE_NOT_AVAILABLE},
    {INET_PROXY_AUTHENTICATION, IDS_INET_PROXY_AUTHENTICATION}, {INET_SERVER_ERROR, IDS_INET_SERVER_ERROR},
    {INET_BAD_REQUEST, IDS_INET_BAD_REQUEST}, {INET_SERVER_UNKNOWN_ERROR, IDS_INET_SERVER_UNKNOWN_ERROR},
    {INET_ABORTED, IDS_INET_ABORTED},
    {INET_BAD_URL, IDS_INET_BAD_URL}, {INET_OFFLINE, IDS_INET_OFFLINE},
    {INET_HTTP_VERSION_NOT_SUPPORTED, IDS_INET_HTTP_VERSION_NOT_SUPPORTED},
    {INET_CERT_UNTRUSTED, IDS_INET_CERT_UNTRUSTED}, {INET_CERT_DATE_INVALID, IDS_INET_CERT_DATE_INVALID},
    {INET_CERT_NAME_INVALID, IDS_INET_CERT_NAME_INVALID},
    {INET_CERT_INVALID, IDS_INET_CERT_INVALID}, {INET_TOO_MANY_REDIRECTS, IDS_INET_TOO_MANY_REDIRECTS},
    {INET_METALINK_LOOP, IDS_INET_METALINK_LOOP},
    {INET_TLS_FAILURE, IDS_INET_TLS_FAILURE}, {INET_NO_CONTENT, IDS_INET_NO_CONTENT},
    {INET_NOT_MODIFIED, IDS_INET_NOT_MODIFIED},
    {INET_UNUSABLE_REPLY, IDS_INET_UNUSABLE_REPLY},    {INET_METALINK_TOO_LONG, IDS_INET_METALINK_TOO_LONG},
    {INET_REPLY_NOT_HTTP, IDS_INET_REPLY_NOT_HTTP}, {INET_REPLY_HEAD_TOO_LARGE, IDS_INET_REPLY_HEAD_TOO_LARGE},
    {INET_REPLY_BAD_HEADER_LINE, IDS_INET_REPLY_BAD_HEADER_LINE},
    {INET_REPLY_CONTROL_CHARACTER, IDS_INET_REPLY_CONTROL_CHARACTER},
    {INET_REPLY_LENGTHS_DIFFER, IDS_INET_REPLY_LENGTHS_DIFFER}, {INET_REPLY_BAD_LENGTH, IDS_INET_REPLY_BAD_LENGTH},
    {INET_REPLY_BAD_CHUNK, IDS_INET_REPLY_BAD_CHUNK}, {INET_REPLY_TOO_MANY_INTERIM, IDS_INET_REPLY_TOO_MANY_INTERIM},
    {INET_PROXY_AUTH_WITHOUT_PROXY, IDS_INET_PROXY_AUTH_WITHOUT_PROXY},
    {INET_FILE_CHANGED, IDS_INET_FILE_CHANGED}, {INET_REPLY_BAD_RANGE, IDS_INET_REPLY_BAD_RANGE},
    {INET_REPLY_UNKNOWN_CODING, IDS_INET_REPLY_UNKNOWN_CODING},
    {INET_REPLY_CONTENT_CODED, IDS_INET_REPLY_CONTENT_CODED}, {INET_PROXY_LOGIN_MISSING, IDS_INET_PROXY_LOGIN_MISSING},
    {INET_SERVER_BUSY, IDS_INET_SERVER_BUSY},
};

struct FileErrorText {
    DWORD error;
    UINT textId;
};
constexpr FileErrorText kFileErrorTexts[] = {
    {ERROR_FILE_NOT_FOUND, IDS_FILE_ERROR_NOT_FOUND}, {ERROR_PATH_NOT_FOUND, IDS_FILE_ERROR_PATH_NOT_FOUND},
    {ERROR_BAD_FORMAT, IDS_FILE_ERROR_BAD_FORMAT},
    {ERROR_SHARING_VIOLATION, IDS_FILE_ERROR_SHARING}, {ERROR_ACCESS_DENIED, IDS_FILE_ERROR_ACCESS_DENIED},
    {ERROR_NOT_READY, IDS_FILE_ERROR_NOT_READY},
    {ERROR_DISK_FULL, IDS_FILE_ERROR_DISK_FULL}, {ERROR_INVALID_NAME, IDS_FILE_ERROR_BAD_NAME},
    {ERROR_ALREADY_EXISTS, IDS_FILE_ERROR_EXISTS},
    {ERROR_DIRECTORY, IDS_FILE_ERROR_BAD_FOLDER_NAME},
    // Every other error the file system gives, so that no download shows a bare number for it: a read-only
    // folder or device is denied access.
    {ERROR_WRITE_PROTECT, IDS_FILE_ERROR_ACCESS_DENIED},  {ERROR_NETWORK_ACCESS_DENIED, IDS_FILE_ERROR_ACCESS_DENIED},
    {ERROR_BAD_NETPATH, IDS_FILE_ERROR_PATH_NOT_FOUND},    {ERROR_BAD_NET_NAME, IDS_FILE_ERROR_PATH_NOT_FOUND},
    {ERROR_LOCK_VIOLATION, IDS_FILE_ERROR_SHARING}, {ERROR_BUSY, IDS_FILE_ERROR_SHARING},
    {ERROR_HANDLE_DISK_FULL, IDS_FILE_ERROR_DISK_FULL}, {ERROR_FILENAME_EXCED_RANGE, IDS_FILE_ERROR_BAD_NAME},
    {ERROR_FILE_EXISTS, IDS_FILE_ERROR_EXISTS},
    {ERROR_DIR_NOT_EMPTY, IDS_FILE_ERROR_FOLDER_NOT_EMPTY}, {ERROR_FILE_TOO_LARGE, IDS_FILE_ERROR_TOO_LARGE},
    {ERROR_TOO_MANY_OPEN_FILES, IDS_FILE_ERROR_TOO_MANY_OPEN},
    {ERROR_NOT_ENOUGH_MEMORY, IDS_FILE_ERROR_NO_MEMORY}, {ERROR_OUTOFMEMORY, IDS_FILE_ERROR_NO_MEMORY},
    {ERROR_GEN_FAILURE, IDS_FILE_ERROR_DEVICE_FAILURE}, {ERROR_WRITE_FAULT, IDS_FILE_ERROR_DEVICE_FAILURE},
    {ERROR_READ_FAULT, IDS_FILE_ERROR_DEVICE_FAILURE}, {ERROR_CRC, IDS_FILE_ERROR_DEVICE_FAILURE},
    {ERROR_NOT_SAME_DEVICE, IDS_FILE_ERROR_NOT_SAME_DEVICE},
};
// "Server busy for %s%s (%u)": more than, the wait, the status
// "Retry in %s: %s": the wait, the reason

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
    return plainText(IDS_INET_UNKNOWN_ERROR);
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
    text.Format(u"%s - [%d]", plainText(IDS_FILE_ERROR_UNKNOWN), static_cast<int>(error));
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
    text.Format(plainText(IDS_RETRY_WAIT).GetString(),
                FormatWaitText((static_cast<ULONGLONG>(leftMs) + 999) / 1000).GetString(), reason.GetString());
    return text;
}

CString GetFailureReason(DWORD failure) {
    const DWORD code = failure & ~kFailureKindMask;
    switch (failure & kFailureKindMask) {
    case FAILURE_SERVER_WAIT: {
        const DWORD minutes = code & kMostWaitMinutes;
        CString text;
        text.Format(plainText(IDS_SERVER_WAIT).GetString(), (minutes == kMostWaitMinutes ? u"> " : u""),
                    FormatWaitText(ULONGLONG(minutes) * 60).GetString(), static_cast<unsigned>(code >> 14));
        return text;
    }
    case FAILURE_NETWORK: return GetResultReason(static_cast<InetResult>(code));
    case FAILURE_FILE: return withoutLead(GetFileErrorText(code));
    case FAILURE_LINE: return plainText(code);
    default: return CString();
    }
}
