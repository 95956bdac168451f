// The connection manager: always connected by default, and the scripted states a download has to live through.
#include "plat/ConnMgr.h"

#include "plat/KernelObject.h"
#include "plat/Module.h"
#include "plat/Resources.h"
#include "plat/Sync.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <mutex>
#include <thread>
#include <vector>

namespace {

class ConnMgr : public ::testing::Test {
protected:
    void SetUp() override { plat::ConnMgrScript::reset(); }
    void TearDown() override { plat::ConnMgrScript::reset(); }

    static CONNMGR_CONNECTIONINFO request(BOOL disabled = FALSE) {
        CONNMGR_CONNECTIONINFO info{};
        info.cbSize = sizeof info;
        info.dwParams = CONNMGR_PARAM_GUIDDESTNET;
        info.dwPriority = CONNMGR_PRIORITY_USERINTERACTIVE;
        info.bDisabled = disabled;
        EXPECT_EQ(ConnMgrMapURL(u"http://example.org/file", &info.guidDestNet, nullptr), S_OK);
        return info;
    }
};

DWORD statusOf(HANDLE connection) {
    DWORD status = 0xFFFF;
    EXPECT_EQ(ConnMgrConnectionStatus(connection, &status), S_OK);
    return status;
}

}  // namespace

TEST_F(ConnMgr, ARequestIsConnectedAtOnceAndSignalsEachChangeOnce) {
    CONNMGR_CONNECTIONINFO info = request(TRUE);
    EXPECT_TRUE(info.guidDestNet == IID_DestNetInternet);

    HANDLE connection = nullptr;
    ASSERT_EQ(ConnMgrEstablishConnection(&info, &connection), S_OK);
    ASSERT_NE(connection, nullptr);
    EXPECT_EQ(WaitForSingleObject(connection, 400), WAIT_OBJECT_0);
    EXPECT_EQ(statusOf(connection), CONNMGR_STATUS_CONNECTED);
    EXPECT_EQ(WaitForSingleObject(connection, 0), WAIT_TIMEOUT) << "the signal is used up by the wait";
    EXPECT_TRUE(plat::ConnMgrScript::lastRequest().bDisabled);

    EXPECT_EQ(ConnMgrReleaseConnection(connection, 1), S_OK);
    EXPECT_EQ(plat::ConnMgrScript::lastReleaseCache(), 1);
    DWORD status = 0;
    EXPECT_EQ(ConnMgrConnectionStatus(connection, &status), HRESULT_FROM_WIN32(6)) << "released handles are gone";
    EXPECT_EQ(plat::ConnMgrScript::openRequests(), 0u);
}

TEST_F(ConnMgr, AHoldingThreadSeesConnectingThenConnectedThenDropped) {
    plat::ConnMgrScript::setStatus(CONNMGR_STATUS_WAITINGCONNECTION);
    CONNMGR_CONNECTIONINFO info = request();
    HANDLE connection = nullptr;
    ASSERT_EQ(ConnMgrEstablishConnection(&info, &connection), S_OK);

    // The holding loop a download runs: wait for the request or a stop, then read the status.
    HANDLE stop = CreateEvent(nullptr, FALSE, FALSE, nullptr);
    HANDLE seen = CreateEvent(nullptr, FALSE, FALSE, nullptr);
    std::mutex statusesLock;
    std::vector<DWORD> statuses;  // under statusesLock
    std::thread holder([&] {
        HANDLE handles[] = {connection, stop};
        while (WaitForMultipleObjects(2, handles, FALSE, INFINITE) == WAIT_OBJECT_0) {
            DWORD status = statusOf(connection);
            {
                std::lock_guard<std::mutex> hold(statusesLock);
                statuses.push_back(status);
            }
            SetEvent(seen);
            if (status & CONNMGR_STATUS_DISCONNECTED) break;
        }
    });

    for (DWORD next : {CONNMGR_STATUS_CONNECTED, CONNMGR_STATUS_DISCONNECTED}) {
        ASSERT_EQ(WaitForSingleObject(seen, 10000), WAIT_OBJECT_0);
        plat::ConnMgrScript::setStatus(next);
    }
    ASSERT_EQ(WaitForSingleObject(seen, 10000), WAIT_OBJECT_0);
    holder.join();
    EXPECT_EQ(statuses, (std::vector<DWORD>{CONNMGR_STATUS_WAITINGCONNECTION, CONNMGR_STATUS_CONNECTED,
                                            CONNMGR_STATUS_DISCONNECTED}));
    ConnMgrReleaseConnection(connection, 1);
    CloseHandle(stop);
    CloseHandle(seen);
}

TEST_F(ConnMgr, ScriptedFailuresReachTheCaller) {
    GUID destination{};
    plat::ConnMgrScript::setMapResult(E_FAIL);
    EXPECT_EQ(ConnMgrMapURL(u"http://example.org/", &destination, nullptr), E_FAIL);
    plat::ConnMgrScript::setMapResult(S_OK);

    plat::ConnMgrScript::setEstablishResult(E_OUTOFMEMORY);
    CONNMGR_CONNECTIONINFO info = request();
    HANDLE connection = reinterpret_cast<HANDLE>(1);
    EXPECT_EQ(ConnMgrEstablishConnection(&info, &connection), E_OUTOFMEMORY);
    EXPECT_EQ(connection, nullptr);
    EXPECT_EQ(plat::ConnMgrScript::openRequests(), 0u);

    plat::ConnMgrScript::setEstablishResult(S_OK);
    info.cbSize = 12;
    EXPECT_EQ(ConnMgrEstablishConnection(&info, &connection), E_INVALIDARG);
}

TEST_F(ConnMgr, SynchronousEstablishWaitsForTheOutcome) {
    struct Case {
        const char* what;
        DWORD initial;
        DWORD later;  // set from another thread once the request is open; 0 for none
        DWORD timeoutMs;
        HRESULT result;
        DWORD status;
    };
    const Case cases[] = {
        {"connected", CONNMGR_STATUS_CONNECTED, 0, 1000, S_OK, CONNMGR_STATUS_CONNECTED},
        {"failed", CONNMGR_STATUS_CONNECTIONFAILED, 0, 1000, E_FAIL, CONNMGR_STATUS_CONNECTIONFAILED},
        {"still connecting", CONNMGR_STATUS_WAITINGCONNECTION, 0, 50, E_FAIL, CONNMGR_STATUS_WAITINGCONNECTION},
        {"connects later", CONNMGR_STATUS_WAITINGCONNECTION, CONNMGR_STATUS_CONNECTED, 30000, S_OK,
         CONNMGR_STATUS_CONNECTED},
        {"fails later", CONNMGR_STATUS_WAITINGCONNECTION, CONNMGR_STATUS_NOPATHTODESTINATION, 30000, E_FAIL,
         CONNMGR_STATUS_NOPATHTODESTINATION},
    };
    for (const Case& c : cases) {
        plat::ConnMgrScript::reset();
        plat::ConnMgrScript::setStatus(c.initial);
        std::thread changer;
        if (c.later) {
            changer = std::thread([&] {
                if (plat::ConnMgrScript::waitForOpenRequests(1, 10000)) plat::ConnMgrScript::setStatus(c.later);
            });
        }
        CONNMGR_CONNECTIONINFO info = request();
        HANDLE connection = nullptr;
        DWORD status = 0;
        EXPECT_EQ(ConnMgrEstablishConnectionSync(&info, &connection, c.timeoutMs, &status), c.result) << c.what;
        EXPECT_EQ(status, c.status) << c.what;
        if (changer.joinable()) changer.join();
        if (c.result == S_OK) {
            ASSERT_NE(connection, nullptr) << c.what;
            ConnMgrReleaseConnection(connection, 0);
        } else {
            EXPECT_EQ(connection, nullptr) << c.what;
        }
        EXPECT_EQ(plat::ConnMgrScript::openRequests(), 0u) << c.what;
    }
}

TEST_F(ConnMgr, ProxyProviderReportsTheProxyWithoutItsCredentials) {
    PROXY_CONFIG config{};
    auto ask = [&] {
        config = PROXY_CONFIG{};
        config.dwType = CONNMGR_FLAG_PROXY_HTTP;
        return ConnMgrProviderMessage(nullptr, &IID_ConnPrv_IProxyExtension, nullptr, 0, 0,
                                      reinterpret_cast<PBYTE>(&config), sizeof config);
    };

    plat::ConnMgrScript::setProxy(u"proxy.example:8080");
    ASSERT_EQ(ask(), S_OK);
    EXPECT_EQ(config.dwType, CONNMGR_FLAG_PROXY_HTTP);
    EXPECT_TRUE(config.dwEnable);
    EXPECT_EQ(std::u16string(config.szProxyServer), u"proxy.example:8080");

    plat::ConnMgrScript::setProxy(std::nullopt);
    EXPECT_EQ(ask(), E_FAIL);

    plat::ConnMgrScript::reset();
    ::setenv("http_proxy", "http://user:secret@proxy.local:3128/", 1);
    HRESULT fromEnvironment = ask();
    ::unsetenv("http_proxy");
    ASSERT_EQ(fromEnvironment, S_OK);
    EXPECT_EQ(std::u16string(config.szProxyServer), u"proxy.local:3128");
    EXPECT_EQ(config.szUsername[0], u'\0');
    EXPECT_EQ(config.szPassword[0], u'\0');

    const GUID other = {1, 2, 3, {4, 5, 6, 7, 8, 9, 10, 11}};
    EXPECT_EQ(ConnMgrProviderMessage(nullptr, &other, nullptr, 0, 0, reinterpret_cast<PBYTE>(&config),
                                     sizeof config),
              E_NOTIMPL);
}

namespace {

struct Posted {
    HWND window;
    UINT message;
    WPARAM status;
    LPARAM param;
};
std::mutex g_postedLock;
std::vector<Posted> g_posted;  // under g_postedLock

void recordPost(HWND window, UINT message, WPARAM status, LPARAM param) {
    std::lock_guard<std::mutex> hold(g_postedLock);
    g_posted.push_back({window, message, status, param});
}

void startRecordingPosts() {
    std::lock_guard<std::mutex> hold(g_postedLock);
    g_posted.clear();
    plat::setConnMgrMessagePoster(recordPost);
}

}  // namespace

TEST_F(ConnMgr, RequestsNamingAWindowPostTheirStatusChanges) {
    startRecordingPosts();
    plat::ConnMgrScript::setStatus(CONNMGR_STATUS_WAITINGCONNECTION);
    CONNMGR_CONNECTIONINFO info = request();
    info.hWnd = reinterpret_cast<HWND>(0x1234);
    info.uMsg = 0x8001;
    info.lParam = 77;
    HANDLE connection = nullptr;
    ASSERT_EQ(ConnMgrEstablishConnection(&info, &connection), S_OK);
    plat::ConnMgrScript::setStatus(CONNMGR_STATUS_CONNECTED);
    plat::ConnMgrScript::setStatus(CONNMGR_STATUS_CONNECTED);
    ConnMgrReleaseConnection(connection, 0);
    plat::setConnMgrMessagePoster(nullptr);

    std::lock_guard<std::mutex> hold(g_postedLock);
    ASSERT_EQ(g_posted.size(), 2u) << "one post per change";
    EXPECT_EQ(g_posted[0].status, CONNMGR_STATUS_WAITINGCONNECTION);
    EXPECT_EQ(g_posted[1].status, CONNMGR_STATUS_CONNECTED);
    EXPECT_EQ(g_posted[1].window, info.hWnd);
    EXPECT_EQ(g_posted[1].message, 0x8001u);
    EXPECT_EQ(g_posted[1].param, 77);
}

TEST_F(ConnMgr, ASilentManagerAnswersNothingUntilTheScriptGivesAStatus) {
    startRecordingPosts();
    plat::ConnMgrScript::setSilent(true);
    CONNMGR_CONNECTIONINFO info = request(TRUE);
    info.hWnd = reinterpret_cast<HWND>(0x1234);
    info.uMsg = 0x8001;
    HANDLE connection = nullptr;
    ASSERT_EQ(ConnMgrEstablishConnection(&info, &connection), S_OK);
    EXPECT_EQ(WaitForSingleObject(connection, 0), WAIT_TIMEOUT);
    EXPECT_EQ(statusOf(connection), CONNMGR_STATUS_UNKNOWN);
    {
        std::lock_guard<std::mutex> hold(g_postedLock);
        EXPECT_TRUE(g_posted.empty());
    }
    DWORD status = 0;
    HANDLE unanswered = nullptr;
    EXPECT_EQ(ConnMgrEstablishConnectionSync(&info, &unanswered, 50, &status), E_FAIL);
    EXPECT_EQ(status, CONNMGR_STATUS_UNKNOWN);

    plat::ConnMgrScript::setStatus(CONNMGR_STATUS_CONNECTED);
    EXPECT_EQ(WaitForSingleObject(connection, 10000), WAIT_OBJECT_0);
    EXPECT_EQ(statusOf(connection), CONNMGR_STATUS_CONNECTED);
    ConnMgrReleaseConnection(connection, 0);
    plat::setConnMgrMessagePoster(nullptr);
    std::lock_guard<std::mutex> hold(g_postedLock);
    ASSERT_EQ(g_posted.size(), 1u);
    EXPECT_EQ(g_posted[0].status, CONNMGR_STATUS_CONNECTED);
}

TEST_F(ConnMgr, ProgramsFindTheCallsInCellcoreByOrdinal) {
    plat::registerCellcoreModule();
    HMODULE cellcore = LoadLibrary(u"cellcore.dll");
    ASSERT_NE(cellcore, nullptr);
    using MapUrl = HRESULT (*)(LPCWSTR, GUID*, DWORD*);
    using Establish = HRESULT (*)(CONNMGR_CONNECTIONINFO*, HANDLE*);
    using Status = HRESULT (*)(HANDLE, DWORD*);
    using Release = HRESULT (*)(HANDLE, LONG);
    auto byOrdinal = [&](WORD ordinal) { return GetProcAddress(cellcore, MAKEINTRESOURCE(ordinal)); };
    auto mapUrl = reinterpret_cast<MapUrl>(byOrdinal(128));
    auto establish = reinterpret_cast<Establish>(byOrdinal(120));
    auto status = reinterpret_cast<Status>(byOrdinal(121));
    auto release = reinterpret_cast<Release>(byOrdinal(122));
    ASSERT_TRUE(mapUrl && establish && status && release);

    CONNMGR_CONNECTIONINFO info{};
    info.cbSize = sizeof info;
    ASSERT_EQ(mapUrl(u"http://example.org/", &info.guidDestNet, nullptr), S_OK);
    HANDLE connection = nullptr;
    ASSERT_EQ(establish(&info, &connection), S_OK);
    DWORD value = 0;
    EXPECT_EQ(status(connection, &value), S_OK);
    EXPECT_EQ(value, CONNMGR_STATUS_CONNECTED);
    EXPECT_EQ(release(connection, 0), S_OK);
    FreeLibrary(cellcore);
}
