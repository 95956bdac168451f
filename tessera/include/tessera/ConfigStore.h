// The item's settings: config.ini in its own folder, completed by defaults, and the thread that reloads it
// when the file changes.
#pragma once

#include "tessera/IniStore.h"

inline constexpr char16_t kConfigFileName[] = u"config.ini";
inline constexpr char16_t kSettingsSection[] = u"settings";

class CConfigStore : public CIniStore {
public:
    // 1 with the file's values completed by defaults; 0 when the file is missing or unreadable (the store is
    // then left empty). A file without the byte-order mark is never overwritten: 1 with the defaults only.
    BOOL Load(LPCWSTR name);
    BOOL LoadDocument(const CIniDocument& document) override;
    // Writes every value to the store's path; FALSE when the file could not be replaced.
    BOOL Save();
};

void ApplyDefaultSettings(CIniStore& store);
// Puts the default in place of every number outside the values that make sense for its key (a day count of
// 4294967295, a switch of 7), with a line on stderr; the file is left as the user wrote it.
void BoundSettings(CIniStore& store);

// What the watcher needs of its owner: the store it refreshes and the events it sets and ends on.
struct ConfigWatchContext {
    CConfigStore* settings = nullptr;
    HANDLE stopEvent = nullptr;
    HANDLE appointmentRefreshEvent = nullptr;
    HANDLE taskRefreshEvent = nullptr;
    HANDLE armedEvent = nullptr;  // optional: set once the watch is in place, so later writes are seen
};

// Reloads the settings and asks both lists to be read again. A reload that fails keeps the settings in use and
// gives FALSE, so that the watcher tries again.
BOOL OnConfigFileChanged(ConfigWatchContext& context);
// The watcher thread's body (parameter: a ConfigWatchContext): watches the folder of the file the settings were
// loaded from and reloads that file. Returns 0 when the stop event is set.
DWORD WINAPI ConfigWatchThread(LPVOID parameter);
