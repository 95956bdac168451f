// Response bodies by length, chunks or connection end.
#include "HttpBody.h"

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

namespace plat::inet {
namespace {

// The transfer codings named in Transfer-Encoding, in order, lower case; "identity" changes nothing and is left
// out.
std::vector<std::string> transferCodings(const HeaderList& headers) {
    std::vector<std::string> codings;
    for (size_t i = 0; const HeaderField* field = headers.find("Transfer-Encoding", i); ++i) {
        std::string_view rest = field->value;
        while (!rest.empty()) {
            const size_t comma = rest.find(',');
            std::string_view coding = rest.substr(0, comma);
            rest = comma == std::string_view::npos ? std::string_view() : rest.substr(comma + 1);
            // A coding's parameters do not change what it is.
            coding = coding.substr(0, coding.find(';'));
            while (!coding.empty() && (coding.front() == ' ' || coding.front() == '\t')) coding.remove_prefix(1);
            while (!coding.empty() && (coding.back() == ' ' || coding.back() == '\t')) coding.remove_suffix(1);
            std::string name(coding);
            for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            if (!name.empty() && name != "identity") codings.push_back(std::move(name));
        }
    }
    return codings;
}

}  // namespace

DWORD BodyReader::framingFor(const std::string& verb, const ResponseHead& head, Framing* framing, uint64_t* length,
                             DWORD* fault) {
    *length = 0;
    *fault = HTTP_REPLY_SOUND;
    // After a 101 the connection speaks another protocol: what follows is never read as HTTP again.
    if (head.status == 101) {
        *framing = Framing::UntilClose;
        return 0;
    }
    if (verb == "HEAD" || head.status / 100 == 1 || head.status == 204 || head.status == 304) {
        *framing = Framing::None;
        return 0;
    }
    if (head.headers.count("Transfer-Encoding") > 0) {
        // Only chunks are undone here: bytes in any other coding (gzip, deflate ...) are not the body's, and a
        // Content-Length beside them counts nothing the reader gets.
        const std::vector<std::string> codings = transferCodings(head.headers);
        if (codings.empty()) {
            *framing = Framing::UntilClose;
            return 0;
        }
        if (codings.size() != 1 || codings.front() != "chunked") {
            *fault = HTTP_REPLY_UNKNOWN_CODING;
            return ERROR_HTTP_INVALID_SERVER_RESPONSE;
        }
        *framing = Framing::Chunked;
        return 0;
    }
    std::optional<uint64_t> declared;
    for (size_t i = 0; const HeaderField* field = head.headers.find("Content-Length", i); ++i) {
        std::string_view rest = field->value;
        // "n" or a list of equal values "n, n" as some intermediaries send it.
        do {
            size_t comma = rest.find(',');
            auto value = parseDecimal(rest.substr(0, comma));
            if (!value) *fault = HTTP_REPLY_BAD_LENGTH;
            else if (declared && *declared != *value) *fault = HTTP_REPLY_LENGTHS_DIFFER;
            if (*fault != HTTP_REPLY_SOUND) return ERROR_HTTP_INVALID_SERVER_RESPONSE;
            declared = value;
            rest = comma == std::string_view::npos ? std::string_view() : rest.substr(comma + 1);
        } while (!rest.empty());
    }
    if (declared) {
        *framing = Framing::Length;
        *length = *declared;
        return 0;
    }
    *framing = Framing::UntilClose;
    return 0;
}

void BodyReader::start(Framing framing, uint64_t length) {
    m_framing = framing;
    m_length = framing == Framing::Length ? length : 0;
    m_remaining = length;
    m_chunked = ChunkedDecoder();
    m_finished = framing == Framing::None || (framing == Framing::Length && length == 0);
}

DWORD BodyReader::read(HttpConnection& connection, const CancelToken& cancel, DWORD timeoutMs, char* out,
                       size_t capacity, size_t* got) {
    *got = 0;
    if (m_finished || capacity == 0) return 0;
    if (m_framing == Framing::Chunked) return readChunked(connection, cancel, timeoutMs, out, capacity, got);

    size_t want = capacity;
    if (m_framing == Framing::Length) want = static_cast<size_t>(std::min<uint64_t>(capacity, m_remaining));
    size_t received = 0;
    if (DWORD error = connection.receiveDirect(out, want, &received, cancel, timeoutMs)) return error;
    if (received == 0) {
        if (m_framing == Framing::Length) return ERROR_INTERNET_CONNECTION_RESET;  // short body
        m_finished = true;
        return 0;
    }
    if (m_framing == Framing::Length) {
        m_remaining -= received;
        m_finished = m_remaining == 0;
    }
    *got = received;
    return 0;
}

DWORD BodyReader::readChunked(HttpConnection& connection, const CancelToken& cancel, DWORD timeoutMs, char* out,
                              size_t capacity, size_t* got) {
    if (m_chunked.state() == ChunkedDecoder::State::Invalid) return ERROR_HTTP_INVALID_SERVER_RESPONSE;
    for (;;) {
        std::string_view ready = connection.buffered();
        if (!ready.empty()) {
            size_t consumed = 0;
            auto state = m_chunked.decode(ready, &consumed, out, capacity, got);
            connection.consume(consumed);
            // Bytes decoded before the broken framing are delivered; the error comes with the next read.
            if (state == ChunkedDecoder::State::Invalid && *got == 0) return ERROR_HTTP_INVALID_SERVER_RESPONSE;
            if (state == ChunkedDecoder::State::Done) m_finished = true;
            if (*got > 0 || m_finished) return 0;
        }
        bool eof = false;
        if (DWORD error = connection.fill(cancel, timeoutMs, &eof)) return error;
        if (eof) return ERROR_INTERNET_CONNECTION_RESET;  // the chunks stopped before the last one
    }
}

}  // namespace plat::inet
