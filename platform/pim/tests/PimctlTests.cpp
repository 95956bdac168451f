// pimctl driven as a process: what it adds it lists, changes and deletes; bad input is a usage error.
#include "PimTestSupport.h"

#include "plat/PimRecurrence.h"

using namespace pimtest;
using namespace plat::pim;

namespace {

// Runs pimctl as a child process and compares its exit code and printed text, where 0 means done,
// 1 that the store refused and 2 that the arguments were wrong. The id an add prints is trimmed
// and passed on to set and delete, so one test follows records through their whole life. Patterns
// are not shown by list, so the recurrence test reads them from the store.
std::string trimmed(std::string text) {
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    return text;
}

TEST(Pimctl, AddedAppointmentsAndTasksListBackAndChange) {
    testsupport::TempDeviceRoot root;
    RunResult added = runPimctl({"add-appointment", "Dentist", "2027-03-02T10:30", "45"});
    ASSERT_EQ(added.exitCode, 0) << added.err;
    std::string appointment = trimmed(added.out);
    RunResult task = runPimctl({"add-task", "Taxes", "--due", "2027-04-15"});
    ASSERT_EQ(task.exitCode, 0) << task.err;

    RunResult listed = runPimctl({"list", "appointments"});
    // The whole line is compared, so the start must come back in local time exactly as it was
    // typed, although the store holds it in UTC.
    EXPECT_EQ(listed.out, appointment + " start=2027-03-02T10:30 minutes=45 all-day=0 recurring=0 subject=Dentist\n");
    listed = runPimctl({"list", "tasks"});
    EXPECT_EQ(listed.out, trimmed(task.out) + " start=none due=2027-04-15 completed=none subject=Taxes\n");

    ASSERT_EQ(runPimctl({"set", trimmed(task.out), "--completed", "2027-04-01", "--subject", "Taxes 2026"}).exitCode, 0);
    listed = runPimctl({"list", "tasks"});
    // Only the completion date and the subject were given to set; start and due must keep their
    // values.
    EXPECT_EQ(listed.out, trimmed(task.out) + " start=none due=2027-04-15 completed=2027-04-01 subject=Taxes 2026\n");

    ASSERT_EQ(runPimctl({"delete", appointment}).exitCode, 0);
    EXPECT_EQ(runPimctl({"list", "appointments"}).out, "");
    // The record is already gone, so this is a store error with code 1, not a usage error.
    RunResult again = runPimctl({"delete", appointment});
    EXPECT_EQ(again.exitCode, 1);
    EXPECT_EQ(again.err.rfind("pimctl: ", 0), 0u) << again.err;
}

TEST(Pimctl, RecurringAppointmentsCarryTheirPattern) {
    PimRoot pim;
    RunResult added = runPimctl({"add-appointment", "Gym", "2027-01-04T18:00", "60", "--weekly", "1", "mon,thu",
                                 "--until", "2027-02-28"});
    ASSERT_EQ(added.exitCode, 0) << added.err;
    // stoul stops at the newline after the digits, so the output needs no trimming here.
    CEOID oid = static_cast<CEOID>(std::stoul(added.out));
    Record record;
    ASSERT_EQ(pim.store().readRecord(oid, record), static_cast<DWORD>(ERROR_SUCCESS));
    EXPECT_EQ(std::get<int64_t>(record.props.at(kApptRecurring)), 1);
    RecurrencePattern expected;
    expected.kind = RecurrenceKind::Weekly;
    // Sunday is bit 0, so Monday is 0x02 and Thursday 0x10, together 0x12.
    expected.dayMask = 0x12;
    // The pattern keeps local time while the start property is UTC, so the last check converts
    // this value.
    expected.seriesStart = localTime(2027, 1, 4, 18);
    expected.endDay = localTime(2027, 2, 28);
    EXPECT_EQ(std::get<std::vector<BYTE>>(record.props.at(kRecurrencePatternProp)), writeRecurrencePattern(expected));
    EXPECT_EQ(static_cast<uint64_t>(std::get<int64_t>(record.props.at(kApptStart))), toUtc(expected.seriesStart));
}

TEST(Pimctl, BadInputIsAUsageErrorAndChangesNothing) {
    testsupport::TempDeviceRoot root;
    // Among the cases are a day that does not exist, a negative length, --until without a repeat
    // and an id in hexadecimal, which the decimal parser refuses.
    const std::vector<std::vector<std::string>> bad = {
        {},
        {"frobnicate"},
        {"add-appointment", "x", "2027-02-30T10:00", "30"},
        {"add-appointment", "x", "2027-02-03T10:00", "-5"},
        {"add-appointment", "x", "2027-02-03T10:00", "30", "--weekly", "1", "funday"},
        {"add-appointment", "x", "2027-02-03T10:00", "30", "--monthly", "1", "32"},
        {"add-appointment", "x", "2027-02-03T10:00", "30", "--until", "2027-03-01"},
        {"add-task", "x", "--due", "tomorrow"},
        {"list", "notes"},
        {"set", "0x10", "--subject", "y"},
        {"delete"},
    };
    for (const auto& args : bad) {
        RunResult r = runPimctl(args);
        EXPECT_EQ(r.exitCode, 2) << (args.empty() ? "" : args[0]);
    }
    // list does not create a volume, so code 1 shows that the bad adds stopped before the step
    // that would have made one.
    EXPECT_EQ(runPimctl({"list", "tasks"}).exitCode, 1);  // nothing was made
}

}  // namespace
