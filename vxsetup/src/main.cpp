// vxSetup's entry: a desktop program on the display, then the framework's start-up with the application object.
#include "plat/Afx.h"
#include "plat/AfxApp.h"
#include "plat/DeviceRoot.h"
#include "plat/Display.h"
#include "plat/MessageBox.h"

int main(int argc, char** argv) {
    plat::setPathSpace(plat::PathSpace::Desktop);
    plat::startDisplay();
    // Without a display, boxes stay open until platctl answers them.
    if (!plat::displayHasUser()) plat::MessageBoxResponder::install([](const plat::MessageBoxCall&) { return 0; });
    return AfxRunMain(argc, argv);
}
