// Thin sloped strokes blended into whatever the surface already shows, for the chevrons and marks of the pages.
#pragma once

#include "plat/AfxDC.h"

// Both end points are drawn in the exact colour; pixels are read and written through the DC.
void DrawAntiAliasedLine(CDC* dc, int x0, int y0, int x1, int y1, COLORREF colour);
