// The one reader of the clipboard: the browser add-on leaves a download's address there as Unicode text, and the
// address dialogs take it when their address field is empty.
#pragma once

#include "plat/AfxString.h"
#include "plat/GuiTypes.h"
#include "plat/Types.h"

class CClipboardText {
public:
    CClipboardText() = default;
    virtual ~CClipboardText() = default;
    CClipboardText(const CClipboardText&) = delete;
    CClipboardText& operator=(const CClipboardText&) = delete;

    // The window that opens the clipboard (the main frame).
    void SetOwner(HWND owner) { m_hOwner = owner; }
    // A copy of the clipboard's Unicode text, valid until the next call; null when the clipboard holds no text
    // or another program has it open (no waiting). The clipboard is always closed again.
    LPCTSTR GetText();

private:
    CString m_strText;        // the last text read; used on the window thread only
    HWND m_hOwner = nullptr;  // likewise
};

extern CClipboardText g_ClipboardText;
