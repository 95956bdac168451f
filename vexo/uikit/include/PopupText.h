// The small tip window that shows one line of text in the tooltip colours, sized to its text. It appears after a
// delay, hides when the stylus leaves the window it belongs to, and hides on any tap. The program shares one.
#pragma once

#include "plat/AfxDC.h"
#include "plat/AfxWnd.h"

// How long the stylus rests on a cut-off text before its tip shows, in milliseconds.
extern int g_TipDelay;

class CPopupText : public CWnd {
    DECLARE_DYNAMIC(CPopupText)

public:
    // Creation style: the window grows to the left of its position.
    static constexpr DWORD PTS_JUSTIFYRIGHT = 1;
    static constexpr UINT_PTR SHOW_TIMER = 1;
    static constexpr UINT_PTR POLL_TIMER = 2;
    static constexpr UINT POLL_INTERVAL = 200;

    CPopupText();
    ~CPopupText() override = default;

    // An empty, topmost tip at (x, y) belonging to parent.
    BOOL Create(int x, int y, CWnd* parent, DWORD style, UINT id);
    // 0: shows at once; else after that many milliseconds. The stylus is watched from now on.
    void ShowDelayed(UINT milliseconds);
    void Cancel();
    // The last poll found the stylus outside the tip and its parent.
    bool HasPointerLeft() const { return m_pointerLeft; }

protected:
    BOOL PreCreateWindow(CREATESTRUCT& cs) override;

    LRESULT OnSetText(WPARAM wParam, LPARAM lParam);
    void OnPaint();
    void OnTimer(UINT_PTR nIDEvent);
    void OnLButtonDown(UINT nFlags, CPoint point);
    void OnRButtonDown(UINT nFlags, CPoint point);
    void OnMButtonDown(UINT nFlags, CPoint point);

private:
    void showNow();

    CSize m_margins{4, 4};
    CFont m_font;
    DWORD m_style = 0;
    HWND m_parent = nullptr;  // the window the tip belongs to
    UINT_PTR m_showTimer = 0;
    UINT_PTR m_pollTimer = 0;
    bool m_pointerLeft = false;

    DECLARE_MESSAGE_MAP()
};

extern CPopupText g_PopupText;
