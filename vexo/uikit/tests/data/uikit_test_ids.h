// Ids of the dialogs and controls in the UI toolkit's test script.
#define IDD_UIKIT_LAYOUT 2100

#define IDC_UIKIT_LABEL 2101
#define IDC_UIKIT_NAME 2102
#define IDC_UIKIT_FOLDER_LABEL 2103
#define IDC_UIKIT_FOLDERS 2104
#define IDC_UIKIT_REMEMBER 2105
#define IDC_UIKIT_RESUME 2106
