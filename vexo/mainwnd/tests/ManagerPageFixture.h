// The setting of the Groups, Scheduler, Log, Sites and Options page tests: the page fixture with a view that
// reads every popup menu opened on it and closes it again, and the host showing one page.
#pragma once

#include "PageTestFixture.h"

#include "plat/Input.h"
#include "plat/Menu.h"
#include "plat/MessageBox.h"
#include "testsupport/GoldenImage.h"

#include <string>
#include <vector>

namespace page_test {

struct MenuEntry {
    UINT command;  // 0 for a separator
    std::string text;
    bool checked;

    bool operator==(const MenuEntry&) const = default;
};

inline std::ostream& operator<<(std::ostream& out, const MenuEntry& entry) {
    return out << "{" << entry.command << " \"" << entry.text << "\"" << (entry.checked ? " checked" : "") << "}";
}

// The view: records commands like the page fixture's and, for each popup menu, its entries; the menu is then
// cancelled.
class MenuReadingView : public ViewWindow {
public:
    // Posted to the view to run inModalLoop once a modal loop (a dialog opened by a page) dispatches it.
    static constexpr UINT kRunInModalLoop = WM_APP + 77;

    std::vector<std::vector<MenuEntry>> menus;
    std::function<void()> inModalLoop;

    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
        if (message == kRunInModalLoop && inModalLoop) {
            inModalLoop();
            return 0;
        }
        if (message == WM_INITMENUPOPUP) {
            const HMENU menu = reinterpret_cast<HMENU>(wParam);
            std::vector<MenuEntry> entries;
            for (int i = 0; i < GetMenuItemCount(menu); ++i) {
                const UINT id = GetMenuItemID(menu, i);
                WCHAR text[128] = {};
                GetMenuString(menu, static_cast<UINT>(i), text, 128, MF_BYPOSITION);
                // Reading the check state sets it, to the same value.
                const DWORD state = id ? CheckMenuItem(menu, id, MF_BYCOMMAND | MF_CHECKED) : 0;
                if (id) CheckMenuItem(menu, id, MF_BYCOMMAND | state);
                entries.push_back(MenuEntry{id, plat::toUtf8(text), state == MF_CHECKED});
            }
            menus.push_back(std::move(entries));
            plat::injectKeyDown(VK_ESCAPE);
            plat::injectKeyUp(VK_ESCAPE);
        }
        return ViewWindow::WindowProc(message, wParam, lParam);
    }
};

class ManagerPageTest : public PageTest {
protected:
    void SetUp() override {
        PageTest::SetUp();
        const RECT rect = client();
        ASSERT_TRUE(m_menuView.CreateEx(0, nullptr, u"view", WS_POPUP | WS_VISIBLE, 0, 0, rect.right, rect.bottom,
                                        nullptr, nullptr));
        SetPageView(&m_menuView);
        SCROLLINFO info{sizeof info, SIF_ALL, 0, 0, 0, 0, 0};
        ::SetScrollInfo(m_menuView.m_hWnd, SB_VERT, &info, FALSE);
        plat::MessageBoxResponder::clearCalls();
    }

    void TearDown() override {
        plat::MessageBoxResponder::uninstall();
        SetPageView(&m_view);
        m_menuView.DestroyWindow();
        PageTest::TearDown();
    }

    // The host on a page, laid out and painted once so that the page knows its rows.
    void showPage(int page) {
        m_host->SetPage(page);
        paint();
    }

    int viewScrollPosition() const { return ::GetScrollPos(m_menuView.m_hWnd, SB_VERT); }

    // The entries of the one menu that the call opened.
    template <class Open>
    std::vector<MenuEntry> menuOf(Open open) {
        m_menuView.menus.clear();
        open();
        EXPECT_EQ(m_menuView.menus.size(), 1u);
        return m_menuView.menus.empty() ? std::vector<MenuEntry>{} : m_menuView.menus.front();
    }

    static std::vector<UINT> commandsOf(const std::vector<MenuEntry>& menu) {
        std::vector<UINT> commands;
        for (const MenuEntry& entry : menu) commands.push_back(entry.command);
        return commands;
    }

    // The centre of a laid-out row.
    static POINT centre(const RECT& row) { return POINT{(row.left + row.right) / 2, (row.top + row.bottom) / 2}; }

    MenuReadingView m_menuView;
};

}  // namespace page_test
