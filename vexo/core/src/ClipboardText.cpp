// Reading the address that the browser add-on leaves on the clipboard.
#include "ClipboardText.h"

#include <mutex>

CClipboardText g_ClipboardText;

namespace {

BOOL noClipboard(HWND) { return FALSE; }
BOOL nothingToClose() { return TRUE; }
LPCWSTR noText() { return nullptr; }

struct AccessSlot {
    std::mutex lock;
    ClipboardAccess access{&noClipboard, &nothingToClose, &noText};  // under lock
};

AccessSlot& slot() {
    static AccessSlot* instance = new AccessSlot;  // built on first use, so static initialisation may read it
    return *instance;
}

ClipboardAccess currentAccess() {
    std::lock_guard<std::mutex> hold(slot().lock);
    return slot().access;
}

}  // namespace

void SetClipboardAccess(const ClipboardAccess& access) {
    std::lock_guard<std::mutex> hold(slot().lock);
    slot().access = access;
}

LPCTSTR CClipboardText::GetText() {
    const ClipboardAccess clipboard = currentAccess();
    if (!clipboard.open(m_hOwner)) return nullptr;
    const LPCWSTR text = clipboard.unicodeText();
    if (text) m_strText = text;
    clipboard.close();
    return text ? static_cast<LPCTSTR>(m_strText) : nullptr;
}
