// What an install did, kept under the application's key so that its removal undoes exactly that: the files it
// placed (with what it placed there), the folders and registry keys it created, the values it wrote and the
// libraries it registered.
#pragma once

#include "plat/Registry.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace cabinstall {

struct RecordedFile {
    std::u16string path;  // device path; empty: a place that went on record and was found taken, none of ours
    uint64_t size = 0;
    std::string digest;  // SHA-256 of the bytes placed (or to be placed), in hex; empty when not known
    // While an install writes over a file that is the application's own already: what the place held before, which
    // it holds until the new bytes take its name. Empty digest: none.
    uint64_t otherSize = 0;
    std::string otherDigest = {};
    bool operator==(const RecordedFile&) const = default;
};

struct RecordedValue {
    std::u16string key;  // "HKLM\path"
    std::u16string name;
    bool operator==(const RecordedValue&) const = default;
};

struct InstallRecord {
    std::u16string installDir;
    std::vector<RecordedFile> files;         // in the order placed
    std::vector<std::u16string> folders;     // device paths, parents before children
    std::vector<std::u16string> keys;        // "HKLM\path", parents before children
    std::vector<RecordedValue> values;
    std::vector<std::u16string> registered;  // libraries whose DllRegisterServer ran

    bool holdsValue(const RecordedValue& value) const;
};

// The lists of a record; each is kept item by item, so that one step goes on record without writing all again.
enum class RecordList { Files, Folders, Keys, Values, Registered };

// The installer's bookkeeping key of an application: HKLM "Software\Apps\NAME".
std::u16string ApplicationKey(const std::string& application);

// The device names applications without regard to case: the name as the installed application's key spells it,
// or the name as given when none is installed under it. The record is sealed to that spelling.
std::string RecordedName(const std::string& application);
// Whether the application's key exists, whether or not it holds a record that reads.
bool RecordKeyExists(const std::string& application);

// Writes the whole record, in place of any earlier one, in one registry batch: all of it or nothing.
bool SaveRecord(const std::string& application, const InstallRecord& record);
// Writes item index of one list as the record holds it: after every step, so that a stopped install still leaves
// what it did on record. Many items go in one registry batch (plat::RegistryBatch) around the calls.
bool SaveItem(const std::string& application, const InstallRecord& record, RecordList list, size_t index);
// SaveItem for many items, each list's key opened once.
bool SaveItems(const std::string& application, const InstallRecord& record,
               const std::vector<std::pair<RecordList, size_t>>& items);
// The record, or none when there is no record of the application or its install folder was changed by hand. An
// item that was changed by hand, or comes from another record or place, is left out; skipped, when given, gets
// how many were.
// keyName: the key the record is under when it is not the application's own (its key renamed by hand).
std::optional<InstallRecord> LoadRecord(const std::string& application, size_t* skipped = nullptr,
                                        const std::string& keyName = {});
// The application a key under "Software\Apps" holds the record of, as the record names it; none for a record kept
// before records named their application, or none at all.
std::optional<std::string> ApplicationOfKey(const std::string& keyName);
// The key other than the application's own spelling that holds its record: its key renamed by hand.
std::optional<std::string> KeyHoldingRecordOf(const std::string& application);
// An item's fields as encoded bytes, written as given (sealed as every item is): for reading hostile items back.
bool SaveEncodedItem(const std::string& application, RecordList list, size_t index, const std::string& encoded);
void DeleteRecord(const std::string& application);
// "InstlDir" under the application's key, which others (the browser add-on) read once the install is done.
bool PublishInstallFolder(const std::string& application, const std::u16string& folder);

}  // namespace cabinstall
