// Window classes: registration, lookup by name or atom, and class data.
#include "WindowTable.h"

#include "plat/Errors.h"
#include "plat/LastError.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <type_traits>
#include <utility>

namespace plat {
namespace {

// Holds the registered window classes in two maps, by folded name and by atom, that share one
// object per class. RegisterClass enters a class in both maps, and UnregisterClass removes it from
// both once no windows are counted on it. Lookups go through findClassLocked with windowLock()
// held. GetClassLong and SetClassLong reach the class through a window instead, so a changed value
// is seen through the other windows that share the class object.
struct ClassTable {
    std::map<wstring, std::shared_ptr<WindowClassInfo>> byName;  // under windowLock(); keys folded to lower case
    std::map<ATOM, std::shared_ptr<WindowClassInfo>> byAtom;     // under windowLock()
    ATOM nextAtom = 0xC000;                                       // under windowLock()
};
ClassTable& classes() {
    static ClassTable* t = new ClassTable;
    return *t;
}

// An atom travels in the low 16 bits of the pointer value, so 0xC001 is an atom. Null passes this
// test too, so callers check for it separately.
bool isAtom(LPCWSTR name) { return (reinterpret_cast<ULONG_PTR>(name) >> 16) == 0; }

// Folds only the ASCII letters: "Button" and "BUTTON" share a key, while names that differ in the
// case of other letters stay distinct.
wstring foldCase(wstring_view text) {
    wstring out(text);
    for (auto& c : out)
        if (c < 0x80 && c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c - u'A' + u'a');
    return out;
}

std::shared_ptr<WindowClassInfo> findClassLocked(LPCWSTR nameOrAtom) {
    auto& t = classes();
    if (!nameOrAtom) return nullptr;
    if (isAtom(nameOrAtom)) {
        auto it = t.byAtom.find(static_cast<ATOM>(reinterpret_cast<ULONG_PTR>(nameOrAtom)));
        return it == t.byAtom.end() ? nullptr : it->second;
    }
    auto it = t.byName.find(foldCase(view(nameOrAtom)));
    return it == t.byName.end() ? nullptr : it->second;
}

}  // namespace

// The shared pointer keeps the class data alive after the lock is released, even if the class is
// unregistered meanwhile.
std::shared_ptr<WindowClassInfo> findClass(LPCWSTR nameOrAtom) {
    std::lock_guard<std::mutex> g(windowLock());
    return findClassLocked(nameOrAtom);
}

}  // namespace plat

using namespace plat;

ATOM RegisterClass(const WNDCLASS* wc) {
    // The order matters: null and atoms are ruled out before the first character is read, since an
    // atom is not an address.
    if (!wc || !wc->lpszClassName || isAtom(wc->lpszClassName) || !*wc->lpszClassName || wc->cbClsExtra < 0 ||
        wc->cbWndExtra < 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    auto info = std::make_shared<WindowClassInfo>();
    // The name is copied, so the caller's buffer need not outlive the call.
    info->name = wstring(view(wc->lpszClassName));
    info->instance = wc->hInstance;
    info->style = wc->style;
    info->proc = wc->lpfnWndProc;
    info->clsExtra = wc->cbClsExtra;
    info->wndExtra = wc->cbWndExtra;
    info->icon = wc->hIcon;
    info->cursor = wc->hCursor;
    info->background = wc->hbrBackground;
    // Only the pointer is kept, so a menu name string must live as long as it may be read back
    // through the class.
    info->menuName = wc->lpszMenuName;
    info->classExtra.assign(static_cast<size_t>(wc->cbClsExtra), 0);

    std::lock_guard<std::mutex> g(windowLock());
    auto& t = classes();
    const wstring key = foldCase(info->name);
    // The instance is not part of the key, so a name can be registered only once, whichever
    // instance asks.
    if (t.byName.count(key)) {
        SetLastError(ERROR_CLASS_ALREADY_EXISTS);
        return 0;
    }
    // Atoms run from 0xC000 to 0xFFFF, then the 16-bit counter wraps to 0, which marks them as
    // used up. Atoms of unregistered classes are not given out again, so 16384 registrations are
    // possible in all.
    if (t.nextAtom == 0) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return 0;
    }
    info->atom = t.nextAtom++;
    t.byName.emplace(key, info);
    t.byAtom.emplace(info->atom, info);
    return info->atom;
}

BOOL UnregisterClass(LPCWSTR className, HINSTANCE) {
    std::lock_guard<std::mutex> g(windowLock());
    auto info = findClassLocked(className);
    if (!info) {
        SetLastError(ERROR_CLASS_DOES_NOT_EXIST);
        return FALSE;
    }
    if (info->windowCount > 0) {
        SetLastError(ERROR_CLASS_HAS_WINDOWS);
        return FALSE;
    }
    // The name must be folded as it was at registration to hit the same key. The local shared
    // pointer keeps info readable after this first erase.
    classes().byName.erase(foldCase(info->name));
    classes().byAtom.erase(info->atom);
    return TRUE;
}

BOOL GetClassInfo(HINSTANCE, LPCWSTR className, LPWNDCLASS wc) {
    std::lock_guard<std::mutex> g(windowLock());
    auto info = findClassLocked(className);
    // An unknown class is reported ahead of a null output pointer when both apply.
    if (!info || !wc) {
        SetLastError(info ? ERROR_INVALID_PARAMETER : ERROR_CLASS_DOES_NOT_EXIST);
        return FALSE;
    }
    wc->style = info->style;
    wc->lpfnWndProc = info->proc;
    wc->cbClsExtra = info->clsExtra;
    wc->cbWndExtra = info->wndExtra;
    wc->hInstance = info->instance;
    wc->hIcon = info->icon;
    wc->hCursor = info->cursor;
    wc->hbrBackground = info->background;
    wc->lpszMenuName = info->menuName;
    wc->lpszClassName = info->name.c_str();  // stays valid while the class is registered
    return TRUE;
}

int GetClassName(HWND hwnd, LPWSTR buffer, int maxCount) {
    if (!buffer || maxCount <= 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    wstring name;
    // Windows outside this process's table are described by the remote handler, which is asked
    // without windowLock() held.
    if (!isLocalWindowHandle(hwnd)) {
        auto remote = remoteWindowHandler();
        auto summary = remote ? remote->describe(hwnd) : std::nullopt;
        if (!summary) {
            SetLastError(ERROR_INVALID_WINDOW_HANDLE);
            return 0;
        }
        name = summary->className;
    } else {
        std::lock_guard<std::mutex> g(windowLock());
        Window* window = findOrFailLocked(hwnd);
        if (!window) return 0;
        // Copied while the lock is held, because the window and its class may change once it is
        // released.
        name = window->isDesktop ? wstring(u"#32769") : window->cls->name;
    }
    // One place is kept for the terminator: "Button" with room for 5 gives "Butt" and returns 4.
    // The check on maxCount above keeps the subtraction from going negative.
    const size_t count = std::min(name.size(), static_cast<size_t>(maxCount - 1));
    name.copy(buffer, count);
    buffer[count] = 0;
    return static_cast<int>(count);
}

ULONG_PTR GetClassLong(HWND hwnd, int index) {
    std::lock_guard<std::mutex> g(windowLock());
    Window* window = findLocked(hwnd);
    if (!window || !window->cls) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return 0;
    }
    const WindowClassInfo& c = *window->cls;
    switch (index) {
        case GCL_STYLE: return c.style;
        case GCL_WNDPROC: return reinterpret_cast<ULONG_PTR>(c.proc);
        case GCL_HBRBACKGROUND: return reinterpret_cast<ULONG_PTR>(c.background);
        case GCL_HCURSOR: return reinterpret_cast<ULONG_PTR>(c.cursor);
        case GCL_HICON: return reinterpret_cast<ULONG_PTR>(c.icon);
        case GCL_HMODULE: return reinterpret_cast<ULONG_PTR>(c.instance);
        case GCL_CBWNDEXTRA: return static_cast<ULONG_PTR>(c.wndExtra);
        case GCL_CBCLSEXTRA: return static_cast<ULONG_PTR>(c.clsExtra);
        case GCL_MENUNAME: return reinterpret_cast<ULONG_PTR>(c.menuName);
        default: break;
    }
    // Offsets from 0 upwards address the class's extra bytes, and the whole value must fit: with
    // 8-byte values and 8 extra bytes, offset 0 works and offset 1 fails.
    if (index >= 0 && static_cast<size_t>(index) + sizeof(ULONG_PTR) <= c.classExtra.size()) {
        ULONG_PTR value;
        // Copied bytewise, as the offset need not be aligned for a ULONG_PTR.
        std::memcpy(&value, c.classExtra.data() + index, sizeof value);
        return value;
    }
    SetLastError(ERROR_INVALID_INDEX);
    return 0;
}

ULONG_PTR SetClassLong(HWND hwnd, int index, LONG_PTR value) {
    std::lock_guard<std::mutex> g(windowLock());
    Window* window = findLocked(hwnd);
    if (!window || !window->cls) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return 0;
    }
    WindowClassInfo& c = *window->cls;
    // Serves the pointer-like fields of different types: it stores the new value in the field's
    // own type and returns the old one as an integer.
    auto swap = [&](auto& field) {
        auto old = reinterpret_cast<ULONG_PTR>(field);
        field = reinterpret_cast<std::remove_reference_t<decltype(field)>>(value);
        return old;
    };
    // Fewer fields than GetClassLong can read: the extra sizes, instance and menu name are not
    // settable and end in ERROR_INVALID_INDEX.
    switch (index) {
        case GCL_STYLE: return std::exchange(c.style, static_cast<UINT>(value));
        case GCL_WNDPROC: return swap(c.proc);
        case GCL_HBRBACKGROUND: return swap(c.background);
        case GCL_HCURSOR: return swap(c.cursor);
        case GCL_HICON: return swap(c.icon);
        default: break;
    }
    if (index >= 0 && static_cast<size_t>(index) + sizeof(ULONG_PTR) <= c.classExtra.size()) {
        ULONG_PTR old;
        // The old value is saved before the bytes are overwritten, since it is the return value.
        // An old value of 0 therefore looks the same as a failure.
        std::memcpy(&old, c.classExtra.data() + index, sizeof old);
        std::memcpy(c.classExtra.data() + index, &value, sizeof value);
        return old;
    }
    SetLastError(ERROR_INVALID_INDEX);
    return 0;
}
