// The stream of HTTP and HTTPS addresses: one request at a start offset, what the reply tells of the resource,
// then its body.
#pragma once

#include "NetStream.h"

#include "plat/AfxString.h"
#include "plat/Text.h"
#include "plat/Types.h"
#include "plat/WinInet.h"

#include <atomic>

class CHttpStream : public CNetStream {
public:
    // Request flags every request carries: keep the connection.
    static constexpr DWORD kBaseRequestFlags = INTERNET_FLAG_KEEP_CONNECTION;
    // Reload, write nothing to a cache, and ask proxies not to answer from theirs.
    static constexpr DWORD kNoCacheFlags =
        INTERNET_FLAG_RELOAD | INTERNET_FLAG_NO_CACHE_WRITE | INTERNET_FLAG_PRAGMA_NOCACHE;
    // A longer path is refused (7).
    static constexpr int kMaxPathChars = 9000;
    // Bytes of the buffers the reply's fields are read into; a longer field counts as absent.
    static constexpr DWORD kContentTypeBytes = 4000;
    static constexpr DWORD kContentRangeBytes = 520;
    static constexpr DWORD kDispositionBytes = 260;
    static constexpr DWORD kAcceptRangesBytes = 200;
    static constexpr DWORD kRetryAfterBytes = 200;
    static constexpr DWORD kValidatorBytes = 520;
    static constexpr DWORD kContentEncodingBytes = 200;
    // The reply head reported to the callback is cut to this many bytes.
    static constexpr DWORD kReportedHeadBytes = 20000;

    CHttpStream();
    ~CHttpStream() override;

    // Open at 0 and close again: size, range support, type, time and file name stay.
    InetResult QuerySize(LPCWSTR path) override;
    InetResult OpenRange(LPCWSTR path, LONGLONG start, LONGLONG length, LONGLONG total) override;
    InetResult Read(void* buffer, DWORD size, DWORD* count) override;
    void Close() override;

    void SetAllowRedirect(BOOL allow) { m_allowRedirect = allow ? TRUE : FALSE; }
    // Null or empty: no referer.
    void SetReferer(LPCWSTR referer) { m_referer = referer; }
    void SetHttp11(BOOL on) { m_http11 = on ? TRUE : FALSE; }
    // Off: the platform neither sends nor keeps cookies for these requests.
    void SetUseCookies(BOOL on);
    // The stream's own Cookie header; null or empty clears it.
    void SetCookieText(LPCWSTR text) { m_cookieText = text; }
    // Makes the request a POST with this body (sent in the ANSI code page); null or empty clears it.
    void SetPostData(LPCWSTR text) { m_postText = text; }
    // Header lines added to every request (the Basic log-in); kept only when they end with CRLF.
    void SetExtraHeaders(LPCWSTR text);
    void SetSecure(BOOL on);
    // The validator every ranged request from here on is conditional on (If-Range): a strong entity tag or an
    // HTTP date as the first reply gave it. Empty: none, as for the first request of a download.
    void SetIfRange(LPCWSTR validator) { m_ifRange = validator; }
    // The last successful reply's validators, exactly as it gave them; empty when it gave none.
    const CString& GetEntityTag() const { return m_entityTag; }
    const CString& GetLastModifiedText() const { return m_lastModifiedText; }
    // The If-Range value for a download whose first reply gave these: the entity tag when it is strong, else the
    // date; empty when neither can make a range conditional.
    static CString ChooseIfRange(plat::wstring_view entityTag, plat::wstring_view lastModified);
    BOOL IsSecure() const { return (m_requestFlags & INTERNET_FLAG_SECURE) != 0; }

    // The status callback's side: a request handle created for an asynchronous open, and a completion.
    void TakeRequestHandle(HINTERNET handle);
    void CompleteRequest(LONG state);

    // Reply fields, as the stream reads them.
    //
    // Content-Range by RFC 9110 section 14.4: "bytes first-last/total", "bytes first-last/*" or "bytes */total"
    // (the unit in any case, one space after it). False for anything else, and for a range out of its bounds:
    // first > last, last >= total, or a number above the largest file size.
    struct ContentRange {
        ULONGLONG first = 0;
        ULONGLONG last = 0;
        ULONGLONG total = 0;
        bool totalKnown = false;  // false for "/*": a server that does not know the size
        bool satisfied = false;   // false for "*/total", which only a 416 carries
    };
    static bool ParseContentRange(plat::wstring_view text, ContentRange* range);
    // The file name of a Content-Disposition value ("attachment; filename="a b.zip""), raw; empty when the
    // value names none.
    static CString ParseDispositionName(plat::wstring_view value);
    // The request as the download's log shows it: request line, Referer ("-" for none), the added header lines
    // without Authorization and Cookie, Host, and only the length of a POST body, which may carry a log-in.
    static CString BuildRequestReport(LPCWSTR verb, LPCWSTR path, LPCWSTR version, LPCWSTR referer,
                                      plat::wstring_view addedHeaders, LPCWSTR host, LPCWSTR postText);
    // A reply head for the log, without the cookies the server sets.
    static CString RedactReplyHead(plat::wstring_view head);
    // Retry-After's delta-seconds form; false for anything else (a date).
    static bool ParseRetrySeconds(plat::wstring_view value, DWORD* seconds);

private:
    // A length above 0 bounds the request to the bytes from start to start + length - 1, also from the first
    // byte; without one a request from the first byte asks for no range.
    InetResult SendRequest(LPCWSTR path, LONGLONG start, LONGLONG length);
    InetResult OpenRequest(LPCWSTR path, LPCWSTR verb, LPCWSTR version);
    InetResult Send(const std::string& body);
    // ranged: the request asked for a range.
    InetResult EvaluateStatus(DWORD status, LONGLONG start, bool ranged);
    InetResult EvaluateSuccess(DWORD status, LONGLONG start, bool ranged);
    // A 416 to a range from the first byte: the file is empty.
    InetResult AcceptEmptyFile();
    InetResult CheckContentRange(LONGLONG start);
    // What the reply says of the file's version: its validators, and whether it is in a content coding.
    void ReadValidators();
    bool IsContentCoded() const;
    void ReadDispositionName();
    InetResult ReadLocation();
    // Retry-After, in seconds (a date counts from the reply's Date, or from now without one).
    void ReadRetryAfter();
    void NotifyResponseHeaders();
    // The text of a reply field, or false when it is absent or longer than bufferBytes.
    bool QueryField(DWORD level, DWORD bufferBytes, CString* value) const;
    // A platform failure, waited out when it is an asynchronous completion; 0 once completed.
    InetResult CompleteOrFail(HANDLE event, LONG state);
    // The thread's last platform error as a result; a reply the platform refused as malformed says why.
    InetResult MapLastFailure() const;
    // The file's size as the reply's framing gives it (a length), else unknown.
    void ReadFramedSize();
    HINTERNET RequestHandle() const { return m_request.load(); }

    NetContext m_asyncContext;
    HANDLE m_openEvent;  // auto-reset, signalled by the status callback; created with the object
    HANDLE m_sendEvent;
    HANDLE m_readEvent;
    std::atomic<BOOL> m_waitingForSend{FALSE};
    std::atomic<HINTERNET> m_request{nullptr};  // closed from any thread

    // Options, set before an open by the driving thread.
    // The last reply's Content-Range gave no size.
    bool m_rangeWithoutSize = false;

    BOOL m_allowRedirect = FALSE;
    CString m_referer;
    DWORD m_requestFlags = kBaseRequestFlags;
    BOOL m_http11 = FALSE;
    CString m_cookieText;
    CString m_postText;
    CString m_extraHeaders;
    CString m_ifRange;
    // Whether the open's request carried If-Range.
    bool m_sentIfRange = false;
    CString m_entityTag;
    CString m_lastModifiedText;
};
