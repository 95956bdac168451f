// Handing a download over to Vexo: its main window is signalled with WM_COPYDATA, after starting Vexo from its
// install folder when it is not running.
#pragma once

#include "plat/Types.h"

inline constexpr LPCWSTR kVexoWindowClass = u"WCE_VEXO2_CLASS";
inline constexpr LPCWSTR kVexoWindowTitle = u"Vexo";
inline constexpr LPCWSTR kBrowserWindowClass = u"IExplore";
inline constexpr LPCWSTR kInstallKey = u"SOFTWARE\\Apps\\Torvanel Vexo";
inline constexpr LPCWSTR kInstallFolderValue = u"InstlDir";
inline constexpr LPCWSTR kVexoProgram = u"\\Vexo.exe";
// The longest wait for a freshly started Vexo to show its window.
inline constexpr DWORD kVexoStartWaitMs = 3000;
// The signal's text, terminator included (16 bytes); Vexo takes the address from the clipboard.
inline constexpr WCHAR COPYDATA_PIE_SIGNAL[] = u"VexoPIE";

// Puts the address on the clipboard and signals Vexo, which reads it from there. True when Vexo's window
// received and handled the signal; the clipboard is left alone when no window is reached. Blocks until Vexo has handled it (its Add Download
// dialog included). The browser window hidden while Vexo starts is shown again when nothing was handed over.
bool HandOverToMainProgram(LPCWSTR url);
// Vexo's program path from the install folder; false when there is no folder or the path would not fit.
bool ReadVexoProgramPath(LPWSTR path, DWORD capacity);
