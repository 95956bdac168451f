// Resource and control ids of the hash check and hash result dialogs; also read by the resource script.
#pragma once

#define IDD_HASH_CHECK 162
#define IDD_HASH_RESULT 163

#define IDC_HASH_VALID_ID 1049
#define IDC_HASH_PASTE 1071
#define IDC_HASH_VALID_ID_LABEL 1150
#define IDC_HASH_FUNCTION_LABEL 1151
#define IDC_HASH_FUNCTION 1152
#define IDC_HASH_HINT 1153
#define IDC_HASH_PROGRESS 1156

#define IDC_HASH_RESULT_TEXT 1158
#define IDC_HASH_RESULT_DETAILS 1159
#define IDC_HASH_DONT_SHOW 1160
#define IDC_HASH_RESTART 1110
