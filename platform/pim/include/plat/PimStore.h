// The personal-information volume as the layer keeps it: one SQLite file (the device's "\pim.vol") holding the
// appointment and task databases, their records with typed properties, and a log of changes that watchers in
// every process follow. The database calls, the object model and pimctl all go through this class.
#pragma once

#include "plat/Errors.h"
#include "plat/SqliteStore.h"
#include "plat/Text.h"
#include "plat/Types.h"

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <variant>
#include <vector>

struct sqlite3;

typedef DWORD CEOID;
typedef DWORD CEPROPID;

namespace plat::pim {

inline constexpr WCHAR kAppointmentsDatabase[] = u"Appointments Database";
inline constexpr WCHAR kTasksDatabase[] = u"Tasks Database";

// The value types carried in a property identifier's low 16 bits.
enum PropType : WORD {
    kTypeI2 = 2,
    kTypeI4 = 3,
    kTypeR8 = 5,
    kTypeBool = 11,
    kTypeUI2 = 18,
    kTypeUI4 = 19,
    kTypeString = 31,
    kTypeFileTime = 64,
    kTypeBlob = 65,
    kTypeStream = 100,
    kTypeRecordId = 102,
};
constexpr WORD propType(CEPROPID id) { return static_cast<WORD>(id & 0xFFFF); }

// Numbers (every integer type, FILETIME as its 64-bit value), texts, and bytes (blobs and streams).
using PropValue = std::variant<int64_t, wstring, std::vector<BYTE>>;
using PropSet = std::map<CEPROPID, PropValue>;

// The property every record carries with its own object id; it sorts records by id.
inline constexpr CEPROPID kRecordIdProp = 0x10000066;

struct Record {
    CEOID oid = 0;
    CEOID database = 0;
    PropSet props;
};

enum class ChangeKind { Created = 1, Changed = 2, Deleted = 3 };
struct Change {
    int64_t seq = 0;
    CEOID database = 0;
    CEOID record = 0;
    ChangeKind kind = ChangeKind::Changed;
};

class PimStore : public sqlite::SharedStore {
public:
    // Opens the volume file; with create, makes it (and both databases) when it does not exist yet.
    // Errors: ERROR_FILE_NOT_FOUND (no volume and no create), ERROR_BADDB, ERROR_CANTOPEN.
    static std::unique_ptr<PimStore> open(const std::filesystem::path& file, bool create, DWORD& error);

    // ERROR_NOT_FOUND when the volume has no database of that name (names compare without case).
    DWORD findDatabase(wstring_view name, CEOID& database);
    // A new record; wantedOid 0 lets the volume pick the next free id. ERROR_ALREADY_EXISTS when taken.
    DWORD addRecord(CEOID database, const PropSet& props, CEOID& oid, CEOID wantedOid = 0);
    // Sets the given properties of a record, keeping the others.
    DWORD writeProps(CEOID oid, const PropSet& props);
    DWORD removeProps(CEOID oid, const std::vector<CEPROPID>& ids);
    DWORD deleteRecord(CEOID oid);
    // ERROR_NOT_FOUND when there is no such record.
    DWORD readRecord(CEOID oid, Record& out);
    // The index-th record of a database in ascending order of one property (0: by object id). Records
    // without the property come first, ties go by object id. ERROR_NO_MORE_ITEMS past the end.
    DWORD recordAt(CEOID database, CEPROPID sortProp, uint64_t index, CEOID& oid);
    // Every record of a database in the order of recordAt, read in one pass, and the last change the order
    // reflects (as lastChange gives it).
    DWORD recordOrder(CEOID database, CEPROPID sortProp, std::vector<CEOID>& oids, int64_t& seq);
    DWORD countRecords(CEOID database, uint64_t& count);
    DWORD listRecords(CEOID database, std::vector<Record>& out);

    DWORD lastChange(int64_t& seq);
    DWORD changesSince(int64_t seq, std::vector<Change>& out);

private:
    explicit PimStore(std::filesystem::path file);
    DWORD openConnection(bool create);
    void createSchema();
    void putProps(CEOID oid, const PropSet& props);
    bool recordDatabase(CEOID oid, CEOID& database);
    void logChange(CEOID database, CEOID oid, ChangeKind kind);
    int64_t latestChange();  // inside a transaction
};

}  // namespace plat::pim
