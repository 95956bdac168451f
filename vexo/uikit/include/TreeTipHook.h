// A hook on a tree view that shows the shared popup text over an item whose label runs past the tree's right
// edge, so that the whole text can be read.
#pragma once

#include "SubclassWnd.h"

#include "plat/AfxCmnCtrls.h"

class CTreeTipHook : public CSubclassWnd {
public:
    CTreeTipHook() = default;

    // Hooks the tree and makes the shared popup text when there is none yet.
    void Attach(CTreeCtrl* tree);
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

    virtual void OnMouseMove(int x, int y);
    virtual bool IsRectCompletelyVisible(const RECT& rect);
    // The item under (x, y) with its text and its text's full rectangle in tree coordinates; null when none.
    virtual HTREEITEM OnGetItemInfo(int x, int y, RECT& rect, CString& text);

    UINT GetControlId() const { return m_controlId; }

private:
    UINT m_controlId = 0;
    HTREEITEM m_currentItem = nullptr;
};
