// The device connection over the platform's connection manager, whose network status the tests script.
#include "DeviceConnection.h"
#include "Settings.h"
#include "vxD.h"

#include "../../core/tests/LogCapture.h"

#include "plat/ConnMgr.h"
#include "plat/Sync.h"

#include "testsupport/TempDeviceRoot.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

namespace {

constexpr DWORD kGenerousWaitMs = 10000;

class DeviceConnectionTest : public ::testing::Test {
protected:
    void SetUp() override { plat::ConnMgrScript::reset(); }
    void TearDown() override { plat::ConnMgrScript::reset(); }

    // The connection's lines of the log, in order.
    std::vector<std::string> stateLines() const {
        std::vector<std::string> lines;
        for (const std::string& line : m_log.lines())
            if (line.find("onnect") != std::string::npos || line.find("Waiting") != std::string::npos ||
                line.find("Encountered") != std::string::npos || line.find("Relesed") != std::string::npos)
                lines.push_back(line);
        return lines;
    }

    testsupport::TempDeviceRoot m_root;
    LogCapture m_log;
};

// The engine's logger, telling the test when each state has been handled.
class SignallingLogger : public CConnMgrLogger {
public:
    SignallingLogger() {
        for (HANDLE& event : m_events) event = CreateEvent(nullptr, FALSE, FALSE, nullptr);
    }
    ~SignallingLogger() override {
        Stop();
        for (HANDLE event : m_events) CloseHandle(event);
    }
    enum State { kWaiting, kConnected, kError, kCount };
    bool waitFor(State state) { return WaitForSingleObject(m_events[state], kGenerousWaitMs) == WAIT_OBJECT_0; }

    HRESULT OnWaiting() override { return signal(kWaiting, CConnMgrLogger::OnWaiting()); }
    HRESULT OnConnected() override { return signal(kConnected, CConnMgrLogger::OnConnected()); }
    HRESULT OnError() override { return signal(kError, CConnMgrLogger::OnError()); }

private:
    HRESULT signal(State state, HRESULT result) {
        SetEvent(m_events[state]);
        return result;
    }
    HANDLE m_events[kCount];
};

TEST_F(DeviceConnectionTest, ACheckAsksWithoutDiallingAndReleasesTheRequest) {
    plat::ConnMgrScript::setProxy(u"proxy.test:8080");
    CConnMgrConnection connection;
    EXPECT_EQ(connection.CheckPath(u"http://example.org/file.zip", TRUE), S_OK);
    EXPECT_FALSE(connection.IsThreadRunning());

    const CONNMGR_CONNECTIONINFO request = plat::ConnMgrScript::lastRequest();
    EXPECT_EQ(request.dwParams, CONNMGR_PARAM_GUIDDESTNET | CONNMGR_PARAM_MAXCONNLATENCY);
    EXPECT_EQ(request.dwFlags, CONNMGR_FLAG_PROXY_HTTP);
    EXPECT_EQ(request.dwPriority, CONNMGR_PRIORITY_USERINTERACTIVE);
    EXPECT_TRUE(request.bDisabled);
    EXPECT_EQ(request.ulMaxConnLatency, 4000u);
    EXPECT_TRUE(request.guidDestNet == IID_DestNetInternet);
    EXPECT_EQ(plat::ConnMgrScript::releaseCount(), 1u);
    EXPECT_EQ(plat::ConnMgrScript::lastReleaseCache(), 0);
    EXPECT_EQ(plat::ConnMgrScript::openRequests(), 0u);
    EXPECT_TRUE(connection.IsProxyFound());
    EXPECT_EQ(plat::toUtf8(connection.GetProxyServer().str()), "proxy.test:8080");
}

TEST_F(DeviceConnectionTest, ACheckTellsConnectableFromEverythingElse) {
    struct Case {
        DWORD status;
        HRESULT result;
    };
    const Case cases[] = {
        {CONNMGR_STATUS_CONNECTED, S_OK},
        {CONNMGR_STATUS_CONNECTIONDISABLED, S_OK},  // configured but not up: connectable
        {CONNMGR_STATUS_WAITINGCONNECTION, 1},
        {CONNMGR_STATUS_CONNECTIONFAILED, 1},
        {CONNMGR_STATUS_DISCONNECTED, 1},
        {CONNMGR_STATUS_NOPATHTODESTINATION, 1},
    };
    for (const Case& c : cases) {
        plat::ConnMgrScript::setStatus(c.status);
        CConnMgrConnection connection;
        EXPECT_EQ(connection.CheckPath(u"http://example.org/", FALSE), c.result) << std::hex << c.status;
        EXPECT_EQ(plat::ConnMgrScript::lastRequest().dwFlags, 0u);
    }
}

TEST_F(DeviceConnectionTest, AFailedMappingOrRequestIsReturned) {
    CConnMgrConnection connection;
    plat::ConnMgrScript::setMapResult(E_INVALIDARG);
    EXPECT_EQ(connection.CheckPath(u"http://example.org/", FALSE), E_INVALIDARG);
    EXPECT_EQ(connection.StartConnect(u"http://example.org/", FALSE), E_INVALIDARG);
    EXPECT_FALSE(connection.IsThreadRunning());
    plat::ConnMgrScript::setMapResult(S_OK);
    plat::ConnMgrScript::setEstablishResult(E_FAIL);
    EXPECT_EQ(connection.CheckPath(u"http://example.org/", FALSE), E_FAIL);
    EXPECT_EQ(plat::ConnMgrScript::releaseCount(), 0u);
}

TEST_F(DeviceConnectionTest, ACheckThatGetsNoAnswerFailsAndTheDownloadCannotConnect) {
    plat::ConnMgrScript::setSilent(true);
    CConnMgrConnection connection;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(connection.CheckPath(u"http://example.org/", FALSE), E_FAIL);
    // It waited for the answer rather than giving up at once.
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(CConnMgrConnection::kCheckWaitMs));
    EXPECT_FALSE(connection.IsThreadRunning());
    EXPECT_EQ(plat::ConnMgrScript::releaseCount(), 1u);
    EXPECT_EQ(plat::ConnMgrScript::openRequests(), 0u);

    // The engine takes it as no way to the network: no connection, no establishing thread.
    const LONG before = g_Settings.General.bConnectionManager.load();
    g_Settings.General.bConnectionManager.store(1);
    vxD download;
    ASSERT_EQ(download.SetUrl(u"http://127.0.0.1:9/a.bin", FALSE), INET_SUCCESS);
    EXPECT_EQ(download.GetEngine()->Start(0), INET_CANNOT_CONNECT);
    g_Settings.General.bConnectionManager.store(before);
    EXPECT_TRUE(m_log.contains("CM: cann't connect..."));
    EXPECT_EQ(plat::ConnMgrScript::openRequests(), 0u);
}

TEST_F(DeviceConnectionTest, TheThreadFollowsStatusesUntilADisconnect) {
    plat::ConnMgrScript::setStatus(CONNMGR_STATUS_WAITINGCONNECTION);
    plat::ConnMgrScript::setProxy(u"proxy.test:3128");
    SignallingLogger connection;
    ASSERT_EQ(connection.StartConnect(u"http://example.org/a.zip", TRUE), S_OK);
    ASSERT_TRUE(connection.waitFor(SignallingLogger::kWaiting));
    EXPECT_EQ(plat::ConnMgrScript::lastRequest().dwParams, CONNMGR_PARAM_GUIDDESTNET);
    EXPECT_FALSE(plat::ConnMgrScript::lastRequest().bDisabled);

    plat::ConnMgrScript::setStatus(CONNMGR_STATUS_CONNECTED);
    ASSERT_TRUE(connection.waitFor(SignallingLogger::kConnected));
    plat::ConnMgrScript::setStatus(CONNMGR_STATUS_DISCONNECTED);
    connection.Stop();  // the disconnect ends the thread by itself; Stop only waits for it

    EXPECT_EQ(plat::ConnMgrScript::lastReleaseCache(), 1);
    EXPECT_EQ(connection.GetLastStatus(), static_cast<LONG>(CONNMGR_STATUS_DISCONNECTED));
    const std::vector<std::string> expected = {
        "Establishing the connection  http://example.org/a.zip,using proxy ",
        "Waiting for the connection ",
        "Connected to network via proxy: proxy.test:3128 ",
        "Disconnected ",
        "Relesed connection ",
    };
    EXPECT_EQ(stateLines(), expected);
}

TEST_F(DeviceConnectionTest, StopWhileConnectedReleasesWithoutCaching) {
    plat::ConnMgrScript::setProxy(std::nullopt);
    SignallingLogger connection;
    ASSERT_EQ(connection.StartConnect(u"http://example.org/", FALSE), S_OK);
    ASSERT_TRUE(connection.waitFor(SignallingLogger::kConnected));
    EXPECT_EQ(connection.Stop(), S_OK);
    EXPECT_FALSE(connection.IsThreadRunning());
    EXPECT_EQ(plat::ConnMgrScript::releaseCount(), 1u);
    EXPECT_EQ(plat::ConnMgrScript::lastReleaseCache(), 0);
    const std::vector<std::string> lines = stateLines();
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[1], "Connected directly to the network ");
    EXPECT_EQ(lines[2], "Relesed connection ");
}

TEST_F(DeviceConnectionTest, AnErrorStatusEndsTheThreadWithTheErrorNotice) {
    plat::ConnMgrScript::setStatus(CONNMGR_STATUS_CONNECTIONFAILED);
    SignallingLogger connection;
    ASSERT_EQ(connection.StartConnect(u"http://example.org/", FALSE), S_OK);
    ASSERT_TRUE(connection.waitFor(SignallingLogger::kError));
    connection.Stop();
    EXPECT_EQ(plat::ConnMgrScript::lastReleaseCache(), 0);
    EXPECT_TRUE(m_log.contains("Encountered state : 33 "));
    EXPECT_TRUE(m_log.containsStart("Connection manager: :MSREMNET -CMERROR 0x21 -report"));
    EXPECT_TRUE(m_log.contains("Relesed connection "));
}

TEST_F(DeviceConnectionTest, AStopRightAfterTheStartIsNotLost) {
    plat::ConnMgrScript::setStatus(CONNMGR_STATUS_WAITINGCONNECTION);
    for (int round = 0; round < 20; ++round) {
        CConnMgrConnection connection;
        ASSERT_EQ(connection.StartConnect(u"http://example.org/", FALSE), S_OK);
        EXPECT_EQ(connection.Stop(), S_OK);  // must return: the thread sees the stop however early it comes
        EXPECT_FALSE(connection.IsThreadRunning());
    }
    EXPECT_EQ(plat::ConnMgrScript::openRequests(), 0u);
}

TEST_F(DeviceConnectionTest, AnotherStartEndsTheEarlierThread) {
    plat::ConnMgrScript::setStatus(CONNMGR_STATUS_WAITINGCONNECTION);
    SignallingLogger connection;
    ASSERT_EQ(connection.StartConnect(u"http://first.example/", FALSE), S_OK);
    ASSERT_TRUE(connection.waitFor(SignallingLogger::kWaiting));
    ASSERT_EQ(connection.StartConnect(u"http://second.example/", FALSE), S_OK);
    ASSERT_TRUE(connection.waitFor(SignallingLogger::kWaiting));
    EXPECT_EQ(plat::ConnMgrScript::openRequests(), 1u);
    EXPECT_EQ(plat::ConnMgrScript::releaseCount(), 1u);
    EXPECT_EQ(plat::toUtf8(connection.GetAddress()), "http://second.example/");
}

}  // namespace

// A download asks for the connection only once it starts; each start ends the request of the one before, and the
// last one goes with the download.
TEST_F(DeviceConnectionTest, ADownloadHoldsOneRequestFromItsStartUntilItGoes) {
    plat::ConnMgrScript::setStatus(CONNMGR_STATUS_WAITINGCONNECTION);
    const LONG before = g_Settings.General.bConnectionManager.load();
    g_Settings.General.bConnectionManager.store(1);
    {
        vxD download;
        ASSERT_EQ(download.SetUrl(u"http://127.0.0.1:9/a.bin", FALSE), INET_SUCCESS);
        download.GetEngine()->Start(0);
        ASSERT_TRUE(plat::ConnMgrScript::waitForOpenRequests(1, kGenerousWaitMs));
        download.GetEngine()->Start(0);
        ASSERT_TRUE(plat::ConnMgrScript::waitForOpenRequests(1, kGenerousWaitMs));
        EXPECT_EQ(plat::ConnMgrScript::releaseCount(), 3u);  // both checks and the first start's request
        EXPECT_FALSE(plat::ConnMgrScript::lastRequest().bDisabled);
    }
    g_Settings.General.bConnectionManager.store(before);
    EXPECT_EQ(plat::ConnMgrScript::openRequests(), 0u);
    EXPECT_EQ(plat::ConnMgrScript::releaseCount(), 4u);
}
