// The button messages and styles the dialog manager sends and reads. They are the button class's own numbers,
// kept here without macros so that this file and the button's header can both be included.
#pragma once

#include "plat/Types.h"

namespace plat::dialog {

constexpr UINT kBmGetCheck = 0x00F0;
constexpr UINT kBmSetCheck = 0x00F1;
constexpr UINT kBmSetStyle = 0x00F4;
constexpr UINT kBmClick = 0x00F5;
constexpr WORD kBnClicked = 0;

constexpr DWORD kBsTypeMask = 0x000F;
constexpr DWORD kBsPushButton = 0x0000;
constexpr DWORD kBsDefPushButton = 0x0001;
constexpr DWORD kBsAutoRadioButton = 0x0009;

// Static pictures named by a template's ordinal text.
constexpr DWORD kSsTypeMask = 0x001F;
constexpr DWORD kSsIcon = 0x0003;
constexpr DWORD kSsBitmap = 0x000E;
constexpr UINT kStmSetIcon = 0x0170;
constexpr UINT kStmSetImage = 0x0172;
constexpr WPARAM kImageBitmap = 0;

constexpr UINT kEmSetSel = 0x00B1;

}  // namespace plat::dialog
