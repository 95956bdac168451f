// Registers the window classes of the simple controls.
#include "../ControlRegistry.h"

#include "plat/controls/Button.h"

namespace plat {

void registerBasicControls() { controls::registerButtonClass(); }

}  // namespace plat
