// Internal: the window server's answers to platctl: the process's windows, their texts, input injected into
// them and pictures of them. Every field of a request is checked before it is used.
#pragma once

#include "Wire.h"

#include "plat/GuiTypes.h"

#include <string>

namespace plat::ipc {

// A Result payload (see resultPayload) for one of ListWindows, Children, WindowText, Input and Shot.
std::string answerControlRequest(Op op, const std::string& request);

// How a window is described in ListWindows and Children answers.
struct WindowRecord {
    HWND hwnd = nullptr;
    DWORD processId = 0;
    int64_t id = 0;  // the control id of a child
    bool visible = false;
    wstring className;
    wstring text;
    RECT rect{0, 0, 0, 0};  // on the screen for top-level windows, in the parent's client area for children
};
void writeRecord(Writer& w, const WindowRecord& record);
bool readRecord(Reader& in, WindowRecord& record);

// The Shot answer: the window's picture, or with hwnd null the whole screen; hwnd is a window of this process.
std::string answerShot(HWND hwnd);

// The Bars answer: the window the title bar speaks for, the title it shows and the texts of the shown soft keys.
std::string answerBars();

// The Turn answer: the screen turned to the orientation the request names (a no-op when it is that way already),
// and the screen as it is now: width, height and dpi.
std::string answerTurn(const std::string& request);

enum class InputKind : uint8_t { Tap = 1, Hold, Key };

}  // namespace plat::ipc
