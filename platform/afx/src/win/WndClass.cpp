// The framework's window classes: one per set of traits, all with the framework's procedure.
#include "plat/AfxApp.h"

#include <map>
#include <mutex>
#include <tuple>

namespace {

struct ClassTraits {
    UINT style;
    HCURSOR cursor;
    HBRUSH background;
    HICON icon;
    // Every trait that makes a class distinct must be in this tuple, because the map's ordering
    // rests on it. A field left out would let two different sets share one class name.
    auto key() const { return std::tuple(style, cursor, background, icon); }
    bool operator<(const ClassTraits& o) const { return key() < o.key(); }
};

}  // namespace

BOOL AfxRegisterClass(WNDCLASS* lpWndClass) {
    WNDCLASS existing{};
    // RegisterClass fails on a name already taken, so a class that exists counts as success.
    if (::GetClassInfo(lpWndClass->hInstance, lpWndClass->lpszClassName, &existing)) return TRUE;
    return ::RegisterClass(lpWndClass) != 0;
}

LPCTSTR AfxRegisterWndClass(UINT nClassStyle, HCURSOR hCursor, HBRUSH hbrBackground, HICON hIcon) {
    static std::mutex lock;
    static std::map<ClassTraits, CString> names;  // under lock
    std::lock_guard<std::mutex> g(lock);
    // A new set of traits gets an empty name here, and empty means not registered.
    CString& name = names[{nClassStyle, hCursor, hbrBackground, hIcon}];
    if (name.IsEmpty()) {
        name.Format(u"Afx:%x:%p:%p:%p", nClassStyle, hCursor, hbrBackground, hIcon);
        WNDCLASS wc{nClassStyle, &AfxWndProc, 0, 0, nullptr, hIcon, hCursor, hbrBackground, nullptr, name};
        // Emptying the name again lets the next call with these traits retry.
        if (!AfxRegisterClass(&wc)) name.Empty();
    }
    return name.IsEmpty() ? nullptr : name.GetString();
}
