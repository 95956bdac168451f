// Reading the address that the browser add-on leaves on the clipboard.
#include "ClipboardText.h"

#include "plat/Clipboard.h"
#include "plat/Format.h"

CClipboardText g_ClipboardText;

LPCTSTR CClipboardText::GetText() {
    if (!OpenClipboard(m_hOwner)) return nullptr;
    LPCTSTR result = nullptr;
    if (HANDLE data = GetClipboardData(CF_UNICODETEXT)) {
        if (const auto text = static_cast<LPCWSTR>(LocalLock(data))) {
            m_strText = text;
            result = m_strText;
        }
        LocalUnlock(data);
    }
    CloseClipboard();
    return result;
}
