// A byte count edited as a number and a unit in a dialog: unit n of the combo box stands for 1024 to the power n.
#pragma once

#include "plat/GuiTypes.h"
#include "plat/Types.h"

#include <limits>

// The edit's number (a decimal) times the selected unit, rounded to whole bytes. 0 with the value untouched for an
// empty text (last error 0), for a missing unit (a message, the focus to the combo box, last error
// ERROR_INVALID_DATA) and for a negative count or one above the limit of the field it goes to (the range message
// in the chosen unit, the focus to the edit, ERROR_INVALID_DATA).
int ReadValueWithUnit(HWND dialog, int editId, int unitComboId, ULONGLONG* value,
                      ULONGLONG limit = std::numeric_limits<ULONGLONG>::max());
// The value in the largest unit that keeps the number at 9999 or below and shows it exactly (four significant
// digits above 999, else three); a value no larger unit shows exactly is shown in bytes, all its digits.
void WriteValueWithUnit(HWND dialog, ULONGLONG value, int editId, int unitComboId);
