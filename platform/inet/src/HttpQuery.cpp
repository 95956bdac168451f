// HttpQueryInfo: response and request headers as text, numbers or times, by level or by name.
#include "HttpRequest.h"

#include "plat/Text.h"

#include <cstring>

namespace plat::inet {
namespace {

// The header each HTTP_QUERY_* level stands for; levels without a header are handled on their own.
const char* headerNameFor(DWORD level) {
    switch (level) {
    case HTTP_QUERY_MIME_VERSION: return "Mime-Version";
    case HTTP_QUERY_CONTENT_TYPE: return "Content-Type";
    case HTTP_QUERY_CONTENT_TRANSFER_ENCODING: return "Content-Transfer-Encoding";
    case HTTP_QUERY_CONTENT_ID: return "Content-ID";
    case HTTP_QUERY_CONTENT_DESCRIPTION: return "Content-Description";
    case HTTP_QUERY_CONTENT_LENGTH: return "Content-Length";
    case HTTP_QUERY_CONTENT_LANGUAGE: return "Content-Language";
    case HTTP_QUERY_ALLOW: return "Allow";
    case HTTP_QUERY_PUBLIC: return "Public";
    case HTTP_QUERY_DATE: return "Date";
    case HTTP_QUERY_EXPIRES: return "Expires";
    case HTTP_QUERY_LAST_MODIFIED: return "Last-Modified";
    case HTTP_QUERY_MESSAGE_ID: return "Message-ID";
    case HTTP_QUERY_URI: return "URI";
    case HTTP_QUERY_DERIVED_FROM: return "Derived-From";
    case HTTP_QUERY_COST: return "Cost";
    case HTTP_QUERY_LINK: return "Link";
    case HTTP_QUERY_PRAGMA: return "Pragma";
    case HTTP_QUERY_CONNECTION: return "Connection";
    case HTTP_QUERY_ACCEPT: return "Accept";
    case HTTP_QUERY_ACCEPT_CHARSET: return "Accept-Charset";
    case HTTP_QUERY_ACCEPT_ENCODING: return "Accept-Encoding";
    case HTTP_QUERY_ACCEPT_LANGUAGE: return "Accept-Language";
    case HTTP_QUERY_AUTHORIZATION: return "Authorization";
    case HTTP_QUERY_CONTENT_ENCODING: return "Content-Encoding";
    case HTTP_QUERY_FORWARDED: return "Forwarded";
    case HTTP_QUERY_FROM: return "From";
    case HTTP_QUERY_IF_MODIFIED_SINCE: return "If-Modified-Since";
    case HTTP_QUERY_LOCATION: return "Location";
    case HTTP_QUERY_ORIG_URI: return "Orig-URI";
    case HTTP_QUERY_REFERER: return "Referer";
    case HTTP_QUERY_RETRY_AFTER: return "Retry-After";
    case HTTP_QUERY_SERVER: return "Server";
    case HTTP_QUERY_TITLE: return "Title";
    case HTTP_QUERY_USER_AGENT: return "User-Agent";
    case HTTP_QUERY_WWW_AUTHENTICATE: return "WWW-Authenticate";
    case HTTP_QUERY_PROXY_AUTHENTICATE: return "Proxy-Authenticate";
    case HTTP_QUERY_ACCEPT_RANGES: return "Accept-Ranges";
    case HTTP_QUERY_SET_COOKIE: return "Set-Cookie";
    case HTTP_QUERY_COOKIE: return "Cookie";
    case HTTP_QUERY_REFRESH: return "Refresh";
    case HTTP_QUERY_CONTENT_DISPOSITION: return "Content-Disposition";
    case HTTP_QUERY_AGE: return "Age";
    case HTTP_QUERY_CACHE_CONTROL: return "Cache-Control";
    case HTTP_QUERY_CONTENT_BASE: return "Content-Base";
    case HTTP_QUERY_CONTENT_LOCATION: return "Content-Location";
    case HTTP_QUERY_CONTENT_MD5: return "Content-MD5";
    case HTTP_QUERY_CONTENT_RANGE: return "Content-Range";
    case HTTP_QUERY_ETAG: return "ETag";
    case HTTP_QUERY_HOST: return "Host";
    case HTTP_QUERY_IF_MATCH: return "If-Match";
    case HTTP_QUERY_IF_NONE_MATCH: return "If-None-Match";
    case HTTP_QUERY_IF_RANGE: return "If-Range";
    case HTTP_QUERY_IF_UNMODIFIED_SINCE: return "If-Unmodified-Since";
    case HTTP_QUERY_MAX_FORWARDS: return "Max-Forwards";
    case HTTP_QUERY_PROXY_AUTHORIZATION: return "Proxy-Authorization";
    case HTTP_QUERY_RANGE: return "Range";
    case HTTP_QUERY_TRANSFER_ENCODING: return "Transfer-Encoding";
    case HTTP_QUERY_UPGRADE: return "Upgrade";
    case HTTP_QUERY_VARY: return "Vary";
    case HTTP_QUERY_VIA: return "Via";
    case HTTP_QUERY_WARNING: return "Warning";
    case HTTP_QUERY_EXPECT: return "Expect";
    case HTTP_QUERY_PROXY_CONNECTION: return "Proxy-Connection";
    case HTTP_QUERY_UNLESS_MODIFIED_SINCE: return "Unless-Modified-Since";
    default: return nullptr;
    }
}

DWORD writeText(const std::u16string& text, LPVOID buffer, LPDWORD length) {
    const DWORD needed = static_cast<DWORD>((text.size() + 1) * sizeof(char16_t));
    if (!buffer || *length < needed) {
        *length = needed;
        return ERROR_INSUFFICIENT_BUFFER;
    }
    std::memcpy(buffer, text.c_str(), needed);
    *length = needed - sizeof(char16_t);
    return 0;
}

template <class T>
DWORD writeValue(const T& value, LPVOID buffer, LPDWORD length) {
    if (!buffer || *length < sizeof(T)) {
        *length = sizeof(T);
        return ERROR_INSUFFICIENT_BUFFER;
    }
    std::memcpy(buffer, &value, sizeof(T));
    *length = sizeof(T);
    return 0;
}

// The value in the form the modifiers ask for.
DWORD writeAs(DWORD modifiers, const std::string& value, LPVOID buffer, LPDWORD length) {
    if (modifiers & HTTP_QUERY_FLAG_SYSTEMTIME) {
        auto time = parseHttpDate(value);
        if (!time) return ERROR_HTTP_INVALID_HEADER;
        return writeValue(*time, buffer, length);
    }
    if (modifiers & (HTTP_QUERY_FLAG_NUMBER | HTTP_QUERY_FLAG_NUMBER64)) {
        auto number = parseDecimal(value);
        if (!number) return ERROR_HTTP_INVALID_HEADER;
        if (modifiers & HTTP_QUERY_FLAG_NUMBER64) return writeValue(static_cast<ULONGLONG>(*number), buffer, length);
        if (*number > 0xFFFFFFFFull) return ERROR_HTTP_INVALID_HEADER;
        return writeValue(static_cast<DWORD>(*number), buffer, length);
    }
    return writeText(headerText(value), buffer, length);
}

}  // namespace

DWORD HttpRequestHandle::queryInfo(DWORD infoLevel, LPVOID buffer, LPDWORD length, LPDWORD index) {
    if (!length) return ERROR_INVALID_PARAMETER;
    const DWORD modifiers = infoLevel & HTTP_QUERY_MODIFIER_FLAGS_MASK;
    const DWORD level = infoLevel & HTTP_QUERY_HEADER_MASK;
    const bool requestSide = (modifiers & HTTP_QUERY_FLAG_REQUEST_HEADERS) != 0;
    std::lock_guard<std::mutex> g(m_callLock);
    if (!requestSide && !m_response) return ERROR_INTERNET_INCORRECT_HANDLE_STATE;
    const bool sent = !m_sentLine.empty();
    const HeaderList& headers = requestSide ? (sent ? m_sentHeaders : m_added) : m_response->headers;
    const DWORD occurrence = index ? *index : 0;

    auto whole = [&](const std::string& value) -> DWORD {
        if (occurrence > 0) return ERROR_HTTP_HEADER_NOT_FOUND;
        return writeAs(modifiers, value, buffer, length);
    };
    switch (level) {
    case HTTP_QUERY_STATUS_CODE:
        return requestSide ? ERROR_HTTP_INVALID_QUERY_REQUEST : whole(std::to_string(m_response->status));
    case HTTP_QUERY_STATUS_TEXT:
        return requestSide ? ERROR_HTTP_INVALID_QUERY_REQUEST : whole(m_response->reason);
    case HTTP_QUERY_VERSION:
        return whole(requestSide ? m_params.version : m_response->version);
    case HTTP_QUERY_REQUEST_METHOD:
        return whole(sent ? m_sentVerb : m_params.verb);
    case HTTP_QUERY_RAW_HEADERS:
    case HTTP_QUERY_RAW_HEADERS_CRLF: {
        if (occurrence > 0) return ERROR_HTTP_HEADER_NOT_FOUND;
        std::string firstLine = requestSide ? m_sentLine
                                            : m_response->version + " " + std::to_string(m_response->status) +
                                                  (m_response->reason.empty() ? "" : " " + m_response->reason);
        // CRLF: the head as it came, ending in an empty line. Plain: NUL after each line; writeText's terminator
        // makes the closing second NUL.
        const std::string separator = level == HTTP_QUERY_RAW_HEADERS_CRLF ? "\r\n" : std::string(1, '\0');
        std::string text = firstLine + separator;
        for (const auto& field : headers.fields()) text += field.name + ": " + field.value + separator;
        if (level == HTTP_QUERY_RAW_HEADERS_CRLF) text += separator;
        return writeText(headerText(text), buffer, length);
    }
    default:
        break;
    }

    std::string name;
    if (level == HTTP_QUERY_CUSTOM) {
        if (!buffer) return ERROR_INVALID_PARAMETER;
        name = toUtf8(view(static_cast<LPCWSTR>(buffer)));
    } else if (const char* known = headerNameFor(level)) {
        name = known;
    } else {
        return ERROR_HTTP_INVALID_QUERY_REQUEST;
    }
    if (modifiers & HTTP_QUERY_FLAG_COALESCE) {
        if (occurrence > 0 || headers.count(name) == 0) return ERROR_HTTP_HEADER_NOT_FOUND;
        std::string joined;
        for (size_t i = 0; const HeaderField* field = headers.find(name, i); ++i)
            joined += (i ? ", " : "") + field->value;
        return writeAs(modifiers, joined, buffer, length);
    }
    const HeaderField* field = headers.find(name, occurrence);
    if (!field) return ERROR_HTTP_HEADER_NOT_FOUND;
    DWORD error = writeAs(modifiers, field->value, buffer, length);
    if (!error && index) *index = occurrence + 1;
    return error;
}

}  // namespace plat::inet

BOOL HttpQueryInfoW(HINTERNET request, DWORD infoLevel, LPVOID buffer, LPDWORD bufferLength, LPDWORD index) {
    auto handle = plat::inet::lookupInetHandle<plat::inet::HttpRequestHandle>(request);
    if (!handle) return FALSE;
    if (DWORD error = handle->queryInfo(infoLevel, buffer, bufferLength, index)) {
        SetLastError(error);
        return FALSE;
    }
    return TRUE;
}
