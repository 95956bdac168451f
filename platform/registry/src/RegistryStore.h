// The registry's persistent store: one SQLite database per root kind, shared by every process of the device.
#pragma once

#include "RegistryNames.h"

#include "plat/DeviceRoot.h"
#include "plat/SqliteStore.h"
#include "plat/Types.h"

#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

namespace plat::reg {

enum class RootKey { ClassesRoot = 1, CurrentUser = 2, LocalMachine = 3, Users = 4 };

// A key as a handle holds it: its row id (never reused, so a deleted key stays deleted) and its full
// folded path, which watchers match against.
struct KeyRef {
    int64_t id = 0;
    wstring path;
};

struct ValueData {
    DWORD type = 0;
    std::vector<BYTE> bytes;
};

struct KeyInfo {
    DWORD subKeys = 0;
    DWORD maxSubKeyChars = 0;
    DWORD values = 0;
    DWORD maxValueNameChars = 0;
    DWORD maxValueBytes = 0;
    FILETIME lastWrite{};
};

// One entry of the change log that every write appends to, read by the watchers of every process.
enum class ChangeKind { SubkeyNames = 1, Values = 2, KeyDeleted = 3 };
struct ChangeRecord {
    // Values: what the value became. Large data is not copied into the log; watchers read it from the key.
    enum class Outcome { Deleted, Stored, NotRecorded };

    int64_t seq = 0;
    ChangeKind kind = ChangeKind::Values;
    wstring keyPath;         // folded full path of the key concerned
    bool allValues = false;  // Values: every value of the key was deleted at once
    wstring valueName;       // Values: the folded value name
    Outcome outcome = Outcome::Deleted;
    ValueData value;         // Values, Stored
};

class RegistryStore : public sqlite::SharedStore {
public:
    // The shared store of the device or the desktop, for the roots as they are set now.
    static std::shared_ptr<RegistryStore> forSpace(PathSpace space, LONG& error);
    // A connection of its own to a store file.
    static std::unique_ptr<RegistryStore> openFile(const std::filesystem::path& file, LONG& error);
    static KeyRef root(RootKey key);

    LONG openKey(const KeyRef& base, const std::vector<wstring>& path, KeyRef& out);
    LONG createKey(const KeyRef& base, const std::vector<wstring>& path, KeyRef& out, bool& created);
    // Deletes the key at path below base (base itself when path is empty); refused while it has subkeys.
    LONG deleteKey(const KeyRef& base, const std::vector<wstring>& path);
    // Deletes the key at path with everything below it; with an empty path, empties base but keeps it.
    LONG deleteTree(const KeyRef& base, const std::vector<wstring>& path);

    LONG setValue(const KeyRef& key, wstring_view name, DWORD type, const BYTE* data, size_t size);
    LONG queryValue(const KeyRef& key, wstring_view name, ValueData& out);
    LONG deleteValue(const KeyRef& key, wstring_view name);
    LONG enumKey(const KeyRef& key, DWORD index, wstring& name, FILETIME& lastWrite);
    LONG enumValue(const KeyRef& key, DWORD index, wstring& name, ValueData& out);
    // Every value of the key in one query: count first with how many, then each in no set order, its name, type
    // and data valid during that call only. A read that starts over calls count again, and each for every value.
    LONG eachValue(const KeyRef& key, const std::function<void(size_t)>& count,
                   const std::function<void(wstring_view, DWORD, std::string_view)>& each);
    // withLongest: the longest names and data too, which read every value of the key.
    LONG queryInfo(const KeyRef& key, KeyInfo& out, bool withLongest = true);
    LONG flush();
    // The store's batch (SharedStore::beginBatch and endBatch) with the registry's results.
    LONG openBatch();
    LONG closeBatch(bool commit);

    // For watchers: the newest change, the changes after a point, and a value found by its key's path.
    LONG lastChange(int64_t& seq);
    LONG changesSince(int64_t seq, std::vector<ChangeRecord>& out);
    LONG valueByPath(const wstring& keyPath, const wstring& valueFold, bool& exists, ValueData& out,
                     int64_t& lastSeq);

private:
    explicit RegistryStore(std::filesystem::path file);
    LONG open();
    std::unordered_set<int64_t> m_touchedInBatch;  // keys the open batch changed; the batch's thread's own
    void createSchema();

    bool keyExists(int64_t id);
    int64_t parentOf(int64_t id);
    bool findChild(int64_t parent, const wstring& fold, int64_t& id);
    LONG walk(const KeyRef& base, const std::vector<wstring>& path, KeyRef& out);
    int64_t insertKey(const KeyRef& parent, const wstring& name, KeyRef& out);
    void deleteSubtree(const wstring& path, bool includeSelf);
    // Sets the key's time to now; inside this thread's batch, once for the batch as it commits.
    void touch(int64_t id);
    void beforeBatchCommit() override;
    void logChange(ChangeKind kind, const wstring& keyPath, const wstring* valueFold = nullptr,
                   const ValueData* stored = nullptr);
};

}  // namespace plat::reg
