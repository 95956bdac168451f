// The HTTP stream: builds and sends the request, reports it and the reply to the download's log, and reads what
// the reply says of the resource (size, ranges, type, time, announced name, redirect target).
#include "HttpStream.h"

#include "plat/HttpFraming.h"
#include "plat/LastError.h"
#include "plat/Sync.h"
#include "plat/Time.h"

#include <algorithm>
#include <limits>
#include <new>
#include <string>
#include <vector>

namespace {

constexpr WCHAR kBlank = u' ';
constexpr WCHAR kTab = u'\t';

bool isDigit(WCHAR c) { return c >= u'0' && c <= u'9'; }
bool isLineBreak(WCHAR c) { return c == u'\r' || c == u'\n'; }

WCHAR lowerAscii(WCHAR c) { return c >= u'A' && c <= u'Z' ? static_cast<WCHAR>(c + 32) : c; }

bool startsWithNoCase(plat::wstring_view text, plat::wstring_view prefix) {
    if (text.size() < prefix.size()) return false;
    for (size_t i = 0; i < prefix.size(); ++i)
        if (lowerAscii(text[i]) != lowerAscii(prefix[i])) return false;
    return true;
}

size_t findNoCase(plat::wstring_view text, plat::wstring_view word) {
    for (size_t i = 0; i + word.size() <= text.size(); ++i)
        if (startsWithNoCase(text.substr(i), word)) return i;
    return plat::wstring_view::npos;
}

// The largest size a file may have: every offset fits a LONGLONG.
constexpr ULONGLONG kLargestFileSize = static_cast<ULONGLONG>(std::numeric_limits<LONGLONG>::max());

// 1*DIGIT from i on, no larger than kLargestFileSize; false with i unmoved for anything else.
bool readBoundedNumber(plat::wstring_view text, size_t& i, ULONGLONG* value) {
    size_t at = i;
    ULONGLONG number = 0;
    for (; at < text.size() && isDigit(text[at]); ++at) {
        const ULONGLONG digit = static_cast<ULONGLONG>(text[at] - u'0');
        if (number > (kLargestFileSize - digit) / 10) return false;
        number = number * 10 + digit;
    }
    if (at == i) return false;
    i = at;
    *value = number;
    return true;
}

bool skipChar(plat::wstring_view text, size_t& i, WCHAR c) {
    if (i >= text.size() || text[i] != c) return false;
    ++i;
    return true;
}

// Digits from i on, saturating; skips blanks before them.
ULONGLONG readNumber(plat::wstring_view text, size_t& i) {
    while (i < text.size() && text[i] == kBlank) ++i;
    ULONGLONG value = 0;
    for (; i < text.size() && isDigit(text[i]); ++i) {
        const ULONGLONG digit = static_cast<ULONGLONG>(text[i] - u'0');
        value = value > (std::numeric_limits<ULONGLONG>::max() - digit) / 10 ? std::numeric_limits<ULONGLONG>::max()
                                                                           : value * 10 + digit;
    }
    return value;
}

// Calls fn for each line of a CRLF text, without its line break; empty lines are skipped.
template <class Fn>
void forEachLine(plat::wstring_view text, Fn fn) {
    size_t start = 0;
    while (start < text.size()) {
        size_t end = start;
        while (end < text.size() && !isLineBreak(text[end])) ++end;
        if (end > start) fn(text.substr(start, end - start));
        start = end + 1;
    }
}

bool isSecretRequestLine(plat::wstring_view line) {
    return startsWithNoCase(line, u"Authorization:") || startsWithNoCase(line, u"Cookie:");
}

bool isSecretReplyLine(plat::wstring_view line) {
    return startsWithNoCase(line, u"Set-Cookie:") || startsWithNoCase(line, u"Set-Cookie2:");
}

LPCWSTR kAcceptTypes[] = {u"*/*", nullptr};

}  // namespace

CHttpStream::CHttpStream()
    : m_openEvent(CreateEvent(nullptr, FALSE, FALSE, nullptr)),
      m_sendEvent(CreateEvent(nullptr, FALSE, FALSE, nullptr)),
      m_readEvent(CreateEvent(nullptr, FALSE, FALSE, nullptr)) {
    m_asyncContext.object = this;
}

CHttpStream::~CHttpStream() {
    Close();
    for (HANDLE event : {m_openEvent, m_sendEvent, m_readEvent})
        if (event) CloseHandle(event);
}

void CHttpStream::Close() {
    if (HINTERNET request = m_request.exchange(nullptr)) InternetCloseHandle(request);
}

void CHttpStream::SetUseCookies(BOOL on) {
    if (on) m_requestFlags &= ~INTERNET_FLAG_NO_COOKIES;
    else m_requestFlags |= INTERNET_FLAG_NO_COOKIES;
}

void CHttpStream::SetExtraHeaders(LPCWSTR text) {
    const plat::wstring_view value = plat::view(text);
    if (value.size() >= 2 && value.substr(value.size() - 2) == u"\r\n") m_extraHeaders = CString(value);
    else m_extraHeaders.Empty();
}

void CHttpStream::SetSecure(BOOL on) {
    if (on) m_requestFlags |= INTERNET_FLAG_SECURE;
    else m_requestFlags &= ~INTERNET_FLAG_SECURE;
}

void CHttpStream::TakeRequestHandle(HINTERNET handle) {
    m_request.store(handle);
    SetEvent(m_openEvent);
}

void CHttpStream::CompleteRequest(LONG state) {
    if (state == NetContext::kSending && m_waitingForSend.exchange(FALSE)) SetEvent(m_sendEvent);
    else if (state == NetContext::kReading) SetEvent(m_readEvent);
}

InetResult CHttpStream::MapLastFailure() const {
    const DWORD error = GetLastError();
    if (error == ERROR_HTTP_INVALID_SERVER_RESPONSE) {
        if (const InetResult malformed = MapReplyFault(HttpGetReplyFault(RequestHandle()))) return malformed;
    }
    return MapInetError(error);
}

InetResult CHttpStream::QuerySize(LPCWSTR path) {
    const InetResult result = Open(path, 0);
    Close();
    return result;
}

InetResult CHttpStream::OpenRange(LPCWSTR path, LONGLONG start, LONGLONG length, LONGLONG total) {
    if (total != kUnknownSize) return INET_OTHER_ERROR;
    const InetResult result = SendRequest(path, start, length);
    // The first request's part came in a content coding, which no other part could join: the file is asked for
    // whole and written as it comes.
    if (result == INET_REPLY_CONTENT_CODED && start == 0 && length > 0 && !m_sentIfRange) {
        const InetResult whole = SendRequest(path, 0, kUnknownSize);
        m_rangeSupport = RANGES_NOT_SUPPORTED;
        return whole;
    }
    // A range that gives no size (".../*", or a 416 without Content-Range) leaves a first request nothing to size
    // the file by: the file is asked for whole instead.
    if (result != INET_RANGE_NOT_AVAILABLE || start != 0 || length <= 0 || !m_rangeWithoutSize) return result;
    const InetResult whole = SendRequest(path, 0, kUnknownSize);
    // Nor can such a server serve sections.
    m_rangeSupport = RANGES_NOT_SUPPORTED;
    return whole;
}

InetResult CHttpStream::CompleteOrFail(HANDLE event, LONG state) {
    CNetSession* session = Session();
    if (!session || !m_connection->GetModeFlag() || GetLastError() != ERROR_IO_PENDING)
        return CancelledOr(MapLastFailure());
    m_asyncContext.state.store(state);
    return session->WaitForCompletion(event);
}

InetResult CHttpStream::OpenRequest(LPCWSTR path, LPCWSTR verb, LPCWSTR version) {
    DWORD flags = m_requestFlags | kNoCacheFlags;
    if (!m_cookieText.IsEmpty()) flags |= INTERNET_FLAG_NO_COOKIES;
    if (!m_allowRedirect) flags |= INTERNET_FLAG_NO_AUTO_REDIRECT;
    const bool asynchronous = m_connection->GetModeFlag();
    DWORD_PTR context = 0;
    if (asynchronous) {
        m_asyncContext.state.store(NetContext::kOpening);
        ResetEvent(m_openEvent);
        context = reinterpret_cast<DWORD_PTR>(&m_asyncContext);
    }
    HINTERNET request =
        HttpOpenRequestW(m_connection->GetConnectHandle(), verb, path, version,
                         m_referer.IsEmpty() ? nullptr : m_referer.GetString(), kAcceptTypes, flags, context);
    if (request) {
        m_request.store(request);
        return INET_SUCCESS;
    }
    if (InetResult result = CompleteOrFail(m_openEvent, NetContext::kOpening)) return result;
    if (!RequestHandle()) {
        Close();
        return INET_NO_HANDLE;
    }
    return INET_SUCCESS;
}

InetResult CHttpStream::Send(const std::string& body) {
    const bool asynchronous = m_connection->GetModeFlag();
    if (asynchronous) {
        m_asyncContext.state.store(NetContext::kSending);
        m_waitingForSend.store(TRUE);
        ResetEvent(m_sendEvent);
    }
    void* optional = body.empty() ? nullptr : const_cast<char*>(body.data());
    if (HttpSendRequestW(RequestHandle(), nullptr, 0, optional, static_cast<DWORD>(body.size())))
        return INET_SUCCESS;
    if (asynchronous && GetLastError() == ERROR_IO_PENDING) return Session()->WaitForCompletion(m_sendEvent);
    const InetResult result = CancelledOr(MapLastFailure());
    NotifyResponseHeaders();
    Close();
    return result;
}

InetResult CHttpStream::SendRequest(LPCWSTR path, LONGLONG start, LONGLONG length) {
    if (!m_connection || !m_connection->GetConnectHandle() || !Session()) return INET_NO_HANDLE;
    Close();
    if (plat::wlen(path) > kMaxPathChars) return INET_BAD_URL;
    m_serverMessage.Empty();
    m_retryAfterSeconds = kNoRetryAfter;
    m_size = kUnknownSize;
    m_replyEnd = kUnknownSize;
    m_rangeWithoutSize = false;
    m_hasContentType = FALSE;
    m_contentType.Empty();
    m_hasLastModified = FALSE;
    m_fileName.Empty();
    m_entityTag.Empty();
    m_lastModifiedText.Empty();
    m_sentIfRange = false;
    const LPCWSTR verb = m_postText.IsEmpty() ? u"GET" : u"POST";
    const LPCWSTR version = m_http11 ? u"HTTP/1.1" : u"HTTP/1.0";
    if (InetResult result = OpenRequest(path, verb, version)) return result;
    if (StopRequested()) {
        Close();
        return INET_CANCELLED;
    }
    if (InetResult result = Session()->ApplyProxyLogin(RequestHandle())) {
        Close();
        return result;
    }

    CString added;
    const bool ranged = start != 0 || length > 0;
    if (length > 0)
        added.Format(u"Range: bytes=%I64u-%I64u\r\n", static_cast<ULONGLONG>(start),
                     static_cast<ULONGLONG>(start + length - 1));
    else if (start != 0)
        added.Format(u"Range: bytes=%I64u-\r\n", static_cast<ULONGLONG>(start));
    // A part of the file from another version would be joined to the bytes held: the server sends the whole
    // current file instead, which the download takes as the sign of a change.
    if (ranged && !m_ifRange.IsEmpty()) {
        added += u"If-Range: ";
        added += m_ifRange;
        added += u"\r\n";
        m_sentIfRange = true;
    }
    // Ranges of a content-coded body cannot be joined into the file.
    added += u"Accept-Encoding: identity\r\n";
    if (!m_cookieText.IsEmpty()) {
        added += u"Cookie: ";
        added += m_cookieText;
        added += u"\r\n";
    }
    added += m_extraHeaders;
    Notify(NET_NOTIFY_REQUEST, BuildRequestReport(verb, path, version, m_referer, added.str(),
                                                      m_connection->GetServerName(), m_postText));

    // Redirects may cross between HTTP and HTTPS; certificate problems still fail the request.
    DWORD security = 0;
    DWORD securityLength = sizeof security;
    if (InternetQueryOptionW(RequestHandle(), INTERNET_OPTION_SECURITY_FLAGS, &security, &securityLength)) {
        security |= SECURITY_FLAG_IGNORE_REDIRECT_TO_HTTP | SECURITY_FLAG_IGNORE_REDIRECT_TO_HTTPS;
        InternetSetOptionW(RequestHandle(), INTERNET_OPTION_SECURITY_FLAGS, &security, sizeof security);
    }
    // Without its Range line a request would deliver the file from its start: a failure here ends the open.
    if (!added.IsEmpty() &&
        !HttpAddRequestHeadersW(RequestHandle(), added, static_cast<DWORD>(-1), HTTP_ADDREQ_FLAG_ADD)) {
        const InetResult result = CancelledOr(MapLastInetError());
        Close();
        return result;
    }
    if (InetResult result = Send(plat::toAnsi(m_postText.str()))) return result;
    // A reply with no header fields is read like any other: its body runs to the connection's end.
    NotifyResponseHeaders();

    DWORD status = 0;
    DWORD statusLength = sizeof status;
    if (!HttpQueryInfoW(RequestHandle(), HTTP_QUERY_STATUS_CODE | HTTP_QUERY_FLAG_NUMBER, &status, &statusLength,
                        nullptr))
        return CancelledOr(MapLastInetError());
    return EvaluateStatus(status, start, ranged);
}

// Every 2xx but 204 and 205 carries the file; the other statuses go by MapHttpStatus's table.
InetResult CHttpStream::EvaluateStatus(DWORD status, LONGLONG start, bool ranged) {
    if (status >= 200 && status <= 299 && status != 204 && status != 205)
        return EvaluateSuccess(status, start, ranged);
    const InetResult result = MapHttpStatus(status);
    if (result == INET_REDIRECTED) return ReadLocation();
    if (status == 503 || status == 429) ReadRetryAfter();
    // Only a proxy asks for a proxy log-in: without one, the reply is no use however often it comes.
    if (result == INET_PROXY_AUTHENTICATION && !HttpReplyCameThroughProxy(RequestHandle()))
        return INET_PROXY_AUTH_WITHOUT_PROXY;
    // Nor does a proxy's, when the download has no log-in to give it: asking again sends the same request.
    if (result == INET_PROXY_AUTHENTICATION && !Session()->HasProxyLogin()) {
        DWORD bytes = 0;
        const bool sentLogin = !HttpQueryInfoW(RequestHandle(), HTTP_QUERY_PROXY_AUTHORIZATION |
                                                                    HTTP_QUERY_FLAG_REQUEST_HEADERS,
                                               nullptr, &bytes, nullptr) &&
                               GetLastError() == ERROR_INSUFFICIENT_BUFFER;
        if (!sentLogin) return INET_PROXY_LOGIN_MISSING;
    }
    // A 416 answers the range asked; without one it says nothing the download can act on.
    if (result == INET_RANGE_NOT_AVAILABLE && start == 0) return ranged ? AcceptEmptyFile() : INET_UNUSABLE_REPLY;
    return result;
}

// Bytes from the first on are unsatisfiable only in an empty file. A Content-Range that names another size makes
// the reply one the download cannot act on; one that names none leaves the size to a request for the whole file,
// so that a server refusing every range never ends a download as an empty file.
InetResult CHttpStream::AcceptEmptyFile() {
    CString text;
    ContentRange range;
    if (!QueryField(HTTP_QUERY_CONTENT_RANGE, kContentRangeBytes, &text)) {
        m_rangeWithoutSize = true;
        return INET_RANGE_NOT_AVAILABLE;
    }
    if (!ParseContentRange(text.str(), &range)) return INET_REPLY_BAD_RANGE;
    if (range.satisfied || !range.totalKnown || range.total != 0) return INET_UNUSABLE_REPLY;
    // The reply's body is the server's page about the error, never the file's.
    m_size = 0;
    m_replyEnd = 0;
    m_rangeSupport = RANGES_UNKNOWN;
    return INET_SUCCESS;
}

void CHttpStream::ReadFramedSize() {
    DWORD framing = HTTP_BODY_NONE;
    ULONGLONG length = 0;
    if (HttpQueryBodyFraming(RequestHandle(), &framing, &length) && framing == HTTP_BODY_LENGTH &&
        length <= static_cast<ULONGLONG>(std::numeric_limits<LONGLONG>::max()))
        m_size = static_cast<LONGLONG>(length);
}

InetResult CHttpStream::EvaluateSuccess(DWORD status, LONGLONG start, bool ranged) {
    // The size counts the bytes the transport delivers: a Content-Length that chunks override is no size.
    ReadFramedSize();
    ReadValidators();
    // A server that takes ranges answers a conditional one with anything but its part only when the file is no
    // longer the version asked about.
    if (m_sentIfRange && status != 206) return INET_FILE_CHANGED;
    CString text;
    InetResult result = INET_SUCCESS;
    if (start != 0 || (ranged && status == 206)) {
        if (IsContentCoded()) return INET_REPLY_CONTENT_CODED;
        result = CheckContentRange(start);
        if (result != INET_SUCCESS) return result;
    } else if (ranged) {
        // The whole file for a range from its first byte: the server ignores ranges.
        m_rangeSupport = RANGES_NOT_SUPPORTED;
        m_replyEnd = m_size;
    } else if (QueryField(HTTP_QUERY_ACCEPT_RANGES, kAcceptRangesBytes, &text)) {
        m_rangeSupport = text.CompareNoCase(u"bytes") == 0 ? RANGES_SUPPORTED : RANGES_NOT_SUPPORTED;
    } else {
        m_rangeSupport = RANGES_UNKNOWN;
    }
    if (!ranged) m_replyEnd = m_size;
    m_hasContentType = QueryField(HTTP_QUERY_CONTENT_TYPE, kContentTypeBytes, &m_contentType) ? TRUE : FALSE;
    if (!m_hasContentType) m_contentType.Empty();
    SYSTEMTIME modified{};
    DWORD modifiedLength = sizeof modified;
    m_hasLastModified = HttpQueryInfoW(RequestHandle(), HTTP_QUERY_LAST_MODIFIED | HTTP_QUERY_FLAG_SYSTEMTIME,
                                       &modified, &modifiedLength, nullptr) &&
                        SystemTimeToFileTime(&modified, &m_lastModified);
    ReadDispositionName();
    return result;
}

InetResult CHttpStream::CheckContentRange(LONGLONG start) {
    m_rangeSupport = RANGES_NOT_SUPPORTED;
    CString text;
    const bool announcesBytes =
        QueryField(HTTP_QUERY_ACCEPT_RANGES, kAcceptRangesBytes, &text) && text.CompareNoCase(u"bytes") == 0;
    ContentRange range;
    if (!QueryField(HTTP_QUERY_CONTENT_RANGE, kContentRangeBytes, &text))
        return announcesBytes ? INET_CONNECTION_LOST_STOP : INET_RANGE_NOT_AVAILABLE;
    if (!ParseContentRange(text.str(), &range) || !range.satisfied) return INET_REPLY_BAD_RANGE;
    m_rangeWithoutSize = !range.totalKnown;
    if (m_rangeWithoutSize) {
        m_size = kUnknownSize;
        return INET_RANGE_NOT_AVAILABLE;
    }
    m_size = static_cast<LONGLONG>(range.total);
    // A body that is not the part the range names (an empty one beside 64 KiB) is no part at all.
    DWORD framing = HTTP_BODY_NONE;
    ULONGLONG length = 0;
    if (HttpQueryBodyFraming(RequestHandle(), &framing, &length) && framing == HTTP_BODY_LENGTH &&
        length != range.last - range.first + 1)
        return INET_REPLY_BAD_RANGE;
    // Bytes from anywhere but the asked offset would be written there: such a reply is no usable range.
    if (range.first != static_cast<ULONGLONG>(start)) return INET_RANGE_NOT_AVAILABLE;
    m_rangeSupport = RANGES_SUPPORTED;
    m_replyEnd = static_cast<LONGLONG>(range.last) + 1;
    return INET_SUCCESS;
}

void CHttpStream::ReadValidators() {
    if (!QueryField(HTTP_QUERY_ETAG, kValidatorBytes, &m_entityTag)) m_entityTag.Empty();
    if (!QueryField(HTTP_QUERY_LAST_MODIFIED, kValidatorBytes, &m_lastModifiedText)) m_lastModifiedText.Empty();
}

// Any coding but "identity"; a field too long to read counts as one.
bool CHttpStream::IsContentCoded() const {
    HINTERNET request = RequestHandle();
    DWORD bytes = 0;
    if (!request || HttpQueryInfoW(request, HTTP_QUERY_CONTENT_ENCODING, nullptr, &bytes, nullptr) ||
        GetLastError() != ERROR_INSUFFICIENT_BUFFER)
        return false;
    CString value;
    if (!QueryField(HTTP_QUERY_CONTENT_ENCODING, kContentEncodingBytes, &value)) return true;
    bool coded = false;
    plat::wstring_view rest = value.str();
    while (!rest.empty()) {
        const size_t comma = rest.find(u',');
        plat::wstring_view coding = rest.substr(0, comma);
        rest = comma == plat::wstring_view::npos ? plat::wstring_view() : rest.substr(comma + 1);
        while (!coding.empty() && (coding.front() == kBlank || coding.front() == kTab)) coding.remove_prefix(1);
        while (!coding.empty() && (coding.back() == kBlank || coding.back() == kTab)) coding.remove_suffix(1);
        if (!coding.empty() && !(coding.size() == 8 && startsWithNoCase(coding, u"identity"))) coded = true;
    }
    return coded;
}

CString CHttpStream::ChooseIfRange(plat::wstring_view entityTag, plat::wstring_view lastModified) {
    // A weak tag never makes a range conditional (RFC 9110 section 13.1.5).
    const bool strong = entityTag.size() >= 2 && entityTag.front() == u'"' && entityTag.back() == u'"';
    if (strong) return CString(entityTag);
    return CString(lastModified);
}

void CHttpStream::ReadDispositionName() {
    m_fileName.Empty();
    CString value;
    if (QueryField(HTTP_QUERY_CONTENT_DISPOSITION, kDispositionBytes, &value))
        m_fileName = ParseDispositionName(value.str());
}

InetResult CHttpStream::ReadLocation() {
    DWORD bytes = 0;
    // A redirect that names no target leads nowhere, however often it is asked.
    if (HttpQueryInfoW(RequestHandle(), HTTP_QUERY_LOCATION, nullptr, &bytes, nullptr) ||
        GetLastError() != ERROR_INSUFFICIENT_BUFFER)
        return INET_UNUSABLE_REPLY;
    std::vector<WCHAR> buffer;
    try {
        buffer.assign(bytes / sizeof(WCHAR) + 1, 0);
    } catch (const std::bad_alloc&) {
        return INET_NO_MEMORY;
    }
    if (!HttpQueryInfoW(RequestHandle(), HTTP_QUERY_LOCATION, buffer.data(), &bytes, nullptr))
        return INET_SERVER_UNKNOWN_ERROR;
    m_serverMessage = buffer.data();
    return INET_REDIRECTED;
}

void CHttpStream::ReadRetryAfter() {
    CString text;
    if (!QueryField(HTTP_QUERY_RETRY_AFTER, kRetryAfterBytes, &text)) return;
    // The status line goes with the wait: why the server asks it.
    CString reason;
    DWORD status = 0;
    DWORD statusLength = sizeof status;
    HttpQueryInfoW(RequestHandle(), HTTP_QUERY_STATUS_CODE | HTTP_QUERY_FLAG_NUMBER, &status, &statusLength, nullptr);
    QueryField(HTTP_QUERY_STATUS_TEXT, kRetryAfterBytes, &reason);
    m_serverMessage.Format(u"%u %s", static_cast<unsigned>(status), reason.GetString());
    DWORD seconds = 0;
    if (ParseRetrySeconds(text.str(), &seconds)) {
        m_retryAfterSeconds = seconds;
        return;
    }
    SYSTEMTIME when{};
    DWORD length = sizeof when;
    if (!HttpQueryInfoW(RequestHandle(), HTTP_QUERY_RETRY_AFTER | HTTP_QUERY_FLAG_SYSTEMTIME, &when, &length, nullptr))
        return;
    // Against the server's own clock where it gives one, so that a wrong clock on either side does not count.
    SYSTEMTIME now{};
    length = sizeof now;
    if (!HttpQueryInfoW(RequestHandle(), HTTP_QUERY_DATE | HTTP_QUERY_FLAG_SYSTEMTIME, &now, &length, nullptr))
        GetSystemTime(&now);
    FILETIME whenTime{}, nowTime{};
    if (!SystemTimeToFileTime(&when, &whenTime) || !SystemTimeToFileTime(&now, &nowTime)) return;
    const auto ticks = [](const FILETIME& t) {
        return (static_cast<ULONGLONG>(t.dwHighDateTime) << 32) | t.dwLowDateTime;
    };
    constexpr ULONGLONG kTicksPerSecond = 10000000;
    const ULONGLONG later = ticks(whenTime) > ticks(nowTime) ? ticks(whenTime) - ticks(nowTime) : 0;
    m_retryAfterSeconds = static_cast<DWORD>(std::min<ULONGLONG>(later / kTicksPerSecond, kNoRetryAfter - 1));
}

void CHttpStream::NotifyResponseHeaders() {
    if (!m_callback) return;
    CString head;
    if (!QueryField(HTTP_QUERY_RAW_HEADERS_CRLF, std::numeric_limits<DWORD>::max(), &head)) return;
    CString report = RedactReplyHead(head.str());
    const int chars = static_cast<int>(kReportedHeadBytes / sizeof(WCHAR)) - 1;
    if (report.GetLength() > chars) report = report.Left(chars);
    Notify(NET_NOTIFY_REPLY, report);
}

bool CHttpStream::QueryField(DWORD level, DWORD bufferBytes, CString* value) const {
    HINTERNET request = RequestHandle();
    if (!request) return false;
    DWORD bytes = 0;
    if (HttpQueryInfoW(request, level, nullptr, &bytes, nullptr) || GetLastError() != ERROR_INSUFFICIENT_BUFFER ||
        bytes > bufferBytes)
        return false;
    std::vector<WCHAR> buffer(bytes / sizeof(WCHAR) + 1, 0);
    if (!HttpQueryInfoW(request, level, buffer.data(), &bytes, nullptr)) return false;
    *value = buffer.data();
    return true;
}

InetResult CHttpStream::Read(void* buffer, DWORD size, DWORD* count) {
    *count = 0;
    m_asyncContext.state.store(NetContext::kIdle);
    HINTERNET request = RequestHandle();
    if (!request) return CancelledOr(INET_NO_HANDLE);
    const bool asynchronous = m_connection && m_connection->GetModeFlag();
    if (asynchronous) {
        m_asyncContext.state.store(NetContext::kReading);
        ResetEvent(m_readEvent);
    }
    DWORD read = 0;
    if (InternetReadFile(request, buffer, size, &read)) {
        *count = read;
        return INET_SUCCESS;
    }
    if (InetResult result = CompleteOrFail(m_readEvent, NetContext::kReading)) return result;
    *count = read;
    return INET_SUCCESS;
}

// ---- Reply fields and log texts ---------------------------------------------------------------------------------

bool CHttpStream::ParseContentRange(plat::wstring_view text, ContentRange* range) {
    static constexpr plat::wstring_view kUnit = u"bytes";
    if (!startsWithNoCase(text, kUnit)) return false;
    size_t i = kUnit.size();
    if (!skipChar(text, i, kBlank)) return false;
    ContentRange read;
    if (skipChar(text, i, u'*')) {
        // "*/total": what a 416 says of the size.
        if (!skipChar(text, i, u'/') || !readBoundedNumber(text, i, &read.total)) return false;
        read.totalKnown = true;
    } else {
        read.satisfied = true;
        if (!readBoundedNumber(text, i, &read.first) || !skipChar(text, i, u'-') ||
            !readBoundedNumber(text, i, &read.last) || !skipChar(text, i, u'/'))
            return false;
        if (!skipChar(text, i, u'*')) {
            if (!readBoundedNumber(text, i, &read.total)) return false;
            read.totalKnown = true;
        }
        if (read.first > read.last || (read.totalKnown && read.last >= read.total)) return false;
    }
    if (i != text.size()) return false;
    *range = read;
    return true;
}

CString CHttpStream::ParseDispositionName(plat::wstring_view value) {
    size_t at = findNoCase(value, u"filename");
    if (at == plat::wstring_view::npos) return CString();
    size_t i = at + 8;
    auto skipBlanks = [&] {
        while (i < value.size() && (value[i] == kBlank || value[i] == kTab)) ++i;
    };
    skipBlanks();
    if (i >= value.size() || value[i] != u'=') return CString();
    ++i;
    skipBlanks();
    const bool quoted = i < value.size() && (value[i] == u'"' || value[i] == u'\'');
    if (quoted) ++i;
    size_t end = value.find(u';', i);
    if (end == plat::wstring_view::npos) end = value.size();
    plat::wstring_view name = value.substr(i, end - i);
    if (quoted && !name.empty()) name.remove_suffix(1);
    return CString(name);
}

bool CHttpStream::ParseRetrySeconds(plat::wstring_view value, DWORD* seconds) {
    size_t i = 0;
    while (i < value.size() && (value[i] == kBlank || value[i] == kTab)) ++i;
    if (i >= value.size() || !isDigit(value[i])) return false;
    const ULONGLONG number = readNumber(value, i);
    while (i < value.size() && (value[i] == kBlank || value[i] == kTab)) ++i;
    if (i != value.size()) return false;
    *seconds = static_cast<DWORD>(std::min<ULONGLONG>(number, kNoRetryAfter - 1));
    return true;
}

CString CHttpStream::BuildRequestReport(LPCWSTR verb, LPCWSTR path, LPCWSTR version, LPCWSTR referer,
                                        plat::wstring_view addedHeaders, LPCWSTR host, LPCWSTR postText) {
    CString report;
    report.Format(u"%s %s %s\r\nReferer: %s", verb, path, version, referer && *referer ? referer : u"-");
    forEachLine(addedHeaders, [&](plat::wstring_view line) {
        if (isSecretRequestLine(line)) return;
        report += u"\r\n";
        report += CString(line);
    });
    report += u"\r\nHost: ";
    report += host;
    if (const size_t postChars = plat::wlen(postText)) {
        CString post;
        post.Format(u"\r\n[POST data: %u characters]", static_cast<unsigned>(postChars));
        report += post;
    }
    return report;
}

CString CHttpStream::RedactReplyHead(plat::wstring_view head) {
    CString report;
    forEachLine(head, [&](plat::wstring_view line) {
        if (isSecretReplyLine(line)) return;
        report += CString(line);
        report += u"\r\n";
    });
    return report;
}
