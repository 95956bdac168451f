// How a message box looks: a framed box in the middle of the screen with its caption strip, the icon its type
// asks for, the text wrapped to the box's width and a row of buttons, all at the screen's density. The text and
// the buttons are child windows of the box, so each is painted in its own client coordinates.
#pragma once

#include "plat/GuiTypes.h"
#include "plat/Text.h"

#include <vector>

namespace plat::msgbox {

struct BoxButton {
    int id = 0;  // IDOK ... IDNO
    RECT rect{};  // client coordinates
};

struct BoxLook {
    wstring text;
    wstring caption;
    UINT type = 0;
    RECT window{};  // screen coordinates
    RECT captionStrip{}, icon{}, textArea{};
    std::vector<BoxButton> buttons;
    int focused = 0;   // the button Enter chooses; the default button at first
    int pressed = -1;  // the button the stylus holds down
};

BoxLook layOutBox(wstring text, wstring caption, UINT type);
// The box's own part: background, frame, caption strip and icon.
void paintBox(HDC dc, const BoxLook& look);
void paintText(HDC dc, const BoxLook& look);
void paintButton(HDC dc, const BoxLook& look, size_t index);
wstring_view buttonText(int id);

}  // namespace plat::msgbox
