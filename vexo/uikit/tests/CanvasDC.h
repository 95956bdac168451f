// A memory canvas with a framework DC over it, for the toolkit's drawing calls that take one.
#pragma once

#include "plat/AfxDC.h"
#include "testsupport/MemoryCanvas.h"

class CanvasDC : public testsupport::MemoryCanvas {
public:
    CanvasDC(int width, int height, COLORREF background) : MemoryCanvas(width, height, background) {
        framework.Attach(dc());
    }
    ~CanvasDC() { framework.Detach(); }

    COLORREF at(int x, int y) const { return GetPixel(dc(), x, y) & 0xFFFFFF; }

    CDC framework;
};
