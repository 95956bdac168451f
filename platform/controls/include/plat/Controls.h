// The standard and common controls. Their window classes exist in every process once ensureStandardControls()
// has run; the dialog manager and InitCommonControlsEx run it, and programs may call it at start.
#pragma once

#include "plat/GuiTypes.h"

struct INITCOMMONCONTROLSEX {
    DWORD dwSize;
    DWORD dwICC;
};
typedef INITCOMMONCONTROLSEX* LPINITCOMMONCONTROLSEX;

BOOL InitCommonControlsEx(const INITCOMMONCONTROLSEX* init);
void InitCommonControls();

namespace plat {

// Registers every control class of the layer for this process; later calls do nothing.
void ensureStandardControls();

}  // namespace plat
