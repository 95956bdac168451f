// The library's entry and its one export, by ordinal 240: the Today screen asks it for the item window.
#include "tessera/TodayItem.h"

#include "plat/Module.h"

namespace {

HMODULE g_module = nullptr;           // set at attach, cleared at detach
std::unique_ptr<CTodayItem> g_item;  // the one item
HWND g_itemWindow = nullptr;         // the window handed to the Today screen

BOOL TodayPluginDllMain(HMODULE module, DWORD reason, LPVOID) {
    if (reason == DLL_PROCESS_ATTACH) {
        g_module = module;
        g_itemWindow = nullptr;
    } else if (reason == DLL_PROCESS_DETACH) {
        g_item.reset();
        g_module = nullptr;
    }
    return TRUE;
}

}  // namespace

HWND InitializeCustomItem(TODAYLISTITEM*, HWND parent) {
    // One item a library: a second call replaces the first, whose window goes with its panel and threads.
    if (g_item) {
        if (HWND old = g_item->Window(); old && IsWindow(old)) DestroyWindow(old);
        g_item.reset();
    }
    HMODULE module = g_module ? g_module : plat::thisModule();
    g_item = std::make_unique<CTodayItem>(module);
    g_itemWindow = g_item->Create(nullptr, WS_CHILD | WS_VISIBLE, CW_USEDEFAULT, 0, 240, 0, parent, nullptr, module,
                                  g_item.get());
    if (g_itemWindow) {
        ShowWindow(g_itemWindow, SW_SHOWNORMAL);
        UpdateWindow(g_itemWindow);
    }
    return g_itemWindow;
}

PLAT_EXPORT_ORDINAL(240, InitializeCustomItem);
PLAT_DLL_MAIN(TodayPluginDllMain);
