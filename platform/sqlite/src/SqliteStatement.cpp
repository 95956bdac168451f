// Prepared statements, their cache and the busy retry of the layer's SQLite stores.
#include "plat/SqliteStatement.h"

#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <thread>
#include <utility>

namespace plat::sqlite {
namespace {

// Lends out prepared statements from a cache keyed by their text and throws SQLite failures as
// Error, which retryWhileBusy turns back into a result code. The cache owns the sqlite3_stmt
// handles and finalizes them; a Statement borrows one and leaves it reset and unbound when
// destroyed. A second get() with the same text returns the same handle, so two live Statements of
// one text would disturb each other, and clear() has to wait until the borrowed ones are gone.
constexpr auto kBusyGiveUp = std::chrono::seconds(30);

void check(int rc) {
    if (rc != SQLITE_OK) throw Error{rc};
}

}  // namespace

bool isBusy(int code) {
    // Extended codes keep the primary code in the low byte: SQLITE_BUSY_SNAPSHOT is 517, and 517 &
    // 0xFF gives 5, SQLITE_BUSY.
    int primary = code & 0xFF;
    return primary == SQLITE_BUSY || primary == SQLITE_LOCKED;
}

Statement::Statement(Statement&& other) noexcept : m_stmt(std::exchange(other.m_stmt, nullptr)) {}

Statement::~Statement() {
    if (m_stmt) {
        sqlite3_reset(m_stmt);
        sqlite3_clear_bindings(m_stmt);
    }
}

Statement& Statement::bind(int index, int64_t value) {
    check(sqlite3_bind_int64(m_stmt, index, value));
    return *this;
}

Statement& Statement::bindBlob(int index, const void* data, size_t size) {
    // A null pointer would bind NULL, so an empty blob gets a non-null one. SQLITE_TRANSIENT makes
    // SQLite copy the bytes before the call returns.
    check(sqlite3_bind_blob64(m_stmt, index, size ? data : "", size, SQLITE_TRANSIENT));
    return *this;
}

Statement& Statement::bindNull(int index) {
    check(sqlite3_bind_null(m_stmt, index));
    return *this;
}

bool Statement::next() {
    int rc = sqlite3_step(m_stmt);
    if (rc == SQLITE_ROW) return true;
    if (rc == SQLITE_DONE) return false;
    throw Error{rc};
}

void Statement::run() {
    while (next()) {
    }
}

int64_t Statement::integer(int column) const { return sqlite3_column_int64(m_stmt, column); }
bool Statement::isNull(int column) const { return sqlite3_column_type(m_stmt, column) == SQLITE_NULL; }
bool Statement::isInteger(int column) const { return sqlite3_column_type(m_stmt, column) == SQLITE_INTEGER; }
const void* Statement::blob(int column) const { return sqlite3_column_blob(m_stmt, column); }
size_t Statement::blobSize(int column) const { return static_cast<size_t>(sqlite3_column_bytes(m_stmt, column)); }

std::vector<uint8_t> Statement::bytes(int column) const {
    auto p = static_cast<const uint8_t*>(blob(column));
    // An empty blob or a NULL column gives a null pointer and size 0, hence an empty vector.
    return std::vector<uint8_t>(p, p + blobSize(column));
}

StatementCache::~StatementCache() { clear(); }

void StatementCache::clear() {
    for (auto& [text, statement] : m_statements) sqlite3_finalize(statement);
    m_statements.clear();
}

Statement StatementCache::get(sqlite3* db, const char* text) {
    auto& statement = m_statements[text];
    if (!statement) {
        int rc = sqlite3_prepare_v3(db, text, -1, SQLITE_PREPARE_PERSISTENT, &statement, nullptr);
        if (rc != SQLITE_OK) {
            statement = nullptr;
            m_statements.erase(text);
            throw Error{rc};
        }
    }
    return Statement(statement);
}

void exec(sqlite3* db, const char* text) { check(sqlite3_exec(db, text, nullptr, nullptr, nullptr)); }

int retryWhileBusy(sqlite3* db, int firstPauseMs, int longestPauseMs, void (*attempt)(void*), void* context) {
    auto deadline = std::chrono::steady_clock::now() + kBusyGiveUp;
    int pauseMs = firstPauseMs;
    for (;;) {
        try {
            attempt(context);
            return SQLITE_OK;
        } catch (const Error& e) {
            // The failed attempt may have left its transaction open, and the next BEGIN would fail
            // inside it.
            if (!sqlite3_get_autocommit(db)) sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
            if (!isBusy(e.code) || std::chrono::steady_clock::now() > deadline) return e.code;
            std::this_thread::sleep_for(std::chrono::milliseconds(pauseMs));
            // With pauses of 10 and 50 the sleeps run 10, 20, 40, 50, 50 ms.
            pauseMs = std::min(pauseMs * 2, longestPauseMs);
        }
    }
}

}  // namespace plat::sqlite
