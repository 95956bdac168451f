// Resource and control ids of the two confirmation dialogs; also read by the resource script.
#pragma once

#define IDD_CONFIRM_DELETE 149
#define IDD_WAIT_FOR_CONFIRMATION 150
#define IDC_CONFIRM_MESSAGE 1067
#define IDC_CONFIRM_SKIP 1068
