// The dialog manager's record of each dialog, kept as the window's attachment.
#include "DialogState.h"

#include "plat/Gdi.h"

namespace plat::dialog {

DialogState::~DialogState() {
    if (ownedFont) DeleteObject(ownedFont);
}

std::shared_ptr<DialogState> dialogState(HWND dialog) {
    return std::dynamic_pointer_cast<DialogState>(windowAttachment(dialog, AttachmentSlot::Control));
}

void attachDialogState(HWND dialog, std::shared_ptr<DialogState> state) {
    setWindowAttachment(dialog, AttachmentSlot::Control, std::move(state));
}

}  // namespace plat::dialog
