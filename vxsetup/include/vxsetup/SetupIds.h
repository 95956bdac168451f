// Ids of the installer's wizard resources.
#pragma once

#define IDD_README 100
#define IDB_BANNER 132
#define IDC_HAND_CURSOR 133
#define IDI_SETUP 135
#define IDD_EULA 136
#define IDR_LICENCE 140
#define RT_LICENCE 105
#define IDC_TITLE 1000
#define IDC_LICENCE 1006
#define IDC_STEP 1007
#define IDC_README_TEXT 1008
