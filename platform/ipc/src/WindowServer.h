// Internal: the window server of this process. It listens on the process's socket in the runtime folder,
// keeps this process's top-level windows in the window directory, and runs what other processes ask of
// those windows.
#pragma once

#include "WindowDirectory.h"
#include "Wire.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <set>
#include <vector>

namespace plat::ipc {

class WindowServer {
public:
    static WindowServer& instance();

    // Serves the current device root (moving there if a test switched roots) and returns its directory.
    WindowDirectory ensureRunning();
    // A top-level window appeared or changed: its entry is written (again).
    void publish(HWND hwnd);
    void withdraw(HWND hwnd);
    void withdrawAllAtExit();
    bool isPublished(HWND hwnd);

private:
    struct Connection {
        Socket socket;
        std::mutex writeLock;  // serialises heartbeats and the answer
        explicit Connection(Socket s) : socket(std::move(s)) {}
        bool write(Op op, const std::string& payload);
    };
    struct InFlight {
        std::shared_ptr<Connection> connection;
        std::atomic<HWND> target{nullptr};
    };

    static constexpr char kWakeToStop = 1;
    static constexpr char kWakeForFlight = 2;

    WindowServer() = default;
    void startLocked(const std::filesystem::path& runtime);
    void stopLocked();
    void acceptLoop(Socket listener, int wakeFd);
    bool hasFlights();
    static bool stopRequested(int wakeFd);
    void wakeForFlight();
    void sendHeartbeats();
    void serve(std::shared_ptr<Connection> connection);
    std::string runSend(const std::string& request, const std::shared_ptr<Connection>& connection, bool broadcast);
    std::string runSettle(const std::string& request, const std::shared_ptr<Connection>& connection);
    // The caller hears heartbeats while the flight's target thread keeps working, until the flight lands.
    std::shared_ptr<InFlight> takeOff(const std::shared_ptr<Connection>& connection);
    void land(const std::shared_ptr<InFlight>& flight);

    std::mutex m_lock;                      // guards everything below
    std::filesystem::path m_runtime;        // the runtime folder served; empty when stopped
    int m_wakeFd = -1;                      // write end of the accept loop's wake pipe
    std::set<HWND> m_published;
    std::mutex m_inFlightLock;              // guards m_inFlight (taken alone, never with m_lock)
    std::vector<std::shared_ptr<InFlight>> m_inFlight;
};

// The answer to a request: success, the result, the error on failure and any extra bytes.
std::string resultPayload(bool ok, LRESULT result, DWORD error, const std::string& extra = {});

// The lParam of a message as it crosses: what Marshal kind it needs, and the bytes.
std::string marshalSend(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam, UINT flags, UINT timeoutMs,
                        bool& supported);

}  // namespace plat::ipc
