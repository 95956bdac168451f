// The chunked transfer coding, decoded as bytes arrive.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace plat::inet {

// Strict: chunk sizes are 1-16 hex digits (no sign, no overflow, optional ";extension"), every chunk ends in
// CRLF, and the trailer section is bounded like a head.
class ChunkedDecoder {
public:
    enum class State { Running, Done, Invalid };

    // Decodes from `input` into `output`. Stops when output is full, input is used up, or the body ends.
    State decode(std::string_view input, size_t* consumed, char* output, size_t capacity, size_t* produced);
    State state() const { return m_state; }
    const std::string& problem() const { return m_problem; }

private:
    enum class Phase { Size, Extension, SizeLf, Data, DataCr, DataLf, Trailer };
    State fail(const char* problem);
    State endOfSizeLine();

    Phase m_phase = Phase::Size;
    State m_state = State::Running;
    uint64_t m_remaining = 0;   // bytes left in the current chunk
    size_t m_digits = 0;        // hex digits read of the size
    size_t m_lineLength = 0;    // bytes of the current size or trailer line
    size_t m_trailerBytes = 0;
    bool m_sawCr = false;
    std::string m_problem;
};

}  // namespace plat::inet
