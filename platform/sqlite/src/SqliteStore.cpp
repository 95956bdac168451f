// The shared store's connection, transactions and watcher signal.
#include "plat/SqliteStore.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <unistd.h>

#include <string>

namespace plat::sqlite {
namespace {

// How long one statement waits for another process's write before the busy retry takes over.
constexpr int kBusyTimeoutMs = 2000;

}  // namespace

DWORD mapError(int code, bool write) {
    switch (code & 0xFF) {
    case SQLITE_NOMEM:
        return ERROR_OUTOFMEMORY;
    case SQLITE_CORRUPT:
    case SQLITE_NOTADB:
        return ERROR_BADDB;
    case SQLITE_CANTOPEN:
        return ERROR_CANTOPEN;
    case SQLITE_FULL:
        return ERROR_DISK_FULL;
    default:
        return write ? ERROR_CANTWRITE : ERROR_CANTREAD;
    }
}

SharedStore::SharedStore(std::filesystem::path file) : m_file(std::move(file)) {}

SharedStore::~SharedStore() {
    m_statements.clear();
    if (m_db) sqlite3_close_v2(m_db);
    if (m_signalFd >= 0) ::close(m_signalFd);
}

std::filesystem::path SharedStore::signalFile(const std::filesystem::path& storeFile) {
    auto name = storeFile;
    name += "-changed";
    return name;
}

int SharedStore::openShared(int schemaVersion, const std::function<void()>& createSchema, int firstPauseMs,
                            int longestPauseMs) {
    m_signalFd = ::open(signalFile(m_file).c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    int rc = sqlite3_open_v2(m_file.c_str(), &m_db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr);
    if (rc != SQLITE_OK) return rc;
    sqlite3_busy_timeout(m_db, kBusyTimeoutMs);
    sqlite3_extended_result_codes(m_db, 1);
    std::lock_guard<std::mutex> g(m_lock);
    return retryWhileBusy(
        m_db,
        [&] {
            exec("PRAGMA journal_mode=WAL");
            exec("PRAGMA synchronous=NORMAL");
            // Each change of a batch is a savepoint; its journal of the pages it touched is rolled back from
            // memory, not written to a temporary file page by page.
            exec("PRAGMA temp_store=MEMORY");
            createSchemaOnce(schemaVersion, createSchema);
        },
        firstPauseMs, longestPauseMs);
}

void SharedStore::createSchemaOnce(int schemaVersion, const std::function<void()>& createSchema) {
    {
        auto version = sql("PRAGMA user_version");
        if (version.next() && version.integer(0) == schemaVersion) return;
    }
    exec("BEGIN IMMEDIATE");
    createSchema();
    // The version is our own number: a pragma takes no bound value.
    exec(("PRAGMA user_version = " + std::to_string(schemaVersion)).c_str());
    exec("COMMIT");
}

void SharedStore::exec(const char* text) { sqlite::exec(m_db, text); }

Statement SharedStore::sql(const char* text) { return m_statements.get(m_db, text); }

int SharedStore::runTransaction(bool write, const std::function<bool()>& body) {
    // Only the batch's own thread finds its id here; any other waits for m_lock below.
    // A read changes nothing a savepoint would have to take back.
    if (batchIsOurs()) return write ? runInBatch(body) : inBatch([&] { body(); });
    std::lock_guard<std::mutex> g(m_lock);
    bool committed = false;
    const int rc = retryWhileBusy(m_db, [&] {
        m_changed = false;
        // Prepared once: a batch of thousands of changes parses none of these again.
        sql(write ? "BEGIN IMMEDIATE" : "BEGIN").run();
        committed = body();
        // A refused change leaves nothing half done.
        sql(committed ? "COMMIT" : "ROLLBACK").run();
    });
    if (rc == SQLITE_OK && committed && m_changed) signalWatchers();
    return rc;
}

int SharedStore::beginBatch() {
    if (batchIsOurs()) {
        const int rc = inBatch([this] { exec("SAVEPOINT inner_batch"); });
        if (rc == SQLITE_OK) ++m_batchDepth;
        return rc;
    }
    std::unique_lock<std::mutex> hold(m_lock);
    const int rc = retryWhileBusy(m_db, [&] { exec("BEGIN IMMEDIATE"); });
    if (rc != SQLITE_OK) return rc;
    m_batchHold = std::move(hold);
    m_batchChanged = false;
    m_batchBroken = false;
    m_batchThread = std::this_thread::get_id();
    return SQLITE_OK;
}

int SharedStore::endBatch(bool commit) {
    if (!batchIsOurs()) return SQLITE_MISUSE;
    if (m_batchDepth > 0) {
        --m_batchDepth;
        return inBatch([this, commit] {
            if (!commit) exec("ROLLBACK TO inner_batch");
            exec("RELEASE inner_batch");
        });
    }
    int rc = m_batchBroken ? SQLITE_ABORT : SQLITE_OK;
    try {
        const bool committing = commit && rc == SQLITE_OK && !sqlite3_get_autocommit(m_db);
        if (committing) beforeBatchCommit();
        if (!sqlite3_get_autocommit(m_db)) exec(committing ? "COMMIT" : "ROLLBACK");
    } catch (const Error& e) {
        rc = e.code;
        if (!sqlite3_get_autocommit(m_db)) sqlite3_exec(m_db, "ROLLBACK", nullptr, nullptr, nullptr);
    }
    if (rc == SQLITE_OK && commit && m_batchChanged) signalWatchers();
    m_batchThread = std::thread::id();
    m_batchHold.unlock();
    return rc;
}

int SharedStore::inBatch(const std::function<void()>& step) {
    // An error that made SQLite end the transaction leaves nothing to join: the batch has failed.
    if (m_batchBroken || sqlite3_get_autocommit(m_db)) {
        m_batchBroken = true;
        return SQLITE_ABORT;
    }
    try {
        step();
        return SQLITE_OK;
    } catch (const Error& e) {
        m_batchBroken = m_batchBroken || sqlite3_get_autocommit(m_db);
        return e.code;
    }
}

int SharedStore::runInBatch(const std::function<bool()>& body) {
    m_changed = false;
    const int rc = inBatch([&] {
        sql("SAVEPOINT batched").run();
        try {
            const bool done = body();
            if (!done) sql("ROLLBACK TO batched").run();
            sql("RELEASE batched").run();
            m_batchChanged = m_batchChanged || (done && m_changed);
        } catch (const Error&) {
            // What the change did so far goes; the batch before it stays.
            if (!sqlite3_get_autocommit(m_db)) {
                sqlite3_exec(m_db, "ROLLBACK TO batched", nullptr, nullptr, nullptr);
                sqlite3_exec(m_db, "RELEASE batched", nullptr, nullptr, nullptr);
            }
            throw;
        }
    });
    return rc;
}

void SharedStore::forgetCachedPages() {
    if (batchIsOurs()) return;
    std::lock_guard<std::mutex> g(m_lock);
    sqlite3_db_release_memory(m_db);
}

void SharedStore::signalWatchers() {
    if (m_signalFd < 0) return;
    // After the commit: watchers woken by inotify find the change when they look.
    const char mark = 1;
    [[maybe_unused]] ssize_t written = ::pwrite(m_signalFd, &mark, 1, 0);
}

}  // namespace plat::sqlite
