// A store file that every process of the device opens and changes at once: WAL journal, each change one transaction
// retried while another process writes, and a signal file written after each committed change, so that watchers in
// any process wake up (inotify) and find it.
#pragma once

#include "plat/Errors.h"
#include "plat/SqliteStatement.h"
#include "plat/Types.h"

#include <filesystem>
#include <functional>
#include <mutex>
#include <type_traits>

struct sqlite3;

namespace plat::sqlite {

// The layer's error for an SQLite result: no memory, a damaged file, a file that does not open, a full disk, else a
// failed read or write.
DWORD mapError(int code, bool write);

class SharedStore {
public:
    // The file that every committed change touches.
    static std::filesystem::path signalFile(const std::filesystem::path& storeFile);

    SharedStore(const SharedStore&) = delete;
    SharedStore& operator=(const SharedStore&) = delete;

    const std::filesystem::path& file() const { return m_file; }

protected:
    explicit SharedStore(std::filesystem::path file);
    ~SharedStore();

    // Opens the (already made) file in WAL mode. A file whose schema is not of schemaVersion gets createSchema's
    // tables and that version in one write transaction; createSchema must leave what another process made first as
    // it is. Retried while busy: an SQLite result.
    int openShared(int schemaVersion, const std::function<void()>& createSchema, int firstPauseMs = 1,
                   int longestPauseMs = 50);
    // Runs body in one transaction, retried while busy: committed when body returns true, rolled back otherwise.
    // Watchers are signalled after a commit that changed something (markChanged). An SQLite result.
    int runTransaction(bool write, const std::function<bool()>& body);
    // Runs body, which returns a layer error, in one transaction: committed when it returns ERROR_SUCCESS. Its
    // error, or the mapped one of a transaction that failed.
    template <class Body>
    std::invoke_result_t<Body&> transact(bool write, Body&& body) {
        using Result = std::invoke_result_t<Body&>;
        Result result = ERROR_SUCCESS;
        const int rc = runTransaction(write, [&] { return (result = body()) == ERROR_SUCCESS; });
        return rc == kOk ? result : static_cast<Result>(mapError(rc, write));
    }
    void markChanged() { m_changed = true; }
    Statement sql(const char* text);
    void exec(const char* text);

    std::mutex m_lock;  // guards m_db, m_statements and m_changed: one caller uses the connection at a time
    sqlite3* m_db = nullptr;

private:
    static constexpr int kOk = 0;  // SQLITE_OK

    void createSchemaOnce(int schemaVersion, const std::function<void()>& createSchema);
    void signalWatchers();

    const std::filesystem::path m_file;
    StatementCache m_statements;
    int m_signalFd = -1;
    bool m_changed = false;  // the open write transaction logged a change
};

}  // namespace plat::sqlite
