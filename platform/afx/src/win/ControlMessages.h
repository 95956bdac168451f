// The control messages the framework's data exchange sends.
#pragma once

#include "plat/Types.h"

namespace plat::afx::ctl {

constexpr UINT buttonGetCheck = 0x00F0;   // BM_GETCHECK
constexpr UINT buttonSetCheck = 0x00F1;   // BM_SETCHECK
constexpr UINT editSetSel = 0x00B1;       // EM_SETSEL
constexpr UINT editLimitText = 0x00C5;    // EM_LIMITTEXT
constexpr UINT comboGetLbText = 0x0148;   // CB_GETLBTEXT
constexpr UINT comboGetLbTextLen = 0x0149;  // CB_GETLBTEXTLEN
constexpr UINT comboSelectString = 0x014D;  // CB_SELECTSTRING
constexpr UINT comboGetCurSel = 0x0147;   // CB_GETCURSEL
constexpr UINT comboSetCurSel = 0x014E;   // CB_SETCURSEL
constexpr LRESULT comboError = -1;        // CB_ERR
constexpr LRESULT isRadioButton = 0x0040; // DLGC_RADIOBUTTON

}  // namespace plat::afx::ctl
