// The installer's final step: the three files it carries written beside the desktop application manager, the
// uninstall entry, and the manager started with the INI file.
#pragma once

#include "plat/Types.h"

#include <array>
#include <string>

// String table of the installer.
#define IDS_ABOUTBOX 101
#define IDS_NO_APPMGR 102
#define IDS_SETUP_NAME 103
#define IDS_NO_FOLDER 104
#define IDS_NO_UNINSTALL_ENTRY 105
#define IDS_INI_FILE 106
#define IDS_CAB_FILE 107
#define IDS_UNINSTALL_FILE 108
#define IDS_FILES_FAILED 109
#define IDS_NEWER_INSTALLED 110

// Type of the carried files; ids 1, 2, 3 are written under the names of strings 106, 107, 108.
#define RT_SETUP_FILE 99

// Reports every failure in a message box, modal to owner (the wizard) so that nothing behind it can start a
// second install; returns nothing, as the wizard closes either way. A newer Vexo on record (the uninstall entry's
// version) is replaced only when the user says so; an older or the same one without a question.
void RunInstall(HWND owner = nullptr);

// The running program's full path, and the file version (major, minor, build, revision) of a program's version
// resource, zeros without one.
std::u16string ModulePath();
std::array<WORD, 4> ModuleVersion(const std::u16string& path);
// False with error clear when the module has no resource (99, id); false with error set when the file could
// not be written whole.
bool WriteResourceFile(UINT id, LPCWSTR folder, bool& error);
// managerFolder ends in a backslash. Shows text 105 when the entry cannot be made. The entry keeps the version
// installed as "DisplayVersion".
void WriteUninstallEntry(LPCWSTR managerFolder, HWND owner = nullptr);
