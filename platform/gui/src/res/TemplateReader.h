// Reading compiled resource templates front to back: little-endian numbers, NUL-terminated UTF-16 texts,
// name-or-number fields and alignment, every read checked against the end.
#pragma once

#include "plat/ResourceTemplates.h"

#include <cstring>

namespace plat::res {

class TemplateReader {
public:
    explicit TemplateReader(std::span<const std::uint8_t> bytes) : m_bytes(bytes) {}

    std::size_t offset() const { return m_offset; }
    std::size_t left() const { return m_bytes.size() - m_offset; }
    bool atEnd() const { return m_offset == m_bytes.size(); }

    bool u8(BYTE& out) { return take(&out, 1); }
    bool u16(WORD& out) { return take(&out, 2); }
    bool i16(short& out) { return take(&out, 2); }
    bool u32(DWORD& out) { return take(&out, 4); }

    bool text(wstring& out) {
        out.clear();
        for (WORD unit; u16(unit);) {
            if (unit == 0) return true;
            out.push_back(char16_t(unit));
        }
        return false;
    }
    // 0xFFFF and a number, or a text (empty when the field is a single 0).
    bool nameOrOrdinal(NameOrOrdinal& out) {
        out = {};
        WORD first;
        if (!peek16(first)) return false;
        if (first == 0xFFFF) {
            WORD number;
            m_offset += 2;
            if (!u16(number)) return false;
            out.ordinal = number;
            return true;
        }
        return text(out.name);
    }
    bool bytes(std::size_t count, std::vector<std::uint8_t>& out) {
        if (count > left()) return false;
        out.assign(m_bytes.begin() + std::ptrdiff_t(m_offset), m_bytes.begin() + std::ptrdiff_t(m_offset + count));
        m_offset += count;
        return true;
    }
    // Moves to the next multiple of 4 from the start; a template may end without its last padding.
    void align4() { m_offset = std::min(m_bytes.size(), (m_offset + 3) & ~std::size_t(3)); }
    bool skip(std::size_t count) {
        if (count > left()) return false;
        m_offset += count;
        return true;
    }

private:
    bool take(void* out, std::size_t size) {
        if (size > left()) return false;
        std::memcpy(out, m_bytes.data() + m_offset, size);  // templates are little-endian, as is the host
        m_offset += size;
        return true;
    }
    bool peek16(WORD& out) const {
        if (left() < 2) return false;
        std::memcpy(&out, m_bytes.data() + m_offset, 2);
        return true;
    }

    std::span<const std::uint8_t> m_bytes;
    std::size_t m_offset = 0;
};

}  // namespace plat::res
