// A store file that every process of the device opens and changes at once: WAL journal, each change one transaction
// retried while another process writes, and a signal file written after each committed change, so that watchers in
// any process wake up (inotify) and find it.
#pragma once

#include "plat/SqliteStatement.h"

#include <filesystem>
#include <functional>
#include <mutex>

struct sqlite3;

namespace plat::sqlite {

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

    // Opens the (already made) file in WAL mode and runs createSchema, retried while busy: an SQLite result.
    int openShared(const std::function<void()>& createSchema, int firstPauseMs = 1, int longestPauseMs = 50);
    // Runs body in one transaction, retried while busy: committed when body returns true, rolled back otherwise.
    // Watchers are signalled after a commit that changed something (markChanged). An SQLite result.
    int runTransaction(bool write, const std::function<bool()>& body);
    void markChanged() { m_changed = true; }
    Statement sql(const char* text);
    void exec(const char* text);

    std::mutex m_lock;  // guards m_db, m_statements and m_changed: one caller uses the connection at a time
    sqlite3* m_db = nullptr;

private:
    void signalWatchers();

    const std::filesystem::path m_file;
    StatementCache m_statements;
    int m_signalFd = -1;
    bool m_changed = false;  // the open write transaction logged a change
};

}  // namespace plat::sqlite
