// Registers the window classes of the simple controls.
#include "../ControlRegistry.h"

#include "plat/controls/Button.h"
#include "plat/controls/Edit.h"
#include "plat/controls/ProgressBar.h"
#include "plat/controls/ScrollBar.h"
#include "plat/controls/Static.h"
#include "plat/controls/UpDown.h"

namespace plat {

// Runs the registration function of the static, button, edit, scroll bar, progress bar and up-down
// controls in turn; a class must be registered before a window of it can be created.
void registerBasicControls() {
    controls::registerStaticClass();
    controls::registerButtonClass();
    controls::registerEditClass();
    controls::registerScrollBarClass();
    controls::registerProgressBarClass();
    controls::registerUpDownClass();
}

}  // namespace plat
