// The text of a log line, shared by the list and every copy of the line.
#pragma once

#include "plat/Types.h"

#include <atomic>
#include <cstdint>

// A painter's copy of a line stays readable after the line has left its list; the text goes with its last
// holder. Its count and characters are one block: a long downloads list holds many lines. An empty holder
// stands for a line without text, which differs from a line whose text is empty.
class EventText {
public:
    EventText() = default;
    // A copy of the characters; none for a null text.
    explicit EventText(LPCWSTR text);
    EventText(const EventText& other) noexcept;
    EventText(EventText&& other) noexcept : m_block(other.m_block) { other.m_block = nullptr; }
    EventText& operator=(EventText other) noexcept;
    ~EventText();

    explicit operator bool() const { return m_block != nullptr; }
    // The characters, or null for a line without text.
    LPCWSTR c_str() const;

private:
    struct Block {
        std::atomic<std::uint32_t> holders{1};
    };
    Block* m_block = nullptr;
};
