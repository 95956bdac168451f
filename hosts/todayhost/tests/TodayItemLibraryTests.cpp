// The real item library loaded into this program as the Today screen loads it: its entry point found by the
// ordinal 240, the item window's answers to the Today messages, one item at a time, and no thread left behind.
#include "InstalledItem.h"

#include "plat/Gdi.h"
#include "plat/Gui.h"
#include "plat/LastError.h"
#include "plat/Module.h"
#include "plat/Registry.h"
#include "plat/Resources.h"
#include "plat/Today.h"
#include "testsupport/Wait.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <thread>

namespace {

using namespace todayhost_test;

// Linux keeps one entry per thread under /proc/self/task, the main thread included, so the count
// is the number of entries.
size_t ThreadCount() {
    return size_t(std::distance(std::filesystem::directory_iterator("/proc/self/task"), {}));
}

// The window procedure of both parent windows. It has no object to write to, so what it records is
// static and outlives a test: a test that counts watermarks sets the counter to 0 first.
struct Parent {
    static inline int watermarks = 0;
    static inline HDC watermarkDc = nullptr;
    static LRESULT Proc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
        if (message == TODAYM_DRAWWATERMARK) {
            ++watermarks;
            // The DC belongs to the sender and is kept only to compare with null; nothing may be
            // drawn on it later.
            watermarkDc = reinterpret_cast<TODAYDRAWWATERMARKINFO*>(lParam)->hdc;
            return 1;
        }
        return DefWindowProc(hwnd, message, wParam, lParam);
    }
};

class TodayItemLibrary : public ::testing::Test {
protected:
    void SetUp() override {
        InstallItem();
        HKEY key = nullptr;
        ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, u"\\Software\\Quen Solutions\\Tessera Today", 0, nullptr, 0,
                                  KEY_ALL_ACCESS, nullptr, &key, nullptr),
                  ERROR_SUCCESS);
        // The size is in bytes with the terminator: 12 characters and the null make 13, times 2 is
        // 26. Another skin name needs another number.
        RegSetValueExW(key, u"Skin", 0, REG_SZ, reinterpret_cast<const BYTE*>(u"theme_lr.skn"), 26);
        RegCloseKey(key);
        WNDCLASS wc{};
        wc.lpfnWndProc = Parent::Proc;
        wc.lpszClassName = u"TodayTestParent";
        RegisterClass(&wc);
        screen = CreateWindowEx(0, u"TodayTestParent", u"Today", WS_POPUP | WS_VISIBLE, 0, 0, 240, 320, nullptr,
                                nullptr, nullptr, nullptr);
        items = CreateWindowEx(0, u"TodayTestParent", u"", WS_CHILD | WS_VISIBLE, 0, 20, 240, 300, screen, nullptr,
                               nullptr, nullptr);
        // Counted after the windows exist and before the library loads, so threads the setup
        // started belong to the baseline and the library's own come on top.
        baseline = ThreadCount();
        library = LoadLibrary(plat::fromUtf8(kItemLibrary).c_str());
        ASSERT_NE(library, nullptr) << GetLastError();
        entry = reinterpret_cast<PFNCUSTOMINITIALIZEITEM>(GetProcAddress(library, MAKEINTRESOURCE(240)));
        ASSERT_NE(entry, nullptr);
    }
    void TearDown() override {
        // The windows go before the library: destroying the screen takes its child windows along,
        // and their procedure must still be loaded then. This also runs when SetUp failed, hence
        // the null check below.
        DestroyWindow(screen);
        if (library) FreeLibrary(library);
    }

    testsupport::TempDeviceRoot root;
    HWND screen = nullptr, items = nullptr;
    HMODULE library = nullptr;
    PFNCUSTOMINITIALIZEITEM entry = nullptr;
    TODAYLISTITEM record{};
    size_t baseline = 0;
};

}  // namespace

TEST_F(TodayItemLibrary, TheItemWindowAnswersTheTodayMessages) {
    HWND item = entry(&record, items);
    ASSERT_NE(item, nullptr);
    WCHAR className[32] = {};
    GetClassName(item, className, 32);
    EXPECT_EQ(plat::wstring(className), u"Tessera");
    UpdateWindow(item);  // painted before any size: nothing to show, and no fault

    Parent::watermarks = 0;
    HDC dc = GetDC(item);
    // SendMessage returns only after the item has handled the erase, so the parent's counter can
    // be read at once.
    EXPECT_EQ(SendMessage(item, WM_ERASEBKGND, reinterpret_cast<WPARAM>(dc), 0), 1);
    ReleaseDC(item, dc);
    EXPECT_EQ(Parent::watermarks, 1);
    EXPECT_NE(Parent::watermarkDc, nullptr);
    EXPECT_EQ(SendMessage(item, WM_TODAYCUSTOM_CLEARCACHE, 0, 0), 0);
    EXPECT_EQ(SendMessage(item, WM_TODAYCUSTOM_USERNAVIGATION, VK_DOWN, 0), 0);
    EXPECT_EQ(SendMessage(item, WM_TODAYCUSTOM_RECEIVEDSELECTION, VK_DOWN, 0), 1);
    EXPECT_EQ(SendMessage(item, WM_TODAYCUSTOM_LOSTSELECTION, 0, 0), 1);
}

TEST_F(TodayItemLibrary, ASecondCallReplacesTheFirstItemAndDestroyingLeavesNoThread) {
    HWND first = entry(&record, items);
    ASSERT_NE(first, nullptr);
    // Same record and same parent, with the first window left alone by the test: the call itself
    // has to remove it.
    HWND second = entry(&record, items);
    ASSERT_NE(second, nullptr);
    EXPECT_FALSE(IsWindow(first)) << "the first item went with its window";
    EXPECT_TRUE(IsWindow(second));
    // Destroyed here and not left to TearDown, so the threads are counted while the library is
    // still loaded.
    DestroyWindow(second);
    // The item joins its own threads; the layer's registry watcher leaves by itself once nothing is watched.
    EXPECT_TRUE(testsupport::waitUntil([&] { return ThreadCount() <= baseline; }))
        << "every thread of the item ended with its window";
}
