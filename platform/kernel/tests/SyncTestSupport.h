// Small helpers shared by the thread and synchronisation tests.
#pragma once

#include "plat/Sync.h"
#include "plat/Threads.h"

#include <functional>
#include <memory>
#include <utility>

namespace synctest {

// The limit for waits that must not hang; a passing test never comes near it.
constexpr DWORD generousMs = 10000;

// Closes its handle at the end of the test.
class OwnedHandle {
public:
    explicit OwnedHandle(HANDLE handle = nullptr) : m_handle(handle) {}
    ~OwnedHandle() {
        if (m_handle) CloseHandle(m_handle);
    }
    OwnedHandle(const OwnedHandle&) = delete;
    OwnedHandle& operator=(const OwnedHandle&) = delete;

    operator HANDLE() const { return m_handle; }

private:
    HANDLE m_handle;
};

// Runs body on a thread started by CreateThread and returns the thread's handle.
inline HANDLE createThread(std::function<DWORD()> body, DWORD flags = 0, DWORD* threadId = nullptr) {
    auto owned = std::make_unique<std::function<DWORD()>>(std::move(body));
    HANDLE thread = CreateThread(
        nullptr, 0,
        [](LPVOID parameter) -> DWORD {
            std::unique_ptr<std::function<DWORD()>> body(static_cast<std::function<DWORD()>*>(parameter));
            return (*body)();
        },
        owned.get(), flags, threadId);
    if (thread) owned.release();  // the thread owns it now
    return thread;
}

}  // namespace synctest
