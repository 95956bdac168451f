// Ids of the dialog of controls and the property pages that the sheet pictures and the platctl tests show.
#pragma once

#define IDD_CONTROLS 200
#define IDD_GENERAL 201
#define IDD_CONNECTION 202
#define IDD_PROXY 203
#define IDS_PROXY_TAB 204

#define IDC_NAME 1101
#define IDC_REMEMBER 1102
#define IDC_HTTP 1103
#define IDC_FTP 1104
#define IDC_FILES 1105
#define IDC_FOLDERS 1106
#define IDC_KIND 1107
#define IDC_WHEN 1108
#define IDC_PARTS 1109
#define IDC_PARTS_SPIN 1110
#define IDC_PROGRESS 1111
#define IDC_SCROLL 1112
#define IDC_GROUP 1113

#define IDC_PAGE_NAME 1201
#define IDC_PAGE_START 1202
#define IDC_PAGE_SECTIONS 1203
#define IDC_PAGE_PASSIVE 1204
#define IDC_PAGE_PROXY 1205
