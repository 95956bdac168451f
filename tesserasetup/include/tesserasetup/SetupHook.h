// The four entry points the device's cabinet installer calls in a setup library, and their answers.
#pragma once

#include "plat/GuiTypes.h"

// Gives each entry point its own answer type and a matching function pointer type, so that a
// caller which looks the exports up by name can cast and call them with the right signature. In
// both init enums 0 lets the operation go on and 1 cancels it.
enum codeINSTALL_INIT { codeINSTALL_INIT_CONTINUE = 0, codeINSTALL_INIT_CANCEL = 1 };
enum codeINSTALL_EXIT { codeINSTALL_EXIT_DONE = 0, codeINSTALL_EXIT_UNINSTALL = 1 };
enum codeUNINSTALL_INIT { codeUNINSTALL_INIT_CONTINUE = 0, codeUNINSTALL_INIT_CANCEL = 1 };
enum codeUNINSTALL_EXIT { codeUNINSTALL_EXIT_DONE = 0 };

using InstallInitFn = codeINSTALL_INIT (*)(HWND parent, BOOL firstCall, BOOL previouslyInstalled,
                                          LPCWSTR installDir);
using InstallExitFn = codeINSTALL_EXIT (*)(HWND parent, LPCWSTR installDir, WORD failedDirs, WORD failedFiles,
                                          WORD failedRegKeys, WORD failedRegValues, WORD failedShortcuts);
using UninstallInitFn = codeUNINSTALL_INIT (*)(HWND parent, LPCWSTR installDir);
using UninstallExitFn = codeUNINSTALL_EXIT (*)(HWND parent);
