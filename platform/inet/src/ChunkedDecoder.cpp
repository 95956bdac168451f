// Chunked bodies.
#include "ChunkedDecoder.h"

#include "HttpMessage.h"

#include <algorithm>
#include <cstring>

namespace plat::inet {
namespace {

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

ChunkedDecoder::State ChunkedDecoder::fail(const char* problem) {
    m_problem = problem;
    m_state = State::Invalid;
    return m_state;
}

ChunkedDecoder::State ChunkedDecoder::endOfSizeLine() {
    if (m_digits == 0) return fail("chunk size missing");
    m_digits = 0;
    m_lineLength = 0;
    m_phase = m_remaining == 0 ? Phase::Trailer : Phase::Data;
    return State::Running;
}

ChunkedDecoder::State ChunkedDecoder::decode(std::string_view input, size_t* consumed, char* output,
                                             size_t capacity, size_t* produced) {
    *consumed = 0;
    *produced = 0;
    while (m_state == State::Running && *consumed < input.size()) {
        if (m_phase == Phase::Data) {
            if (*produced == capacity) break;
            size_t take = static_cast<size_t>(
                std::min<uint64_t>({m_remaining, input.size() - *consumed, capacity - *produced}));
            std::memcpy(output + *produced, input.data() + *consumed, take);
            *consumed += take;
            *produced += take;
            m_remaining -= take;
            if (m_remaining == 0) m_phase = Phase::DataCr;
            continue;
        }
        char c = input[(*consumed)++];
        switch (m_phase) {
        case Phase::Size: {
            if (++m_lineLength > kMaxHeaderLine) return fail("chunk size line too long");
            int digit = hexValue(c);
            if (digit >= 0) {
                if (++m_digits > 16 || (m_remaining >> 60) != 0) return fail("chunk size overflows");
                m_remaining = (m_remaining << 4) | static_cast<uint64_t>(digit);
            } else if (c == ';' || c == ' ' || c == '\t') {
                if (m_digits == 0) return fail("chunk size missing");
                m_phase = Phase::Extension;
            } else if (c == '\r') {
                m_phase = Phase::SizeLf;
            } else {
                return fail("bad character in chunk size");
            }
            break;
        }
        case Phase::Extension:
            if (++m_lineLength > kMaxHeaderLine) return fail("chunk extension too long");
            if (c == '\r') m_phase = Phase::SizeLf;
            else if (c == '\n' || c == '\0') return fail("bad chunk extension");
            break;
        case Phase::SizeLf:
            if (c != '\n') return fail("chunk size line not ended by CRLF");
            if (endOfSizeLine() != State::Running) return m_state;
            break;
        case Phase::DataCr:
            if (c != '\r') return fail("chunk data not followed by CRLF");
            m_phase = Phase::DataLf;
            break;
        case Phase::DataLf:
            if (c != '\n') return fail("chunk data not followed by CRLF");
            m_phase = Phase::Size;
            break;
        case Phase::Trailer:
            if (++m_trailerBytes > kMaxResponseHead) return fail("trailer too large");
            if (c == '\r') {
                m_sawCr = true;
            } else if (c == '\n') {
                if (!m_sawCr) return fail("trailer line not ended by CRLF");
                if (m_lineLength == 0) m_state = State::Done;
                m_lineLength = 0;
                m_sawCr = false;
            } else {
                if (m_sawCr) return fail("stray CR in trailer");
                if (++m_lineLength > kMaxHeaderLine) return fail("trailer line too long");
            }
            break;
        case Phase::Data:
            break;
        }
    }
    return m_state;
}

}  // namespace plat::inet
