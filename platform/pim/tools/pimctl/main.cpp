// pimctl: adds, lists, changes and deletes the appointments and tasks of a device root's "\pim.vol"
// ($DEVICE_ROOT), so that a user or a test can fill the store the programs read. Times are local.
#include "plat/DevicePath.h"
#include "plat/Errors.h"
#include "plat/FileTimeMath.h"
#include "plat/PimDatabase.h"
#include "plat/PimOutlook.h"
#include "plat/PimRecurrence.h"
#include "plat/PimStore.h"
#include "plat/Text.h"
#include "plat/Time.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

using namespace plat;
using namespace plat::pim;

namespace {

// Turns a command line into one operation on the volume. main picks the function for the verb and
// gives it the remaining arguments; that function checks its whole input before it opens the
// store, so a usage error changes nothing. The two add verbs create a missing volume, while list,
// set and delete need an existing one. Appointment starts are typed and shown in local time but
// stored in UTC; task dates and recurrence patterns stay local. New ids and listings go to stdout,
// errors to stderr.
constexpr int kOk = 0;
// Returned when the arguments were fine but the store refused; kUsage marks arguments that were
// refused before the store was opened.
constexpr int kFailed = 1;
constexpr int kUsage = 2;

constexpr CEPROPID kStart = 0x10420040;
constexpr CEPROPID kDuration = 0x10400013;
constexpr CEPROPID kRecurring = 0x0022000B;
constexpr CEPROPID kAllDay = 0x0044000B;
constexpr CEPROPID kSubject = 0x0020001F;
constexpr CEPROPID kTaskStart = 0x00620040;
constexpr CEPROPID kTaskDue = 0x00630040;

const char kUsageText[] =
    "usage: pimctl VERB ARGS...   (the appointments and tasks of $DEVICE_ROOT\\pim.vol; times are local)\n"
    "  add-appointment SUBJECT START MINUTES [--all-day] [REPEAT] [--until DATE]\n"
    "      REPEAT: --daily N | --weekly N DAYS | --monthly N DAY | --monthly-nth N WEEK DAYS\n"
    "              | --yearly MONTH DAY | --yearly-nth MONTH WEEK DAYS     (DAYS: sun,mon,...,sat)\n"
    "  add-task SUBJECT [--start DATE] [--due DATE] [--completed DATE]\n"
    "  list appointments|tasks\n"
    "  set ID [--subject TEXT] [--start START] [--minutes N] [--due DATE|none] [--completed DATE|none]\n"
    "  delete ID\n"
    "START: YYYY-MM-DDTHH:MM; DATE: YYYY-MM-DD. add-* print the new record's id.\n";

// Returns the exit code so that a verb can end with "return usage(...)". A null reason prints the
// help text alone.
int usage(const char* why) {
    if (why) std::fprintf(stderr, "pimctl: %s\n", why);
    std::fputs(kUsageText, stderr);
    return kUsage;
}

int failed(const std::string& why) {
    std::fprintf(stderr, "pimctl: %s\n", why.c_str());
    return kFailed;
}

std::string errorText(DWORD error) {
    switch (error) {
    case ERROR_NOT_FOUND:
        return "no such record";
    case ERROR_FILE_NOT_FOUND:
        return "the device has no pim.vol yet";
    case ERROR_ALREADY_EXISTS:
        return "the id is taken";
    default:
        // Other codes are shown as their number, so the cause is not lost.
        return "the store failed (error " + std::to_string(error) + ")";
    }
}

// "YYYY-MM-DD" or "YYYY-MM-DDTHH:MM" as a local FILETIME; nothing for a text that is no such time.
std::optional<uint64_t> parseLocalTime(const char* text, bool withTime) {
    SYSTEMTIME st{};
    unsigned year = 0, month = 0, day = 0, hour = 0, minute = 0;
    int used = 0;
    if (withTime) {
        // %n stores how many characters were read and does not count as a field, so a full match
        // returns 5, or 3 for a date alone.
        if (std::sscanf(text, "%4u-%2u-%2uT%2u:%2u%n", &year, &month, &day, &hour, &minute, &used) != 5) return {};
    } else if (std::sscanf(text, "%4u-%2u-%2u%n", &year, &month, &day, &used) != 3) {
        return {};
    }
    // Refuses anything after the time: in "2027-03-02T10:30x" used is 16 and text[16] is 'x'.
    if (text[used] != '\0') return {};
    st.wYear = static_cast<WORD>(year);
    st.wMonth = static_cast<WORD>(month);
    st.wDay = static_cast<WORD>(day);
    st.wHour = static_cast<WORD>(hour);
    st.wMinute = static_cast<WORD>(minute);
    FILETIME ft{};
    // sscanf checks only the shape. The conversion refuses times that do not exist, such as
    // 2027-02-30.
    if (!SystemTimeToFileTime(&st, &ft)) return {};
    return toU64(ft);
}

// Prints the value as it stands, with no zone conversion, so a UTC value must go through
// utcToLocal first. A value that is no valid time prints as "?".
std::string formatLocal(uint64_t value, bool withTime) {
    FILETIME ft = toFileTime(value);
    SYSTEMTIME st{};
    if (!FileTimeToSystemTime(&ft, &st)) return "?";
    char text[32];
    if (withTime)
        std::snprintf(text, sizeof text, "%04u-%02u-%02uT%02u:%02u", st.wYear, st.wMonth, st.wDay, st.wHour, st.wMinute);
    else
        std::snprintf(text, sizeof text, "%04u-%02u-%02u", st.wYear, st.wMonth, st.wDay);
    return text;
}

// Applied to appointment starts just before they are written; utcToLocal undoes it when they are
// listed.
uint64_t localToUtc(uint64_t local) {
    FILETIME in = toFileTime(local), out{};
    LocalFileTimeToFileTime(&in, &out);
    return toU64(out);
}

uint64_t utcToLocal(uint64_t utc) {
    FILETIME in = toFileTime(utc), out{};
    FileTimeToLocalFileTime(&in, &out);
    return toU64(out);
}

// Accepts a decimal number from low to high, both included. The bounds are 32-bit, so the
// narrowing at the end cannot lose anything.
std::optional<uint32_t> parseNumber(const char* text, uint32_t low, uint32_t high) {
    char* end = nullptr;
    // strtoull sets errno on overflow but does not clear it on success, so an old error would
    // otherwise refuse a good number.
    errno = 0;
    unsigned long long value = std::strtoull(text, &end, 10);
    // strtoull accepts a minus sign and wraps the value round, hence the test of the first
    // character. *end catches leftovers: "0x10" stops at the x, because the base is 10.
    if (!*text || *end || errno || value < low || value > high || text[0] == '-') return {};
    return static_cast<uint32_t>(value);
}

// Builds a mask with Sunday as bit 0: "mon,thu" gives 0x02 | 0x10 = 0x12. A day named twice sets
// the same bit again, and one unknown name refuses the whole list.
std::optional<uint32_t> parseDays(const char* text) {
    static const char* const kNames[] = {"sun", "mon", "tue", "wed", "thu", "fri", "sat"};
    uint32_t mask = 0;
    std::string list(text);
    size_t from = 0;
    // The bound includes the size so that an empty name is still looked at. For "mon," the second
    // round starts at 4, the end of the text, finds "" and refuses the list.
    while (from <= list.size()) {
        size_t comma = list.find(',', from);
        std::string name = list.substr(from, comma == std::string::npos ? std::string::npos : comma - from);
        int found = -1;
        for (int i = 0; i < 7; ++i)
            if (name == kNames[i]) found = i;
        if (found < 0) return {};
        mask |= 1u << found;
        if (comma == std::string::npos) break;
        from = comma + 1;
    }
    return mask;
}

// Reads the arguments of one verb one by one; the first bad one ends the run with a usage error.
class Args {
public:
    // Points into argv and owns nothing. The verbs take an Args by value and walk their own copy;
    // parseRepeat takes a reference, so the values it reads are used up for its caller too.
    Args(char** begin, char** end) : m_next(begin), m_end(end) {}
    bool done() const { return m_next == m_end; }
    const char* peek() const { return done() ? nullptr : *m_next; }
    // Past the end it returns null and stays there, so a verb may take several arguments and test
    // only the last.
    const char* take() { return done() ? nullptr : *m_next++; }

private:
    char** m_next;
    char** m_end;
};

// A null result has to come with an error other than ERROR_SUCCESS, because callers use the volume
// whenever error says success.
std::unique_ptr<PimStore> openStore(bool create, DWORD& error) {
    std::filesystem::path file;
    error = volumeFile(u"\\pim.vol", file);
    if (error != ERROR_SUCCESS) return nullptr;
    return PimStore::open(file, create, error);
}

// Shared end of both add verbs, called once the properties are complete.
int store(const wstring& databaseName, const PropSet& props) {
    DWORD error = ERROR_SUCCESS;
    auto volume = openStore(true, error);
    CEOID database = 0, oid = 0;
    // Each step runs only if the one before succeeded, so the first error is the one reported.
    if (volume) error = volume->findDatabase(databaseName, database);
    // No id is asked for, so the store picks one and returns it in oid.
    if (error == ERROR_SUCCESS) error = volume->addRecord(database, props, oid);
    if (error != ERROR_SUCCESS) return failed(errorText(error));
    // The id stands alone on its line, ready to be passed to set or delete.
    std::printf("%u\n", oid);
    return kOk;
}

// Reads a repeat option and its values into the pattern; false on a bad value.
bool parseRepeat(const std::string& option, Args& args, RecurrencePattern& p) {
    // Takes the next argument and checks its range; a missing argument and a bad one both come
    // back empty.
    auto number = [&](uint32_t low, uint32_t high) -> std::optional<uint32_t> {
        const char* text = args.take();
        if (!text) return std::nullopt;
        return parseNumber(text, low, high);
    };
    auto days = [&]() -> std::optional<uint32_t> {
        const char* text = args.take();
        if (!text) return std::nullopt;
        return parseDays(text);
    };
    std::optional<uint32_t> a, b, c;
    if (option == "--daily") {
        p.kind = RecurrenceKind::Daily;
        a = number(1, 999);
        // The 0 is only a filler for a failed parse; the function then returns false and the
        // caller drops the pattern.
        p.every = a.value_or(0);
        return a.has_value();
    }
    if (option == "--weekly") {
        p.kind = RecurrenceKind::Weekly;
        // The comma operator runs from left to right, so N is taken before DAYS. "--weekly 1
        // mon,thu" gives every = 1 and dayMask = 0x12.
        a = number(1, 99), b = days();
        p.every = a.value_or(0), p.dayMask = b.value_or(0);
        return a && b;
    }
    if (option == "--monthly") {
        p.kind = RecurrenceKind::MonthDay;
        a = number(1, 99), b = number(1, 31);
        p.every = a.value_or(0), p.dayOfMonth = b.value_or(0);
        return a && b;
    }
    if (option == "--monthly-nth") {
        p.kind = RecurrenceKind::MonthNth;
        // Reads N, WEEK and DAYS in the order of the usage text; WEEK runs from 1 to 5.
        a = number(1, 99), b = number(1, 5), c = days();
        p.every = a.value_or(0), p.week = b.value_or(0), p.dayMask = c.value_or(0);
        return a && b && c;
    }
    if (option == "--yearly") {
        p.kind = RecurrenceKind::YearDay;
        // The yearly kinds take a month where the others take an interval, so p.every keeps the
        // value the pattern was made with.
        a = number(1, 12), b = number(1, 31);
        p.month = a.value_or(0), p.dayOfMonth = b.value_or(0);
        return a && b;
    }
    if (option == "--yearly-nth") {
        p.kind = RecurrenceKind::YearNth;
        a = number(1, 12), b = number(1, 5), c = days();
        p.month = a.value_or(0), p.week = b.value_or(0), p.dayMask = c.value_or(0);
        return a && b && c;
    }
    // Unknown options end here too, which lets addAppointment hand over every option it does not
    // know itself.
    return false;
}

int addAppointment(Args args) {
    const char* subject = args.take();
    const char* startText = args.take();
    const char* minutesText = args.take();
    // If an earlier argument is missing this one is null as well, so one test covers all three.
    if (!minutesText) return usage("add-appointment needs SUBJECT START MINUTES");
    auto start = parseLocalTime(startText, true);
    auto minutes = parseNumber(minutesText, 0, 0xFFFFFFFFu);
    if (!start) return usage("START is YYYY-MM-DDTHH:MM");
    if (!minutes) return usage("MINUTES is a whole number");
    bool allDay = false;
    std::optional<RecurrencePattern> pattern;
    std::optional<uint64_t> until;
    while (!args.done()) {
        std::string option = args.take();
        if (option == "--all-day") {
            allDay = true;
        } else if (option == "--until") {
            const char* text = args.take();
            until = text ? parseLocalTime(text, false) : std::nullopt;
            if (!until) return usage("--until takes a DATE");
        } else {
            RecurrencePattern p;
            // A second repeat option is refused before its values are read, so an appointment has
            // at most one pattern.
            if (pattern || !parseRepeat(option, args, p)) return usage(("bad option " + option).c_str());
            pattern = p;
        }
    }
    // Checked after the loop so that --until may stand before or after the repeat option.
    if (until && !pattern) return usage("--until is for a repeating appointment");
    // The start is converted to UTC here, whereas the pattern below gets the local value of the
    // same time.
    PropSet props{{kSubject, fromUtf8(subject)},
                  {kStart, static_cast<int64_t>(localToUtc(*start))},
                  {kDuration, static_cast<int64_t>(*minutes)},
                  {kAllDay, int64_t(allDay)},
                  {kRecurring, int64_t(pattern.has_value())}};
    if (pattern) {
        pattern->seriesStart = *start;
        // Without --until the end day is 0.
        pattern->endDay = until.value_or(0);
        props[kRecurrencePatternProp] = writeRecurrencePattern(*pattern);
    }
    return store(kAppointmentsDatabase, props);
}

// A task date option's value: a date, or "none" for the no-date value.
std::optional<int64_t> parseTaskDate(const char* text) {
    // A missing value gives the same empty result as a bad one, so callers need only one check.
    if (!text) return {};
    if (!std::strcmp(text, "none")) return static_cast<int64_t>(kNoDate);
    auto day = parseLocalTime(text, false);
    if (!day) return {};
    // Midnight of the local day, stored without conversion to UTC, so the date that list prints is
    // the date that was typed.
    return static_cast<int64_t>(*day);
}

int addTask(Args args) {
    const char* subject = args.take();
    if (!subject) return usage("add-task needs SUBJECT");
    // All three dates start as kNoDate and options overwrite them, so a task added with only --due
    // lists start=none and completed=none.
    PropSet props{{kSubject, fromUtf8(subject)},
                  {kTaskStart, static_cast<int64_t>(kNoDate)},
                  {kTaskDue, static_cast<int64_t>(kNoDate)},
                  {kTaskDateCompletedProp, static_cast<int64_t>(kNoDate)}};
    while (!args.done()) {
        std::string option = args.take();
        // An id of 0 marks an unknown option; the next line then takes no value and the option is
        // reported.
        CEPROPID id = option == "--start" ? kTaskStart : option == "--due" ? kTaskDue
                      : option == "--completed"                          ? kTaskDateCompletedProp
                                                                         : 0;
        auto value = id ? parseTaskDate(args.take()) : std::nullopt;
        if (!value) return usage(("bad option " + option).c_str());
        // When an option is repeated the last value wins.
        props[id] = *value;
    }
    return store(kTasksDatabase, props);
}

// Gives the fallback both when the property is missing and when it holds another type; get_if
// returns null there, where std::get would throw.
int64_t number(const Record& r, CEPROPID id, int64_t otherwise) {
    auto found = r.props.find(id);
    auto value = found == r.props.end() ? nullptr : std::get_if<int64_t>(&found->second);
    return value ? *value : otherwise;
}

// A record without a text subject gives an empty string, so its line in the list ends with
// "subject=".
std::string subjectOf(const Record& r) {
    auto found = r.props.find(kSubject);
    auto text = found == r.props.end() ? nullptr : std::get_if<wstring>(&found->second);
    return text ? toUtf8(*text) : std::string();
}

std::string taskDate(const Record& r, CEPROPID id) {
    // With kNoDate as the fallback, a task that lacks the property prints "none", just like one
    // that stores the no-date value.
    auto value = static_cast<uint64_t>(number(r, id, static_cast<int64_t>(kNoDate)));
    return value == kNoDate ? "none" : formatLocal(value, false);
}

int list(Args args) {
    const char* which = args.take();
    // Refuses a missing word and also extra ones after it.
    if (!which || !args.done()) return usage("list needs appointments or tasks");
    bool appointments = !std::strcmp(which, "appointments");
    // strcmp returns 0 for equal texts, so this catches a word that is neither of the two.
    if (!appointments && std::strcmp(which, "tasks")) return usage("list needs appointments or tasks");
    DWORD error = ERROR_SUCCESS;
    // Opening without creating means that a device with no volume gives an error, not an empty
    // list.
    auto volume = openStore(false, error);
    CEOID database = 0;
    std::vector<Record> records;
    if (volume) error = volume->findDatabase(appointments ? kAppointmentsDatabase : kTasksDatabase, database);
    if (error == ERROR_SUCCESS) error = volume->listRecords(database, records);
    if (error != ERROR_SUCCESS) return failed(errorText(error));
    // Appointment starts are turned back from UTC for printing, while task dates are printed as
    // stored. The subject comes last because it may contain spaces.
    for (const Record& r : records) {
        if (appointments)
            std::printf("%u start=%s minutes=%lld all-day=%d recurring=%d subject=%s\n", r.oid,
                        formatLocal(utcToLocal(static_cast<uint64_t>(number(r, kStart, 0))), true).c_str(),
                        static_cast<long long>(number(r, kDuration, 0)), number(r, kAllDay, 0) ? 1 : 0,
                        number(r, kRecurring, 0) ? 1 : 0, subjectOf(r).c_str());
        else
            std::printf("%u start=%s due=%s completed=%s subject=%s\n", r.oid, taskDate(r, kTaskStart).c_str(),
                        taskDate(r, kTaskDue).c_str(), taskDate(r, kTaskDateCompletedProp).c_str(),
                        subjectOf(r).c_str());
    }
    return kOk;
}

// Gathers the given options into one property set and writes them with one call; properties that
// were not named are left out of it.
int change(Args args) {
    const char* idText = args.take();
    // Ids are decimal and start at 1; 0 is refused because the store's add takes it as "choose an
    // id".
    auto oid = idText ? parseNumber(idText, 1, 0xFFFFFFFFu) : std::nullopt;
    if (!oid) return usage("set needs a record ID");
    PropSet props;
    while (!args.done()) {
        std::string option = args.take();
        const char* value = args.take();
        // Every option of set takes a value, so a missing one is reported before the option's name
        // is looked at.
        if (!value) return usage(("no value for " + option).c_str());
        if (option == "--subject") {
            props[kSubject] = fromUtf8(value);
        } else if (option == "--start") {
            auto start = parseLocalTime(value, true);
            if (!start) return usage("--start takes YYYY-MM-DDTHH:MM");
            // Writes the appointment start in UTC, as add-appointment does, so list can convert it
            // back in the same way.
            props[kStart] = static_cast<int64_t>(localToUtc(*start));
        } else if (option == "--minutes") {
            auto minutes = parseNumber(value, 0, 0xFFFFFFFFu);
            if (!minutes) return usage("--minutes takes a whole number");
            props[kDuration] = static_cast<int64_t>(*minutes);
        } else if (option == "--due" || option == "--completed") {
            auto date = parseTaskDate(value);
            if (!date) return usage((option + " takes a DATE or none").c_str());
            props[option == "--due" ? kTaskDue : kTaskDateCompletedProp] = *date;
        } else {
            return usage(("bad option " + option).c_str());
        }
    }
    // A lone id is a usage error, so the store is never opened for an empty change.
    if (props.empty()) return usage("set needs something to change");
    DWORD error = ERROR_SUCCESS;
    auto volume = openStore(false, error);
    if (volume) error = volume->writeProps(*oid, props);
    return error == ERROR_SUCCESS ? kOk : failed(errorText(error));
}

int remove(Args args) {
    const char* idText = args.take();
    auto oid = idText ? parseNumber(idText, 1, 0xFFFFFFFFu) : std::nullopt;
    // Extra arguments are refused, so "delete 5 6" deletes neither record.
    if (!oid || !args.done()) return usage("delete needs one record ID");
    DWORD error = ERROR_SUCCESS;
    auto volume = openStore(false, error);
    if (volume) error = volume->deleteRecord(*oid);
    return error == ERROR_SUCCESS ? kOk : failed(errorText(error));
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) return usage(nullptr);
    std::string verb = argv[1];
    // Skips the program name and the verb. At least two arguments are certain here, so the range
    // is valid and may be empty.
    Args args(argv + 2, argv + argc);
    int result = kUsage;
    if (verb == "help" || verb == "--help") {
        // Help that was asked for goes to stdout with code 0; the same text after a mistake goes
        // to stderr with code 2.
        std::fputs(kUsageText, stdout);
        result = kOk;
    } else if (verb == "add-appointment") {
        result = addAppointment(args);
    } else if (verb == "add-task") {
        result = addTask(args);
    } else if (verb == "list") {
        result = list(args);
    } else if (verb == "set") {
        result = change(args);
    } else if (verb == "delete") {
        result = remove(args);
    } else {
        result = usage(("unknown verb " + verb).c_str());
    }
    std::fflush(stdout);
    return result;
}
