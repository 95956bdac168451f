// Registers the control classes of the layer once per process.
#include "ControlRegistry.h"

#include "plat/Controls.h"

#include <mutex>

namespace plat {
namespace {

// One line per control family; each function registers its window classes.
constexpr void (*kRegistrations[])() = {
    registerBasicControls,
    registerListBoxClass,
    registerComboBoxClass,
    registerTreeViewClass,
    registerDateTimePickerClass,
    registerTabControlClass,
    registerDialogClass,
};

}  // namespace

void ensureStandardControls() {
    static std::once_flag once;
    std::call_once(once, [] {
        for (auto registerClasses : kRegistrations)
            registerClasses();
    });
}

}  // namespace plat

BOOL InitCommonControlsEx(const INITCOMMONCONTROLSEX* init) {
    if (!init || init->dwSize != sizeof(INITCOMMONCONTROLSEX)) return FALSE;
    plat::ensureStandardControls();
    return TRUE;
}

void InitCommonControls() { plat::ensureStandardControls(); }
