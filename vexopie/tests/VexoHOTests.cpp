// The helper object driven as the browser drives it: the stand-in browser's object as its site, then navigation
// and download events; Vexo is a window of its class in this process.
#include "AddOnSettings.h"
#include "HandOver.h"
#include "Url.h"
#include "VexoHO.h"
#include "WebBrowserObject.h"

#include "plat/Clipboard.h"
#include "plat/Errors.h"
#include "plat/Format.h"
#include "plat/Gui.h"
#include "plat/Ipc.h"
#include "plat/MessageBox.h"
#include "plat/Registry.h"
#include "plat/Text.h"

#include "testsupport/TempDeviceRoot.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// The texts received by WM_COPYDATA, in order of arrival. It is global because the window
// procedure is a free function without access to the fixture, so SetUp and the table loops clear
// it to keep one case's signals out of the next.
std::vector<std::u16string> g_signals;

// Stands in for Vexo's main window. The text is copied at once, as the sender's buffer is valid
// only while the message is handled, and TRUE tells the sender that it was taken.
LRESULT CALLBACK VexoWindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_COPYDATA) {
        auto data = reinterpret_cast<const COPYDATASTRUCT*>(lParam);
        // The length comes from the byte count and not from a terminator, so a null that was sent
        // stays in the string: 16 bytes give 8 characters.
        g_signals.emplace_back(static_cast<const char16_t*>(data->lpData), data->cbData / sizeof(char16_t));
        return TRUE;
    }
    return DefWindowProc(hwnd, message, wParam, lParam);
}

// Each test gets a fresh device root, browser and helper object. SetUp connects the helper to the
// browser, and a test then navigates and looks at three results: the browser's answer, the
// clipboard and the signals.
class HelperObject : public ::testing::Test {
protected:
    void SetUp() override {
        g_signals.clear();
        setClipboard(u"before");
        m_object = new CVexoHO;
        // The fixture's own reference, given back by the Release in TearDown.
        m_object->AddRef();
        ASSERT_EQ(m_object->SetSite(static_cast<IWebBrowser2*>(&m_browser)), S_OK);
    }
    void TearDown() override {
        // The null site goes first, while the object still lives: it disconnects the events and
        // lets go of m_browser, which is destroyed only after TearDown.
        m_object->SetSite(nullptr);
        m_object->Release();
        if (m_vexo) DestroyWindow(m_vexo);
    }
    // Called only by tests that need Vexo to be running. The result of RegisterClass is not
    // checked, since a class left registered by an earlier test serves as well; the assertion on
    // the window covers both steps.
    void openVexoWindow() {
        WNDCLASS wc{};
        wc.lpfnWndProc = &VexoWindowProc;
        wc.lpszClassName = kVexoWindowClass;
        RegisterClass(&wc);
        m_vexo = CreateWindowEx(0, kVexoWindowClass, kVexoWindowTitle, 0, 0, 0, 10, 10, nullptr, nullptr, nullptr,
                                nullptr);
        ASSERT_NE(m_vexo, nullptr);
    }
    // The size is in bytes and, for a text, includes the terminator.
    void setSetting(LPCWSTR name, DWORD type, const void* data, DWORD size) {
        HKEY key = nullptr;
        ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, kInternetSettingsKey, 0, nullptr, 0, 0, nullptr, &key, nullptr),
                  ERROR_SUCCESS);
        ASSERT_EQ(RegSetValueExW(key, name, 0, type, static_cast<const BYTE*>(data), size), ERROR_SUCCESS);
        RegCloseKey(key);
    }
    static void setClipboard(const char16_t* text) {
        ASSERT_TRUE(OpenClipboard(nullptr));
        EmptyClipboard();
        size_t bytes = (plat::wlen(text) + 1) * sizeof(char16_t);
        // Fixed memory makes the handle the address itself, so it can be copied into directly.
        // After SetClipboardData the block belongs to the clipboard and must not be freed here.
        HLOCAL block = LocalAlloc(LMEM_FIXED, bytes);
        std::memcpy(block, text, bytes);
        SetClipboardData(CF_UNICODETEXT, block);
        CloseClipboard();
    }
    static std::u16string clipboard() {
        // A clipboard that someone left open gives a text that no test expects, so the comparison
        // fails visibly.
        if (!OpenClipboard(nullptr)) return u"<busy>";
        std::u16string text;
        // Copied before the clipboard is closed, as the handle stays the clipboard's property.
        if (HANDLE data = GetClipboardData(CF_UNICODETEXT)) text = static_cast<const char16_t*>(data);
        CloseClipboard();
        return text;
    }

    testsupport::TempDeviceRoot m_root;
    WebBrowserObject m_browser;
    CVexoHO* m_object = nullptr;
    HWND m_vexo = nullptr;
};

// The rows expect the extension to be compared without regard to case, and a query to be no part
// of it for http, while for ftp a '?' belongs to the name: "a?b.m3u" is refused but
// "get.php?f=a.m3u" is handed over.
TEST_F(HelperObject, NavigationTableDecidesClipboardAndCancel) {
    openVexoWindow();
    struct Case {
        const char16_t* url;
        const char16_t* savedList;  // null: never saved
        DWORD intercept;
        // True expects the address on the clipboard and one signal; false expects the clipboard
        // untouched and no signal.
        bool handedOver;
    };
    const Case cases[] = {
        {u"http://host/files/a.zip", nullptr, 1, true},
        {u"http://host/list.m3u", nullptr, 1, false},
        {u"HTTP://HOST/RADIO.PLS", nullptr, 1, false},
        {u"HTTPS://host/A.ZIP", nullptr, 1, true},
        {u"http://host/get.php?f=a.m3u", nullptr, 1, true},
        {u"ftp://host/dir/a?b.m3u", nullptr, 1, false},
        {u"ftp://host/dir/a.bin", nullptr, 1, true},
        {u"http://host/dir/", nullptr, 1, true},
        {u"http://host/list.m3u", u"", 1, true},
        {u"http://host/files/a.zip", nullptr, 0, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(plat::toUtf8(c.url));
        // The helper was connected in SetUp, before this value is written, so the rows pass only
        // if the settings are read at navigation or download time.
        setSetting(u"bInterceptIE", REG_DWORD, &c.intercept, sizeof(c.intercept));
        // An empty list differs from one never saved: it is written as 2 bytes, the terminator
        // alone, and then even "list.m3u" goes to Vexo.
        if (c.savedList) setSetting(u"strExcExt", REG_SZ, c.savedList, 2 * (plat::wlen(c.savedList) + 1));
        setClipboard(u"before");
        g_signals.clear();
        EXPECT_EQ(m_browser.navigateAndDownload(c.url), c.handedOver);
        EXPECT_EQ(clipboard(), c.handedOver ? std::u16string(c.url) : u"before");
        ASSERT_EQ(g_signals.size(), c.handedOver ? 1u : 0u);
        // The length is given because the signal carries its terminator: 7 letters and the null
        // make 8, where the literal alone would end at 7.
        if (c.handedOver) EXPECT_EQ(g_signals[0], std::u16string(u"VexoPIE\0", 8));
        // The next row may stand for a list never saved, so the value must not outlive its own
        // row.
        if (c.savedList) {
            HKEY key = nullptr;
            RegOpenKeyExW(HKEY_CURRENT_USER, kInternetSettingsKey, 0, KEY_ALL_ACCESS, &key);
            RegDeleteValueW(key, u"strExcExt");
            RegCloseKey(key);
        }
    }
}

// An address longer than Vexo keeps would open Add Download empty: the browser keeps that download.
TEST_F(HelperObject, AnAddressVexoCannotKeepStaysWithTheBrowser) {
    openVexoWindow();
    const std::u16string start = u"http://host/";
    struct Case {
        size_t nameChars;
        bool handedOver;
    };
    // The path is the name and its leading '/'.
    const Case cases[] = {{CUrl::kPathChars - 2, true}, {CUrl::kPathChars - 1, false}, {30000, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.nameChars);
        // nameChars includes the 4 characters of ".zip", and start already ends in the path's '/'.
        // The first case therefore makes a path of kPathChars - 1 characters, the longest handed
        // over, and the second one of kPathChars, which is refused.
        const std::u16string url = start + std::u16string(c.nameChars - 4, u'a') + u".zip";
        setClipboard(u"before");
        g_signals.clear();
        EXPECT_EQ(m_browser.navigateAndDownload(url.c_str()), c.handedOver);
        EXPECT_EQ(clipboard(), c.handedOver ? url : u"before");
        EXPECT_EQ(g_signals.size(), c.handedOver ? 1u : 0u);
    }
}

// The refused playlist comes first, so the script navigation after it must not turn into a
// hand-over. One check serves both calls, as the clipboard still holds the text from SetUp.
TEST_F(HelperObject, OtherSchemesLeaveTheLastVerdict) {
    openVexoWindow();
    EXPECT_FALSE(m_browser.navigateAndDownload(u"http://host/list.m3u"));
    EXPECT_FALSE(m_browser.navigateAndDownload(u"javascript:void(0)"));
    EXPECT_EQ(clipboard(), u"before");
    EXPECT_TRUE(g_signals.empty());
}

// A navigation the add-on does not take leaves nothing behind: a later download is never handed over with the
// address of an earlier navigation.
TEST_F(HelperObject, OnlyTheAddressBeingNavigatedIsHandedOver) {
    openVexoWindow();
    // An address has to be handed over first; otherwise there would be nothing that the
    // navigations below could wrongly repeat.
    ASSERT_TRUE(m_browser.navigateAndDownload(u"http://host/first.zip"));
    // The last three look like web addresses but are not taken either: one starts with a blank,
    // and two have no host.
    const char16_t* others[] = {u"javascript:void(0)", u"data:text/plain,x", u"about:blank", u"mailto:a@host",
                                u"file:///etc/hostname", u" http://host/blank.zip", u"http://", u"http:///a.zip"};
    for (const char16_t* url : others) {
        SCOPED_TRACE(plat::toUtf8(url));
        // Takes "first.zip" off the clipboard, so that finding it there again could only come from
        // a new hand-over.
        setClipboard(u"before");
        g_signals.clear();
        EXPECT_FALSE(m_browser.navigateAndDownload(url));
        EXPECT_EQ(clipboard(), u"before");
        EXPECT_TRUE(g_signals.empty());
    }
}

// Tabs and line breaks are no part of an address: the browser drops them, and so does the hand-over.
TEST_F(HelperObject, TabsAndLineBreaksAreDroppedFromTheAddress) {
    openVexoWindow();
    // The tab stands in the host and the line break in the path, so both parts are covered.
    EXPECT_TRUE(m_browser.navigateAndDownload(u"http://ho\tst/a\r\nb.zip"));
    EXPECT_EQ(clipboard(), u"http://host/ab.zip");
}

// No Vexo window is opened here. Other tests hand over such a .zip address, so only the absent
// window makes the difference, and the user's clipboard must survive the attempt.
TEST_F(HelperObject, BrowserKeepsTheDownloadWhenVexoCannotBeReached) {
    EXPECT_FALSE(m_browser.navigateAndDownload(u"http://host/a.zip"));
    EXPECT_EQ(clipboard(), u"before");
}

TEST_F(HelperObject, SiteConnectsAndNullSiteDisconnectsTheEvents) {
    EXPECT_EQ(m_browser.sinkCount(), 1u);
    IUnknown* site = nullptr;
    EXPECT_EQ(m_object->GetSite(IID_IUnknown, reinterpret_cast<void**>(&site)), S_OK);
    // COM identity is compared by address, so the expected pointer is reached through
    // IWebBrowser2, the interface given to SetSite.
    EXPECT_EQ(site, static_cast<IUnknown*>(static_cast<IWebBrowser2*>(&m_browser)));
    // GetSite hands out a counted reference; kept, it would upset the count checked at the end.
    site->Release();
    // A second site moves the connection instead of adding one.
    EXPECT_EQ(m_object->SetSite(static_cast<IWebBrowser2*>(&m_browser)), S_OK);
    EXPECT_EQ(m_browser.sinkCount(), 1u);
    EXPECT_EQ(m_object->SetSite(nullptr), S_OK);
    EXPECT_EQ(m_browser.sinkCount(), 0u);
    // Only the browser's own reference is left, so the helper has released the site and the event
    // connection.
    EXPECT_EQ(m_browser.references(), 1u);
}

// A browser object that offers no events.
class SilentBrowser final : public IWebBrowser2 {
public:
    // Connection points are among the interfaces refused, which is what makes connecting the
    // events fail.
    HRESULT QueryInterface(REFIID iid, void** object) override {
        if (!(iid == IID_IUnknown || iid == IID_IDispatch || iid == IID_IWebBrowser2)) {
            *object = nullptr;
            return E_NOINTERFACE;
        }
        *object = static_cast<IWebBrowser2*>(this);
        return S_OK;
    }
    // Constant counts: the object lives on the test's stack and is not destroyed by its last
    // Release.
    ULONG AddRef() override { return 1; }
    ULONG Release() override { return 1; }
    HRESULT GetTypeInfoCount(UINT* count) override {
        *count = 0;
        return S_OK;
    }
    HRESULT GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
    HRESULT GetIDsOfNames(REFIID, LPWSTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
    HRESULT Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) override {
        return DISP_E_MEMBERNOTFOUND;
    }
};

TEST(HelperObjectSite, ABrowserWithoutEventsIsReportedUnderTheAddOnsName) {
    // Prepared before SetSite, since the message box appears during that call and has to be
    // answered without a user.
    plat::MessageBoxResponder::clearCalls();
    plat::MessageBoxResponder::answerWithDefaultButtons();
    SilentBrowser browser;
    auto* object = new CVexoHO;
    object->AddRef();
    // The failure shows only in the message box; the browser is still told that the site was
    // accepted.
    EXPECT_EQ(object->SetSite(&browser), S_OK);
    const auto boxes = plat::MessageBoxResponder::calls();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, u"Failure sinking events from IWebBrowser2");
    EXPECT_EQ(boxes[0].caption, u"VexoPIE");
    object->SetSite(nullptr);
    object->Release();
    plat::MessageBoxResponder::uninstall();
}

TEST(InstallFolder, TooLongForTheProgramPathIsRefused) {
    testsupport::TempDeviceRoot root;
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, kInstallKey, 0, nullptr, 0, 0, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    auto setFolder = [&](const std::u16string& folder) {
        RegSetValueExW(key, kInstallFolderValue, 0, REG_SZ, reinterpret_cast<const BYTE*>(folder.c_str()),
                       static_cast<DWORD>(2 * (folder.size() + 1)));
    };
    WCHAR path[MAX_PATH];
    setFolder(u"\\Program Files\\Vexo");
    ASSERT_TRUE(ReadVexoProgramPath(path, MAX_PATH));
    EXPECT_EQ(std::u16string(path), u"\\Program Files\\Vexo\\Vexo.exe");
    // One character too many: the folder has 1 + 250 = 251, "\Vexo.exe" adds 9 to make 260, and
    // the terminator would be the 261st in a buffer of MAX_PATH, 260.
    setFolder(u"\\" + std::u16string(MAX_PATH - 10, u'a'));
    EXPECT_FALSE(ReadVexoProgramPath(path, MAX_PATH));
    RegCloseKey(key);
}

}  // namespace
