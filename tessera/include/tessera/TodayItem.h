// The Today item: the one object the library makes for the Today screen, its window of class "Tessera" and the
// handling of that window's messages, which paints through two memory surfaces and hands the rest to the panel.
#pragma once

#include "tessera/TodayPanel.h"

#include <memory>

inline constexpr UINT WM_DBNOTIFICATION = 1021;

class CTodayItem {
public:
    explicit CTodayItem(HINSTANCE module);
    virtual ~CTodayItem();
    CTodayItem(const CTodayItem&) = delete;
    CTodayItem& operator=(const CTodayItem&) = delete;

    HWND Create(LPCWSTR title, DWORD style, int x, int y, int width, int height, HWND parent, HMENU menu,
                HINSTANCE instance, LPVOID parameter);
    LRESULT OnMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
    void MakeMainPanelCurrent();

    HWND Window() const { return m_window; }
    CTodayPanel* Panel() const { return m_panel.get(); }

private:
    struct Surface {
        HDC dc = nullptr;
        HBITMAP bitmap = nullptr;
        HGDIOBJ previous = nullptr;
    };

    BOOL RegisterTodayItemClass();
    plat::wstring ClassName() const;
    void OnCreate(HWND hwnd);
    LRESULT Handle(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
    void OnDestroy();
    void ReleasePanel();
    void OnSize(LPARAM lParam);
    void OnPaint(HWND hwnd);
    void OnInput(UINT message, WPARAM wParam, LPARAM lParam);
    LRESULT OnEraseBackground(HWND hwnd);
    void MakeSurface(Surface& surface, int width, int height);
    void ReleaseSurface(Surface& surface);
    RECT ClientRect() const;

    CTodayPanel* m_view = nullptr;
    std::unique_ptr<CTodayPanel> m_panel;
    bool m_mainPanelNotCurrent = true;
    // How many of this item's message handlers are running: a menu or a question pumps messages inside one, and
    // the window can be destroyed meanwhile. The panel then goes once the outermost handler has returned.
    int m_handling = 0;
    bool m_panelToGo = false;
    Surface m_background;
    Surface m_work;
    HINSTANCE m_module;
    HWND m_window = nullptr;
};

LRESULT TodayItemWndProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
// The library's entry point at ordinal 240.
HWND InitializeCustomItem(TODAYLISTITEM* item, HWND parent);
