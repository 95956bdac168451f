// Ids of the dialogs and controls in the dialog manager's test script.
#define IDD_LAYOUT 100
#define IDD_NAVIGATION 101
#define IDD_SYSTEM_FONT 102
#define IDD_GALLERY 103
#define IDD_FRAMES 104
#define IDD_NAVIGATION_PAGE 105

#define IDC_LABEL 1001
#define IDC_NAME 1002
#define IDC_REMEMBER 1003
#define IDC_FIELD 1004
#define IDC_RADIO1 1010
#define IDC_RADIO2 1011
#define IDC_RADIO3 1012
#define IDC_RADIO4 1013
#define IDC_HIDDEN 1014
#define IDC_MULTILINE 1015
#define IDC_APPLY 1020
#define IDC_LIST 1030
#define IDC_TREE 1031
#define IDC_KIND 1032
#define IDC_WHEN 1033
#define IDC_PROGRESS 1034
#define IDC_LOG 1035
#define IDC_PAGE_FIELD 1040
#define IDC_PAGE_BUTTON 1041

// Behaviours of the test's control classes, taken from their style's low bits.
#define TEST_PUSH 0x0000
#define TEST_DEFPUSH 0x0001
#define TEST_AUTORADIO 0x0009
#define TEST_FIELD 0x0100
#define TEST_WANTALL 0x0200
#define TEST_STATIC 0x0400
// A style bit beside the button type that must survive the default button moving.
#define TEST_NOTIFY 0x4000
