// The owned text fields of the download records.
#include "OwnedString.h"

#include "OutOfMemory.h"

#include "plat/Text.h"

#include <cstdlib>
#include <cstring>
#include <utility>

namespace {

// Keeps a text field as a heap copy while telling "no text", a null pointer, from "empty text",
// this shared constant, which needs no allocation. Assign and the move assignment let go of the
// old text through Free, which must recognise the constant because it didn't come from the heap.
constexpr WCHAR kSharedEmpty[1] = {0};

}  // namespace

COwnedString::COwnedString(const COwnedString& other) { Assign(other.m_pText, other.m_nLength); }

COwnedString::COwnedString(COwnedString&& other) noexcept
    : m_pText(std::exchange(other.m_pText, nullptr)), m_nLength(std::exchange(other.m_nLength, 0)) {}

COwnedString& COwnedString::operator=(const COwnedString& other) {
    if (this != &other) Assign(other.m_pText, other.m_nLength);
    return *this;
}

COwnedString& COwnedString::operator=(COwnedString&& other) noexcept {
    if (this != &other) {
        Free();
        m_pText = std::exchange(other.m_pText, nullptr);
        m_nLength = std::exchange(other.m_nLength, 0);
    }
    return *this;
}

void COwnedString::Assign(LPCWSTR text) { Assign(text, plat::wlen(text)); }

void COwnedString::Assign(LPCWSTR text, size_t length) {
    if (!text || length == 0) {
        Free();
        if (text) m_pText = kSharedEmpty;
        return;
    }
    // Copied before the old text is freed, so the source may lie inside this field's own buffer.
    auto* copy = static_cast<WCHAR*>(AllocWithRetry((length + 1) * sizeof(WCHAR)));
    std::memcpy(copy, text, length * sizeof(WCHAR));
    copy[length] = 0;
    Free();
    m_pText = copy;
    m_nLength = length;
}

void COwnedString::Free() {
    if (m_pText != kSharedEmpty) std::free(const_cast<WCHAR*>(m_pText));
    m_pText = nullptr;
    m_nLength = 0;
}

int CopyOwnedString(COwnedString& field, LPCWSTR source) {
    // Null leaves the field as it was, while an empty source does replace its text.
    if (!source) return 0;
    field.Assign(source);
    return 1;
}
