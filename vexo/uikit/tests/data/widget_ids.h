// Ids of the widget tests' resources.
#define IDB_TEST_FOLDER22 300
#define IDB_TEST_FOLDER44 301
#define IDD_WIDGETS 310
#define IDC_NAME 1001
#define IDC_ICONBTN 1002
#define IDC_DEFBTN 1003
#define IDC_CHECKBTN 1004
#define IDC_GROUP 1005
