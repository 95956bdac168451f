// CMenu: the framework's object for a menu handle.
#pragma once

#include "plat/AfxObject.h"
#include "plat/GuiTypes.h"

class CMenu : public CObject {
public:
    CMenu() = default;
    ~CMenu() override = default;
    CMenu(const CMenu&) = delete;
    CMenu& operator=(const CMenu&) = delete;

    HMENU m_hMenu = nullptr;
    operator HMENU() const { return m_hMenu; }
    HMENU GetSafeHmenu() const { return m_hMenu; }

    // The object for a menu handle: a temporary one kept until the thread is idle.
    static CMenu* FromHandle(HMENU hmenu);
    BOOL Attach(HMENU hmenu);
    HMENU Detach();
};
