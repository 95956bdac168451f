// Ids shared by the sample resource script and the tests that read it back.
#pragma once

#define IDD_SAMPLE 100
#define IDC_NAME 1001
#define IDC_REMEMBER 1002
#define IDC_GROUP 1003
#define IDM_MAIN 128
#define ID_FILE_NEW 32771
#define ID_FILE_EXIT 32772
#define ID_VIEW_LOG 32773
#define ID_VIEW_SIZE_SMALL 32774
#define ID_VIEW_SIZE_LARGE 32775
#define IDS_OK 6202
#define IDS_MENU 6201
#define IDB_STRIP 130
#define IDI_APP 135
#define IDC_HAND 133
