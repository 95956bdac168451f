// Text output seen as calls: a test asks for every ExtTextOut (and TextOut) on one DC, with its text, position,
// clip and colour, to read what a page wrote without reading pixels.
#pragma once

#include "plat/GuiTypes.h"

#include <functional>
#include <string>

namespace plat::gfx {

struct TextOutCall {
    int x = 0;
    int y = 0;
    UINT options = 0;
    bool hasRect = false;
    RECT rect{};  // logical coordinates, as passed
    std::u16string text;
    COLORREF color = 0;
};

using TextOutRecorder = std::function<void(const TextOutCall& call)>;

// The recorder sees every text output on the DC after it was drawn; an empty function removes it.
void setTextOutRecorder(HDC hdc, TextOutRecorder recorder);
// Called by the text output of the layer.
void recordTextOut(HDC hdc, const TextOutCall& call);
bool anyTextOutRecorder();

}  // namespace plat::gfx
