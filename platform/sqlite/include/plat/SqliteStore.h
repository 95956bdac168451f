// A store file that every process of the device opens and changes at once: WAL journal, each change one transaction
// retried while another process writes, and a signal file written after each committed change, so that watchers in
// any process wake up (inotify) and find it.
#pragma once

#include "plat/Errors.h"
#include "plat/SqliteStatement.h"
#include "plat/Types.h"

#include <atomic>
#include <filesystem>
#include <functional>
#include <mutex>
#include <thread>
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

    // Lets go of the pages the connection keeps between transactions, so that the next one reads the file as it is
    // now: what was done to the file behind the store's back (damage among it) is then seen, not hidden by what was
    // read before. Nothing happens inside this thread's batch.
    void forgetCachedPages();

    // A batch: until endBatch, this thread's transactions join one write transaction (each as a savepoint, so a
    // refused change still leaves nothing of itself), and the process's other threads wait for the connection.
    // A batch begun inside another is a part of it that its end keeps or takes back. An SQLite result; the batch
    // is open only when it is SQLITE_OK.
    int beginBatch();
    // Commits the batch (or rolls it back) and signals watchers once; the thread's transactions stand alone again.
    // An SQLite result: not SQLITE_OK when anything of the batch was lost.
    int endBatch(bool commit);

protected:
    explicit SharedStore(std::filesystem::path file);
    virtual ~SharedStore();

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
    // Called on the batch's thread just before the outermost batch commits, inside its transaction: the place to
    // write what its changes deferred to the end. What it throws fails the batch.
    virtual void beforeBatchCommit() {}
    // Whether this thread has a batch open on the store (and so holds m_lock already).
    bool batchIsOurs() const { return m_batchThread.load() == std::this_thread::get_id(); }
    // On the batch's thread: whether the batch open now was begun inside another.
    bool batchIsNested() const { return m_batchDepth > 0; }
    Statement sql(const char* text);
    void exec(const char* text);

    std::mutex m_lock;  // guards m_db, m_statements and m_changed: one caller uses the connection at a time
    sqlite3* m_db = nullptr;

private:
    static constexpr int kOk = 0;  // SQLITE_OK

    void createSchemaOnce(int schemaVersion, const std::function<void()>& createSchema);
    void signalWatchers();
    // One step of the open batch, on its thread; an SQLite result.
    int inBatch(const std::function<void()>& step);
    int runInBatch(const std::function<bool()>& body);

    const std::filesystem::path m_file;
    StatementCache m_statements;
    int m_signalFd = -1;
    bool m_changed = false;  // the open write transaction logged a change
    // The batch's hold on m_lock and its thread; the flags below are the batch thread's own.
    std::unique_lock<std::mutex> m_batchHold;
    std::atomic<std::thread::id> m_batchThread{};
    bool m_batchChanged = false;  // a change of the batch was logged
    bool m_batchBroken = false;   // SQLite ended the batch's transaction on an error: nothing more joins it
    int m_batchDepth = 0;         // batches begun inside the open one and not ended yet
};

}  // namespace plat::sqlite
