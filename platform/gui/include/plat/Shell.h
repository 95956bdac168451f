// The device shell: the soft-key menu bar at the bottom of the screen, full-screen dialogs and windows, the input
// panel, the tap-and-hold gesture, the special folders and the icons of paths.
#pragma once

#include "plat/GuiTypes.h"
#include "plat/ImageList.h"
#include "plat/Messages.h"
#include "plat/Text.h"
#include "plat/Window.h"
#include "plat/gfx/Screen.h"

#include <vector>

// The menu bar: SHCreateMenuBar builds it from a SHMENUBAR resource (or, with SHCMBF_HMENU, from a menu whose
// popups become its buttons) below the parent window.
#define SHCMBF_EMPTYBAR 0x0001
#define SHCMBF_HIDDEN 0x0002
#define SHCMBF_HMENU 0x0010

struct SHMENUBARINFO {
    DWORD cbSize;
    HWND hwndParent;
    DWORD dwFlags;
    UINT nToolBarId;
    HINSTANCE hInstRes;
    int nBmpId;
    int cBmpImages;
    HWND hwndMB;  // out: the bar
    COLORREF clrBk;  // not used: the bar keeps the device's colours
};
typedef SHMENUBARINFO* PSHMENUBARINFO;

// The bar's buttons answer the toolbar messages for their state, text and command.
#define TB_GETBUTTONINFO (WM_USER + 63)
#define TB_SETBUTTONINFO (WM_USER + 64)
#define TBIF_IMAGE 0x00000001
#define TBIF_TEXT 0x00000002
#define TBIF_STATE 0x00000004
#define TBIF_STYLE 0x00000008
#define TBIF_LPARAM 0x00000010
#define TBIF_COMMAND 0x00000020
#define TBIF_SIZE 0x00000040
#define TBIF_BYINDEX 0x80000000
#define TBSTATE_CHECKED 0x01
#define TBSTATE_PRESSED 0x02
#define TBSTATE_ENABLED 0x04
#define TBSTATE_HIDDEN 0x08
#define TBSTYLE_BUTTON 0x00
#define TBSTYLE_DROPDOWN 0x08
#define TBSTYLE_AUTOSIZE 0x10

struct TBBUTTONINFOW {
    UINT cbSize;
    DWORD dwMask;
    int idCommand;
    int iImage;
    BYTE fsState;
    BYTE fsStyle;
    WORD cx;
    DWORD_PTR lParam;
    LPWSTR pszText;
    int cchText;
};
typedef TBBUTTONINFOW TBBUTTONINFO;
typedef TBBUTTONINFOW* LPTBBUTTONINFO;

BOOL SHCreateMenuBar(SHMENUBARINFO* info);
// The menu bar created for hwnd (or for the top-level window it belongs to); null when there is none.
HWND SHFindMenuBar(HWND hwnd);

// Full-screen dialogs: SHInitDialog sizes the dialog to the work area (or the whole screen) and can give its
// caption a done button, which sends IDOK.
#define SHIDIF_DONEBUTTON 0x0001
#define SHIDIF_SIZEDLG 0x0002
#define SHIDIF_SIZEDLGFULLSCREEN 0x0004
#define SHIDIF_SIPDOWN 0x0008
#define SHIDIF_FULLSCREENNOMENUBAR 0x0010

struct SHINITDLGINFO {
    DWORD dwMask;
    HWND hDlg;
    DWORD dwFlags;
};
typedef SHINITDLGINFO* PSHINITDLGINFO;
#define SHIDIM_FLAGS 0x0001

BOOL SHInitDialog(PSHINITDLGINFO info);

// SHFullScreen: what the shell shows around a window.
#define SHFS_SHOWTASKBAR 0x0001
#define SHFS_HIDETASKBAR 0x0002
#define SHFS_SHOWSIPBUTTON 0x0004
#define SHFS_HIDESIPBUTTON 0x0008

BOOL SHFullScreen(HWND hwnd, DWORD state);

// The input panel. While it is up, the visible part of the desktop ends above it.
#define SPI_SETSIPINFO 224
#define SPI_GETSIPINFO 225
#define SPI_GETWORKAREA 48
#define SIPF_OFF 0x00000000
#define SIPF_ON 0x00000001
#define SIPF_DOCKED 0x00000002
#define SIPF_LOCKED 0x00000004

struct SIPINFO {
    DWORD cbSize;
    DWORD fdwFlags;
    RECT rcVisibleDesktop;
    RECT rcSipRect;
    DWORD dwImDataSize;
    void* pvImData;
};

enum SIPSTATE { SIP_UP = 0, SIP_DOWN, SIP_FORCEDOWN, SIP_UNCHANGED };

// SPI_GETSIPINFO fills info (cbSize set by the caller); SPI_SETSIPINFO puts the panel up or down by its flags.
BOOL SHSipInfo(UINT action, UINT param, PVOID info, UINT winIni);
BOOL SHSipPreference(HWND hwnd, SIPSTATE state);
BOOL SipShowIM(DWORD flags);
// SPI_GETWORKAREA: the screen less the title bar and the menu bar.
BOOL SystemParametersInfo(UINT action, UINT param, PVOID info, UINT winIni);

// Turning the screen between portrait and landscape, as the device does when it is turned: windows that sit against
// the screen's edges, the title bar or the menu bar keep to them (and get WM_SIZE), then every top-level window of
// the process is sent WM_SETTINGCHANGE with SETTINGCHANGE_RESET and repaints. False when it is that way already.
#define SETTINGCHANGE_RESET 0x3002
namespace plat {
bool turnScreen(gfx::Orientation to);

// What the shell's bars show now, as the user reads them: the window the title bar speaks for and the title it
// shows (empty while the bar is hidden), and the texts of the shown keys of the soft-key bar in front.
struct ShellBarsShown {
    HWND front = nullptr;
    wstring title;
    std::vector<wstring> softKeys;
};
ShellBarsShown shellBarsShown();
}  // namespace plat

// Tap-and-hold: called on WM_LBUTTONDOWN, it follows the stylus until it is lifted or moved away (0) or held for
// the device's hold time (GN_CONTEXTMENU), drawing the circle of dots meanwhile. The result is always returned,
// as SHRG_RETURNCMD asks.
#define SHRG_RETURNCMD 0x00000001
#define SHRG_LONGDELAY 0x00000008
#define SHRG_NOANIMATION 0x00000010
#define GN_CONTEXTMENU 1000

struct SHRGINFO {
    DWORD cbSize;
    HWND hwndClient;
    POINT ptDown;  // client coordinates
    DWORD dwFlags;
};
typedef SHRGINFO* PSHRGINFO;

DWORD SHRecognizeGesture(SHRGINFO* info);

// Special folders, as device paths.
#define CSIDL_DESKTOP 0x0000
#define CSIDL_PROGRAMS 0x0002
#define CSIDL_PERSONAL 0x0005
#define CSIDL_FAVORITES 0x0006
#define CSIDL_STARTUP 0x0007
#define CSIDL_RECENT 0x0008
#define CSIDL_STARTMENU 0x000B
#define CSIDL_FONTS 0x0014
#define CSIDL_APPDATA 0x001A
#define CSIDL_WINDOWS 0x0024
#define CSIDL_PROGRAM_FILES 0x0026

BOOL SHGetSpecialFolderPath(HWND owner, LPWSTR path, int folder, BOOL create);

// A path's icon in the system's small-icon list.
#define SHGFI_SYSICONINDEX 0x000004000
#define SHGFI_LARGEICON 0x000000000
#define SHGFI_SMALLICON 0x000000001
#define SHGFI_USEFILEATTRIBUTES 0x000000010

struct SHFILEINFOW {
    HICON hIcon;
    int iIcon;
    DWORD dwAttributes;
    WCHAR szDisplayName[260];
    WCHAR szTypeName[80];
};
typedef SHFILEINFOW SHFILEINFO;

// With SHGFI_SYSICONINDEX: the system image list, with the path's icon index in info->iIcon. With
// SHGFI_USEFILEATTRIBUTES the path need not exist: attributes say whether it is a folder.
DWORD_PTR SHGetFileInfo(LPCWSTR path, DWORD attributes, SHFILEINFO* info, UINT size, UINT flags);

// The command bar a frame embeds. On this device the soft keys of the shell's menu bar take its place: it is an
// invisible child that keeps its menu, and its height is the menu bar's, which frames leave free.
HWND CommandBar_Create(HINSTANCE instance, HWND parent, int id);
BOOL CommandBar_InsertMenubar(HWND bar, HINSTANCE instance, WORD menuId, WORD button);
BOOL CommandBar_AddAdornments(HWND bar, DWORD flags, DWORD helpId);
HMENU CommandBar_GetMenu(HWND bar, WORD button);
int CommandBar_Height(HWND bar);
BOOL CommandBar_Show(HWND bar, BOOL show);
inline void CommandBar_Destroy(HWND bar) { DestroyWindow(bar); }
