// A main panel on a fresh device root with a skin archive of the test's own, and a data provider that records
// what the panel asks of it.
#pragma once

#include "tessera/TodayPanel.h"

#include "IniFiles.h"
#include "ZipMaker.h"
#include "plat/Registry.h"
#include "testsupport/TempDeviceRoot.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tessera_test {

struct RecordingPanelData : ITodayPanelData {
    std::vector<std::string> calls;

    void StartWorkers(CTodayPanel&) override {}
    void StopWorkers(CTodayPanel&) override {}
    void OpenDatabases(CTodayPanel&) override { calls.push_back("open databases"); }
    void CloseDatabases(CTodayPanel&) override { calls.push_back("close databases"); }
    void OnDbNotification(CTodayPanel&, WPARAM, LPARAM) override { calls.push_back("notification"); }
    void ShowFirstValues(CTodayPanel&) override {}
    void ClearPreviews(CTodayPanel&) override {}
    std::function<void()> ActionForSelection(CTodayPanel&) override {
        return [this] { calls.push_back("launch"); };
    }
    void OpenCalendarDay(CTodayPanel&, int mode) override { calls.push_back("calendar " + std::to_string(mode)); }
    void DeleteAppointment(CTodayPanel&) override { calls.push_back("delete appointment"); }
    void DeleteTask(CTodayPanel&) override { calls.push_back("delete task"); }
    void ToggleTaskComplete(CTodayPanel&) override { calls.push_back("mark task"); }
    void ShellOpen(LPCWSTR program, LPCWSTR parameters) override {
        calls.push_back("open " + plat::toUtf8(program) + " " + plat::toUtf8(parameters));
    }
    void DisableTodayItem() override { calls.push_back("disable"); }
};

// Names the skin archive the item loads (found beside the test program) in the registry.
inline void SelectSkin(const char16_t* name) {
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, kSkinKey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    RegSetValueExW(key, u"Skin", 0, REG_SZ, reinterpret_cast<const BYTE*>(name),
                   DWORD((std::char_traits<char16_t>::length(name) + 1) * 2));
    RegCloseKey(key);
}

// Writes the skin archive beside the test program (where the item looks for it) and selects it.
inline void InstallSkin(std::u16string_view theme, const char16_t* name = u"test.skn") {
    const plat::wstring path = plat::wstring(u"\\Program Files\\") + name;
    makeZip(path.c_str(), {{"theme.ini", utf16Bytes(theme)}});
    SelectSkin(name);
}

class PanelTest : public ::testing::Test {
protected:
    // A panel started on the given skin, without a window.
    CTodayPanel& StartPanel(std::u16string_view theme) {
        InstallSkin(theme);
        auto recorder = std::make_unique<RecordingPanelData>();
        data = recorder.get();
        panel = std::make_unique<CTodayPanel>(std::move(recorder));
        const RECT area{0, 0, 240, 120};
        panel->Init(nullptr, &area);
        return *panel;
    }
    void SetSetting(const char16_t* key, DWORD value) {
        panel->m_settings.SetValue(kSettingsSection, key, INI_TYPE_DWORD, &value, sizeof value);
    }
    CSkinElement* Named(const char16_t* name) { return name ? panel->m_nameMap.at(name) : nullptr; }
    plat::wstring SelectedName() {
        return panel->m_selected ? panel->m_elementMap.at(panel->m_selected) : plat::wstring(u"(none)");
    }

    testsupport::TempDeviceRoot root;
    RecordingPanelData* data = nullptr;
    std::unique_ptr<CTodayPanel> panel;
};

}  // namespace tessera_test
