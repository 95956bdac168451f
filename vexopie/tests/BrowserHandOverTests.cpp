// The stand-in browser with the registered add-on handing downloads to a Vexo window in another process.
#include "AddOnSettings.h"
#include "HandOver.h"
#include "VexoHO.h"

#include "plat/Errors.h"
#include "plat/Module.h"
#include "plat/Registry.h"
#include "plat/Text.h"

#include "testsupport/ChildProcess.h"
#include "testsupport/TempDeviceRoot.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace {

void setText(HKEY root, LPCWSTR keyPath, LPCWSTR name, const std::u16string& value) {
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExW(root, keyPath, 0, nullptr, 0, 0, nullptr, &key, nullptr), ERROR_SUCCESS);
    RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                   static_cast<DWORD>(2 * (value.size() + 1)));
    RegCloseKey(key);
}

void setNumber(HKEY root, LPCWSTR keyPath, LPCWSTR name, DWORD value) {
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExW(root, keyPath, 0, nullptr, 0, 0, nullptr, &key, nullptr), ERROR_SUCCESS);
    RegSetValueExW(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof(value));
    RegCloseKey(key);
}

class BrowserHandOver : public ::testing::Test {
protected:
    void SetUp() override {
        auto folder = m_root.device() / "Program Files" / "VexoPIE";
        std::filesystem::create_directories(folder);
        std::filesystem::copy_file(VEXOPIE_LIBRARY, folder / "vexopie.so");
        HMODULE library = LoadLibraryW(u"\\Program Files\\VexoPIE\\vexopie.so");
        ASSERT_NE(library, nullptr);
        auto registerServer = reinterpret_cast<HRESULT (*)()>(GetProcAddress(library, "DllRegisterServer"));
        ASSERT_EQ(registerServer(), S_OK);
    }

    testsupport::TempDeviceRoot m_root;
};

TEST_F(BrowserHandOver, RunningVexoGetsOneSignalWithTheAddressOnTheClipboard) {
    testsupport::ChildProcess vexo(STUB_VEXO, {});
    ASSERT_EQ(vexo.readLine(), "ready");
    testsupport::ChildProcess browser(BROWSER, {});
    // Interception off in Vexo's settings: the browser keeps its download and Vexo hears nothing.
    setNumber(HKEY_CURRENT_USER, kInternetSettingsKey, u"bInterceptIE", 0);
    browser.writeLine("http://127.0.0.1/files/first.zip");
    EXPECT_EQ(browser.readLine(), "kept http://127.0.0.1/files/first.zip");
    setNumber(HKEY_CURRENT_USER, kInternetSettingsKey, u"bInterceptIE", 1);
    browser.writeLine("http://127.0.0.1/files/a.zip");
    EXPECT_EQ(vexo.readLine(), "signal 16 VexoPIE");
    EXPECT_EQ(vexo.readLine(), "clipboard http://127.0.0.1/files/a.zip");
    EXPECT_EQ(browser.readLine(), "cancelled http://127.0.0.1/files/a.zip");
    EXPECT_EQ(vexo.wait(), 0);
    browser.closeInput();
    EXPECT_EQ(browser.wait(), 0);
}

TEST_F(BrowserHandOver, VexoNotRunningIsStartedFromItsInstallFolder) {
    auto folder = m_root.device() / "Program Files" / "Vexo";
    std::filesystem::create_directories(folder);
    std::filesystem::copy_file(STUB_VEXO, folder / "Vexo.exe");
    setText(HKEY_LOCAL_MACHINE, kInstallKey, kInstallFolderValue, u"\\Program Files\\Vexo");
    testsupport::ChildProcess browser(BROWSER, {});
    browser.writeLine("http://127.0.0.1/files/a.zip");
    // The started Vexo writes to the browser's output, which it inherits.
    EXPECT_TRUE(browser.lineStartingWith("signal 16 VexoPIE"));
    EXPECT_EQ(browser.readLine(), "clipboard http://127.0.0.1/files/a.zip");
    EXPECT_EQ(browser.readLine(), "cancelled http://127.0.0.1/files/a.zip");
    browser.closeInput();
    EXPECT_EQ(browser.wait(), 0);
}

TEST_F(BrowserHandOver, NothingToStartLeavesTheDownloadToTheBrowser) {
    testsupport::ChildProcess browser(BROWSER, {"http://127.0.0.1/files/a.zip"});
    EXPECT_EQ(browser.readLine(), "kept http://127.0.0.1/files/a.zip");
    browser.closeInput();
    EXPECT_EQ(browser.wait(), 0);
}

}  // namespace
