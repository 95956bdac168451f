// Small helpers the file tests share: an owning handle and whole-file reads and writes through the layer.
#pragma once

#include "plat/Files.h"
#include "plat/LastError.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace filetest {

// Owns one handle and closes it once. Copying is deleted because two owners would close the same
// handle twice; open can still return one by value, as the result is built in place.
class Handle {
public:
    explicit Handle(HANDLE handle = INVALID_HANDLE_VALUE) : m_handle(handle) {}
    ~Handle() { reset(); }
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
    HANDLE get() const { return m_handle; }
    // Null and INVALID_HANDLE_VALUE both mean no handle, so neither reaches CloseHandle.
    bool valid() const { return m_handle != INVALID_HANDLE_VALUE && m_handle != nullptr; }
    // Leaves the invalid value behind, so a second reset or the destructor closes nothing more.
    void reset() {
        if (valid()) CloseHandle(m_handle);
        m_handle = INVALID_HANDLE_VALUE;
    }

private:
    HANDLE m_handle;
};

inline Handle open(const char16_t* path, DWORD access, DWORD share, DWORD disposition, DWORD attributes = 0) {
    return Handle(CreateFileW(path, access, share, nullptr, disposition, attributes, nullptr));
}

// A failed ASSERT returns from this helper only; the calling test runs on with the failure
// recorded.
inline void writeFile(const char16_t* path, std::string_view content, DWORD attributes = FILE_ATTRIBUTE_NORMAL) {
    Handle file = open(path, GENERIC_WRITE, 0, CREATE_ALWAYS, attributes);
    ASSERT_TRUE(file.valid()) << "error " << GetLastError();
    DWORD written = 0;
    ASSERT_TRUE(WriteFile(file.get(), content.data(), static_cast<DWORD>(content.size()), &written, nullptr));
    ASSERT_EQ(written, content.size());
}

// A failed open comes back as text, so a content comparison fails showing the error code.
inline std::string readFile(const char16_t* path) {
    Handle file = open(path, GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING);
    if (!file.valid()) return "<error " + std::to_string(GetLastError()) + ">";
    std::string content;
    char buffer[4096];
    DWORD got = 0;
    while (ReadFile(file.get(), buffer, sizeof buffer, &got, nullptr) && got > 0) content.append(buffer, got);
    return content;
}

}  // namespace filetest
