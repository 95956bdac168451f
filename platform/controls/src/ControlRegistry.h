// The class registration function of each control family, listed in ControlClasses.cpp.
#pragma once

namespace plat {

// "ListBox" and the combo box's list.
void registerListBoxClass();
void registerComboBoxClass();
void registerTreeViewClass();
void registerDateTimePickerClass();
void registerDialogClass();

}  // namespace plat
