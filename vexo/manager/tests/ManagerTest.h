// The setting of the download manager's tests: a fresh device root with its data folder, the application log in
// it, stand-in jobs from FakeJob, a group store and site list of the test's own, the manager's settings at known
// values, a recorder of manager events and scripted answers for the manager's dialogs.
#pragma once

#include "DownloadsManager.h"
#include "FakeJob.h"
#include "ManagerUi.h"

#include "AppServices.h"
#include "Settings.h"

#include "plat/DevicePath.h"
#include "plat/Errors.h"
#include "plat/MessageBox.h"
#include "plat/Text.h"

#include "testsupport/DeviceFiles.h"
#include "testsupport/TempDeviceRoot.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <string>
#include <vector>

namespace manager_test {

using testsupport::hostPath;
using testsupport::utf8;

inline std::string readFile(LPCTSTR devicePath) {
    std::ifstream in(hostPath(devicePath), std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Missing parent folders are created and an existing file is replaced, not appended to. Binary
// mode keeps line ends exactly as the test gave them.
inline void writeFile(LPCTSTR devicePath, const std::string& bytes) {
    const std::filesystem::path host = hostPath(devicePath);
    std::filesystem::create_directories(host.parent_path());
    std::ofstream out(host, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

inline bool exists(LPCTSTR devicePath) {
    return std::filesystem::exists(hostPath(devicePath));
}

// Every manager event, in order: its code and its download (null for none, or a record for 19 to 21).
class EventRecorder {
public:
    struct Event {
        DWORD code;
        // Kept as a bare address with no reference taken, so it can outlast the download: compare
        // it, but do not follow it.
        void* subject;
    };
    // Static so that it fits a plain callback pointer; the recorder itself arrives as the context.
    // The answer is called with m_lock still held, and std::mutex is not recursive, so an answer
    // must not call events, codesFor, has or clear on this recorder.
    static int receive(void* subject, DWORD code, void* context) {
        auto* self = static_cast<EventRecorder*>(context);
        std::lock_guard<std::mutex> hold(self->m_lock);
        self->m_events.push_back(Event{code, subject});
        return self->answer(code);
    }
    // Returns a copy, so a caller can walk the list while other threads go on recording.
    std::vector<Event> events() {
        std::lock_guard<std::mutex> hold(m_lock);
        return m_events;
    }
    // The codes raised for one download, in order.
    std::vector<DWORD> codesFor(const void* subject) {
        std::vector<DWORD> codes;
        for (const Event& e : events())
            if (e.subject == subject) codes.push_back(e.code);
        return codes;
    }
    bool has(DWORD code, const void* subject) {
        const auto codes = codesFor(subject);
        return std::find(codes.begin(), codes.end(), code) != codes.end();
    }
    void clear() {
        std::lock_guard<std::mutex> hold(m_lock);
        m_events.clear();
    }
    // The answer to a code (1 unless set).
    std::function<int(DWORD code)> answer = [](DWORD) { return 1; };

private:
    std::mutex m_lock;  // guards m_events
    std::vector<Event> m_events;
};

class ManagerTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Must come before the first download is created, because addDownload and the tests reach
        // its job through FakeJob::Of.
        SetDownloadJobFactory(&FakeJob::Create);
        AppServices services;
        // "Vexo2.log" becomes "\Data\Vexo2.log", the path logHas reads.
        services.dataFilePath = [](LPCTSTR name) { return CString(u"\\Data\\") + name; };
        services.logSwitches = [] {
            LogSwitches switches;
            switches.bDebug = true;
            switches.bGenerateLog = true;
            switches.bShowTimeStamp = false;
            return switches;
        };
        SetAppServices(services);
        std::filesystem::create_directories(hostPath(u"\\Data"));
        std::filesystem::create_directories(hostPath(u"\\Downloads"));
        resetSettings();
        m_groups.CreateDefaultGroups();
        m_manager.SetCatalogue(&m_sites, &m_groups);
        // Tests that store another bADC call this again before relying on it.
        m_manager.LoadSettings();
        m_manager.SetEventCallback(&EventRecorder::receive, &m_events);
        plat::MessageBoxResponder::clearCalls();
    }
    void TearDown() override {
        m_manager.SetAutoProcessing(FALSE);
        // The manager's threads may still use the dialogs, services and loader, so these are reset
        // only after this call.
        m_manager.Shutdown();
        plat::MessageBoxResponder::uninstall();
        SetManagerUi(ManagerUi());
        SetAppServices(AppServices());
        SetMetalinkLoader(nullptr);
    }

    // g_Settings is shared by the whole process, so a value one test changes would otherwise carry
    // over into the next.
    static void resetSettings() {
        g_Settings.Downloads.Download = u"\\Downloads";
        g_Settings.Downloads.dwTEOC.store(30);
        g_Settings.Downloads.bADC.store(0);
        // Ten minutes in milliseconds, so the auto-save interval does not run out within an
        // ordinary test; tests of the interval store a shorter one.
        g_Settings.Downloads.dwAI.store(600000);
        g_Settings.Downloads.dwD.store(0);
        g_Settings.Downloads.bDBP.store(0);
        g_Settings.Downloads.bDBPD.store(1);
        g_Settings.Downloads.dwDMCT.store(400);
        g_Settings.Downloads.bCheckDelBackup.store(1);
        g_Settings.Downloads.nMaxSections.store(8);
        g_Settings.Connections.dwCT.store(2);
        g_Settings.Connections.dwTM.store(0);
        g_Settings.General.bGenerateLog.store(0);
        g_Settings.DRecords.bDRUse.store(1);
        g_Settings.DRecords.bDRComplete.store(0);
        g_Settings.DRecords.dwDRKeep.store(0xFFFFFFFFu);
        g_Settings.Mirrors.bAutoSearch.store(1);
        g_Settings.Mirrors.bUnkNownSearch.store(1);
        g_Settings.Mirrors.dwFileSize.store(1024000);
        g_Settings.Mirrors.bSpeed.store(1);
        g_Settings.Mirrors.dwMirrCount.store(7);
        g_Settings.Mirrors.dwTime.store(60);
        g_Settings.Sr.bKeepPassword.store(0);
        ConnectionPreset presets[kConnectionPresetCount] = {
            {1, 1, 1, 1024}, {4, 2, 2, 4096}, {40, 20, 20, 0xFFFFFFFFu}};
        g_Settings.SetConnectionPresets(presets);
    }

    // A profile for the current traffic mode (2).
    void setProfile(DWORD connections, DWORD perSite, DWORD downloads, DWORD speedLimit = kNoTrafficLimit) {
        // Bound by reference so that the assignment changes the manager's own profile. For
        // example, setProfile(4, 2, 1) allows 4 connections, 2 per site and 1 download, with no
        // speed limit.
        TrafficProfile& profile = m_manager.GetProfiles()[m_manager.GetTrafficMode()];
        profile = TrafficProfile{connections, perSite, downloads, speedLimit};
    }

    // A new download with a stand-in job, in group 0, waiting, added to the end of the list.
    CRefPtr addDownload(LPCTSTR host = u"host.example", BOOL waiting = TRUE) {
        CRefPtr download;
        CreateNewDownload(download);
        // Group 0 can be found because SetUp created the default groups. Group, waiting state and
        // host are all set before AddDownload, so the manager never sees a half-prepared entry.
        EntryOf(download)->SetGroup(m_groups.FindGroupById(0));
        EntryOf(download)->m_dwWaiting.store(waiting ? 1 : 0);
        FakeJob::Of(download)->setHost(host);
        m_manager.AddDownload(download, FALSE, FALSE);
        return download;
    }

    // Decodes the log as little-endian UTF-16, two bytes to a unit, and searches it as UTF-8. A
    // missing or empty log yields empty text, and an odd last byte is ignored.
    bool logHas(const std::string& part) const {
        const std::string bytes = readFile(u"\\Data\\Vexo2.log");
        plat::wstring text;
        for (size_t i = 0; i + 1 < bytes.size(); i += 2)
            text.push_back(static_cast<char16_t>(static_cast<BYTE>(bytes[i]) | (static_cast<BYTE>(bytes[i + 1]) << 8)));
        return plat::toUtf8(text).find(part) != std::string::npos;
    }

    // The texts of a download's log.
    static std::vector<std::string> logOf(const CRefPtr& download) {
        std::vector<std::string> lines;
        CEventEntryList& log = EntryOf(download)->m_log;
        for (int i = 0; i < log.GetCount(); ++i) {
            EventEntry line;
            // An entry that cannot be copied is left out, so the result may be shorter than the
            // count.
            if (log.CopyAt(i, line)) lines.push_back(utf8(line.GetText()));
        }
        return lines;
    }

    // Members are destroyed in reverse order, so the manager goes first, while the recorder, site
    // list and group store it points to, and the device root, still exist. Keep m_root first and
    // m_manager last.
    testsupport::TempDeviceRoot m_root;
    CGroupStore m_groups;
    CSiteList m_sites;
    EventRecorder m_events;
    CDownloadsManager m_manager;
};

}  // namespace manager_test
