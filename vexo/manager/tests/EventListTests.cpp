// The schedule log: lines on disk and the lifetime of a line's text.
#include "EventList.h"

#include "CatalogueTest.h"
#include "DataFile.h"

#include "plat/Files.h"

using namespace catalogue_test;

namespace {

// Exercises the log as a list in memory and as a file: lines are built by hand, written, read into
// a second log and compared, or the file's bytes are laid down directly to imitate damage. Reading
// replaces what a log held and keeps the whole lines that precede a fault. The later tests follow
// a line's text, which is shared between copies and must outlive the log entry it came from. The
// files live under \Data on the device root that the base fixture provides.
class EventListTest : public CatalogueTest {
protected:
    BOOL writeLog(CEventList& log, LPCTSTR path) {
        HANDLE file = CreateFile(path, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
        // The result is kept so that the handle is closed on failure too; the tests open the same
        // path again straight afterwards.
        const BOOL written = log.Write(file);
        CloseHandle(file);
        return written;
    }
    BOOL readLog(CEventList& log, LPCTSTR path) {
        HANDLE file = CreateFile(path, GENERIC_READ, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        const BOOL read = log.Read(file);
        CloseHandle(file);
        return read;
    }
    // The background colour comes before the text colour, as in the stored record. A null text
    // stays null and is a different case from an empty one.
    static EventEntry line(LPCTSTR text, COLORREF bg, COLORREF fg, ULONGLONG time, DWORD icon) {
        EventEntry entry;
        entry.text = MakeEventText(text);
        entry.bgColor = bg;
        entry.textColor = fg;
        entry.time = plat::toFileTime(time);
        entry.icon = icon;
        return entry;
    }
};

TEST_F(EventListTest, ThreeLinesReadBackWithTextsColoursTimesAndIconsInOrder) {
    CEventList log;
    log.GetEntries().AddTail(line(u"first", 0xD2FFFF, 0, 1111, 0));
    log.GetEntries().AddTail(line(u"zweite Zeile \u00e4", 0xE6FFE6, 0x0000FF, 0x01D9000011112222ULL, 2));
    log.GetEntries().AddTail(line(u"", 0xF0F0FA, 7, 3333, 3));
    ASSERT_TRUE(writeLog(log, u"\\Data\\log.bin"));

    CEventList back;
    // A line already in the target shows that Read replaces the content: with appending, the count
    // below would be 4.
    back.GetEntries().AddTail(line(u"stale", 1, 1, 1, 1));
    ASSERT_TRUE(readLog(back, u"\\Data\\log.bin"));
    ASSERT_EQ(back.GetCount(), 3);
    for (int i = 0; i < 3; ++i) {
        EventEntry want;
        EventEntry got;
        ASSERT_TRUE(log.CopyAt(i, want));
        ASSERT_TRUE(back.CopyAt(i, got));
        EXPECT_EQ(utf8(got.GetText()), utf8(want.GetText()));
        EXPECT_EQ(got.bgColor, want.bgColor);
        EXPECT_EQ(got.textColor, want.textColor);
        EXPECT_EQ(plat::toU64(got.time), plat::toU64(want.time));
        EXPECT_EQ(got.icon, want.icon);
    }
}

TEST_F(EventListTest, RecordLayoutIsTwentyFourBytesBeforeEachText) {
    CEventList log;
    log.GetEntries().AddTail(line(u"ab", 0x00112233, 0x00445566, 0x0102030405060708ULL, 9));
    log.GetEntries().AddTail(line(nullptr, 5, 6, 7, 8));
    ASSERT_TRUE(writeLog(log, u"\\Data\\log.bin"));
    // After the u32 line count, each record is 4 + 4 + 4 + 8 + 4 = 24 bytes: a zero, the
    // background, the text colour, the time and the icon. The text follows. Logs already on disk
    // depend on this order and these widths.
    const std::vector<BYTE> expected = Bytes()
                                           .u32(2)
                                           .u32(0).u32(0x00112233).u32(0x00445566).u64(0x0102030405060708ULL).u32(9)
                                           .text(u"ab")
                                           .u32(0).u32(5).u32(6).u64(7).u32(8)
                                           .text(nullptr)
                                           .get();
    EXPECT_EQ(readBytes(u"\\Data\\log.bin"), expected);
}

TEST_F(EventListTest, NullTextIsWrittenAsNullCountAndReadBackAsNull) {
    CEventList log;
    log.GetEntries().AddTail(line(nullptr, 1, 2, 3, 4));
    log.GetEntries().AddTail(line(u"", 1, 2, 3, 4));
    ASSERT_TRUE(writeLog(log, u"\\Data\\log.bin"));
    CEventList back;
    ASSERT_TRUE(readLog(back, u"\\Data\\log.bin"));
    EventEntry nullLine;
    EventEntry emptyLine;
    ASSERT_TRUE(back.CopyAt(0, nullLine));
    ASSERT_TRUE(back.CopyAt(1, emptyLine));
    EXPECT_EQ(nullLine.GetText(), nullptr);
    ASSERT_NE(emptyLine.GetText(), nullptr);
    EXPECT_EQ(emptyLine.GetText()[0], u'\0');
}

TEST_F(EventListTest, DamagedLogPartsKeepTheLinesBeforeTheDamageAndFail) {
    // "complete line" has 13 characters, so its text takes 4 bytes of count and 26 of UTF-16, 30
    // in all. The first line therefore ends at byte 4 + 24 + 30 = 58, and the cuts in the table
    // are measured from there or from the end.
    const std::vector<BYTE> twoLines = Bytes()
                                           .u32(2)
                                           .u32(0).u32(1).u32(2).u64(3).u32(4).text(u"complete line")
                                           .u32(0).u32(1).u32(2).u64(3).u32(4).text(u"cut in the middle")
                                           .get();
    struct Case {
        const char* what;
        std::vector<BYTE> bytes;
        BOOL result;
        std::vector<std::string> lines;  // the texts kept
    };
    // A count of -1 or 0 is a valid empty log, while two bytes cannot hold a count and fail.
    // Dropping the last 6 bytes removes three characters of the second text; keeping 10 bytes past
    // the first line stops inside the second record's 24. The huge count shows that the count
    // alone is not believed: one line is read, the next is absent, and the read fails with "x"
    // kept.
    const std::vector<Case> cases = {
        {"count -1", Bytes().u32(0xFFFFFFFFu).get(), TRUE, {}},
        {"count 0", Bytes().u32(0).get(), TRUE, {}},
        {"no count", Bytes().u16(1).get(), FALSE, {}},
        {"cut in the second text", std::vector<BYTE>(twoLines.begin(), twoLines.end() - 6), FALSE, {"complete line"}},
        {"cut in the second record", std::vector<BYTE>(twoLines.begin(), twoLines.begin() + 4 + 24 + 30 + 10),
         FALSE, {"complete line"}},
        {"text above the limit", Bytes().u32(1).u32(0).u32(1).u32(2).u64(3).u32(4).u32(kMaxTextCount + 1).get(),
         FALSE, {}},
        {"huge count, one line", Bytes().u32(0x7FFFFFFF).u32(0).u32(1).u32(2).u64(3).u32(4).text(u"x").get(), FALSE,
         {"x"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        writeBytes(u"\\Data\\log.bin", c.bytes);
        CEventList log;
        // The old line must be gone in every row, including those where the read fails before the
        // first record.
        log.GetEntries().AddTail(line(u"old", 0, 0, 0, 0));
        EXPECT_EQ(readLog(log, u"\\Data\\log.bin"), c.result);
        std::vector<std::string> lines;
        EventEntry kept;
        // CopyAt returns false past the last line, which ends the loop without asking for the
        // count.
        for (int i = 0; log.CopyAt(i, kept); ++i) lines.push_back(utf8(kept.GetText()));
        EXPECT_EQ(lines, c.lines);
    }
    EXPECT_TRUE(logHas("Schedule log: line 2 of 2 is damaged or cut short"));
}

TEST_F(EventListTest, CopiedLineKeepsItsTextAfterTheLogIsCleared) {
    CEventList log;
    log.AddNow(line(u"painted line", 0, 0, 0, 0));
    EventEntry copy;
    // The copy holds its own share of the text, so clearing the log drops only the log's share.
    ASSERT_TRUE(log.CopyAt(0, copy));
    log.Clear();
    EXPECT_EQ(log.GetCount(), 0);
    EXPECT_EQ(utf8(copy.GetText()), "painted line");
}

TEST_F(EventListTest, AddNowStampsTheCurrentLocalTime) {
    setNow(2024, 5, 17, 8, 30, 15);
    CEventList log;
    // The entry starts with time 0, so the time found below can only come from AddNow.
    EventEntry entry = line(u"x", 0, 0, 0, 0);
    log.AddNow(entry);
    EventEntry stamped;
    ASSERT_TRUE(log.CopyAt(0, stamped));
    // File times count units of 100 nanoseconds; dividing by 10,000,000 compares whole seconds and
    // ignores any fraction.
    EXPECT_EQ(plat::toU64(stamped.time) / 10000000ULL, localTime(2024, 5, 17, 8, 30, 15) / 10000000ULL);
}

}  // namespace

TEST(EventText, ATextLastsAsLongAsItsLastHolderWhateverCopiedOrMovedIt) {
    EventText kept;
    {
        const EventText original(u"shared line");
        EventText copy = original;
        EventText moved = std::move(copy);
        EventText assigned(u"replaced line");
        // This drops "replaced line" and takes a share of the common text in its place.
        assigned = moved;
        const EventText& same = assigned;
        // Self-assignment through a reference has to leave the number of holders unchanged. A
        // share lost here would free the text while kept still points to it.
        assigned = same;
        kept = assigned;
        EXPECT_FALSE(copy);
        // The pointers are compared, not the characters, so a deep copy would fail here even with
        // equal text.
        EXPECT_EQ(original.c_str(), kept.c_str()) << "copies share one text";
    }
    EXPECT_EQ(utf8(kept.c_str()), "shared line");
}
