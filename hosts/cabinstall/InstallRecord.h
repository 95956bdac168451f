// What an install did, kept under the application's key so that its removal undoes exactly that: the files it
// placed, the folders and registry keys it created, the values it wrote and the libraries it registered.
#pragma once

#include "plat/Registry.h"

#include <optional>
#include <string>
#include <vector>

namespace cabinstall {

struct RecordedValue {
    std::u16string key;  // "HKLM\path"
    std::u16string name;
    bool operator==(const RecordedValue&) const = default;
};

struct InstallRecord {
    std::u16string installDir;
    std::vector<std::u16string> files;       // device paths, in the order placed
    std::vector<std::u16string> folders;     // device paths, parents before children
    std::vector<std::u16string> keys;        // "HKLM\path", parents before children
    std::vector<RecordedValue> values;
    std::vector<std::u16string> registered;  // libraries whose DllRegisterServer ran

    bool holdsFile(const std::u16string& path) const;
    bool holdsValue(const RecordedValue& value) const;
};

// The installer's bookkeeping key of an application: HKLM "Software\Apps\NAME".
std::u16string ApplicationKey(const std::string& application);

// Written whole after every change, so that a stopped install still leaves what it did on record.
bool SaveRecord(const std::string& application, const InstallRecord& record);
std::optional<InstallRecord> LoadRecord(const std::string& application);
void DeleteRecord(const std::string& application);
// "InstlDir" under the application's key, which others (the browser add-on) read once the install is done.
bool PublishInstallFolder(const std::string& application, const std::u16string& folder);

}  // namespace cabinstall
