// The store of timed user notifications: one small text file in the runtime folder, changed under a lock file
// and replaced through a temporary file and a rename, so that readers in other processes never see half of it.
#include "plat/UserNotify.h"

#include "FdIo.h"
#include "plat/CaseFold.h"
#include "plat/DeviceRoot.h"
#include "plat/Errors.h"
#include "plat/LastError.h"
#include "plat/Time.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <tuple>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace plat {
namespace {

namespace fs = std::filesystem;

const char* const kStoreName = "notifications";
// The temporary file sits in the same folder as the store, because a rename replaces a file in one
// step only within one file system.
const char* const kStoreTemp = "notifications.tmp";
const char* const kStoreLock = "notifications.lock";
// This is the first line of the file, and parse compares it whole. After a change here, stores
// written with the old text read as empty.
const char* const kStoreHeader = "VexoUserNotifications 1";

// The size of the trigger record on the original 32-bit platform, which callers may still put in dwSize.
constexpr DWORD kTriggerSize32 = 52;
// Limits that keep one record's texts to what a notification can sensibly carry.
constexpr size_t kMaxApplicationLength = MAX_PATH;
constexpr size_t kMaxTextLength = 4096;

// One stored notification. The optional texts keep a null pointer apart from an empty string, so
// CeGetUserNotification can give back null where null was set.
struct Record {
    DWORD id = 0;
    DWORD type = 0;
    DWORD event = 0;
    SYSTEMTIME start{};
    SYSTEMTIME end{};
    std::optional<wstring> application;
    std::optional<wstring> arguments;
    // Says whether a user notification was given at all; fillInfo leaves out the user part and its
    // pointer when this is false.
    bool hasUser = false;
    DWORD actionFlags = 0;
    DWORD maxSound = 0;
    std::optional<wstring> title;
    std::optional<wstring> text;
    std::optional<wstring> sound;
};

struct Store {
    // Counting starts at 1 because idFor and parseRecord both refuse id 0.
    DWORD nextId = 1;
    std::vector<Record> records;
};

// ---- handles ----

// Ids sit above the two low bits, which are 01: kernel handles are multiples of 4, so the two never meet.
HANDLE handleFor(DWORD id) { return reinterpret_cast<HANDLE>((static_cast<uintptr_t>(id) << 2) | 1); }

// Undoes handleFor: id 5 becomes (5 << 2) | 1 = 21, and 21 has low bits 01 and shifts back to 5.
// Null (low bits 00) and INVALID_HANDLE_VALUE (low bits 11) are refused, and so is the value 1,
// which would mean id 0. The upper bound stops a wide handle value from being cut down to some
// other record's id.
std::optional<DWORD> idFor(HANDLE handle) {
    const uintptr_t value = reinterpret_cast<uintptr_t>(handle);
    if ((value & 3) != 1 || (value >> 2) == 0 || (value >> 2) > 0xFFFFFFFFu) return std::nullopt;
    return static_cast<DWORD>(value >> 2);
}

// ---- validation ----

// A time that names a real moment: what SystemTimeToFileTime accepts. Callers set their own error.
bool isValidTime(const SYSTEMTIME& t) {
    FILETIME unused;
    return SystemTimeToFileTime(&t, &unused) != FALSE;
}

// The fields run from the largest unit to the smallest, so comparing two keys compares the
// moments. The day of the week is left out because it would upset that order.
auto timeKey(const SYSTEMTIME& t) {
    return std::make_tuple(t.wYear, t.wMonth, t.wDay, t.wHour, t.wMinute, t.wSecond, t.wMilliseconds);
}

// A null text gives nullopt, while an empty one gives an empty string. The flag is only ever
// raised here, so recordFrom can pass the same one to several calls and test it once. A text of
// exactly maxLength still passes.
std::optional<wstring> optionalText(const WCHAR* text, size_t maxLength, bool& tooLong) {
    if (!text) return std::nullopt;
    wstring value(view(text));
    tooLong |= value.size() > maxLength;
    return value;
}

// The record a trigger and an optional user notification describe, or nullopt when they do not hold together.
std::optional<Record> recordFrom(const CE_NOTIFICATION_TRIGGER& trigger, const CE_USER_NOTIFICATION* user) {
    // Either size is accepted, but the value selects nothing: the fields are read through the
    // native structure in both cases, and fillInfo later reports the native size.
    if (trigger.dwSize != sizeof(CE_NOTIFICATION_TRIGGER) && trigger.dwSize != kTriggerSize32) return std::nullopt;
    Record r;
    r.type = trigger.dwType;
    r.event = trigger.dwEvent;
    r.start = trigger.stStartTime;
    r.end = trigger.stEndTime;
    bool tooLong = false;
    r.application = optionalText(trigger.lpszApplication, kMaxApplicationLength, tooLong);
    r.arguments = optionalText(trigger.lpszArguments, kMaxTextLength, tooLong);
    if (user) {
        r.hasUser = true;
        r.actionFlags = user->ActionFlags;
        r.maxSound = user->nMaxSound;
        r.title = optionalText(user->pwszDialogTitle, kMaxTextLength, tooLong);
        r.text = optionalText(user->pwszDialogText, kMaxTextLength, tooLong);
        r.sound = optionalText(user->pwszSound, kMaxApplicationLength, tooLong);
    }
    if (tooLong) return std::nullopt;

    // For the type rules a null application and an empty one count the same.
    const bool hasApplication = r.application && !r.application->empty();
    // Each type has its own needs. An event takes an application and no user notification; a time
    // takes an application and may have a user notification; a period and a classic time must have
    // a user notification and need no application. Unknown types are refused, so nothing else
    // reaches the store through this function.
    switch (r.type) {
    case CNT_EVENT:
        if (user || !hasApplication || r.event == NOTIFICATION_EVENT_NONE) return std::nullopt;
        break;
    case CNT_TIME:
        if (!hasApplication || !isValidTime(r.start)) return std::nullopt;
        break;
    case CNT_PERIOD:
        // Both times are validated before they are compared. An end equal to the start is
        // accepted; only an earlier one is refused.
        if (!user || !isValidTime(r.start) || !isValidTime(r.end) || timeKey(r.end) < timeKey(r.start))
            return std::nullopt;
        break;
    case CNT_CLASSICTIME:
        if (!user || !isValidTime(r.start)) return std::nullopt;
        break;
    default:
        return std::nullopt;
    }
    return r;
}

// ---- the file ----

// Texts are written as "-" (none) or "=" and the UTF-8 bytes, with '%', spaces and controls as %XX.
std::string encodeText(const std::optional<wstring>& text) {
    // No text and empty text stay distinct in the file, as "-" and "=". With blanks escaped, a
    // text is a single token that parseRecord can read with >>: the text "a b%" becomes
    // "=a%20b%25".
    if (!text) return "-";
    std::string out = "=";
    static const char* const kHex = "0123456789ABCDEF";
    // The bytes must be unsigned. As signed values the UTF-8 bytes from 0x80 up would be negative,
    // pass the control test and index kHex below its start.
    for (unsigned char c : toUtf8(*text)) {
        if (c <= 0x20 || c == 0x7F || c == '%') {
            out += '%';
            out += kHex[c >> 4];
            out += kHex[c & 15];
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

// The outer optional is empty when the field is malformed; the inner one is empty when the field
// is well formed and says there is no text.
std::optional<std::optional<wstring>> decodeText(const std::string& field) {
    if (field == "-") return std::optional<wstring>();
    if (field.empty() || field[0] != '=') return std::nullopt;
    std::string bytes;
    for (size_t i = 1; i < field.size(); ++i) {
        if (field[i] != '%') {
            bytes += field[i];
            continue;
        }
        // Two characters must follow the percent sign. "=%20" has size 4 and passes with i = 1,
        // since 3 < 4; "=%2" has size 3 and is refused.
        if (i + 2 >= field.size()) return std::nullopt;
        const std::string hex = field.substr(i + 1, 2);
        // strtoul alone would not do, since it takes signs and leading blanks and returns 0 for
        // text without digits.
        if (!std::isxdigit(static_cast<unsigned char>(hex[0])) || !std::isxdigit(static_cast<unsigned char>(hex[1])))
            return std::nullopt;
        bytes += static_cast<char>(std::strtoul(hex.c_str(), nullptr, 16));
        // Moves to the second digit; the loop's own step then goes on to the next character.
        i += 2;
    }
    return std::optional<wstring>(fromUtf8(bytes));
}

// Writes a leading space before each number, so the caller adds no separator. The order, with the
// day of the week third, is the one in which readTime fills the structure.
void writeTime(std::ostream& out, const SYSTEMTIME& t) {
    out << ' ' << t.wYear << ' ' << t.wMonth << ' ' << t.wDayOfWeek << ' ' << t.wDay << ' ' << t.wHour << ' '
        << t.wMinute << ' ' << t.wSecond << ' ' << t.wMilliseconds;
}

bool readTime(std::istream& in, SYSTEMTIME& t) {
    unsigned v[8];
    // Values above 0xFFFF are refused, as the casts to WORD below would otherwise turn 65537 into
    // 1. On failure t is left as it was.
    for (unsigned& x : v)
        if (!(in >> x) || x > 0xFFFF) return false;
    t = SYSTEMTIME{static_cast<WORD>(v[0]), static_cast<WORD>(v[1]), static_cast<WORD>(v[2]), static_cast<WORD>(v[3]),
                   static_cast<WORD>(v[4]), static_cast<WORD>(v[5]), static_cast<WORD>(v[6]), static_cast<WORD>(v[7])};
    return true;
}

// Writes the header, the counter and then one line per record. The order of the fields is the file
// format: parseRecord reads by position, so the two must change together.
std::string serialize(const Store& store) {
    std::ostringstream out;
    out << kStoreHeader << "\nnext " << store.nextId << '\n';
    for (const Record& r : store.records) {
        out << r.id << ' ' << r.type << ' ' << r.event;
        writeTime(out, r.start);
        writeTime(out, r.end);
        out << ' ' << encodeText(r.application) << ' ' << encodeText(r.arguments) << ' ' << (r.hasUser ? 1 : 0)
            << ' ' << r.actionFlags << ' ' << r.maxSound << ' ' << encodeText(r.title) << ' ' << encodeText(r.text)
            << ' ' << encodeText(r.sound) << '\n';
    }
    return out.str();
}

// Reads what serialize wrote, but checks only that the fields can be read and that the id is not
// 0. The type rules of recordFrom are not applied again here.
std::optional<Record> parseRecord(const std::string& line) {
    std::istringstream in(line);
    Record r;
    std::string application, arguments, title, text, sound;
    int hasUser = 0;
    if (!(in >> r.id >> r.type >> r.event) || !readTime(in, r.start) || !readTime(in, r.end)) return std::nullopt;
    if (!(in >> application >> arguments >> hasUser >> r.actionFlags >> r.maxSound >> title >> text >> sound))
        return std::nullopt;
    // Decoding is finished for all five texts before any is stored, so one malformed text drops
    // the whole record.
    auto a = decodeText(application), g = decodeText(arguments), t = decodeText(title), x = decodeText(text),
         s = decodeText(sound);
    if (!a || !g || !t || !x || !s || r.id == 0) return std::nullopt;
    r.application = *a;
    r.arguments = *g;
    r.hasUser = hasUser != 0;
    r.title = *t;
    r.text = *x;
    r.sound = *s;
    return r;
}

// A damaged line is left out; the rest of the store stays usable.
Store parse(std::istream& in) {
    Store store;
    std::string line;
    // An empty file or a different header gives an empty store whose ids start from 1.
    if (!std::getline(in, line) || line != kStoreHeader) return store;
    while (std::getline(in, line)) {
        if (line.rfind("next ", 0) == 0) {
            // Skips the five characters of "next ". An unreadable number comes out as 0, and the
            // maximum then keeps the value already held.
            store.nextId = std::max<DWORD>(store.nextId, static_cast<DWORD>(std::strtoul(line.c_str() + 5, nullptr, 10)));
        } else if (auto record = parseRecord(line)) {
            store.records.push_back(std::move(*record));
        }
    }
    // Lifts the counter past the stored ids when its own line is damaged or gone: with "next 3"
    // and a record of id 7, the next id is 8.
    for (const Record& r : store.records) store.nextId = std::max<DWORD>(store.nextId, r.id + 1);
    return store;
}

// Takes no lock. Readers can call it directly because a save swaps the whole file by rename; a
// caller that means to write back must come through changeStore. A missing folder or file counts
// as an empty store.
Store loadStore() {
    const fs::path folder = runtimeFolder();
    if (folder.empty()) return Store{};
    std::ifstream in(folder / kStoreName);
    if (!in) return Store{};
    return parse(in);
}

DWORD errorFromErrno(int error) {
    switch (error) {
    case ENOSPC:
    case EDQUOT: return ERROR_DISK_FULL;
    case EACCES:
    case EPERM:
    case EROFS: return ERROR_ACCESS_DENIED;
    default: return ERROR_WRITE_FAULT;
    }
}

// Writes everything to the temporary file, flushes it and only then renames it over the store. The
// caller must hold StoreLock, since the temporary name is fixed and a second writer would truncate
// the first one's work.
bool saveStore(const Store& store) {
    const fs::path folder = runtimeFolder();
    if (folder.empty()) return false;
    const fs::path temp = folder / kStoreTemp;
    // O_TRUNC clears what an interrupted save may have left behind, and mode 0600 keeps the texts
    // readable by the owner alone.
    const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) {
        SetLastError(errorFromErrno(errno));
        return false;
    }
    const std::string bytes = serialize(store);
    // The flush comes before the rename, so that after a crash the store's name does not stand for
    // contents that never reached the disk.
    const bool written = io::writeAll(fd, bytes.data(), bytes.size()).error == 0 && ::fsync(fd) == 0;
    // Kept now, because close may change errno.
    const int writeError = errno;
    ::close(fd);
    // A failed write skips the rename, so the previous store stays in place.
    if (!written || ::rename(temp.c_str(), (folder / kStoreName).c_str()) != 0) {
        // The error is translated before unlink runs, since unlink may overwrite errno.
        SetLastError(errorFromErrno(written ? errno : writeError));
        ::unlink(temp.c_str());
        return false;
    }
    return true;
}

// Holds the store's lock file for one read-change-write, across threads and processes alike.
class StoreLock {
public:
    // On failure this leaves m_fd at -1, so the user must ask held() before touching the store. A
    // thread that already holds one must not make a second, because it would wait for itself.
    StoreLock() {
        const fs::path folder = runtimeFolder();
        if (folder.empty()) return;
        // The lock has a file of its own because a save replaces the store file: a lock taken on
        // the store would stay with the old file. Each object opens the file anew, and flock
        // belongs to that opening, which is why threads of one process exclude each other too.
        m_fd = ::open((folder / kStoreLock).c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        if (m_fd < 0) return;
        while (::flock(m_fd, LOCK_EX) != 0) {
            // A signal may interrupt the wait, so EINTR tries again; any other error gives up.
            if (errno != EINTR) {
                ::close(m_fd);
                m_fd = -1;
                return;
            }
        }
    }
    ~StoreLock() {
        // Closing the descriptor releases the lock. The file itself stays, because removing it
        // would let one process lock the old file while another locks a new one.
        if (m_fd >= 0) ::close(m_fd);
    }
    // A copy would close the same descriptor twice.
    StoreLock(const StoreLock&) = delete;
    StoreLock& operator=(const StoreLock&) = delete;
    bool held() const { return m_fd >= 0; }

private:
    int m_fd = -1;
};

// Runs change on the stored notifications under the lock and saves the result when change returns true.
template <class Change>
bool changeStore(Change&& change) {
    StoreLock lock;
    if (!lock.held()) {
        SetLastError(ERROR_ACCESS_DENIED);
        return false;
    }
    // The store is read only after the lock is held, so changes saved by another writer in the
    // meantime are not lost.
    Store store = loadStore();
    // When change returns false nothing is written, and change itself is expected to have set the
    // error.
    if (!change(store)) return false;
    return saveStore(store);
}

// The pointer leads into the vector, so it holds only until records are added or removed.
Record* findRecord(Store& store, DWORD id) {
    auto it = std::find_if(store.records.begin(), store.records.end(), [&](const Record& r) { return r.id == id; });
    return it == store.records.end() ? nullptr : &*it;
}

// Picks out the requests made by CeRunAppAtTime through their fixed argument text. A timed
// notification for the same application with other arguments does not match and is left alone.
bool isRunAtTimeRequest(const Record& r, wstring_view application) {
    return r.type == CNT_TIME && r.application && sameFolded(*r.application, application) && r.arguments &&
           *r.arguments == APP_RUN_AT_TIME;
}

// ---- CeGetUserNotification's buffer ----

size_t alignUp(size_t n) { return (n + alignof(std::max_align_t) - 1) & ~(alignof(std::max_align_t) - 1); }

// Counts the terminator, so an empty text takes one WCHAR while no text takes nothing.
size_t textBytes(const std::optional<wstring>& text) { return text ? (text->size() + 1) * sizeof(WCHAR) : 0; }

// Must agree with the layout in fillInfo: header, trigger, the user part if there is one, then the
// texts packed one after another. Only the structures are padded for alignment.
size_t infoSize(const Record& r) {
    size_t size = alignUp(sizeof(CE_NOTIFICATION_INFO_HEADER)) + alignUp(sizeof(CE_NOTIFICATION_TRIGGER));
    if (r.hasUser) size += alignUp(sizeof(CE_USER_NOTIFICATION));
    for (const auto* text : {&r.application, &r.arguments, &r.title, &r.text, &r.sound}) size += textBytes(*text);
    return size;
}

// Copies the text to the cursor and returns where it went, or null for no text.
WCHAR* placeText(BYTE*& cursor, const std::optional<wstring>& text) {
    if (!text) return nullptr;
    WCHAR* placed = reinterpret_cast<WCHAR*>(cursor);
    // textBytes includes the terminator, which c_str supplies, so the placed text ends properly.
    std::memcpy(cursor, text->c_str(), textBytes(text));
    cursor += textBytes(text);
    return placed;
}

// The records are built here and copied in, so a caller's buffer of any alignment is filled safely.
void fillInfo(const Record& r, BYTE* buffer) {
    // The buffer must hold at least infoSize(r) bytes, which CeGetUserNotification checks first.
    // Clearing it also zeroes the padding between the structures.
    std::memset(buffer, 0, infoSize(r));
    BYTE* const headerAt = buffer;
    BYTE* const triggerAt = headerAt + alignUp(sizeof(CE_NOTIFICATION_INFO_HEADER));
    BYTE* const userAt = triggerAt + alignUp(sizeof(CE_NOTIFICATION_TRIGGER));
    BYTE* cursor = userAt + (r.hasUser ? alignUp(sizeof(CE_USER_NOTIFICATION)) : 0);

    CE_NOTIFICATION_TRIGGER trigger{};
    trigger.dwSize = sizeof(CE_NOTIFICATION_TRIGGER);
    trigger.dwType = r.type;
    trigger.dwEvent = r.event;
    trigger.stStartTime = r.start;
    trigger.stEndTime = r.end;
    trigger.lpszApplication = placeText(cursor, r.application);
    trigger.lpszArguments = placeText(cursor, r.arguments);
    // Copied only now, because placeText had to supply the text pointers first.
    std::memcpy(triggerAt, &trigger, sizeof(trigger));

    if (r.hasUser) {
        CE_USER_NOTIFICATION user{};
        user.ActionFlags = r.actionFlags;
        user.nMaxSound = r.maxSound;
        user.pwszDialogTitle = placeText(cursor, r.title);
        user.pwszDialogText = placeText(cursor, r.text);
        user.pwszSound = placeText(cursor, r.sound);
        std::memcpy(userAt, &user, sizeof(user));
    }

    CE_NOTIFICATION_INFO_HEADER header{};
    header.hNotification = handleFor(r.id);
    header.dwStatus = 0;  // never fires, see the header
    // These pointers are addresses inside the caller's buffer, so a copy of the buffer made
    // elsewhere would still point into this one.
    header.pcent = reinterpret_cast<CE_NOTIFICATION_TRIGGER*>(triggerAt);
    header.pceun = r.hasUser ? reinterpret_cast<CE_USER_NOTIFICATION*>(userAt) : nullptr;
    std::memcpy(headerAt, &header, sizeof(header));
}

}  // namespace

std::vector<UserNotificationRecord> listUserNotificationsForTesting() {
    std::vector<UserNotificationRecord> out;
    // The temporary store lives until the loop ends, because binding its member to the range
    // extends its lifetime.
    for (const Record& r : loadStore().records)
        out.push_back({r.application.value_or(wstring()), r.arguments.value_or(wstring()), r.start});
    return out;
}

}  // namespace plat

// A null handle adds a notification, and any other handle replaces the one it names. The input is
// checked in full before the lock is taken, and the id is assigned inside the change, where the
// counter is current.
HANDLE CeSetUserNotificationEx(HANDLE hNotification, const CE_NOTIFICATION_TRIGGER* pcnt,
                               const CE_USER_NOTIFICATION* pceun) {
    std::optional<DWORD> replaced;
    if (hNotification && !(replaced = plat::idFor(hNotification))) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    std::optional<plat::Record> record;
    try {
        // A null trigger leaves the record empty and so ends in the same error as one that
        // recordFrom refuses.
        if (pcnt) record = plat::recordFrom(*pcnt, pceun);
        if (!record) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return nullptr;
        }
        DWORD id = 0;
        const bool saved = plat::changeStore([&](plat::Store& store) {
            if (replaced) {
                plat::Record* existing = plat::findRecord(store, *replaced);
                if (!existing) {
                    SetLastError(ERROR_INVALID_PARAMETER);
                    return false;
                }
                // The replacement keeps the id, so the caller's handle stays good and the function
                // returns the same value again.
                record->id = *replaced;
                *existing = std::move(*record);
            } else {
                record->id = store.nextId++;
                store.records.push_back(std::move(*record));
            }
            // The counter has already moved on for a new record: with nextId 5 the record gets id
            // 5, the counter becomes 6, and 6 - 1 gives 5 back.
            id = replaced.value_or(store.nextId - 1);
            return true;
        });
        if (!saved) return nullptr;
        // Set explicitly, so a caller that reads the last error after success does not find an
        // older one.
        SetLastError(ERROR_SUCCESS);
        return plat::handleFor(id);
    } catch (const std::exception&) {
        // Exceptions are stopped here and become an error code, so that they do not pass through
        // the C-style interface.
        SetLastError(ERROR_OUTOFMEMORY);
        return nullptr;
    }
}

BOOL CeRunAppAtTime(const TCHAR* pwszAppName, const SYSTEMTIME* lpTime) {
    if (!pwszAppName || !*pwszAppName || (lpTime && !plat::isValidTime(*lpTime))) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    const plat::wstring application(plat::view(pwszAppName));
    if (application.size() > plat::kMaxApplicationLength) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    try {
        return plat::changeStore([&](plat::Store& store) {
            // Earlier requests for the application go first, so a new time replaces the old one:
            // asking for 8:00 and then 9:00 leaves only 9:00. Without a time this is the whole
            // job, and it succeeds even if nothing matched.
            std::erase_if(store.records,
                          [&](const plat::Record& r) { return plat::isRunAtTimeRequest(r, application); });
            if (lpTime) {
                plat::Record r;
                // The new request takes a fresh id, so a handle to the request it replaces no
                // longer finds anything.
                r.id = store.nextId++;
                r.type = CNT_TIME;
                r.start = *lpTime;
                r.application = application;
                r.arguments = plat::wstring(APP_RUN_AT_TIME);
                store.records.push_back(std::move(r));
            }
            return true;
        }) ? TRUE : FALSE;
    } catch (const std::exception&) {
        SetLastError(ERROR_OUTOFMEMORY);
        return FALSE;
    }
}

BOOL CeGetUserNotificationHandles(HANDLE* rghNotifications, DWORD cHandles, LPDWORD pcHandlesNeeded) {
    if (!pcHandlesNeeded) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    try {
        const plat::Store store = plat::loadStore();
        *pcHandlesNeeded = static_cast<DWORD>(store.records.size());
        // The count is already reported at this point, so a caller can ask with a null array, make
        // room and call again. An empty store succeeds even with a null array.
        if (!store.records.empty() && (!rghNotifications || cHandles < store.records.size())) {
            SetLastError(ERROR_INSUFFICIENT_BUFFER);
            return FALSE;
        }
        for (size_t i = 0; i < store.records.size(); ++i) rghNotifications[i] = plat::handleFor(store.records[i].id);
        return TRUE;
    } catch (const std::exception&) {
        SetLastError(ERROR_OUTOFMEMORY);
        return FALSE;
    }
}

BOOL CeGetUserNotification(HANDLE hNotification, UINT cBufferSize, LPDWORD pcBytesNeeded, LPBYTE pBuffer) {
    if (!pcBytesNeeded) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    *pcBytesNeeded = 0;
    const auto id = plat::idFor(hNotification);
    try {
        // A handle that is not one of ours is refused without reading the file.
        plat::Store store = id ? plat::loadStore() : plat::Store{};
        const plat::Record* record = id ? plat::findRecord(store, *id) : nullptr;
        // The reported size is still 0 on this path, which sets an unknown handle apart from a
        // buffer that is too small.
        if (!record) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return FALSE;
        }
        const size_t needed = plat::infoSize(*record);
        *pcBytesNeeded = static_cast<DWORD>(needed);
        // The size has been handed out by now, so a call with a null buffer serves as the size
        // query. Nothing is written to a short buffer.
        if (!pBuffer || cBufferSize < needed) {
            SetLastError(ERROR_INSUFFICIENT_BUFFER);
            return FALSE;
        }
        plat::fillInfo(*record, pBuffer);
        return TRUE;
    } catch (const std::exception&) {
        SetLastError(ERROR_OUTOFMEMORY);
        return FALSE;
    }
}

BOOL CeClearUserNotification(HANDLE hNotification) {
    const auto id = plat::idFor(hNotification);
    if (!id) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    try {
        return plat::changeStore([&](plat::Store& store) {
            // A handle cleared before matches nothing; returning false then reports the error and
            // skips the save.
            if (std::erase_if(store.records, [&](const plat::Record& r) { return r.id == *id; }) == 0) {
                SetLastError(ERROR_INVALID_PARAMETER);
                return false;
            }
            return true;
        }) ? TRUE : FALSE;
    } catch (const std::exception&) {
        SetLastError(ERROR_OUTOFMEMORY);
        return FALSE;
    }
}
