// The view's off-screen surface: everything is drawn into a bitmap of the target's clipping box and copied to
// the target in one go when the surface goes away, so the screen never shows a half-drawn page.
#pragma once

#include "plat/AfxDC.h"

class CMemoryDC : public CDC {
public:
    explicit CMemoryDC(CDC* target);
    ~CMemoryDC() override;
    CMemoryDC(const CMemoryDC&) = delete;
    CMemoryDC& operator=(const CMemoryDC&) = delete;

    const RECT& GetRect() const { return m_rect; }

private:
    CDC* m_pTarget;
    RECT m_rect{};
    HBITMAP m_hBitmap = nullptr;
    HGDIOBJ m_hOldBitmap = nullptr;
};
