// Reads a wizard soft key's text and whether it is enabled, as the user sees it on the menu bar.
#pragma once

#include "plat/AfxString.h"
#include "plat/Shell.h"

#include <utility>

inline std::pair<CString, bool> SoftKey(HWND menuBar, int index) {
    char16_t text[32] = {};
    TBBUTTONINFO info{};
    info.cbSize = sizeof info;
    info.dwMask = TBIF_BYINDEX | TBIF_STATE | TBIF_TEXT;
    info.pszText = text;
    info.cchText = 32;
    ::SendMessage(menuBar, TB_GETBUTTONINFO, index, reinterpret_cast<LPARAM>(&info));
    return {CString(text), (info.fsState & TBSTATE_ENABLED) != 0};
}
