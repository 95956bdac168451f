// Accelerator tables loaded from compiled resources, and their translation of key messages into commands.
#include "plat/Accelerators.h"

#include "plat/Errors.h"
#include "plat/Input.h"
#include "plat/LastError.h"
#include "plat/Messages.h"
#include "plat/Resources.h"
#include "plat/ResourceTemplates.h"
#include "plat/Window.h"

#include <memory>
#include <mutex>
#include <unordered_map>
#include <vector>

namespace {

// Keeps loaded accelerator tables in one registry and turns a key message into WM_COMMAND for the
// first entry that matches it. LoadAccelerators parses the resource and files the table under a
// handle, which TranslateAccelerator looks up again for each message. The lock covers only the
// map: a lookup hands out a shared_ptr, so a table destroyed during a translation lives until that
// translation ends.
struct AcceleratorTables {
    std::mutex lock;  // guards tables
    std::unordered_map<HACCEL, std::shared_ptr<const std::vector<plat::res::AcceleratorEntry>>> tables;
};
AcceleratorTables& registry() {
    // Never freed, so the registry stays usable while static objects are being destroyed at exit.
    static AcceleratorTables* r = new AcceleratorTables;
    return *r;
}

std::shared_ptr<const std::vector<plat::res::AcceleratorEntry>> findTable(HACCEL table) {
    auto& r = registry();
    std::lock_guard<std::mutex> g(r.lock);
    auto it = r.tables.find(table);
    return it == r.tables.end() ? nullptr : it->second;
}

// GetKeyState sets the high bit of its SHORT while the key is down, which makes the value
// negative.
bool down(int vk) { return GetKeyState(vk) < 0; }

bool matches(const plat::res::AcceleratorEntry& entry, const MSG& msg) {
    const bool keyMessage = msg.message == WM_KEYDOWN || msg.message == WM_SYSKEYDOWN;
    const bool charMessage = msg.message == WM_CHAR || msg.message == WM_SYSCHAR;
    if (entry.flags & FVIRTKEY) {
        if (!keyMessage || entry.key != msg.wParam) return false;
        // The three modifiers must match exactly: an entry with FCONTROL alone does not answer to
        // Ctrl+Shift and the same key.
        return down(VK_SHIFT) == bool(entry.flags & FSHIFT) && down(VK_CONTROL) == bool(entry.flags & FCONTROL) &&
               down(VK_MENU) == bool(entry.flags & FALT);
    }
    // A character entry matches the character whatever Shift did; Alt must be as the entry says.
    return charMessage && entry.key == msg.wParam && down(VK_MENU) == bool(entry.flags & FALT);
}

}  // namespace

HACCEL LoadAccelerators(HINSTANCE instance, LPCWSTR name) {
    const auto bytes = plat::res::resourceBytes(instance, name, RT_ACCELERATOR);
    if (bytes.empty()) return nullptr;
    auto entries = plat::res::parseAcceleratorTable(bytes);
    if (!entries) {
        SetLastError(ERROR_INVALID_DATA);
        return nullptr;
    }
    auto table = std::make_shared<const std::vector<plat::res::AcceleratorEntry>>(std::move(*entries));
    // The handle is the table's own address: unique while the table lives, checked against the registry on use.
    const HACCEL handle = reinterpret_cast<HACCEL>(const_cast<std::vector<plat::res::AcceleratorEntry>*>(table.get()));
    auto& r = registry();
    std::lock_guard<std::mutex> g(r.lock);
    // Moving the shared_ptr leaves the vector where it is, so the address taken above stays the
    // right key.
    r.tables.emplace(handle, std::move(table));
    return handle;
}

BOOL DestroyAcceleratorTable(HACCEL table) {
    auto& r = registry();
    std::lock_guard<std::mutex> g(r.lock);
    // erase returns how many entries went, so destroying a handle a second time gives FALSE.
    return r.tables.erase(table) ? TRUE : FALSE;
}

int TranslateAccelerator(HWND hwnd, HACCEL table, LPMSG msg) {
    auto entries = findTable(table);
    if (!entries || !msg) {
        SetLastError(ERROR_INVALID_HANDLE);
        return 0;
    }
    if (!IsWindow(hwnd)) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return 0;
    }
    for (const auto& entry : *entries) {
        if (!matches(entry, *msg)) continue;
        // The 1 in the high word marks an accelerator's command; a menu's has 0 there. The
        // registry lock is not held here, so the handler may load or destroy tables.
        SendMessage(hwnd, WM_COMMAND, MAKEWPARAM(entry.command, 1), 0);
        return 1;
    }
    return 0;
}
