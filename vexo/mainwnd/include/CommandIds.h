// Command ids of menu 128 that the frame, the view and the application handle, and the About box's controls.
// Plain defines: the resource script reads them too.
#pragma once

// Menu 128, its soft keys, accelerators and the title string share the frame's resource id.
#define IDR_MAINFRAME 128

#define ID_APP_ABOUT 57664
#define ID_NEW_DOWNLOAD 32771
#define ID_FULL_SCREEN 32780
#define ID_EXIT 32784
#define ID_SHOW_TIME_STAMP 32823
#define ID_ADD_MIRROR 32827
#define ID_SEARCH_MIRRORS 32830
#define ID_VIEW_HOME 32806
#define ID_VIEW_OPTIONS 32812
#define ID_SCHEDULE_START 32851
#define ID_SCHEDULE_STOP 32852
#define ID_DELETE_AND_RESTART 32853
#define ID_EXECUTE_FILE 32856
#define ID_FILE_EXPLORER 32857
#define ID_ADD_SECTION 32863
#define ID_STOP_SECTION 32864
#define ID_TOP_PRIORITY 32865
#define ID_CHANGE_FOLDER 32866
#define ID_INTEGRITY_CHECK 32867
#define ID_SET_STORAGE 32887
#define ID_TRAFFIC_USAGE 32888
#define ID_STOP_ALL 32889
#define ID_START_ALL 32890
#define ID_PAUSE_ALL 32891
#define ID_HELP_CONTENTS 32892
#define ID_OPTIONS_SITE_MANAGER 32901
#define ID_WAKE_UP 32916
#define ID_OPTIONS_SPEED 32917
#define ID_OPTIONS_MIRROR 32919
#define ID_OPTIONS_MISCELLANEOUS 32920
#define ID_OPTIONS_HISTORY 32923
#define ID_SHOW_ALL 32921
#define ID_SPEED_CLASS 32918
#define ID_INTERCEPT_BROWSER 32922
#define ID_FIRST_COMMAND 32771
#define ID_LAST_COMMAND 32923

#define IDC_ABOUT_NAME 1178
#define IDC_ABOUT_MAKER 1179
#define IDC_ABOUT_HOME 1180
#define IDC_ABOUT_MAIL 1181
#define IDC_ABOUT_ICON 1182
