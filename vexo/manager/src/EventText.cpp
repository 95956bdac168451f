// Log line texts: one block per text, its holder count before its characters.
#include "EventText.h"

#include <cstring>
#include <new>
#include <utility>

// Null text makes no block, so c_str() later gives null; empty text still gets one, holding just
// its terminator.
EventText::EventText(LPCWSTR text) {
    if (!text) return;
    const size_t bytes = (std::char_traits<char16_t>::length(text) + 1) * sizeof(char16_t);
    void* memory = ::operator new(sizeof(Block) + bytes);
    m_block = new (memory) Block;
    std::memcpy(const_cast<char16_t*>(c_str()), text, bytes);
}

// Relaxed is enough: other already holds the block, so its count cannot reach zero meanwhile.
EventText::EventText(const EventText& other) noexcept : m_block(other.m_block) {
    if (m_block) m_block->holders.fetch_add(1, std::memory_order_relaxed);
}

// The old block leaves in the by-value parameter, whose destructor gives up that hold.
EventText& EventText::operator=(EventText other) noexcept {
    std::swap(m_block, other.m_block);
    return *this;
}

EventText::~EventText() {
    if (!m_block || m_block->holders.fetch_sub(1, std::memory_order_acq_rel) != 1) return;
    m_block->~Block();
    ::operator delete(m_block);
}

LPCWSTR EventText::c_str() const {
    return m_block ? reinterpret_cast<LPCWSTR>(m_block + 1) : nullptr;
}
