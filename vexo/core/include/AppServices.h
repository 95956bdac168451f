// What the core asks of the application object. The application object fills these hooks at start-up; tests
// fill them with stand-ins. A hook left empty gives the answer its comment names.
#pragma once

#include "plat/AfxString.h"
#include "plat/GuiTypes.h"
#include "plat/Types.h"

#include <functional>
#include <memory>

// The settings the log reads at every line. The defaults are the settings' own.
struct LogSwitches {
    bool bDebug = false;           // "General.bDebug": level-3 lines are kept
    bool bGenerateLog = false;     // "General.bGenerateLog": lines go to the log file; level 4 is kept
    bool bShowTimeStamp = true;    // "General.bShowTimeStamp"
    DWORD dwMaxLogSize = 2097152;  // "General.dwMaxLogSize": 0 = no limit
};

// The log calls mainWindow, logSwitches and dataFilePath for every line, the last two inside its critical
// section. A line that dataFilePath logs (the data folder cannot be made) is shown but not filed.
struct AppServices {
    // The application's main window; empty or null: none yet (log lines are not shown).
    std::function<HWND()> mainWindow;
    // The log's settings; empty: the defaults above.
    std::function<LogSwitches()> logSwitches;
    // GetDataFilePath: the full path of a data file in the data folder; empty hook or text: no such file.
    std::function<CString(LPCTSTR fileName)> dataFilePath;
    // Every line the log keeps, also handed here (a command-line program shows them); empty: nowhere else.
    std::function<void(int level, LPCWSTR text)> echo;
    // Saves the settings and the histories before the user ends the program from the out-of-memory prompt.
    std::function<void()> saveBeforeFatalExit;
};

// Replaces every hook at once; callable from any thread.
void SetAppServices(AppServices services);
// The hooks as they are now. A caller keeps the pointer for the duration of one operation.
std::shared_ptr<const AppServices> GetAppServices();
