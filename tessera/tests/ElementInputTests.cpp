// Focus and the dispatch of stylus events down the element tree, and elements changed by another thread while
// the window thread paints them.
#include "tessera/TodayPanel.h"

#include "plat/Sync.h"
#include "plat/Threads.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>

namespace {

// An element that counts what reaches it.
struct Probe : CSkinElement {
    int downs = 0, ups = 0, clicks = 0;
    int OnStylusDown(int, int) override { return ++downs; }
    int OnStylusUp(int, int) override { return ++ups; }
    int OnClick() override { return ++clicks; }
};

void Place(CSkinElement& element, CSkinElement* parent, RECT rect) { element.Init(parent, &rect); }

}  // namespace

TEST(ElementInput, ATapOnADisabledChildGoesToItsParent) {
    Probe root, parent, child;
    Place(root, nullptr, {0, 0, 100, 100});
    Place(parent, &root, {10, 10, 60, 60});
    Place(child, &parent, {5, 5, 25, 25});
    child.m_enabled = false;

    DispatchStylusDown(&root, 20, 20);
    EXPECT_EQ(parent.downs, 1);
    EXPECT_EQ(child.downs, 0);
    EXPECT_TRUE(parent.m_hasFocus);
    EXPECT_EQ(root.m_focusLink, &parent);
    DispatchStylusUp(&root, 20, 20);
    EXPECT_EQ(parent.clicks, 1);

    child.m_enabled = true;
    DispatchStylusDown(&root, 20, 20);
    EXPECT_EQ(child.downs, 1);
    EXPECT_TRUE(child.m_hasFocus);
    EXPECT_FALSE(parent.m_hasFocus) << "the focus moved on";
}

TEST(ElementInput, AReleaseOutsideThePressedElementIsNoClick) {
    Probe root, button;
    Place(root, nullptr, {0, 0, 100, 100});
    Place(button, &root, {10, 10, 30, 30});
    DispatchStylusDown(&root, 15, 15);
    DispatchStylusUp(&root, 80, 80);
    EXPECT_EQ(button.ups, 1);
    EXPECT_EQ(button.clicks, 0);
    EXPECT_FALSE(button.m_stylusDown);
}

// Worker threads set texts, values and opacity while the window thread paints; both hold the panel's element
// lock, so no text is freed while it is drawn and no surface rebuilt while it is blended.
TEST(ElementInput, ElementsChangedByAWorkerThreadArePaintedSafely) {
    CTodayPanel panel;
    const RECT area{0, 0, 120, 40};
    panel.CSkinElement::Init(nullptr, &area);
    panel.m_timeTime.Init(&panel, &area);
    panel.m_batteryBar.Init(&panel, &area);
    panel.m_timeTime.SetTextColor(0xC0FFFFFF);

    struct Work {
        CTodayPanel* panel;
        std::atomic<int> rounds{0};
        HANDLE started;
    } work{&panel, 0, CreateEvent(nullptr, TRUE, FALSE, nullptr)};
    auto body = [](LPVOID parameter) -> DWORD {
        auto& w = *static_cast<Work*>(parameter);
        SetEvent(w.started);
        for (int i = 0; i < 400; ++i) {
            auto lock = w.panel->LockElements();
            const std::u16string text = u"12:" + std::u16string(1, char16_t(u'0' + i % 10)) + u"0";
            w.panel->m_timeTime.SetText(text.c_str(), true);
            w.panel->m_batteryBar.SetValue(i % 101, true);
            w.panel->m_timeTime.SetAlpha(100 + i % 100);
            w.rounds = i + 1;
        }
        return 0;
    };
    HANDLE worker = CreateThread(nullptr, 0, body, &work, 0, nullptr);
    ASSERT_NE(worker, nullptr);
    WaitForSingleObject(work.started, INFINITE);

    HBITMAP bitmap = CreateDib32(120, 40);
    HDC dc = CreateCompatibleDC(nullptr);
    HGDIOBJ previous = SelectObject(dc, bitmap);
    while (work.rounds < 400) {
        {
            auto lock = panel.LockElements();
            panel.Paint(dc, 0, 0, area);
        }
        std::this_thread::yield();
    }
    EXPECT_EQ(WaitForSingleObject(worker, INFINITE), WAIT_OBJECT_0);
    CloseHandle(worker);
    CloseHandle(work.started);
    EXPECT_EQ(plat::wstring(panel.m_timeTime.Text()), u"12:90");
    SelectObject(dc, previous);
    DeleteDC(dc);
    DeleteObject(bitmap);
}
