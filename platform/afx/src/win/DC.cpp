// CDC and CMenu objects for handles, the DCs that belong to a window for their lifetime, and the menu calls.
#include "plat/AfxDC.h"
#include "plat/AfxMenu.h"
#include "plat/AfxWnd.h"
#include "plat/Gdi.h"
#include "TempObjects.h"

#include <utility>

namespace plat::afx {

namespace {
// Finds CDC and CMenu objects for handles, holds window DCs for the life of a C++ object and
// forwards menu calls. FromHandle takes its objects from tables kept per thread, which
// deleteTempDCsAndMenus empties, so its pointers are for short use only. The window DC classes
// attach their DC in the constructor and give it back in the destructor.
thread_local TempObjects<CDC, HDC> tempDCs;
thread_local TempObjects<CMenu, HMENU> tempMenus;
}  // namespace

void deleteTempDCsAndMenus() {
    tempDCs.clear();
    tempMenus.clear();
}

// An object takes a handle only when it holds none.
template <class Handle>
BOOL attachTo(Handle& slot, Handle handle) {
    // Overwriting a held handle would lose it. On FALSE the new handle has not been taken over.
    if (!handle || slot) return FALSE;
    slot = handle;
    return TRUE;
}

}  // namespace plat::afx

CDC* CDC::FromHandle(HDC hdc) { return hdc ? plat::afx::tempDCs.get(hdc) : nullptr; }

BOOL CDC::Attach(HDC hdc) { return plat::afx::attachTo(m_hDC, hdc); }
HDC CDC::Detach() { return std::exchange(m_hDC, nullptr); }

CPaintDC::CPaintDC(CWnd* pWnd) : m_hWnd(pWnd->m_hWnd) { Attach(::BeginPaint(m_hWnd, &m_ps)); }
CPaintDC::~CPaintDC() {
    ::EndPaint(m_hWnd, &m_ps);
    // EndPaint has already given the DC back, so the object must stop holding it.
    Detach();
}

// Without a window GetDC(nullptr) yields a DC for the whole screen.
CClientDC::CClientDC(CWnd* pWnd) : m_hWnd(pWnd ? pWnd->m_hWnd : nullptr) { Attach(::GetDC(m_hWnd)); }
CClientDC::~CClientDC() { ::ReleaseDC(m_hWnd, Detach()); }

CWindowDC::CWindowDC(CWnd* pWnd) : m_hWnd(pWnd ? pWnd->m_hWnd : nullptr) { Attach(::GetWindowDC(m_hWnd)); }
CWindowDC::~CWindowDC() { ::ReleaseDC(m_hWnd, Detach()); }

CMenu* CMenu::FromHandle(HMENU hmenu) { return hmenu ? plat::afx::tempMenus.get(hmenu) : nullptr; }

BOOL CMenu::Attach(HMENU hmenu) { return plat::afx::attachTo(m_hMenu, hmenu); }
HMENU CMenu::Detach() { return std::exchange(m_hMenu, nullptr); }

BOOL CMenu::DestroyMenu() {
    // Detaching first leaves the object empty even if the destruction fails.
    HMENU menu = Detach();
    return menu && ::DestroyMenu(menu);
}

BOOL CMenu::LoadMenu(UINT nIDResource) {
    return Attach(::LoadMenu(plat::afx::resourceInstance(), MAKEINTRESOURCE(nIDResource)));
}

int CMenu::GetMenuString(UINT nIDItem, CString& rString, UINT nFlags) const {
    // The size includes the terminating null, so longer text is cut to 255 characters.
    WCHAR text[256];
    const int length = ::GetMenuString(m_hMenu, nIDItem, text, 256, nFlags);
    rString = CString(text, length);
    return length;
}

BOOL CMenu::TrackPopupMenu(UINT nFlags, int x, int y, CWnd* pWnd, LPCRECT lpRect) {
    return ::TrackPopupMenu(m_hMenu, nFlags, x, y, 0, pWnd ? pWnd->m_hWnd : nullptr, lpRect);
}
