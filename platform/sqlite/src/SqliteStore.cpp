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
    std::lock_guard<std::mutex> g(m_lock);
    bool committed = false;
    const int rc = retryWhileBusy(m_db, [&] {
        m_changed = false;
        exec(write ? "BEGIN IMMEDIATE" : "BEGIN");
        committed = body();
        // A refused change leaves nothing half done.
        exec(committed ? "COMMIT" : "ROLLBACK");
    });
    if (rc == SQLITE_OK && committed && m_changed) signalWatchers();
    return rc;
}

void SharedStore::signalWatchers() {
    if (m_signalFd < 0) return;
    // After the commit: watchers woken by inotify find the change when they look.
    const char mark = 1;
    [[maybe_unused]] ssize_t written = ::pwrite(m_signalFd, &mark, 1, 0);
}

}  // namespace plat::sqlite
