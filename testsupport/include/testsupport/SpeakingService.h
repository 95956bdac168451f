// A service on loopback that speaks first, as SSH or SMTP do: it accepts one connection, sends its banner at once
// and keeps the connection open until it is destroyed. The FTP tests point passive replies at it.
#pragma once

#include <cstdint>
#include <future>
#include <string>
#include <thread>

namespace testsupport {

class SpeakingService {
public:
    explicit SpeakingService(std::string banner);
    ~SpeakingService();
    SpeakingService(const SpeakingService&) = delete;
    SpeakingService& operator=(const SpeakingService&) = delete;

    uint16_t port() const { return m_port; }
    // "227 Entering Passive Mode (127,0,0,1,p1,p2)." for this service's port.
    std::string pasvReply() const;
    // "229 Entering Extended Passive Mode (|||port|)."
    std::string epsvReply() const;
    // Waits (bounded) until the connection's other end has acknowledged the whole banner, so that it waits in
    // that end's socket. False when nobody connected or the banner did not arrive.
    bool waitDelivered() const;

private:
    void serve();

    const std::string m_banner;
    int m_listenFd = -1;
    int m_stopFd = -1;  // eventfd: readable once the service stops
    uint16_t m_port = 0;
    std::promise<int> m_sentPromise;  // the connection once its banner is sent; -1 for none
    std::shared_future<int> m_sent;
    std::thread m_thread;
};

}  // namespace testsupport
