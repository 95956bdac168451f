// The class registration function of each control family, listed in ControlClasses.cpp.
#pragma once

namespace plat {

// Static, button, edit, scroll bar, progress bar and up-down.
void registerBasicControls();

// "ListBox" and the combo box's list.
void registerListBoxClass();
void registerComboBoxClass();
void registerTreeViewClass();
void registerDateTimePickerClass();
void registerTabControlClass();
void registerDialogClass();

}  // namespace plat
