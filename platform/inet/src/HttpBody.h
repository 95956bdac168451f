// A response body as its framing delimits it: a length, chunks, or the end of the connection. A body cut short
// is an error, never a clean end.
#pragma once

#include "ChunkedDecoder.h"
#include "HttpConnection.h"
#include "HttpMessage.h"

#include <cstdint>

namespace plat::inet {

class BodyReader {
public:
    enum class Framing { None, Length, Chunked, UntilClose };

    // The framing of a response to `verb` by RFC 9112 section 6.3; ERROR_HTTP_INVALID_SERVER_RESPONSE for
    // conflicting or malformed Content-Length values.
    static DWORD framingFor(const std::string& verb, const ResponseHead& head, Framing* framing, uint64_t* length);

    void start(Framing framing, uint64_t length);
    // Decoded body bytes into `out`; *got = 0 (and 0) once the body ended as framed.
    // A connection that ends early gives ERROR_INTERNET_CONNECTION_RESET; broken chunk framing gives
    // ERROR_HTTP_INVALID_SERVER_RESPONSE.
    DWORD read(HttpConnection& connection, const CancelToken& cancel, DWORD timeoutMs, char* out, size_t capacity,
               size_t* got);
    bool finished() const { return m_finished; }
    Framing framing() const { return m_framing; }

private:
    DWORD readChunked(HttpConnection& connection, const CancelToken& cancel, DWORD timeoutMs, char* out,
                      size_t capacity, size_t* got);

    Framing m_framing = Framing::None;
    uint64_t m_remaining = 0;
    ChunkedDecoder m_chunked;
    bool m_finished = true;
};

}  // namespace plat::inet
