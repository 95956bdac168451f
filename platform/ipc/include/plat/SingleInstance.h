// One instance of a program per device. A start takes the program's lock in the runtime folder and is the
// instance; while another process holds the lock, the start asks that one's window whether it stays. A window that
// stays comes to the front and answers, and the start ends; one that is ending answers 0 (or nothing), and the start
// waits for the lock, then becomes the instance.
#pragma once

#include "plat/GuiTypes.h"

#include <functional>
#include <string>

namespace plat {

enum class InstanceClaim { Ours, ShownRunning, RunningUnreachable };

// The question a start sends to the running instance's window, and the answer of one that stays.
UINT instanceQuestion();
constexpr LRESULT kInstanceStays = 1;
// The window procedure's answer: an instance that is not ending comes to the front and says it stays.
LRESULT answerInstanceQuestion(HWND window, bool ending);

class SingleInstance {
public:
    // How long a start waits without an answer before it says the running one does not answer. One that answers
    // that it is ending is waited for as long as it keeps answering.
    static constexpr DWORD kWaitMs = 10000;

    // The lock is "<name>.instance.lock" in the runtime folder.
    explicit SingleInstance(std::string name) : m_name(std::move(name)) {}
    ~SingleInstance();
    SingleInstance(const SingleInstance&) = delete;
    SingleInstance& operator=(const SingleInstance&) = delete;

    // Ours holds the lock until this object goes. findRunning looks for the running instance's window.
    InstanceClaim claim(const std::function<HWND()>& findRunning, DWORD waitMs = kWaitMs);
    bool held() const { return m_fd >= 0; }

private:
    bool tryLock();

    std::string m_name;
    int m_fd = -1;
};

}  // namespace plat
