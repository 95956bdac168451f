// The base of every visible piece of the game but the wallpaper and the info bar: a rectangle, the application,
// and input and drawing operations that answer with a redraw request or a result for the workspace.
#pragma once

#include "plat/GuiTypes.h"
#include "plat/edge/Application.h"
#include "plat/edge/Surface.h"

#include <string>

class GameApp;
using plat::edge::KeyMap;
using plat::edge::Surface;

class GameScreen {
public:
    virtual ~GameScreen() = default;

    // Every derived Init first releases, keeps the application, loads its pictures and layout; non-zero on failure.
    virtual int Init(GameApp* app) {
        Release();
        m_app = app;
        return 0;
    }
    virtual void Release() {}
    virtual bool HitTest(int x, int y) const {
        return x >= m_rect.left && x < m_rect.right && y >= m_rect.top && y < m_rect.bottom;
    }
    virtual int OnStylusUp(int, int) { return 0; }
    virtual int OnStylusDown(int, int) { return 0; }
    virtual int OnStylusMove(int, int) { return 0; }
    virtual int OnKeyDown(int, const KeyMap&) { return 0; }
    virtual int OnKeyUp(int, const KeyMap&) { return 0; }
    virtual int Draw(Surface&) { return 0; }

    const RECT& Rect() const { return m_rect; }

protected:
    RECT m_rect{};
    GameApp* m_app = nullptr;
};

// A screen's button: its rectangle from the skin, its caption and whether it is held down.
struct ScreenButton {
    RECT rect{};
    std::string caption;
    bool pressed = false;

    bool Contains(int x, int y) const {
        return x >= rect.left && x <= rect.right && y >= rect.top && y <= rect.bottom;
    }
    int Width() const { return rect.right - rect.left + 1; }
};

// The select key and the second confirming key act alike on every screen.
inline bool IsSelectKey(int key, const KeyMap& keys) { return key == keys.select || key == keys.confirm; }
