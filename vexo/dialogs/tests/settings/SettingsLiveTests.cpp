// The settings pages changing what downloads do against real servers: a speed limit and a stop at 404 set on the
// Traffic page, a proxy set on the Proxy page seen by the proxy, the Protocol page's user agent seen by nginx, the
// Others page's server date on the finished file, a site's log-in from the site wizard reaching the server through
// the Add Download dialog, and "Default Settings" that outlive the program's run.
#include "SettingsPageFixture.h"

#include "../../../engine/tests/DownloadHarness.h"
#include "../frames/TestDownloads.h"
#include "../more/ModalDialog.h"
#include "AddNewDownload.h"
#include "Settings.h"
#include "SiteWizard.h"
#include "Sites.h"

#include "plat/Registry.h"
#include "plat/WinInet.h"
#include "testsupport/FaultServer.h"
#include "testsupport/NginxServer.h"
#include "testsupport/TestCa.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

namespace {

using namespace settings_test;
using enginetest::DownloadWatch;
using enginetest::numberedBytes;
using testsupport::FaultServer;
using testsupport::NginxServer;

// A download the pages edit, of the address, directly connected and quick to retry, as a listed entry.
CRefPtr listedDownload(const std::string& address) {
    CRefPtr entry = NewTestDownload();
    EntryOf(entry)->GetHandle()->Attach(enginetest::makeDownload(address).release());
    selection::optionsOf(entry).dwSpeedLimit = -1;
    selection::optionsOf(entry).bFullSpeed = 0;
    return entry;
}

struct Outcome {
    bool complete = false;
    std::string bytes;
    std::chrono::duration<double> took{};
    std::string transcript;
};

// Runs the download to its end: whether it completed, its file, how long it took and what it said.
Outcome runToEnd(const CRefPtr& entry) {
    vxD& download = *selection::downloadOf(entry);
    DownloadWatch watch;
    watch.attach(download);
    Outcome run;
    const auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(download.Start(), 0);
    EXPECT_TRUE(watch.waitForJobEnd()) << watch.transcript();
    run.took = std::chrono::steady_clock::now() - started;
    run.complete = download.GetFlags() == kJobComplete;
    run.bytes = enginetest::readFile(enginetest::hostPathOf(download.GetLocalPath()));
    run.transcript = watch.transcript();
    download.SetMessageCallback(nullptr, nullptr);
    download.SetEventCallback(nullptr, nullptr);
    return run;
}

class SettingsLive : public SettingsPages {
protected:
    // The download of the address, run to its end after its Proxy page chose "Proxy" with a proxy on this
    // machine's port, and a log-in when a user is given.
    Outcome runThroughProxy(const std::string& address, uint16_t port, const char16_t* user,
                            const char16_t* password) {
        HandleVector one{listedDownload(address)};
        open(Page::Proxy, one);
        click(IDC_PRX_PROXY);
        type(IDC_PRX_ADDRESS, u"127.0.0.1");
        type(IDC_PRX_PORT, plat::fromUtf8(std::to_string(port)).c_str());
        if (user) {
            click(IDC_PRX_LOGIN);
            type(IDC_PRX_USER, user);
            type(IDC_PRX_PASSWORD, password);
        }
        EXPECT_TRUE(pressOk()) << (messages().empty() ? "" : messages()[0]);
        page->DestroyWindow();
        page.reset();
        return runToEnd(one[0]);
    }
};

// The limit is the page's 2 KB/s: the download cannot end before most of size / 2048 seconds have passed, while
// "Set Full Speed" on the same page, the limit still stored, lets through within the job's wait a file that the
// limit would hold for minutes.
TEST_F(SettingsLive, TheTrafficPagesLimitHoldsADownloadFromNginxToTwoKilobytesASecond) {
    if (!NginxServer::available()) GTEST_SKIP() << NginxServer::missingReason();
    NginxServer nginx;
    constexpr size_t kFileBytes = 20 * 1024;
    const std::string body = numberedBytes(kFileBytes, 5);
    nginx.writeFile("limited.bin", body);
    const std::chrono::duration<double> atTheLimit(double(kFileBytes) / 2048.0);

    HandleVector one{listedDownload(nginx.url("/limited.bin"))};
    open(Page::Traffic, one);
    click(IDC_TRF_SET_LIMIT);
    type(IDC_TRF_LIMIT, u"2");
    select(IDC_TRF_LIMIT_UNIT, 1);  // KB/s
    ASSERT_TRUE(pressOk()) << (messages().empty() ? "" : messages()[0]);
    ASSERT_EQ(selection::optionsOf(one[0]).dwSpeedLimit, 2048);

    const Outcome limited = runToEnd(one[0]);
    EXPECT_TRUE(limited.complete) << limited.transcript;
    EXPECT_EQ(limited.bytes, body);
    EXPECT_GE(limited.took, atTheLimit * 0.6) << limited.transcript;

    const std::string large = numberedBytes(400 * 1024, 6);  // 200 s at the limit
    static_assert(std::chrono::seconds(400 * 1024 / 2048) > 3 * enginetest::kJobLimit);
    nginx.writeFile("full.bin", large);
    HandleVector again{listedDownload(nginx.url("/full.bin"))};
    selection::optionsOf(again[0]).dwSpeedLimit = 2048;
    open(Page::Traffic, again);
    click(IDC_TRF_FULL_SPEED);
    ASSERT_TRUE(pressOk());
    ASSERT_EQ(selection::optionsOf(again[0]).dwSpeedLimit, 2048) << "Full Speed keeps the stored limit";
    const Outcome full = runToEnd(again[0]);
    EXPECT_TRUE(full.complete) << full.transcript;
    EXPECT_TRUE(full.bytes == large) << full.bytes.size() << " bytes, not the file's";
}

// The fault server plays the proxy: the download's request reaches it in absolute form for a host that only the
// proxy knows, with the page's proxy log-in when one is set (and that log-in is what the proxy demands).
TEST_F(SettingsLive, TheProxyPagesProxyCarriesTheDownloadWithItsLogIn) {
    const struct Case {
        const char* name;
        const char16_t* user;  // null: no log-in
        const char16_t* password;
        const char* authorization;
    } cases[] = {
        {"without a log-in", nullptr, nullptr, ""},
        {"with a log-in", u"pat", u"hunter 2", "Basic cGF0Omh1bnRlciAy"},  // pat:hunter 2
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FaultServer proxy;
        proxy.actAsProxy(c.authorization);
        const std::string body = numberedBytes(30000, 6);
        proxy.route(FaultServer::Route("/via-proxy.bin").withBody(body));

        const Outcome run = runThroughProxy("http://files.test/via-proxy.bin", proxy.port(), c.user, c.password);
        EXPECT_TRUE(run.complete) << run.transcript;
        EXPECT_EQ(run.bytes, body);
        const auto requests = proxy.requests();
        ASSERT_FALSE(requests.empty());
        for (const FaultServer::Request& request : requests)
            EXPECT_EQ(request.target, "http://files.test/via-proxy.bin") << request.head;
        EXPECT_EQ(requests.back().header("proxy-authorization"), c.authorization);
        if (c.password) {
            EXPECT_EQ(run.transcript.find(plat::toUtf8(c.password)), std::string::npos);
        }
    }
}

// An HTTPS download goes through the same page's proxy in a CONNECT tunnel, with the log-in on the CONNECT; the
// certificate is still that of the server behind the proxy.
TEST_F(SettingsLive, TheProxyPagesProxyTunnelsAnHttpsDownload) {
    if (!NginxServer::available()) GTEST_SKIP() << NginxServer::missingReason();
    testsupport::TestCa ca;
    plat::addTrustedCaForTesting(ca.caCert());
    testsupport::NginxOptions options;
    options.https = ca.serverCert();
    NginxServer nginx(options);
    const std::string body = numberedBytes(30000, 7);
    nginx.writeFile("secure.bin", body);
    FaultServer proxy;
    proxy.actAsProxy("Basic cGF0Omh1bnRlciAy");  // pat:hunter 2

    const Outcome run = runThroughProxy(nginx.httpsUrl("/secure.bin"), proxy.port(), u"pat", u"hunter 2");
    EXPECT_TRUE(run.complete) << run.transcript;
    EXPECT_EQ(run.bytes, body);
    const auto requests = proxy.requests();
    ASSERT_FALSE(requests.empty());
    EXPECT_EQ(requests.back().method, "CONNECT");
    EXPECT_EQ(requests.back().target, "127.0.0.1:" + std::to_string(nginx.httpsPort()));
    EXPECT_EQ(requests.back().header("proxy-authorization"), "Basic cGF0Omh1bnRlciAy");
}

// The Protocol page's user agent is the one the server sees on every request of the download.
TEST_F(SettingsLive, TheProtocolPagesUserAgentReachesNginx) {
    if (!NginxServer::available()) GTEST_SKIP() << NginxServer::missingReason();
    NginxServer nginx;
    const std::string body = numberedBytes(30000, 9);
    nginx.writeFile("agent.bin", body);
    HandleVector one{listedDownload(nginx.url("/agent.bin"))};
    open(Page::Protocol, one);
    type(IDC_PRO_AGENT, u"Vexo-Test/2.0 (page)");
    ASSERT_TRUE(pressOk());

    const Outcome run = runToEnd(one[0]);
    EXPECT_TRUE(run.complete) << run.transcript;
    EXPECT_EQ(run.bytes, body);
    const auto log = nginx.waitForAccessLog(1);
    ASSERT_FALSE(log.empty());
    for (const testsupport::AccessLogEntry& entry : log) EXPECT_EQ(entry.userAgent, "Vexo-Test/2.0 (page)");
}

// "Set local file date to server's date" on the Others page gives the finished file nginx's Last-Modified; without
// it the file keeps the time it was written.
TEST_F(SettingsLive, TheOthersPagesServerDateIsTheFinishedFilesDate) {
    if (!NginxServer::available()) GTEST_SKIP() << NginxServer::missingReason();
    NginxServer nginx;
    const std::string body = numberedBytes(20000, 10);
    const auto served = nginx.writeFile("dated.bin", body);
    using namespace std::chrono;
    const sys_seconds serverDate = sys_days{year{2001} / 2 / 3} + hours{4} + minutes{5} + seconds{6};
    std::filesystem::last_write_time(served, std::chrono::file_clock::from_sys(serverDate));
    for (const bool serverDateChosen : {true, false}) {
        SCOPED_TRACE(serverDateChosen ? "chosen" : "not chosen");
        HandleVector one{listedDownload(nginx.url("/dated.bin"))};
        selection::optionsOf(one[0]).dwFlags &= ~kOptionServerDate;
        open(Page::Others, one);
        if (serverDateChosen) click(IDC_OTH_SERVER_DATE);
        ASSERT_TRUE(pressOk());

        const Outcome run = runToEnd(one[0]);
        EXPECT_TRUE(run.complete) << run.transcript;
        const auto written = floor<seconds>(std::chrono::file_clock::to_sys(std::filesystem::last_write_time(
            enginetest::hostPathOf(selection::downloadOf(one[0])->GetLocalPath()))));
        if (serverDateChosen) {
            EXPECT_EQ(written, serverDate);
        } else {
            EXPECT_GT(written, serverDate + years{20});
        }
    }
}

// "Stop if file can't be found" on the Traffic page ends the download at the server's first 404; unchecked, the
// download asks again until its tries are spent.
TEST_F(SettingsLive, TheTrafficPagesStopIfNotFoundEndsTheDownloadAtTheFirst404) {
    for (const bool stop : {true, false}) {
        SCOPED_TRACE(stop ? "stop" : "try again");
        FaultServer server;
        server.route(FaultServer::Route("/gone.bin", FaultServer::Fault::Status).withStatus(404).withBody("gone"));
        HandleVector one{listedDownload(server.url("/gone.bin"))};
        selection::optionsOf(one[0]).dwMaxTries = 3;
        selection::optionsOf(one[0]).dwRetryNotFound = stop ? 1 : 0;
        open(Page::Traffic, one);
        click(IDC_TRF_STOP_NOT_FOUND);
        ASSERT_TRUE(pressOk());
        ASSERT_EQ(selection::optionsOf(one[0]).dwRetryNotFound, stop ? 0u : 1u);

        const Outcome run = runToEnd(one[0]);
        EXPECT_FALSE(run.complete);
        EXPECT_EQ(server.requests().size(), stop ? 1u : 3u) << run.transcript;
    }
}

// Default Settings ------------------------------------------------------------------------------------------------

// One "Default Settings" command: the settings it starts from, what the user does on its page, and what a download
// made afterwards holds when the page was confirmed.
struct DefaultsCase {
    const char* name;
    UINT command;
    const char16_t* caption;
    std::function<void()> startingSettings;
    std::function<void(HWND)> user;
    std::function<std::string(const CRefPtr&)> seeded;
    std::string confirmed;
};

void pick(HWND dialog, int combo, int index) {
    ::SendDlgItemMessage(dialog, combo, CB_SETCURSEL, WPARAM(index), 0);
    ::SendMessage(dialog, WM_COMMAND, MAKEWPARAM(combo, CBN_SELCHANGE),
                  reinterpret_cast<LPARAM>(::GetDlgItem(dialog, combo)));
}
void tap(HWND dialog, int button) { ::SendDlgItemMessage(dialog, button, BM_CLICK, 0, 0); }

std::vector<DefaultsCase> defaultsCases() {
    return {
        {"connection", ID_DEFAULTS_CONNECTION, u"Connection Settings", [] { g_Settings.Internet.dwTimeOut = 30000; },
         [](HWND d) { ::SetDlgItemText(d, IDC_CON_TIMEOUT, u"45"); },
         [](const CRefPtr& e) { return std::to_string(selection::optionsOf(e).dwTimeOut); }, "45000"},
        {"traffic", ID_DEFAULTS_TRAFFICS, u"Traffic Settings",
         [] {
             g_Settings.Internet.dwBtsTraffics = DWORD(-1);
             g_Settings.Downloads.bIgRestr = 0;
         },
         [](HWND d) {
             tap(d, IDC_TRF_SET_LIMIT);
             ::SetDlgItemText(d, IDC_TRF_LIMIT, u"2");
             pick(d, IDC_TRF_LIMIT_UNIT, 1);
         },
         [](const CRefPtr& e) { return std::to_string(selection::optionsOf(e).dwSpeedLimit); }, "2048"},
        {"protocol", ID_DEFAULTS_PROTOCOL, u"Protocol Settings", [] { g_Settings.Internet.strUserAgent = u"Vexo"; },
         [](HWND d) { ::SetDlgItemText(d, IDC_PRO_AGENT, u"Tester/2.0"); },
         [](const CRefPtr& e) { return plat::toUtf8(selection::sourceOf(e).strUserAgent.GetOrEmpty()); },
         "Tester/2.0"},
        {"proxy", ID_DEFAULTS_PROXY, u"Proxy Settings",
         [] {
             auto& internet = g_Settings.Internet;
             internet.dwAccessType = ACCESS_DIRECT;
             internet.strHttpProxy = u"";
             internet.strHttpUserName = u"";
             internet.strHttpUserPassword = u"";
         },
         [](HWND d) {
             tap(d, IDC_PRX_PROXY);
             ::SetDlgItemText(d, IDC_PRX_ADDRESS, u"web.proxy");
             ::SetDlgItemText(d, IDC_PRX_PORT, u"8080");
             tap(d, IDC_PRX_LOGIN);
             ::SetDlgItemText(d, IDC_PRX_USER, u"pat");
             ::SetDlgItemText(d, IDC_PRX_PASSWORD, u"hunter2");
         },
         [](const CRefPtr& e) {
             const SourceInfo& s = selection::sourceOf(e);
             return std::to_string(s.dwAccessType) + " " + plat::toUtf8(s.strProxy.GetOrEmpty()) + " " +
                    plat::toUtf8(s.strProxyUser.GetOrEmpty()) + " " + plat::toUtf8(s.strProxyPassword.GetOrEmpty());
         },
         "2 web.proxy:8080 pat hunter2"},
        {"others", ID_DEFAULTS_OTHERS, u"Others", [] { g_Settings.Internet.dwEA = 0; },
         [](HWND d) { pick(d, IDC_OTH_EXISTS, 2); },
         [](const CRefPtr& e) { return std::to_string(selection::optionsOf(e).dwIfExists); }, "2"},
    };
}

// A new download of the address, with the defaults the settings hold now.
CRefPtr newDownload() {
    CRefPtr entry = NewTestDownload();
    selection::downloadOf(entry)->SetUrl(u"http://files.example/new.bin", FALSE);
    return entry;
}

// Every value below Vexo's registry key, one "key\name type bytes" line each.
void collectRegistry(const std::u16string& path, std::vector<std::string>& lines) {
    HKEY key = nullptr;
    if (RegOpenKeyEx(HKEY_CURRENT_USER, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return;
    for (DWORD i = 0;; ++i) {
        WCHAR name[256] = {};
        DWORD nameLength = 256;
        DWORD type = 0;
        std::vector<BYTE> data(8192);
        DWORD size = DWORD(data.size());
        if (RegEnumValue(key, i, name, &nameLength, nullptr, &type, data.data(), &size) != ERROR_SUCCESS) break;
        lines.push_back(plat::toUtf8(path + u"\\" + name) + " " + std::to_string(type) + " " +
                        std::string(reinterpret_cast<const char*>(data.data()), size));
    }
    for (DWORD i = 0;; ++i) {
        WCHAR name[256] = {};
        DWORD nameLength = 256;
        if (RegEnumKeyEx(key, i, name, &nameLength, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
        collectRegistry(path + u"\\" + name, lines);
    }
    RegCloseKey(key);
}

std::vector<std::string> vexoRegistry() {
    std::vector<std::string> lines;
    collectRegistry(kSettingsRegistryKey, lines);
    std::sort(lines.begin(), lines.end());
    return lines;
}

// The lines that only one of the two holds.
std::vector<std::string> changes(const std::vector<std::string>& before, const std::vector<std::string>& after) {
    std::vector<std::string> differing;
    std::set_symmetric_difference(before.begin(), before.end(), after.begin(), after.end(),
                                  std::back_inserter(differing));
    return differing;
}

// Confirmed, the page's value is in the registry: a program that starts again with other values in memory reads
// it back (a password too, sealed there), and its next download takes it.
TEST_F(DefaultSettings, ConfirmedDefaultsSeedTheNextDownloadAfterARestart) {
    for (const DefaultsCase& c : defaultsCases()) {
        SCOPED_TRACE(c.name);
        c.startingSettings();
        g_Settings.Save();
        ASSERT_NE(c.seeded(newDownload()), c.confirmed);
        run(c.command, c.caption, [&](HWND dialog) {
            c.user(dialog);
            ::SendMessage(dialog, WM_COMMAND, IDOK, 0);
        });
        EXPECT_EQ(lastResult, IDOK);

        c.startingSettings();  // what the next run holds before it reads the registry
        g_Settings.Load();
        EXPECT_EQ(c.seeded(newDownload()), c.confirmed);
    }
    for (const DefaultsCase& c : defaultsCases()) c.startingSettings();
    g_Settings.Save();
}

// Cancelled, nothing is written: not the page's value, nor a switch changed in memory since the last save.
TEST_F(DefaultSettings, CancelLeavesTheRegistryAsItWas) {
    for (const DefaultsCase& c : defaultsCases()) {
        SCOPED_TRACE(c.name);
        c.startingSettings();
        g_Settings.Save();
        const std::vector<std::string> stored = vexoRegistry();
        ASSERT_FALSE(stored.empty());
        const std::string before = c.seeded(newDownload());
        g_Settings.Internet.bInterceptIE = g_Settings.Internet.bInterceptIE.load() ? 0 : 1;
        run(c.command, c.caption, [&](HWND dialog) {
            c.user(dialog);
            ::SendMessage(dialog, WM_COMMAND, IDCANCEL, 0);
        });
        EXPECT_EQ(lastResult, IDCANCEL);
        EXPECT_EQ(changes(stored, vexoRegistry()), std::vector<std::string>{});
        EXPECT_EQ(c.seeded(newDownload()), before);
        g_Settings.Internet.bInterceptIE = g_Settings.Internet.bInterceptIE.load() ? 0 : 1;
    }
}

// Site log-in -----------------------------------------------------------------------------------------------------

class SiteLogInLive : public MoreDialogTest {
protected:
    void SetUp() override {
        MoreDialogTest::SetUp();
        clearSites();
        if (g_GroupStore.GetIndexCount() == 0) g_GroupStore.CreateDefaultGroups();
    }
    void TearDown() override {
        MoreDialogTest::TearDown();
        clearSites();
    }
    static void clearSites() {
        while (g_SiteList.GetCount() > 0) g_SiteList.RemoveSite(*g_SiteList.GetSite(0));
    }
    // The site wizard's General page.
    HWND generalPage() const {
        for (HWND child = ::GetWindow(dialog.window(), GW_CHILD); child; child = ::GetWindow(child, GW_HWNDNEXT)) {
            WCHAR text[64] = {};
            ::GetWindowText(child, text, 64);
            if (std::u16string_view(text) == u"Site - General") return child;
        }
        return nullptr;
    }
};

// The site is made as the Sites page's "Add" makes it, from an address the user pastes; the next download from
// that host opens with the site's log-in, and nginx, which wants it, serves the file.
TEST_F(SiteLogInLive, ASiteMadeInTheSiteWizardLogsTheNextDownloadFromItsHostIn) {
    if (!NginxServer::available()) GTEST_SKIP() << NginxServer::missingReason();
    testsupport::NginxOptions options;
    options.basicAuth = {{"/private/", "ann", "s3cret pw"}};
    NginxServer nginx(options);
    const std::string body = numberedBytes(40000, 8);
    nginx.writeFile("private/report.bin", body);
    g_Settings.Sr.bKeepPassword = 1;
    g_Settings.Sr.bManual = 0;

    ASSERT_TRUE(dialog.open(u"Site Wizard", [] { return RunAddSiteWizard(nullptr) ? IDOK : IDCANCEL; }));
    HWND general = generalPage();
    ASSERT_NE(general, nullptr);
    ::SetDlgItemText(general, IDC_SITE_URL, plat::fromUtf8(nginx.url("/")).c_str());
    ::SendDlgItemMessage(general, IDC_SITE_LOGIN, BM_CLICK, 0, 0);
    ::SetDlgItemText(general, IDC_SITE_USER, u"ann");
    ::SetDlgItemText(general, IDC_SITE_PASSWORD, u"s3cret pw");
    dialog.command(ID_WIZARD_NEXT);
    dialog.command(ID_WIZARD_NEXT);  // Finish
    ASSERT_EQ(dialog.result(), IDOK);
    ASSERT_EQ(g_SiteList.GetCount(), 1);

    CRefPtr entry;
    CreateNewDownload(entry);
    const std::u16string address = plat::fromUtf8(nginx.url("/private/report.bin"));
    ASSERT_TRUE(dialog.open(u"Add Download", [&] {
        CAddNewDownload add(entry, address.c_str(), nullptr, nullptr, nullptr);
        return int(add.DoModal());
    }));
    EXPECT_EQ(::IsDlgButtonChecked(dialog.window(), IDC_ADD_LOGIN), UINT(BST_CHECKED));
    EXPECT_EQ(dialog.text(IDC_ADD_USER), "ann");
    dialog.command(IDOK);
    ASSERT_EQ(dialog.result(), IDOK);
    EXPECT_TRUE(boxes().empty()) << "the site already keeps this log-in";

    vxD& download = *selection::downloadOf(entry);
    EXPECT_EQ(plat::toUtf8(download.GetSource().strUser.GetOrEmpty()), "ann");
    download.GetSource().dwAccessType = ACCESS_DIRECT;
    download.GetOptions().dwIfExists = IF_EXISTS_OVERWRITE;
    download.SetMirrorCheckInterval(0);
    const Outcome run = runToEnd(entry);
    EXPECT_TRUE(run.complete) << run.transcript;
    EXPECT_EQ(run.bytes, body);
    const auto log = nginx.waitForAccessLog(1);
    ASSERT_FALSE(log.empty());
    EXPECT_EQ(log.back().status / 100, 2) << log.back().requestLine;
    EXPECT_EQ(log.back().authorization, "Basic YW5uOnMzY3JldCBwdw==");  // ann:s3cret pw
}

}  // namespace
