// Resource and control ids of the Add Download dialog.
#pragma once

#define IDD_ADD_DOWNLOAD 135
#define IDR_ADD_DOWNLOAD_SOFTKEYS 106

#define IDC_ADD_URL_LABEL 1001
#define IDC_ADD_URL 1011
#define IDC_ADD_COMMENT_LABEL 1029
#define IDC_ADD_COMMENT 1022
#define IDC_ADD_SAVEAS_LABEL 1008
#define IDC_ADD_SAVEAS 1009
#define IDC_ADD_NEW_GROUP 1041
#define IDC_ADD_GROUP 1020
#define IDC_ADD_CHOOSE_FOLDER 1014
#define IDC_ADD_FOLDER 1039
#define IDC_ADD_LOGIN 1021
#define IDC_ADD_USER_LABEL 1015
#define IDC_ADD_USER 1016
#define IDC_ADD_PASSWORD_LABEL 1018
#define IDC_ADD_PASSWORD 1017
#define IDC_ADD_SIZE 1070

// The "More..." menu's own commands; its property commands are the settings pages' (SettingsIds.h).
#define ID_ADD_GET_SIZE 32842
#define ID_ADD_SCHEDULER 32833

#define IDD_DOWNLOAD_EXISTS 164
#define IDC_EXISTS_TEXT 1067
#define IDC_EXISTS_FILE 1165
#define IDC_EXISTS_START 1162
#define IDC_EXISTS_RESTART 1163
#define IDC_EXISTS_OPEN 1164
