// What the layer's SQLite stores (the registry, the personal-information volume) share: prepared statements that
// reset themselves, a cache of them per connection, and transactions retried while another process holds the
// database. Values are always bound, never written into the SQL text.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

namespace plat::sqlite {

// Thrown inside a store for a failed SQLite call; the stores turn it into their error results.
struct Error {
    int code;
};

bool isBusy(int code);

// A prepared statement in use; it is reset for the next caller when it goes out of scope.
class Statement {
public:
    explicit Statement(sqlite3_stmt* statement) : m_stmt(statement) {}
    Statement(Statement&& other) noexcept;
    ~Statement();

    Statement& bind(int index, int64_t value);
    // Bytes as a blob: a zero-length blob, not NULL, for empty data.
    Statement& bind(int index, const std::string& bytes) { return bindBlob(index, bytes.data(), bytes.size()); }
    Statement& bindBlob(int index, const void* data, size_t size);
    Statement& bindNull(int index);

    // True while rows come; false when the statement is done.
    bool next();
    void run();

    int64_t integer(int column) const;
    bool isNull(int column) const;
    bool isInteger(int column) const;
    const void* blob(int column) const;
    size_t blobSize(int column) const;
    std::vector<uint8_t> bytes(int column) const;

private:
    sqlite3_stmt* m_stmt;
};

// The statements of one connection, prepared once by their text (the text's address is the key).
class StatementCache {
public:
    ~StatementCache();
    void clear();
    Statement get(sqlite3* db, const char* text);

private:
    std::unordered_map<const char*, sqlite3_stmt*> m_statements;
};

void exec(sqlite3* db, const char* text);

// Runs attempt (which throws Error) until it gets past a busy database, for up to half a minute, rolling back
// what a failed attempt left open. Returns SQLITE_OK (0) once an attempt finished, else the code that ended it.
int retryWhileBusy(sqlite3* db, int firstPauseMs, int longestPauseMs, void (*attempt)(void*), void* context);
template <class Attempt>
int retryWhileBusy(sqlite3* db, Attempt&& attempt, int firstPauseMs = 1, int longestPauseMs = 50) {
    return retryWhileBusy(
        db, firstPauseMs, longestPauseMs, [](void* context) { (*static_cast<Attempt*>(context))(); }, &attempt);
}

}  // namespace plat::sqlite
