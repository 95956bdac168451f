// The registry store on SQLite: keys, typed values and the change log, in one database file per root kind.
// Every change is one IMMEDIATE transaction in WAL mode, so several processes write at once without losing
// a write, and a process killed at any point leaves the file readable.
#include "RegistryStore.h"

#include "plat/Errors.h"
#include "plat/FileTimeMath.h"
#include "plat/LastError.h"

#include "plat/SqliteFile.h"
#include "plat/SqliteStatement.h"

#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <thread>
#include <unistd.h>
#include <utility>

namespace plat::reg {
namespace {

constexpr int kSchemaVersion = 1;
// Watchers that fall further behind than this many changes re-check everything they watch.
constexpr int64_t kKeptChanges = 4096;
// New data up to this size travels in the change log, so that watchers see every state a value went through.
constexpr size_t kLoggedDataBytes = 4096;

const char* const kRootNames[] = {"HKEY_CLASSES_ROOT", "HKEY_CURRENT_USER", "HKEY_LOCAL_MACHINE", "HKEY_USERS"};

int64_t nowFileTime() {
    auto since = std::chrono::system_clock::now().time_since_epoch();
    auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(since).count();
    return static_cast<int64_t>(toU64(fileTimeFromUnix(ns / 1000000000, ns % 1000000000)));
}

wstring parentPath(const wstring& path) {
    size_t cut = path.rfind(kSeparator);
    return cut == wstring::npos ? wstring() : path.substr(0, cut);
}

wstring childPath(const wstring& parent, const wstring& fold) {
    wstring out = parent;
    out += kSeparator;
    out += fold;
    return out;
}

// Range bounds that hold exactly the paths strictly below a key: "path\" < below < "path]".
std::string belowLow(const wstring& path) { return nameBytes(path + u"\\"); }
std::string belowHigh(const wstring& path) { return nameBytes(path + u"]"); }

wstring nameAt(const sqlite::Statement& q, int column) {
    return nameFromBytes(q.blob(column), q.blobSize(column));
}

}  // namespace

RegistryStore::RegistryStore(std::filesystem::path file) : SharedStore(std::move(file)) {}

std::shared_ptr<RegistryStore> RegistryStore::forSpace(PathSpace space, LONG& error) {
    // Kept to the very end: programs may save settings from static destructors.
    struct Cache {
        // Guards current and roots. Lock order: a store's own lock (a batch holds it while it resolves keys here)
        // before this one, so nothing is opened, and no store's lock taken, while this one is held.
        std::mutex lock;
        std::shared_ptr<RegistryStore> current[2];    // the store in use for each space
        std::filesystem::path roots[2];               // the root each was opened below
    };
    static Cache* cache = new Cache;
    const size_t index = space == PathSpace::Device ? 0 : 1;
    const std::filesystem::path root = space == PathSpace::Device ? deviceRoot() : desktopRoot();
    {
        std::lock_guard<std::mutex> g(cache->lock);
        // The runtime folder was checked as the store was opened; every call of a batch of thousands need not again.
        if (const auto& slot = cache->current[index]; slot && cache->roots[index] == root) {
            error = ERROR_SUCCESS;
            return slot;
        }
    }
    // The registry answers through its results and leaves the last error alone.
    const DWORD savedError = GetLastError();
    const std::filesystem::path folder = space == PathSpace::Device ? runtimeFolder() : desktopRuntimeFolder();
    if (folder.empty()) {
        SetLastError(savedError);
        error = ERROR_ACCESS_DENIED;
        return nullptr;
    }
    auto file = folder / "registry.db";
    {
        std::lock_guard<std::mutex> g(cache->lock);
        if (const auto& slot = cache->current[index]; slot && slot->file() == file) {
            cache->roots[index] = root;
            error = ERROR_SUCCESS;
            return slot;
        }
    }
    std::shared_ptr<RegistryStore> opened = openFile(file, error);
    if (!opened) return nullptr;
    std::lock_guard<std::mutex> g(cache->lock);
    auto& slot = cache->current[index];
    // Another thread that opened the same file meanwhile got there first: everyone uses its connection.
    if (!slot || slot->file() != file) slot = std::move(opened);
    cache->roots[index] = root;
    return slot;
}

std::unique_ptr<RegistryStore> RegistryStore::openFile(const std::filesystem::path& file, LONG& error) {
    std::unique_ptr<RegistryStore> store(new RegistryStore(file));
    error = store->open();
    if (error != ERROR_SUCCESS) return nullptr;
    return store;
}

LONG RegistryStore::open() {
    // The store holds settings and protected secrets of the user: it is created private.
    if (!sqlite::createPrivateFile(file())) return ERROR_CANTOPEN;
    const int rc = openShared(kSchemaVersion, [this] { createSchema(); }, 5, 5);
    if (rc != SQLITE_OK) return static_cast<LONG>(sqlite::mapError(rc, false));
    // Room for the pages of a key with thousands of values, so that a program reading them and then deleting
    // them (an install record) reads each page once; it fills only as pages are read.
    exec("PRAGMA cache_size=-8192");
    return ERROR_SUCCESS;
}

void RegistryStore::createSchema() {
    exec(R"(
        CREATE TABLE IF NOT EXISTS keys(
            id INTEGER PRIMARY KEY AUTOINCREMENT,
            parent INTEGER NOT NULL,
            name BLOB NOT NULL,
            fold BLOB NOT NULL,
            fpath BLOB NOT NULL UNIQUE,
            written INTEGER NOT NULL);
        CREATE UNIQUE INDEX IF NOT EXISTS keys_by_parent ON keys(parent, fold);
        CREATE TABLE IF NOT EXISTS vals(
            id INTEGER PRIMARY KEY AUTOINCREMENT,
            key INTEGER NOT NULL,
            name BLOB NOT NULL,
            fold BLOB NOT NULL,
            type INTEGER NOT NULL,
            data BLOB NOT NULL);
        CREATE UNIQUE INDEX IF NOT EXISTS vals_by_key ON vals(key, fold);
        CREATE TABLE IF NOT EXISTS changes(
            seq INTEGER PRIMARY KEY AUTOINCREMENT,
            kind INTEGER NOT NULL,
            fpath BLOB NOT NULL,
            value BLOB,
            vtype INTEGER,
            vdata BLOB);
    )");
    for (int i = 0; i < 4; ++i) {
        wstring name = fromUtf8(kRootNames[i]);
        std::string fold = nameBytes(foldName(name));
        sql("INSERT OR IGNORE INTO keys(id, parent, name, fold, fpath, written) VALUES(?, 0, ?, ?, ?, ?)")
            .bind(1, i + 1)
            .bind(2, nameBytes(name))
            .bind(3, fold)
            .bind(4, fold)
            .bind(5, nowFileTime())
            .run();
    }
}

LONG RegistryStore::openBatch() {
    const int rc = beginBatch();
    return rc == SQLITE_OK ? ERROR_SUCCESS : static_cast<LONG>(sqlite::mapError(rc, true));
}

LONG RegistryStore::closeBatch(bool commit) {
    const bool outermost = batchIsOurs() && !batchIsNested();
    const int rc = endBatch(commit);
    // A batch taken back changed no key's time.
    if (outermost) m_touchedInBatch.clear();
    return rc == SQLITE_OK ? ERROR_SUCCESS : static_cast<LONG>(sqlite::mapError(rc, true));
}

KeyRef RegistryStore::root(RootKey key) {
    int index = static_cast<int>(key);
    return KeyRef{index, foldName(fromUtf8(kRootNames[index - 1]))};
}

bool RegistryStore::keyExists(int64_t id) {
    return sql("SELECT 1 FROM keys WHERE id = ?").bind(1, id).next();
}

int64_t RegistryStore::parentOf(int64_t id) {
    auto q = sql("SELECT parent FROM keys WHERE id = ?");
    return q.bind(1, id).next() ? q.integer(0) : 0;
}

bool RegistryStore::findChild(int64_t parent, const wstring& fold, int64_t& id) {
    auto q = sql("SELECT id FROM keys WHERE parent = ? AND fold = ?");
    q.bind(1, parent).bind(2, nameBytes(fold));
    if (!q.next()) return false;
    id = q.integer(0);
    return true;
}

// Under a transaction: follows path from base; ERROR_KEY_DELETED when base is gone.
LONG RegistryStore::walk(const KeyRef& base, const std::vector<wstring>& path, KeyRef& out) {
    if (!keyExists(base.id)) return ERROR_KEY_DELETED;
    KeyRef at = base;
    for (const auto& part : path) {
        wstring fold = foldName(part);
        int64_t id = 0;
        if (!findChild(at.id, fold, id)) return ERROR_FILE_NOT_FOUND;
        at = KeyRef{id, childPath(at.path, fold)};
    }
    out = std::move(at);
    return ERROR_SUCCESS;
}

int64_t RegistryStore::insertKey(const KeyRef& parent, const wstring& name, KeyRef& out) {
    wstring fold = foldName(name);
    out.path = childPath(parent.path, fold);
    sql("INSERT INTO keys(parent, name, fold, fpath, written) VALUES(?, ?, ?, ?, ?)")
        .bind(1, parent.id)
        .bind(2, nameBytes(name))
        .bind(3, nameBytes(fold))
        .bind(4, nameBytes(out.path))
        .bind(5, nowFileTime())
        .run();
    out.id = sqlite3_last_insert_rowid(m_db);
    touch(parent.id);
    logChange(ChangeKind::SubkeyNames, parent.path);
    return out.id;
}

void RegistryStore::touch(int64_t id) {
    // A batch of thousands of values in one key rewrites its row once, not once a value.
    if (batchIsOurs()) {
        m_touchedInBatch.insert(id);
        return;
    }
    sql("UPDATE keys SET written = ? WHERE id = ?").bind(1, nowFileTime()).bind(2, id).run();
}

void RegistryStore::beforeBatchCommit() {
    const int64_t now = nowFileTime();
    for (const int64_t id : m_touchedInBatch)
        sql("UPDATE keys SET written = ? WHERE id = ?").bind(1, now).bind(2, id).run();
    m_touchedInBatch.clear();
}

void RegistryStore::logChange(ChangeKind kind, const wstring& keyPath, const wstring* valueFold,
                              const ValueData* stored) {
    auto q = sql("INSERT INTO changes(kind, fpath, value, vtype, vdata) VALUES(?, ?, ?, ?, ?)");
    q.bind(1, static_cast<int64_t>(kind)).bind(2, nameBytes(keyPath));
    if (valueFold)
        q.bind(3, nameBytes(*valueFold));
    else
        q.bindNull(3);
    // vtype and vdata NULL: deleted; vtype alone: stored but not recorded here.
    if (stored) {
        q.bind(4, static_cast<int64_t>(stored->type));
        if (stored->bytes.size() <= kLoggedDataBytes)
            q.bindBlob(5, stored->bytes.data(), stored->bytes.size());
        else
            q.bindNull(5);
    } else {
        q.bindNull(4).bindNull(5);
    }
    q.run();
    int64_t seq = sqlite3_last_insert_rowid(m_db);
    if (seq % 64 == 0) sql("DELETE FROM changes WHERE seq <= ?").bind(1, seq - kKeptChanges).run();
    markChanged();
}

void RegistryStore::deleteSubtree(const wstring& path, bool includeSelf) {
    std::string self = nameBytes(path), low = belowLow(path), high = belowHigh(path);
    // Direct children are logged as deleted; watchers of deeper keys match them by path prefix.
    std::vector<wstring> children;
    {
        auto q = sql("SELECT fpath FROM keys WHERE fpath > ? AND fpath < ? AND parent = "
                     "(SELECT id FROM keys WHERE fpath = ?)");
        q.bind(1, low).bind(2, high).bind(3, self);
        while (q.next()) children.push_back(nameAt(q, 0));
    }
    sql("DELETE FROM vals WHERE key IN (SELECT id FROM keys WHERE fpath > ? AND fpath < ?)")
        .bind(1, low)
        .bind(2, high)
        .run();
    sql("DELETE FROM keys WHERE fpath > ? AND fpath < ?").bind(1, low).bind(2, high).run();
    if (includeSelf) {
        sql("DELETE FROM vals WHERE key = (SELECT id FROM keys WHERE fpath = ?)").bind(1, self).run();
        sql("DELETE FROM keys WHERE fpath = ?").bind(1, self).run();
        logChange(ChangeKind::KeyDeleted, path);
        return;
    }
    for (const auto& child : children) logChange(ChangeKind::KeyDeleted, child);
    if (!children.empty()) logChange(ChangeKind::SubkeyNames, path);
}

LONG RegistryStore::openKey(const KeyRef& base, const std::vector<wstring>& path, KeyRef& out) {
    return transact(false, [&]() -> LONG { return walk(base, path, out); });
}

LONG RegistryStore::createKey(const KeyRef& base, const std::vector<wstring>& path, KeyRef& out, bool& created) {
    return transact(true, [&]() -> LONG {
        if (!keyExists(base.id)) return ERROR_KEY_DELETED;
        created = false;
        KeyRef at = base;
        for (const auto& part : path) {
            wstring fold = foldName(part);
            int64_t id = 0;
            KeyRef next;
            if (findChild(at.id, fold, id)) {
                next = KeyRef{id, childPath(at.path, fold)};
                created = false;
            } else {
                insertKey(at, part, next);
                created = true;
            }
            at = std::move(next);
        }
        out = std::move(at);
        return ERROR_SUCCESS;
    });
}

LONG RegistryStore::deleteKey(const KeyRef& base, const std::vector<wstring>& path) {
    return transact(true, [&]() -> LONG {
        KeyRef target;
        if (LONG rc = walk(base, path, target); rc != ERROR_SUCCESS) return rc;
        int64_t parentId = parentOf(target.id);
        if (parentId == 0) return ERROR_ACCESS_DENIED;  // a root
        if (sql("SELECT 1 FROM keys WHERE parent = ? LIMIT 1").bind(1, target.id).next()) return ERROR_ACCESS_DENIED;
        deleteSubtree(target.path, true);
        touch(parentId);
        logChange(ChangeKind::SubkeyNames, parentPath(target.path));
        return ERROR_SUCCESS;
    });
}

LONG RegistryStore::deleteTree(const KeyRef& base, const std::vector<wstring>& path) {
    return transact(true, [&]() -> LONG {
        KeyRef target;
        if (LONG rc = walk(base, path, target); rc != ERROR_SUCCESS) return rc;
        if (path.empty()) {
            if (target.id <= 4) return ERROR_ACCESS_DENIED;  // emptying a whole root is never meant
            deleteSubtree(target.path, false);
            bool hadValues = sql("SELECT 1 FROM vals WHERE key = ? LIMIT 1").bind(1, target.id).next();
            sql("DELETE FROM vals WHERE key = ?").bind(1, target.id).run();
            if (hadValues) logChange(ChangeKind::Values, target.path);
            touch(target.id);
            return ERROR_SUCCESS;
        }
        int64_t parentId = parentOf(target.id);
        deleteSubtree(target.path, true);
        touch(parentId);
        logChange(ChangeKind::SubkeyNames, parentPath(target.path));
        return ERROR_SUCCESS;
    });
}

LONG RegistryStore::setValue(const KeyRef& key, wstring_view name, DWORD type, const BYTE* data, size_t size) {
    return transact(true, [&]() -> LONG {
        if (!keyExists(key.id)) return ERROR_KEY_DELETED;
        wstring fold = foldName(name);
        // An existing value keeps its first spelling and its place in the enumeration.
        sql("INSERT INTO vals(key, name, fold, type, data) VALUES(?, ?, ?, ?, ?) "
            "ON CONFLICT(key, fold) DO UPDATE SET type = excluded.type, data = excluded.data")
            .bind(1, key.id)
            .bind(2, nameBytes(name))
            .bind(3, nameBytes(fold))
            .bind(4, static_cast<int64_t>(type))
            .bindBlob(5, data, size)
            .run();
        touch(key.id);
        ValueData stored{type, std::vector<BYTE>(data, data + size)};
        logChange(ChangeKind::Values, key.path, &fold, &stored);
        return ERROR_SUCCESS;
    });
}

LONG RegistryStore::queryValue(const KeyRef& key, wstring_view name, ValueData& out) {
    return transact(false, [&]() -> LONG {
        auto q = sql("SELECT type, data FROM vals WHERE key = ? AND fold = ?");
        q.bind(1, key.id).bind(2, nameBytes(foldName(name)));
        // A value found is of a key that exists; only a miss asks which of the two is gone.
        if (!q.next()) return keyExists(key.id) ? ERROR_FILE_NOT_FOUND : ERROR_KEY_DELETED;
        out.type = static_cast<DWORD>(q.integer(0));
        out.bytes = q.bytes(1);
        return ERROR_SUCCESS;
    });
}

LONG RegistryStore::deleteValue(const KeyRef& key, wstring_view name) {
    return transact(true, [&]() -> LONG {
        if (!keyExists(key.id)) return ERROR_KEY_DELETED;
        wstring fold = foldName(name);
        sql("DELETE FROM vals WHERE key = ? AND fold = ?").bind(1, key.id).bind(2, nameBytes(fold)).run();
        if (sqlite3_changes(m_db) == 0) return ERROR_FILE_NOT_FOUND;
        touch(key.id);
        logChange(ChangeKind::Values, key.path, &fold);
        return ERROR_SUCCESS;
    });
}

LONG RegistryStore::enumKey(const KeyRef& key, DWORD index, wstring& name, FILETIME& lastWrite) {
    return transact(false, [&]() -> LONG {
        if (!keyExists(key.id)) return ERROR_KEY_DELETED;
        auto q = sql("SELECT name, written FROM keys WHERE parent = ? ORDER BY fold LIMIT 1 OFFSET ?");
        q.bind(1, key.id).bind(2, static_cast<int64_t>(index));
        if (!q.next()) return ERROR_NO_MORE_ITEMS;
        name = nameAt(q, 0);
        lastWrite = toFileTime(static_cast<uint64_t>(q.integer(1)));
        return ERROR_SUCCESS;
    });
}

LONG RegistryStore::enumValue(const KeyRef& key, DWORD index, wstring& name, ValueData& out) {
    return transact(false, [&]() -> LONG {
        if (!keyExists(key.id)) return ERROR_KEY_DELETED;
        auto q = sql("SELECT name, type, data FROM vals WHERE key = ? ORDER BY id LIMIT 1 OFFSET ?");
        q.bind(1, key.id).bind(2, static_cast<int64_t>(index));
        if (!q.next()) return ERROR_NO_MORE_ITEMS;
        name = nameAt(q, 0);
        out.type = static_cast<DWORD>(q.integer(1));
        out.bytes = q.bytes(2);
        return ERROR_SUCCESS;
    });
}

LONG RegistryStore::eachValue(const KeyRef& key, const std::function<void(size_t)>& count,
                             const std::function<void(wstring_view, DWORD, std::string_view)>& each) {
    return transact(false, [&]() -> LONG {
        if (!keyExists(key.id)) return ERROR_KEY_DELETED;
        {
            // From the index alone, without reading any value's data.
            auto n = sql("SELECT count(*) FROM vals WHERE key = ?");
            n.bind(1, key.id).next();
            count(static_cast<size_t>(n.integer(0)));
        }
        // In the index's order: an order of the rows' own would have SQLite copy each value's data once more.
        auto q = sql("SELECT name, type, data FROM vals WHERE key = ?");
        q.bind(1, key.id);
        while (q.next()) {
            const wstring name = nameAt(q, 0);
            each(name, static_cast<DWORD>(q.integer(1)),
                 {static_cast<const char*>(q.blob(2)), q.blobSize(2)});
        }
        return ERROR_SUCCESS;
    });
}

LONG RegistryStore::queryInfo(const KeyRef& key, KeyInfo& out, bool withLongest) {
    return transact(false, [&]() -> LONG {
        {
            auto self = sql("SELECT written FROM keys WHERE id = ?");
            if (!self.bind(1, key.id).next()) return ERROR_KEY_DELETED;
            out.lastWrite = toFileTime(static_cast<uint64_t>(self.integer(0)));
        }
        auto keys = sql("SELECT count(*), coalesce(max(length(name)), 0) FROM keys WHERE parent = ?");
        keys.bind(1, key.id).next();
        out.subKeys = static_cast<DWORD>(keys.integer(0));
        out.maxSubKeyChars = static_cast<DWORD>(keys.integer(1) / 2);
        if (!withLongest) {
            // The count alone comes from the index, without reading every value's data.
            auto count = sql("SELECT count(*) FROM vals WHERE key = ?");
            count.bind(1, key.id).next();
            out.values = static_cast<DWORD>(count.integer(0));
            return ERROR_SUCCESS;
        }
        auto vals = sql("SELECT count(*), coalesce(max(length(name)), 0), coalesce(max(length(data)), 0) "
                        "FROM vals WHERE key = ?");
        vals.bind(1, key.id).next();
        out.values = static_cast<DWORD>(vals.integer(0));
        out.maxValueNameChars = static_cast<DWORD>(vals.integer(1) / 2);
        out.maxValueBytes = static_cast<DWORD>(vals.integer(2));
        return ERROR_SUCCESS;
    });
}

LONG RegistryStore::flush() {
    // Inside this thread's batch there is nothing committed to write through yet.
    if (batchIsOurs()) return ERROR_SUCCESS;
    std::lock_guard<std::mutex> g(m_lock);
    int rc = sqlite3_wal_checkpoint_v2(m_db, nullptr, SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr);
    return rc == SQLITE_OK || sqlite::isBusy(rc) ? ERROR_SUCCESS : static_cast<LONG>(sqlite::mapError(rc, true));
}

LONG RegistryStore::lastChange(int64_t& seq) {
    return transact(false, [&]() -> LONG {
        auto q = sql("SELECT coalesce(max(seq), 0) FROM changes");
        q.next();
        seq = q.integer(0);
        return ERROR_SUCCESS;
    });
}

LONG RegistryStore::changesSince(int64_t seq, std::vector<ChangeRecord>& out) {
    return transact(false, [&]() -> LONG {
        out.clear();
        auto q = sql("SELECT seq, kind, fpath, value, vtype, vdata FROM changes WHERE seq > ? ORDER BY seq");
        q.bind(1, seq);
        while (q.next()) {
            ChangeRecord record;
            record.seq = q.integer(0);
            record.kind = static_cast<ChangeKind>(q.integer(1));
            record.keyPath = nameAt(q, 2);
            record.allValues = q.isNull(3);
            if (!record.allValues) record.valueName = nameAt(q, 3);
            if (q.isNull(4)) {
                record.outcome = ChangeRecord::Outcome::Deleted;
            } else if (q.isNull(5)) {
                record.outcome = ChangeRecord::Outcome::NotRecorded;
            } else {
                record.outcome = ChangeRecord::Outcome::Stored;
                record.value.type = static_cast<DWORD>(q.integer(4));
                record.value.bytes = q.bytes(5);
            }
            out.push_back(std::move(record));
        }
        return ERROR_SUCCESS;
    });
}

LONG RegistryStore::valueByPath(const wstring& keyPath, const wstring& valueFold, bool& exists, ValueData& out,
                                int64_t& lastSeq) {
    return transact(false, [&]() -> LONG {
        auto q = sql("SELECT v.type, v.data FROM vals v JOIN keys k ON v.key = k.id "
                     "WHERE k.fpath = ? AND v.fold = ?");
        q.bind(1, nameBytes(keyPath)).bind(2, nameBytes(valueFold));
        exists = q.next();
        if (exists) {
            out.type = static_cast<DWORD>(q.integer(0));
            out.bytes = q.bytes(1);
        }
        auto last = sql("SELECT coalesce(max(seq), 0) FROM changes");
        last.next();
        lastSeq = last.integer(0);
        return ERROR_SUCCESS;
    });
}

}  // namespace plat::reg
