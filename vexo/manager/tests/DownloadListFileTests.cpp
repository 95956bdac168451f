/*
 * Checks how download lists are saved and loaded, both by round trips through the manager's own
 * code and by reading byte images put together by hand. Image and the free functions build those
 * files in two layouts: the current one, which has a count and archive texts, and the raw one, a
 * run of blocks that each carry their own size. Most list tests write such a file into the test's
 * data folder or a memory file, load it against the fixture's group store and compare entries,
 * logs and the files left behind. The last part describes older records as plain structs, turns
 * them into blocks with oldBlock, and compares what the engine's own job loaded with the same
 * structs. Builder and expectation share one source, so a change to a layout has to be made in the
 * struct, the block writer and the offset tables together.
 */
#include "DownloadListFile.h"

#include "DownloadsManager.h"
#include "ManagerTest.h"
#include "vxD.h"

#include "plat/AfxMemFile.h"
#include "plat/DataProtection.h"
#include "plat/FileTimeMath.h"
#include "plat/Files.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <filesystem>
#include <functional>
#include <tuple>
#include <utility>

using manager_test::ManagerTest;
using manager_test::readFile;
using manager_test::utf8;
using manager_test::writeFile;

namespace {

// Little-endian file images.
class Image {
public:
    // The integer writers copy the value's own memory, so the image is little-endian because the
    // host is. Each returns the image, which lets a chain of calls read in file order.
    Image& u8(BYTE v) { return raw(&v, 1); }
    Image& u16(WORD v) { return raw(&v, 2); }
    Image& u32(DWORD v) { return raw(&v, 4); }
    Image& u64(ULONGLONG v) { return raw(&v, 8); }
    // The archive's UTF-16 text form, for short texts.
    Image& archiveText(LPCTSTR text) {
        // The prefix comes out as the bytes FF FE FF followed by the count of UTF-16 units, since
        // 0xFFFE is stored low byte first. The count is one byte and FF there announces a longer
        // form, so a text must stay below 255 units. "/f.bin" gives FF FE FF 06 and then 12 bytes.
        const size_t n = plat::wlen(text);
        u8(0xFF).u16(0xFFFE).u8(static_cast<BYTE>(n));
        return raw(text, n * 2);
    }
    // The raw form's counted text.
    Image& countedText(LPCTSTR text) {
        // A 32-bit count of UTF-16 units, not of bytes, with no terminator after the text. "old
        // line" gives the count 8 and then 16 bytes.
        const size_t n = plat::wlen(text);
        u32(static_cast<DWORD>(n));
        return raw(text, n * 2);
    }
    // Builds a 72-byte header: a 70-byte name field padded with zeros, then the version. The name
    // is copied without a length check, so it may have at most 35 UTF-16 units.
    Image& header(LPCTSTR name, WORD version) {
        BYTE field[70] = {};
        std::memcpy(field, name, plat::wlen(name) * 2);
        raw(field, sizeof field);
        return u16(version);
    }
    // Appends with an explicit length, so zero bytes within values and UTF-16 texts are kept.
    Image& raw(const void* p, size_t n) {
        m_bytes.append(static_cast<const char*>(p), n);
        return *this;
    }
    const std::string& bytes() const { return m_bytes; }
    size_t size() const { return m_bytes.size(); }

private:
    // A std::string serves as a byte buffer here; it compares directly with what readFile returns.
    std::string m_bytes;
};

// The stand-in job's record in the current form: host, path, local path, a zero, the size, no sections.
Image& standInRecord(Image& image) {
    // Takes the image by reference and appends to it, so callers can put a header before the
    // record and the manager's fields after it.
    image.archiveText(u"host.example").archiveText(u"/f.bin").archiveText(u"\\Downloads\\f.bin").u32(0);
    return image.u64(1000).u32(0);
}

// The same in the raw form: its own length, then padding, then the byte that follows every record.
Image& rawStandInRecord(Image& image) {
    // The length of 12 counts its own four bytes: 4 for the length and 8 of padding. The 0xEE
    // after it lies outside that length, and a reader that forgot to skip it would read the
    // following fields one byte off.
    return image.u32(12).u32(0).u32(0).u8(0xEE);
}

// One download of the current form with the stand-in's record, as SaveDownloadList writes it.
Image& currentDownload(Image& image, DWORD id, LPCTSTR comment, DWORD groupId, DWORD lineCount = 0) {
    // A non-zero lineCount promises log lines that are not written here. Callers use that to make
    // a file whose count and content disagree.
    standInRecord(image);
    image.u32(1).u32(0).u32(id).archiveText(comment);  // waiting, zero, id, comment
    image.u32(groupId).u32(0x40).u32(0).u64(0);       // group, flags, reserved, added
    return image.u32(lineCount);                      // the lines follow
}

// One block of the raw form: the stand-in's raw record (its own length, then padding), the byte that follows
// every record, then the fields.
std::string rawBlock(DWORD id, LPCTSTR comment, DWORD groupId, DWORD commentLengthOverride = 0) {
    // An override of 0 means the comment's true length. Any other value is written as the length
    // while the text keeps its real size, which gives a block that contradicts itself.
    Image block;
    rawStandInRecord(block).u32(1).u32(0).u32(id);
    if (commentLengthOverride) {
        block.u32(commentLengthOverride).raw(comment, plat::wlen(comment) * 2);
    } else {
        block.countedText(comment);
    }
    block.u32(groupId).u32(0).u32(0).u64(0);
    // One log line: the count, background, text colour, time, icon, and the text last. Because the
    // text ends the block, shortening the block by a few bytes cuts into it.
    block.u32(1).u32(0xAABBCC).u32(0).u64(0).u32(3).countedText(u"old line");
    return block.bytes();
}

// The manager's fields after the record, each with a value of its own, so that a field left out or put in
// another's place shows; one log line.
struct ManagerFields {
    // The order of the members is the order managerFields writes them in, and tests fill the
    // struct by position, so members must not be reordered alone.
    DWORD waiting, spare, id;
    LPCTSTR comment;
    DWORD groupId, flags, reserved;
    ULONGLONG added;
    DWORD background, textColor;
    ULONGLONG time;
    DWORD icon;
    LPCTSTR line;
};

// Writes the same fields for both layouts; the archive flag changes nothing but how the two texts
// are stored. That keeps the field order in one place for the comparison of the two readers.
Image& managerFields(Image& image, const ManagerFields& f, bool archive) {
    auto text = [&](LPCTSTR value) -> Image& { return archive ? image.archiveText(value) : image.countedText(value); };
    image.u32(f.waiting).u32(f.spare).u32(f.id);
    text(f.comment).u32(f.groupId).u32(f.flags).u32(f.reserved).u64(f.added).u32(1);
    image.u32(f.background).u32(f.textColor).u64(f.time).u32(f.icon);
    return text(f.line);
}

// Puts a 32-bit size before each block, not counting the size field itself. There is no count of
// blocks, so a reader has to go on until the file ends.
std::string withBlockSizes(const std::vector<std::string>& blocks) {
    Image image;
    for (const std::string& block : blocks) image.u32(static_cast<DWORD>(block.size())).raw(block.data(), block.size());
    return image.bytes();
}

// Adds two helpers to the manager fixture: one makes downloads with known contents, the other
// loads a list with the usual arguments. Loaded entries find their groups in the fixture's
// m_groups, which lets tests compare group pointers and not just ids.
class DownloadListFileTest : public ManagerTest {
protected:
    // Makes a download whose fields differ from an empty entry's, so that a field lost on the way
    // to the file or back shows up. Each call also adds two log lines, "Started" and
    // "Downloading", which tests expecting an exact log must count in or clear first.
    CRefPtr makeDownload(DWORD id, LPCTSTR comment, DWORD groupId) {
        CRefPtr download;
        CreateNewDownload(download);
        CDownloadEntry* entry = EntryOf(download);
        entry->m_dwId.store(id);
        entry->SetComment(comment);
        entry->SetGroup(m_groups.FindGroupById(groupId));
        entry->m_dwWaiting.store(1);
        entry->m_dwFlags.store(0x40 | kEntryRowMarked);
        entry->m_dwReserved = 77;
        entry->m_ftAdded.store(0x01D9000012345678ull);
        FakeJob* job = FakeJob::Of(download);
        job->setHost(u"files.example");
        job->localPath = u"\\Downloads\\part.bin";
        // Two sections that meet at 500. The second one's last value, 800, is the one looked for
        // after loading.
        job->savedSections = {{0, 500, 200}, {500, 1000, 800}};
        for (LPCTSTR text : {u"Started", u"Downloading"}) m_manager.AddLogEvent(entry, 1, text);
        return download;
    }

    // The FALSE before m_groups makes a list without files load as empty. With TRUE there, the
    // same situation is a failure, as the test for missing files shows.
    int load(DownloadSet& list, LPCTSTR name = kDownloadListName, BOOL sizeCheck = FALSE) {
        return LoadDownloadList(list, name, sizeCheck, kListFileSav, FALSE, m_groups);
    }
};

TEST_F(DownloadListFileTest, EmptyListIsTheHeaderAndACountOfZero) {
    // The expected file is 76 bytes long: the 70-byte name field, the 2-byte version and a 4-byte
    // count. Comparing the whole content also catches extra bytes at the end.
    ASSERT_TRUE(SaveDownloadList(DownloadSet{}, kDownloadListName));
    Image expected;
    expected.header(kListHeaderName, 2).u32(0);
    EXPECT_EQ(readFile(u"\\Data\\downloads.sav"), expected.bytes());
}

TEST_F(DownloadListFileTest, SavedDownloadsLoadBackWithSectionsGroupAndLog) {
    const DownloadSet saved{makeDownload(5, u"first", 1), makeDownload(9, u"second", 2)};
    ASSERT_TRUE(SaveDownloadList(saved, kDownloadListName));
    DownloadSet loaded;
    ASSERT_EQ(load(loaded), kListLoaded);
    ASSERT_EQ(loaded.size(), 2u);
    // Compares pair by pair by index, so the loaded list must also keep the saved order.
    for (size_t i = 0; i < saved.size(); ++i) {
        SCOPED_TRACE(i);
        CDownloadEntry* a = EntryOf(saved[i]);
        CDownloadEntry* b = EntryOf(loaded[i]);
        EXPECT_EQ(b->m_dwId.load(), a->m_dwId.load());
        EXPECT_EQ(utf8(b->GetComment()), utf8(a->GetComment()));
        // Compares the group objects themselves: the loaded entry has to point into the same
        // store, not merely hold an equal id.
        EXPECT_EQ(b->GetGroupRef().Get(), a->GetGroupRef().Get());
        EXPECT_EQ(b->m_dwWaiting.load(), 1u);
        EXPECT_EQ(b->GetFlags(), a->GetFlags());
        EXPECT_EQ(b->m_dwReserved, 77u);
        EXPECT_EQ(b->m_ftAdded.load(), a->m_ftAdded.load());
        EXPECT_EQ(logOf(loaded[i]), logOf(saved[i]));
        EventEntry before, after;
        // Index 1 is the "Downloading" line. Reading the second line also proves that the first
        // one was stepped over by the right number of bytes.
        ASSERT_TRUE(a->m_log.CopyAt(1, before));
        ASSERT_TRUE(b->m_log.CopyAt(1, after));
        EXPECT_EQ(after.bgColor, before.bgColor);
        EXPECT_EQ(after.icon, before.icon);
        EXPECT_EQ(after.time.dwLowDateTime, before.time.dwLowDateTime);
        FakeJob* job = FakeJob::Of(loaded[i]);
        ASSERT_EQ(job->savedSections.size(), 2u);
        EXPECT_EQ(job->savedSections[1].current, 800u);
        EXPECT_EQ(utf8(job->localPath), "\\Downloads\\part.bin");
    }
}

// A loaded list's logs stay as read until first used: a save of logs nobody opened writes them as they were.
TEST_F(DownloadListFileTest, LogsNobodyOpenedAreSavedAsTheyWereRead) {
    ASSERT_TRUE(SaveDownloadList(DownloadSet{makeDownload(5, u"first", 1), makeDownload(9, u"second", 2)},
                                 kDownloadListName));
    // The bytes are kept so that the second save can be compared exactly. Nothing between the load
    // and that save may read a log, or the test would no longer cover logs left as they were read.
    const std::string first = readFile(u"\\Data\\downloads.sav");
    DownloadSet loaded;
    ASSERT_EQ(load(loaded), kListLoaded);
    ASSERT_TRUE(SaveDownloadList(loaded, kDownloadListName));
    EXPECT_EQ(readFile(u"\\Data\\downloads.sav"), first);
    // Equal bytes alone would not show that the lines can still be read, so the file is loaded
    // once more and its logs are opened.
    DownloadSet again;
    ASSERT_EQ(load(again), kListLoaded);
    ASSERT_EQ(again.size(), 2u);
    for (const CRefPtr& download : again) EXPECT_EQ(logOf(download), (std::vector<std::string>{"Started", "Downloading"}));
}

// Whatever touches a loaded log first finds the lines the file held, in their order.
TEST_F(DownloadListFileTest, LoadedLogShowsItsLinesToItsFirstUse) {
    struct Case {
        const char* what;
        std::function<void(CDownloadsManager&, CDownloadEntry*)> use;
        std::vector<std::string> lines;
    };
    // In the "read" case the use itself does nothing, which makes the logOf call after it the
    // first one to touch the log. The other two cases change the log before anything has read it.
    const Case cases[] = {
        {"read", [](CDownloadsManager&, CDownloadEntry*) {}, {"Started", "Downloading"}},
        {"a new line", [](CDownloadsManager& m, CDownloadEntry* e) { m.AddLogEvent(e, 1, u"Stopped"); },
         {"Started", "Downloading", "Stopped"}},
        {"cleared", [](CDownloadsManager&, CDownloadEntry* e) { ClearDownloadLog(e->m_log); }, {}},
    };
    ASSERT_TRUE(SaveDownloadList(DownloadSet{makeDownload(5, u"first", 1)}, kDownloadListName));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The list is loaded afresh for each case, since a log that has been used once can no
        // longer show what a first use does.
        DownloadSet loaded;
        ASSERT_EQ(load(loaded), kListLoaded);
        c.use(m_manager, EntryOf(loaded[0]));
        EXPECT_EQ(logOf(loaded[0]), c.lines);
        // And what the first use left is what the next save writes.
        ASSERT_TRUE(SaveDownloadList(loaded, u"copy"));
        DownloadSet copy;
        ASSERT_EQ(load(copy, u"copy"), kListLoaded);
        EXPECT_EQ(logOf(copy[0]), c.lines);
    }
}

// The stored logs of a large list fill many blocks: a log that does not fit where its block ends keeps every
// line, and its neighbours keep theirs.
TEST_F(DownloadListFileTest, LogsAcrossStoredBlocksKeepTheirLines) {
    // The 60 downloads hold four long lines each besides the two from makeDownload. Lengths run
    // from 737 units for id 1 to 2920 for id 60, about 878,000 bytes of UTF-16 for the long lines
    // together.
    DownloadSet saved;
    for (DWORD id = 1; id <= 60; ++id) {
        saved.push_back(makeDownload(id, u"c", 1));
        // Lines of many lengths, so that the blocks end inside logs at different lines.
        const plat::wstring line(static_cast<size_t>(700 + 37 * id), static_cast<char16_t>(u'a' + id % 26));
        // The letter depends on the id, for example "b" for id 1 and "c" for id 2, so a line that
        // ended up in a neighbour's log differs in content as well as in length.
        for (int i = 0; i < 4; ++i) m_manager.AddLogEvent(EntryOf(saved.back()), 1, line.c_str());
    }
    ASSERT_TRUE(SaveDownloadList(saved, kDownloadListName));
    DownloadSet loaded;
    ASSERT_EQ(load(loaded), kListLoaded);
    ASSERT_EQ(loaded.size(), saved.size());
    for (size_t i = 0; i < saved.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(logOf(loaded[i]), logOf(saved[i]));
    }
}

// A loaded log keeps each line's time, text and look exactly, whichever way its times step: forward by seconds or
// years, not at all, back (a clock set back), from the earliest time to the latest; and lines without text.
TEST_F(DownloadListFileTest, StoredLogLinesKeepTheirTimesTextsAndLooks) {
    struct Line {
        ULONGLONG time;
        const char16_t* text;
        COLORREF background, textColor;
        DWORD icon;
    };
    // Times count 100 ns steps, so adding 3000000 moves 0.3 seconds forward. The third line
    // repeats the second's time and text with another look, the fourth steps back, the fifth jumps
    // about 400 years ahead, and the rest go to zero, to the two largest values and back to 1.
    // Texts repeat as well, and one is null while another is empty.
    const Line lines[] = {
        {0x01DC5E0A12345678ull, u"Execute Download", 0xFFFFFF, 0, 3},
        {0x01DC5E0A12345678ull + 3000000, u"Opening File", 0xFFFFFF, 0, 3},
        {0x01DC5E0A12345678ull + 3000000, u"Opening File", 0x00FFFF, 0x10, 7},
        {0x01DC5E0A00000001ull, u"[Section 1] - Started", 0xFFFFFF, 0, 3},
        {0x01DC5E0A00000000ull + 400ull * 365 * 864000000000ull, nullptr, 0xC0C0FF, 0xFF, 12},
        {0, u"Done", 0xFFFFFF, 0, 3},
        {0x7FFFFFFFFFFFFFFFull, u"Opening File", 0xFFFFFF, 0, 3},
        {~0ull, u"Execute Download", 0x80FF80, 0x123456, 0xFFFFFFFF},
        {1, u"", 0, 0, 0},
    };
    // Turns a null text into an empty one before comparing, so a null line may come back as
    // either. The tuples hold the remaining fields exactly.
    const auto linesOf = [](CEventEntryList& log) {
        std::vector<std::tuple<ULONGLONG, std::string, COLORREF, COLORREF, DWORD>> out;
        log.VisitLines([&](const EventLineView& line) {
            out.emplace_back(line.time, utf8(line.text ? line.text : u""), line.bgColor, line.textColor, line.icon);
        });
        return out;
    };
    // Two downloads with identical lines, so the second log has to be read correctly from wherever
    // the first one ended.
    DownloadSet saved{makeDownload(1, u"c", 1), makeDownload(2, u"c", 1)};
    for (const CRefPtr& download : saved) {
        // Removes the two lines makeDownload added; the expected count is exactly the number of
        // entries in the table.
        ClearDownloadLog(EntryOf(download)->m_log);
        for (const Line& line : lines) {
            EventEntry entry;
            entry.text = MakeEventText(line.text);
            entry.bgColor = line.background;
            entry.textColor = line.textColor;
            entry.time = plat::toFileTime(line.time);
            entry.icon = line.icon;
            EntryOf(download)->m_log.AddTail(std::move(entry));
        }
    }
    ASSERT_TRUE(SaveDownloadList(saved, kDownloadListName));
    const std::string first = readFile(u"\\Data\\downloads.sav");
    DownloadSet loaded;
    ASSERT_EQ(load(loaded), kListLoaded);
    ASSERT_EQ(loaded.size(), 2u);
    for (size_t i = 0; i < loaded.size(); ++i) {
        SCOPED_TRACE(i);
        const auto expected = linesOf(EntryOf(saved[i])->m_log);
        ASSERT_EQ(expected.size(), std::size(lines));
        // Confirms that the log being saved holds the largest time itself. Otherwise a value
        // changed before the save would appear on both sides and the comparison would pass.
        EXPECT_EQ(std::get<0>(expected[7]), ~0ull);
        EXPECT_EQ(linesOf(EntryOf(loaded[i])->m_log), expected) << "as stored";
        // On the second pass the first download's log has already gone through CopyAt, so this
        // save mixes a log used that way with one that has not been. The bytes must still equal
        // the first file.
        ASSERT_TRUE(SaveDownloadList(loaded, u"copy"));
        EXPECT_EQ(readFile(u"\\Data\\copy.sav"), first) << "saved as read";
        EventEntry made;
        // Entry 4 is the line with a null text and the time 400 years ahead, fetched here as a
        // single line and not by visiting the log.
        ASSERT_TRUE(EntryOf(loaded[i])->m_log.CopyAt(4, made));
        EXPECT_EQ(plat::toU64(made.time), lines[4].time) << "as made at the first use";
    }
}

TEST_F(DownloadListFileTest, LongCommentTakesTheWordLengthForm) {
    // 300 units do not fit the one-byte count. The expected prefix is therefore FF FE FF, then FF
    // for the longer form, then the count as a word: 300 is 0x012C, stored as 2C 01.
    const plat::wstring comment(300, u'c');
    ASSERT_TRUE(SaveDownloadList(DownloadSet{makeDownload(1, comment.c_str(), 0)}, kDownloadListName));
    const std::string bytes = readFile(u"\\Data\\downloads.sav");
    const std::string form("\xFF\xFE\xFF\xFF\x2C\x01", 6);
    const size_t at = bytes.find(form);
    ASSERT_NE(at, std::string::npos);
    // The text must follow the word directly. The length 4 is passed because the literal contains
    // zero bytes, at which a plain conversion would stop.
    EXPECT_EQ(bytes.substr(at + form.size(), 4), std::string("c\0c\0", 4));
}

// A list file's header and what reading the file behind it gives.
struct HeaderCase {
    // Shared by the tests for both layouts, so that the same kinds of header can be put to each
    // reader.
    const char* name;
    LPCTSTR headerName;
    WORD version;
    int expected;
    size_t downloads;
};

TEST_F(DownloadListFileTest, HeaderDecidesWhatIsRead) {
    // Letter case is ignored, version 1 is accepted and version 3 is refused. The last row has
    // version 9 and still loads, so the version counts only when the name is recognised.
    const HeaderCase cases[] = {
        {"other letter case", u"vexo downloads  ", 2, kListLoaded, 1},
        {"older version", u"VEXO Downloads  ", 1, kListLoaded, 1},
        {"newer version", u"VEXO Downloads  ", 3, kListFailed, 0},
        // A foreign name is read on as the current version.
        {"foreign name", u"Something else", 9, kListLoaded, 1},
    };
    for (const HeaderCase& c : cases) {
        SCOPED_TRACE(c.name);
        Image image;
        image.header(c.headerName, c.version).u32(1);
        currentDownload(image, 4, u"x", 0);
        writeFile(u"\\Data\\downloads.sav", image.bytes());
        // A backup from elsewhere could be read in place of the refused file and hide the failure.
        // Removing a file that does not exist is no error for std::filesystem::remove.
        std::filesystem::remove(manager_test::hostPath(u"\\Data\\downloads.bak"));
        DownloadSet list;
        EXPECT_EQ(load(list), c.expected);
        EXPECT_EQ(list.size(), c.downloads);
    }
    EXPECT_TRUE(logHas("Wrong file version"));
}

TEST_F(DownloadListFileTest, TheOlderFormsHeaderIsJudgedAsTheCurrentOnes) {
    const HeaderCase cases[] = {
        {"other letter case", u"vexo downloads  ", 1, kListLoaded, 1},
        {"newer version", u"VEXO Downloads  ", 3, kListFailed, 0},
    };
    for (const HeaderCase& c : cases) {
        SCOPED_TRACE(c.name);
        Image image;
        image.header(c.headerName, c.version);
        // Follows the header with sized blocks and no count. The string is named and not const
        // because CMemFile is given a writable pointer to it.
        std::string bytes = image.bytes() + withBlockSizes({rawBlock(7, u"seven", 0)});
        CMemFile memory(reinterpret_cast<BYTE*>(bytes.data()), static_cast<UINT>(bytes.size()));
        DownloadSet list;
        EXPECT_EQ(ReadRawDownloadList(memory, list, m_groups), c.expected);
        EXPECT_EQ(list.size(), c.downloads);
    }
}

TEST_F(DownloadListFileTest, NoFilesIsAnEmptyList) {
    DownloadSet list;
    EXPECT_EQ(load(list), kListLoaded);
    EXPECT_TRUE(list.empty());
    // The same empty folder again, but with the flag before m_groups set to TRUE: now the absence
    // of files is a failure.
    EXPECT_EQ(LoadDownloadList(list, kDownloadListName, FALSE, kListFileSav, TRUE, m_groups), kListFailed);
}

TEST_F(DownloadListFileTest, UnknownGroupFallsBackToGroupZero) {
    Image image;
    image.header(kListHeaderName, 2).u32(1);
    // No group has the id 4711 in the fixture, so the lookup has to fail. The download is kept and
    // put into group 0 rather than dropped.
    currentDownload(image, 4, u"x", 4711);
    writeFile(u"\\Data\\downloads.sav", image.bytes());
    DownloadSet list;
    ASSERT_EQ(load(list), kListLoaded);
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(EntryOf(list[0])->GetGroupRef().Get(), m_groups.FindGroupById(0).Get());
}

TEST_F(DownloadListFileTest, DamageKeepsTheDownloadsBeforeIt) {
    // Three promised, two whole, the third cut in its comment; no backup to fall back to.
    Image image;
    image.header(kListHeaderName, 2).u32(3);
    currentDownload(image, 1, u"a", 0);
    currentDownload(image, 2, u"b", 0);
    Image third;
    currentDownload(third, 3, u"a comment cut short", 0);
    // The fields after the comment take 24 bytes: group, flags and reserved with 4 each, added
    // with 8 and the line count with 4. Cutting 30 therefore also takes 6 bytes of text, the last
    // three letters of the comment.
    image.raw(third.bytes().data(), third.size() - 30);
    writeFile(u"\\Data\\downloads.sav", image.bytes());
    DownloadSet list;
    EXPECT_EQ(load(list), kListFailed);
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(EntryOf(list[1])->m_dwId.load(), 2u);
}

TEST_F(DownloadListFileTest, HugeCountsInADamagedFileAllocateNothing) {
    Image image;
    // Both counts are near the 32-bit limit while the data behind them is tiny. A loader that
    // reserved memory from a count would ask for billions of entries; it has to find the end of
    // the data instead.
    image.header(kListHeaderName, 2).u32(0xFFFFFFFF);
    currentDownload(image, 1, u"a", 0);
    currentDownload(image, 2, u"b", 0, 0xFFFFFFF0);  // log lines promised, none there
    writeFile(u"\\Data\\downloads.sav", image.bytes());
    DownloadSet list;
    EXPECT_EQ(load(list), kListFailed);
    // The first download is complete and stays. The second lacks its promised log lines and is not
    // added.
    EXPECT_EQ(list.size(), 1u);
}

TEST_F(DownloadListFileTest, DamagedSavFallsBackToTheBackup) {
    // Two saves are needed: the first file becomes the backup when the second is written. The
    // lists differ in comment and size, so the tests below can tell which one was read.
    ASSERT_TRUE(SaveDownloadList(DownloadSet{makeDownload(1, u"older", 0)}, kDownloadListName));
    ASSERT_TRUE(SaveDownloadList(DownloadSet{makeDownload(1, u"newer", 0), makeDownload(2, u"", 0)},
                                 kDownloadListName));
    // The previous list stays as the backup.
    DownloadSet fromBackup;
    ASSERT_EQ(LoadDownloadList(fromBackup, kDownloadListName, FALSE, kListFileBak, FALSE, m_groups), kListLoaded);
    ASSERT_EQ(fromBackup.size(), 1u);

    std::string bytes = readFile(u"\\Data\\downloads.sav");
    // In the current layout the last log line, "Downloading", takes 20 bytes of fields, 4 of
    // prefix and 22 of text, 46 in all. Cutting 40 ends the file inside that line.
    bytes.resize(bytes.size() - 40);
    writeFile(u"\\Data\\downloads.sav", bytes);
    DownloadSet list;
    EXPECT_EQ(load(list), kListLoaded);
    // The first download in the damaged file is still whole, yet the result is the backup's single
    // entry. What was read before the damage is replaced, not merged.
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(utf8(EntryOf(list[0])->GetComment()), "older");
    EXPECT_TRUE(logHas("is damaged; reading the backup"));
}

TEST_F(DownloadListFileTest, ASecondDamagedListKeepsTheFirstDamagedCopy) {
    ASSERT_TRUE(SaveDownloadList(DownloadSet{makeDownload(1, u"older", 0)}, kDownloadListName));
    std::vector<std::string> damaged;
    // Different cuts make two damaged files of different content, so the checks can tell which
    // copy is which.
    for (size_t cut : {40, 41}) {
        ASSERT_TRUE(SaveDownloadList(DownloadSet{makeDownload(1, u"newer", 0), makeDownload(2, u"", 0)},
                                     kDownloadListName));
        std::string bytes = readFile(u"\\Data\\downloads.sav");
        bytes.resize(bytes.size() - cut);
        writeFile(u"\\Data\\downloads.sav", bytes);
        damaged.push_back(bytes);
        DownloadSet list;
        // The second pass succeeds only while a whole backup still exists, so the damaged file of
        // the first pass must not have taken its place.
        EXPECT_EQ(load(list), kListLoaded);
    }
    EXPECT_EQ(readFile(u"\\Data\\downloads.sav.damaged"), damaged[0]);
    EXPECT_EQ(readFile(u"\\Data\\downloads.sav.damaged(2)"), damaged[1]);
}

TEST_F(DownloadListFileTest, MissingSavReadsTheBackupInEitherForm) {
    ASSERT_TRUE(SaveDownloadList(DownloadSet{makeDownload(3, u"current", 0)}, kDownloadListName));
    // Moving the only saved file to the backup's name leaves no main file, so the load has to use
    // the backup. The file is in the current layout at first; the loop below replaces it with raw
    // ones.
    std::filesystem::rename(manager_test::hostPath(u"\\Data\\downloads.sav"),
                            manager_test::hostPath(u"\\Data\\downloads.bak"));
    DownloadSet current;
    ASSERT_EQ(load(current), kListLoaded);
    ASSERT_EQ(current.size(), 1u);
    EXPECT_EQ(utf8(EntryOf(current[0])->GetComment()), "current");

    struct Case {
        const char* name;
        bool withHeader;
    };
    for (const Case c : {Case{"raw with header", true}, Case{"raw without header", false}}) {
        SCOPED_TRACE(c.name);
        Image image;
        if (c.withHeader) image.header(kListHeaderName, 2);
        // Group 9 is not in the store, so the second block also covers the fallback to group 0 in
        // this layout.
        const std::string blocks = withBlockSizes({rawBlock(7, u"seven", 1), rawBlock(8, u"", 9)});
        image.raw(blocks.data(), blocks.size());
        writeFile(u"\\Data\\downloads.bak", image.bytes());
        DownloadSet list;
        ASSERT_EQ(load(list), kListLoaded);
        ASSERT_EQ(list.size(), 2u);
        EXPECT_EQ(EntryOf(list[0])->m_dwId.load(), 7u);
        EXPECT_EQ(utf8(EntryOf(list[0])->GetComment()), "seven");
        EXPECT_EQ(EntryOf(list[0])->GetGroupRef().Get(), m_groups.FindGroupById(1).Get());
        EXPECT_EQ(EntryOf(list[1])->GetGroupRef().Get(), m_groups.FindGroupById(0).Get());
        EXPECT_EQ(logOf(list[0]), (std::vector<std::string>{"old line"}));
    }
}

TEST_F(DownloadListFileTest, RawBlocksThatDoNotHoldTheirFieldsFail) {
    struct Case {
        const char* name;
        std::string block;
    };
    // The block ends with the 16 text bytes of "old line". Taking 3 away leaves the count at 8
    // units with too few bytes behind it.
    std::string shortBlock = rawBlock(1, u"abc", 0);
    shortBlock.resize(shortBlock.size() - 3);
    // The lengths lie in different ways: 5000 goes past the block, 0x80000000 is negative when
    // taken as signed, and the last block is four bytes long but claims a record of 255.
    const Case cases[] = {
        {"comment longer than the block", rawBlock(1, u"abc", 0, 5000)},
        {"negative comment length", rawBlock(1, u"abc", 0, 0x80000000)},
        {"cut in the log", shortBlock},
        {"record longer than the block", std::string("\xFF\x00\x00\x00", 4)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CRefPtr download;
        EXPECT_FALSE(ParseRawDownloadEntry(reinterpret_cast<const BYTE*>(c.block.data()),
                                           static_cast<DWORD>(c.block.size()), download, m_groups));
    }
    // A block size beyond the file ends the load; the blocks before it stay.
    std::string file = withBlockSizes({rawBlock(1, u"a", 0)});
    Image tail;
    // The size field says 1000 but only 4 bytes follow it. Having read the first block, the loader
    // must notice this before it parses anything.
    tail.u32(1000).u32(5);
    file += tail.bytes();
    CMemFile memory(reinterpret_cast<BYTE*>(file.data()), static_cast<UINT>(file.size()));
    DownloadSet list;
    EXPECT_EQ(ReadRawDownloadList(memory, list, m_groups), kListFailed);
    EXPECT_EQ(list.size(), 1u);
}

TEST_F(DownloadListFileTest, BothFormsPutEveryManagerFieldInItsPlace) {
    // No two neighbouring fields share a value, so swapped or skipped fields change the result.
    // Group 2 has to exist in the store, or the fallback to group 0 would change the id.
    const ManagerFields f{1, 23, 4711, u"a comment", 2, 0x50, 77, 0x01D9000012345678ull,
                          0xA0B0C0, 0x102030, 0x01D90000ABCDEF01ull, 6, u"a line"};
    Image current;
    current.header(kListHeaderName, 2).u32(1);
    managerFields(standInRecord(current), f, true);
    Image block;
    managerFields(rawStandInRecord(block), f, false);
    struct Case {
        const char* form;
        std::string file;
        // Both readers have the same signature, so one loop can run the same checks on either
        // layout.
        int (*read)(CFile&, DownloadSet&, CGroupStore&);
        DWORD failure;
    };
    const Case cases[] = {
        {"current", current.bytes(), ReadDownloadList, f.spare},
        // Older releases wrote zero in the spare field: whatever it holds is no failure number.
        {"older raw", withBlockSizes({block.bytes()}), ReadRawDownloadList, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.form);
        // A copy, because the cases are const and the memory file needs a writable pointer.
        std::string bytes = c.file;
        CMemFile memory(reinterpret_cast<BYTE*>(bytes.data()), static_cast<UINT>(bytes.size()));
        DownloadSet list;
        ASSERT_EQ(c.read(memory, list, m_groups), kListLoaded);
        ASSERT_EQ(list.size(), 1u);
        CDownloadEntry* entry = EntryOf(list[0]);
        EXPECT_EQ(std::make_tuple(entry->m_dwWaiting.load(), entry->m_dwFailure.load(), entry->m_dwId.load(),
                                  utf8(entry->GetComment()), entry->GetGroupId(), entry->GetFlags(),
                                  entry->m_dwReserved, entry->m_ftAdded.load()),
                  std::make_tuple(f.waiting, c.failure, f.id, utf8(f.comment), f.groupId, f.flags, f.reserved,
                                  f.added));
        ASSERT_EQ(entry->m_log.GetCount(), 1);
        EventEntry line;
        ASSERT_TRUE(entry->m_log.CopyAt(0, line));
        EXPECT_EQ(std::make_tuple(line.bgColor, line.textColor, plat::toU64(line.time), line.icon,
                                  utf8(line.GetText())),
                  std::make_tuple(f.background, f.textColor, f.time, f.icon, utf8(f.line)));
    }
}

TEST_F(DownloadListFileTest, SizeCheckRefusesLargeFiles) {
    // The content is nothing but zeros and no valid list. The answer is still "too large", so the
    // size is judged before the content. One byte above the limit is enough.
    writeFile(u"\\Data\\downloads.del.sav", std::string(kListSizeCheckBytes + 1, '\0'));
    DownloadSet list;
    EXPECT_EQ(load(list, kDeletedListName, TRUE), kListTooLarge);
    EXPECT_TRUE(list.empty());
}

TEST_F(DownloadListFileTest, FailedSaveKeepsTheOldFileAndSaysSo) {
    ASSERT_TRUE(SaveDownloadList(DownloadSet{makeDownload(1, u"kept", 0)}, kDownloadListName));
    const std::string before = readFile(u"\\Data\\downloads.sav");
    // The temporary file cannot be made: a folder holds its name.
    std::filesystem::create_directories(manager_test::hostPath(u"\\Data\\downloads.sav.tmp\\x"));
    EXPECT_FALSE(SaveDownloadList(DownloadSet{makeDownload(2, u"lost", 0)}, kDownloadListName));
    // The old list is intact because the new one is first written under the temporary name; when
    // that fails, the real file has not been touched.
    EXPECT_EQ(readFile(u"\\Data\\downloads.sav"), before);
    EXPECT_TRUE(logHas("Fail to open"));
}

TEST_F(DownloadListFileTest, OldDataTooLargeAsksAndCanStopAsking) {
    struct Case {
        const char* name;
        int result;
        BOOL checked;
        size_t expectedDeleted;
        DWORD expectedCheckSetting;
    };
    const Case cases[] = {
        {"delete it", kDialogConfirmed, FALSE, 0, 1},
        {"keep it and stop asking", kDialogCancelled, TRUE, 1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Set anew for each case, since the answer "stop asking" turns it off and the next pass
        // would then not ask.
        g_Settings.Downloads.bCheckDelBackup.store(1);
        // A valid deleted list padded beyond the size limit.
        Image image;
        image.header(kListHeaderName, 2).u32(1);
        currentDownload(image, 4, u"x", 0);
        // The padding alone is as long as the limit, so header and download push the file beyond
        // it. The zeros come after the one promised download and do not stop it from loading when
        // the user keeps the data.
        std::string bytes = image.bytes() + std::string(kListSizeCheckBytes, '\0');
        writeFile(u"\\Data\\downloads.del.sav", bytes);
        std::vector<CString> asked;
        ManagerUi ui;
        // The callback refers to asked and to c, which live for this pass only, so it must not be
        // called after the pass ends.
        ui.waitForConfirmation = [&](const ConfirmationRequest& request) {
            asked.push_back(request.message);
            EXPECT_EQ(request.countdownSeconds, -1);
            EXPECT_EQ(utf8(request.checkBoxCaption), "Don't Ask Again");
            return ConfirmationAnswer{c.result, c.checked};
        };
        SetManagerUi(ui);
        CDownloadsManager manager;
        manager.SetCatalogue(&m_sites, &m_groups);
        manager.LoadSettings();
        ASSERT_TRUE(manager.LoadAll());
        ASSERT_EQ(asked.size(), 1u);
        EXPECT_EQ(utf8(asked[0]), "Old Data Too Large. Do you want to delete it?");
        EXPECT_EQ(manager.GetDeletedDownloads().size(), c.expectedDeleted);
        // Deleting the data leaves the question on for the next start. Cancelling with the box
        // checked keeps the data and turns the question off.
        EXPECT_EQ(g_Settings.Downloads.bCheckDelBackup.load(), c.expectedCheckSetting);
        manager.Shutdown();
    }
}

TEST_F(DownloadListFileTest, SaveAllWritesEveryFileAndLoadAllRestoresTheLists) {
    // The downloads are made with id 0 and get their ids from the manager when added. That moves
    // its next id, which is compared after the reload.
    m_manager.AddDownload(makeDownload(0, u"listed", 2), FALSE, FALSE);
    const CRefPtr gone = makeDownload(0, u"deleted", 0);
    m_manager.AddDownload(gone, FALSE, FALSE);
    // Deleting moves the download to the list of deleted ones, which has a file of its own, so
    // both list files have something to hold.
    ASSERT_EQ(m_manager.DeleteDownloads(DownloadSet{gone}, TRUE, FALSE), 1);
    ASSERT_TRUE(m_manager.SaveAll());
    for (LPCTSTR file : {u"\\Data\\downloads.sav", u"\\Data\\downloads.del.sav", u"\\Data\\dls.sav"})
        EXPECT_TRUE(manager_test::exists(file)) << utf8(file);

    CDownloadsManager reloaded;
    reloaded.SetCatalogue(&m_sites, &m_groups);
    reloaded.LoadSettings();
    ASSERT_TRUE(reloaded.LoadAll());
    ASSERT_EQ(reloaded.GetCount(), 1);
    EXPECT_EQ(utf8(EntryOf(reloaded.GetDownload(0))->GetComment()), "listed");
    ASSERT_EQ(reloaded.GetDeletedDownloads().size(), 1u);
    EXPECT_EQ(utf8(EntryOf(reloaded.GetDeletedDownloads()[0])->GetComment()), "deleted");
    // A next id that fell back after a restart could give a new download the number of an existing
    // one.
    EXPECT_EQ(reloaded.GetNextId(), m_manager.GetNextId());
    reloaded.Shutdown();
}

TEST_F(DownloadListFileTest, DamagedListKeepsEveryOtherFileAndTheDamagedFileBeside) {
    m_manager.AddDownload(makeDownload(0, u"listed", 0), FALSE, FALSE);
    // A second entry at the end of the list takes the damage, so that the first one stays
    // readable.
    m_manager.AddDownload(makeDownload(0, u"second", 0), FALSE, FALSE);
    const CRefPtr gone = makeDownload(0, u"deleted", 0);
    m_manager.AddDownload(gone, FALSE, FALSE);
    ASSERT_EQ(m_manager.DeleteDownloads(DownloadSet{gone}, TRUE, FALSE), 1);
    DownloadRecord record;
    record.fileName = u"done.bin";
    m_manager.GetRecords().InsertAt(0, record);
    m_manager.GetStringPairTable().Add(u"done.bin", u"http://files.example/done.bin");
    // Saved only once, so there is no earlier list to act as the backup. That is why the load
    // below has to fail and not recover.
    ASSERT_TRUE(m_manager.SaveAll());
    std::string damaged = readFile(u"\\Data\\downloads.sav");
    damaged.resize(damaged.size() - 40);
    writeFile(u"\\Data\\downloads.sav", damaged);

    // The start after the damage: the download list fails; the rest loads, and its save keeps all of it.
    {
        // The scope ends this manager before the next one is made, as happens between two runs of
        // the program.
        CDownloadsManager damagedStart;
        damagedStart.SetCatalogue(&m_sites, &m_groups);
        damagedStart.LoadSettings();
        EXPECT_FALSE(damagedStart.LoadAll());
        EXPECT_EQ(damagedStart.GetCount(), 1);
        // The critical step: this save rewrites the files after a partial load. Data that loaded
        // correctly must not be lost because another list was damaged.
        ASSERT_TRUE(damagedStart.SaveAll());
        damagedStart.Shutdown();
    }
    // The saved copy must match byte for byte, since the download cut off in it is no longer in
    // the new list.
    EXPECT_EQ(readFile(u"\\Data\\downloads.sav.damaged"), damaged);
    CDownloadsManager next;
    next.SetCatalogue(&m_sites, &m_groups);
    next.LoadSettings();
    ASSERT_TRUE(next.LoadAll());
    ASSERT_EQ(next.GetCount(), 1);
    EXPECT_EQ(utf8(EntryOf(next.GetDownload(0))->GetComment()), "listed");
    ASSERT_EQ(next.GetDeletedDownloads().size(), 1u);
    EXPECT_EQ(next.GetRecords().GetCount(), 1);
    EXPECT_EQ(next.GetStringPairTable().GetCount(), 1);
    EXPECT_EQ(next.GetNextId(), m_manager.GetNextId());
    next.Shutdown();
}

// Older lists read through the engine's own job: every field of the option and source blocks, the texts, the
// mirrors with their round-trip times and the manager's fields must land where the older form put them.
struct OldOptions {
    // Tests fill these members by position, so moving one would shift the values after it. The
    // offsets are not given here but in optionBlock.
    LONG dwSpeedLimit, dwMaxTries;
    DWORD dwRetryDelay, dwTimeOut, dwSectMinSize;
    LONG nMaxSections;
    DWORD bResOnSlow, bReserveSpace, bFullSpeed, dwRetryNotFound, dwRetryDenied, dwIfExists, dwIfModified, dwFlags,
        bCheckHash, dwHashFailAction;
    WORD wHashFunction, wHashVariant;
    std::array<LPCTSTR, 4> texts;  // strLocalPath, strTempExt, strDefaultExt, strHashId
};

// One layout serves the main source and the mirrors. The order of texts must match
// kSourceTextFields and kSourceTextLengthAt index by index.
struct OldSource {
    WORD wRollback;
    DWORD dwAccessType, dwProtocol;
    WORD wPort;
    DWORD bHttp11, bCookies, dwFtpFlags, dwFtpType, dwSourceFlags;
    WORD wSlowRatio, wSlowMinutes;
    // In the record's order: agent, password, path, proxy, proxy password, proxy user, referer, host, user, text
    // extensions, cookie, POST data.
    std::array<LPCTSTR, 12> texts;
};

// The members stand in the order the block stores them, with the counted text last.
struct OldLogLine {
    DWORD background, textColor;
    ULONGLONG time;
    DWORD icon;
    LPCTSTR text;
};

// Describes one block completely, for writing it and for checking what was loaded. mirrorRtts
// needs one value per mirror, as the checks index it by mirror. hostRtt reaches the file only when
// there are mirrors.
struct OldDownload {
    OldOptions options;
    OldSource primary;
    DWORD stateFlags, fileState;
    std::vector<OldSource> mirrors;
    std::vector<LONG> mirrorRtts;
    LONG hostRtt;
    DWORD waiting, id;
    LPCTSTR comment;
    DWORD groupId, flags, reserved;
    ULONGLONG added;
    std::vector<OldLogLine> log;
};

// Runs in step with OldOptions::texts and kOptionTextLengthAt: one index names the text, the
// member it loads into and the place of its length. A change to one of the three needs the same
// change in the others.
constexpr COwnedString DownloadOptions::* const kOptionTextFields[] = {
    &DownloadOptions::strLocalPath, &DownloadOptions::strTempExt, &DownloadOptions::strDefaultExt,
    &DownloadOptions::strHashId};
// Byte offsets of the text lengths in the 88-byte option block. They fill the places that the
// field table in optionBlock leaves out.
constexpr UINT kOptionTextLengthAt[] = {32, 60, 68, 80};
// Gives the order in which the texts follow each other in the file. The order of the lengths
// inside the block is a different one, so the two tables must not be sorted.
constexpr COwnedString SourceInfo::* const kSourceTextFields[] = {
    &SourceInfo::strUserAgent, &SourceInfo::strPassword, &SourceInfo::strPath,     &SourceInfo::strProxy,
    &SourceInfo::strProxyPassword, &SourceInfo::strProxyUser, &SourceInfo::strReferer, &SourceInfo::strHost,
    &SourceInfo::strUser, &SourceInfo::strTextExts, &SourceInfo::strCookie,   &SourceInfo::strPostData};
// The offset for the text of the same index. The path is third in the file, but its length sits at
// 44, well behind the proxy's at 12.
constexpr UINT kSourceTextLengthAt[] = {4, 40, 44, 12, 20, 16, 52, 28, 36, 68, 72, 76};

// Overwrites bytes in a block that already has its full size; offset plus bytes must stay inside
// it. With bytes set to 2 the low half of the value is written, given a little-endian host.
void putAt(std::string& block, size_t at, DWORD value, size_t bytes = 4) {
    std::memcpy(block.data() + at, &value, bytes);
}

// Starts from 88 zero bytes and fills in fields by offset, so bytes 2 and 3, which no field
// covers, stay zero. The block holds only the lengths of the texts; the texts themselves come
// later in the record. "\\Storage Card\\f.bin" puts 19 at offset 32, counted in UTF-16 units.
std::string optionBlock(const OldOptions& o) {
    std::string block(88, '\0');
    // The block begins with its own size as a word, which expectOptions looks for again in wSize.
    putAt(block, 0, 88, 2);
    const std::pair<size_t, DWORD> fields[] = {
        {4, static_cast<DWORD>(o.dwSpeedLimit)}, {8, static_cast<DWORD>(o.dwMaxTries)}, {12, o.dwRetryDelay},
        {16, o.dwTimeOut}, {20, o.dwSectMinSize}, {24, static_cast<DWORD>(o.nMaxSections)}, {28, o.bResOnSlow},
        {36, o.bReserveSpace}, {40, o.bFullSpeed}, {44, o.dwRetryNotFound}, {48, o.dwRetryDenied},
        {52, o.dwIfExists}, {56, o.dwIfModified}, {64, o.dwFlags}, {72, o.bCheckHash}, {76, o.dwHashFailAction}};
    for (const auto& [at, value] : fields) putAt(block, at, value);
    putAt(block, 84, o.wHashFunction, 2);
    putAt(block, 86, o.wHashVariant, 2);
    for (size_t i = 0; i < o.texts.size(); ++i)
        putAt(block, kOptionTextLengthAt[i], static_cast<DWORD>(plat::wlen(o.texts[i])));
    return block;
}

// Also 88 bytes, but it starts with wRollback and not with a size. Bytes 2, 3, 34 and 35 stay
// zero, as the rollback and the port take two bytes in places four bytes wide.
std::string sourceBlock(const OldSource& s) {
    std::string block(88, '\0');
    putAt(block, 0, s.wRollback, 2);
    const std::pair<size_t, DWORD> fields[] = {{8, s.dwAccessType}, {24, s.dwProtocol},  {48, s.bHttp11},
                                               {56, s.bCookies},    {60, s.dwFtpFlags}, {64, s.dwFtpType},
                                               {80, s.dwSourceFlags}};
    for (const auto& [at, value] : fields) putAt(block, at, value);
    putAt(block, 32, s.wPort, 2);
    putAt(block, 84, s.wSlowRatio, 2);
    putAt(block, 86, s.wSlowMinutes, 2);
    for (size_t i = 0; i < s.texts.size(); ++i)
        putAt(block, kSourceTextLengthAt[i], static_cast<DWORD>(plat::wlen(s.texts[i])));
    return block;
}

// Joins the twelve texts without counts, terminators or separators. A reader can only divide them
// by the lengths in the source block, so one wrong length shifts each text after it.
std::string sourceTexts(const OldSource& s) {
    std::string bytes;
    for (LPCTSTR text : s.texts) bytes.append(reinterpret_cast<const char*>(text), plat::wlen(text) * 2);
    return bytes;
}

// One block: 4 bytes not interpreted, the job's record, the byte that follows it, then the manager's fields.
std::string oldBlock(const OldDownload& d) {
    Image block;
    // The first four bytes are deliberately not a plausible length or zero, so a reader that
    // relied on them would fail here.
    block.u32(0x5A5A5A5A);
    const std::string options = optionBlock(d.options), primary = sourceBlock(d.primary);
    block.raw(options.data(), options.size()).raw(primary.data(), primary.size());
    // Flags, file state and mirror count stand between the fixed blocks and the texts. The texts
    // of the options come first, then those of the main source.
    block.u32(d.stateFlags).u32(d.fileState).u32(static_cast<DWORD>(d.mirrors.size()));
    for (LPCTSTR text : d.options.texts) block.raw(text, plat::wlen(text) * 2);
    const std::string primaryTexts = sourceTexts(d.primary);
    block.raw(primaryTexts.data(), primaryTexts.size());
    for (const OldSource& mirror : d.mirrors) {
        // A mirror is complete in itself: its block, 4 filler bytes and its texts. The main source
        // has its texts apart from its block and has no filler.
        const std::string bytes = sourceBlock(mirror) + std::string(4, '\x77') + sourceTexts(mirror);
        block.raw(bytes.data(), bytes.size());
    }
    // The times follow after the last mirror, one for each and then the host's. Without mirrors
    // nothing is written, not even the host's time.
    if (!d.mirrors.empty()) {
        for (LONG rtt : d.mirrorRtts) block.u32(static_cast<DWORD>(rtt));
        block.u32(static_cast<DWORD>(d.hostRtt));
    }
    block.u8(0xEE);
    // The second value sits in the spare field, which the raw layout does not take over. Its odd
    // value would stand out if a neighbouring field picked it up.
    block.u32(d.waiting).u32(0xDEADBEEF).u32(d.id).countedText(d.comment);
    block.u32(d.groupId).u32(d.flags).u32(d.reserved).u64(d.added).u32(static_cast<DWORD>(d.log.size()));
    for (const OldLogLine& line : d.log)
        block.u32(line.background).u32(line.textColor).u64(line.time).u32(line.icon).countedText(line.text);
    return block.bytes();
}

// Used for the main source and for mirrors. The fields are compared as one tuple, so a mismatch
// prints the whole set and shows whether values have moved by a place.
void expectSource(const SourceInfo& loaded, const OldSource& s) {
    EXPECT_EQ(std::make_tuple(loaded.wRollback, loaded.dwAccessType, loaded.dwProtocol, loaded.wPort, loaded.bHttp11,
                              loaded.bCookies, loaded.dwFtpFlags, loaded.dwFtpType, loaded.dwSourceFlags,
                              loaded.wSlowRatio, loaded.wSlowMinutes),
              std::make_tuple(s.wRollback, s.dwAccessType, s.dwProtocol, s.wPort, s.bHttp11, s.bCookies, s.dwFtpFlags,
                              s.dwFtpType, s.dwSourceFlags, s.wSlowRatio, s.wSlowMinutes));
    for (size_t i = 0; i < s.texts.size(); ++i)
        EXPECT_EQ(utf8((loaded.*kSourceTextFields[i]).GetOrEmpty()), utf8(s.texts[i])) << "source text " << i;
}

// The size word is compared with 88 and the numbers with the struct. The texts go through the
// member table, so a failure names the index.
void expectOptions(const DownloadOptions& loaded, const OldOptions& o) {
    EXPECT_EQ(loaded.wSize, 88);
    EXPECT_EQ(std::make_tuple(loaded.dwSpeedLimit, loaded.dwMaxTries, loaded.dwRetryDelay, loaded.dwTimeOut,
                              loaded.dwSectMinSize, loaded.nMaxSections, loaded.bResOnSlow, loaded.bReserveSpace,
                              loaded.bFullSpeed, loaded.dwRetryNotFound, loaded.dwRetryDenied, loaded.dwIfExists,
                              loaded.dwIfModified, loaded.dwFlags, loaded.bCheckHash, loaded.dwHashFailAction,
                              loaded.wHashFunction, loaded.wHashVariant),
              std::make_tuple(o.dwSpeedLimit, o.dwMaxTries, o.dwRetryDelay, o.dwTimeOut, o.dwSectMinSize,
                              o.nMaxSections, o.bResOnSlow, o.bReserveSpace, o.bFullSpeed, o.dwRetryNotFound,
                              o.dwRetryDenied, o.dwIfExists, o.dwIfModified, o.dwFlags, o.bCheckHash,
                              o.dwHashFailAction, o.wHashFunction, o.wHashVariant));
    for (size_t i = 0; i < o.texts.size(); ++i)
        EXPECT_EQ(utf8((loaded.*kOptionTextFields[i]).GetOrEmpty()), utf8(o.texts[i])) << "option text " << i;
}

// The group is passed in as an object from the store and compared by pointer. An ASSERT in here
// leaves this function only, not the test that called it.
void expectManagerFields(CDownloadEntry* entry, const OldDownload& d, const CRefPtr& group) {
    EXPECT_EQ(entry->m_dwWaiting.load(), d.waiting);
    EXPECT_EQ(entry->m_dwId.load(), d.id);
    EXPECT_EQ(utf8(entry->GetComment()), utf8(d.comment));
    EXPECT_EQ(entry->GetGroupRef().Get(), group.Get());
    EXPECT_EQ(entry->m_dwFlags.load(), d.flags);
    EXPECT_EQ(entry->m_dwReserved, d.reserved);
    EXPECT_EQ(entry->m_ftAdded.load(), d.added);
    ASSERT_EQ(entry->m_log.GetCount(), static_cast<int>(d.log.size()));
    for (size_t i = 0; i < d.log.size(); ++i) {
        EventEntry line;
        ASSERT_TRUE(entry->m_log.CopyAt(static_cast<int>(i), line));
        const OldLogLine& expected = d.log[i];
        EXPECT_EQ(std::make_tuple(line.bgColor, line.textColor, plat::toU64(line.time), line.icon,
                                  utf8(line.GetText())),
                  std::make_tuple(expected.background, expected.textColor, expected.time, expected.icon,
                                  utf8(expected.text)));
    }
}

// Derives the numbers from the seed so that sources do not resemble each other. Seed 10 gives
// rollback 11, access type 12, protocol 2, port 8010, and 15 to 19 for the last five fields. Seeds
// that are ten apart keep those ranges from overlapping.
OldSource oldSource(WORD seed, const std::array<LPCTSTR, 12>& texts) {
    return OldSource{static_cast<WORD>(seed + 1), seed + 2u, seed % 4u, static_cast<WORD>(8000 + seed), 1, seed & 1u,
                     seed + 5u, seed + 6u, seed + 7u, static_cast<WORD>(seed + 8), static_cast<WORD>(seed + 9), texts};
}

// Runs with the engine's own download jobs in place of the fake ones, because the older record is
// read by the job itself.
class OlderListFileTest : public DownloadListFileTest {
protected:
    void SetUp() override {
        // The base fixture must come first: it provides m_root, and the factory installed below
        // has to be the last one set.
        DownloadListFileTest::SetUp();
        // Keeps the key file inside the test's own folder, so nothing outside it is read or
        // written.
        plat::setDataProtectionKeyFileForTesting(m_root.device() / "key" / "dataprotection.key");
        InstallDownloadJobFactory();
    }
    void TearDown() override {
        // The base cleans up while the key path still points into the test folder. Only then is
        // the path reset, so that later tests do not inherit it.
        DownloadListFileTest::TearDown();
        plat::setDataProtectionKeyFileForTesting({});
    }
};

TEST_F(OlderListFileTest, EveryFieldOfAnOlderBackupLoadsThroughTheEnginesRecord) {
    // Uses as much of the record as it can: texts in each option field and main source field, two
    // mirrors with mostly empty texts, and two log lines. The second mirror's time of -1 checks
    // that a negative value survives.
    const OldDownload withMirrors{
        {-1, 12, 3000, 45000, 65536, 4, 1, 1, 0, 3, 2, 1, 2, 0x80, 1, 1, 1, 0,
         {u"\\Storage Card\\f.bin", u"part", u"bin", u"d41d8cd98f00b204e9800998ecf8427e"}},
        oldSource(10, {u"Agent/1.0", u"pw-primary", u"/dir/f.bin?x=1", u"proxy.example:3128", u"proxy-pw",
                       u"proxy-user", u"http://ref.example/", u"files.example", u"alice", u"txt htm",
                       u"session=1", u"a=b"}),
        0,
        0x4,
        {oldSource(20, {u"", u"", u"/m1/f.bin", u"", u"", u"", u"", u"m1.example", u"", u"", u"", u""}),
         oldSource(30, {u"", u"pw-m2", u"/m2/f.bin", u"", u"", u"", u"", u"m2.example", u"bob", u"", u"", u""})},
        {120, -1},
        35,
        1, 41, u"first download", 3, 0x40, 77, 0x01D9000012345678ull,
        {{0xFFFFFF, 0x000080, 0x01D9000000000001ull, 2, u"Started"},
         {0xEEEEEE, 0x008000, 0x01D9000000000002ull, 5, u"Connection lost"}}};
    // The opposite case: no mirrors, and so no times in the file, and mostly empty texts. It
    // stands second, so it also shows that the first block was left at the right place. The
    // accented letter in the comment is one UTF-16 unit, two bytes.
    const OldDownload plain{
        {500, 0, 0, 30000, 0, 1, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, {u"\\Downloads\\g.zip", u"", u"", u""}},
        oldSource(40, {u"", u"", u"/g.zip", u"", u"", u"", u"", u"ftp.example", u"", u"", u"", u""}),
        0x10,
        0,
        {},
        {},
        -1,
        0, 42, u"second \u00e9", 2, 0, 0, 0x01D9000087654321ull,
        {{1, 2, 0x01D9000000000003ull, 0, u"Complete"}}};
    struct Case {
        const char* name;
        bool withHeader;
    };
    for (const Case c : {Case{"with header", true}, Case{"without header", false}}) {
        SCOPED_TRACE(c.name);
        Image image;
        // The header, when present, has other letter case and version 1; without it the file
        // begins directly with the size of the first block. Both must lead to the same result.
        if (c.withHeader) image.header(u"vexo DOWNLOADS  ", 1);
        const std::string blocks = withBlockSizes({oldBlock(withMirrors), oldBlock(plain)});
        image.raw(blocks.data(), blocks.size());
        writeFile(u"\\Data\\downloads.bak", image.bytes());

        DownloadSet list;
        ASSERT_EQ(load(list), kListLoaded);
        ASSERT_EQ(list.size(), 2u);
        const OldDownload* expected[] = {&withMirrors, &plain};
        for (size_t i = 0; i < list.size(); ++i) {
            SCOPED_TRACE(utf8(expected[i]->comment));
            const OldDownload& d = *expected[i];
            CDownloadEntry* entry = EntryOf(list[i]);
            // Asks for the engine's own job type. A null result means that another kind of job was
            // created, and the checks below could not run.
            vxD* job = entry->GetHandle()->GetDownload<vxD>();
            ASSERT_NE(job, nullptr);
            expectOptions(job->GetOptions(), d.options);
            expectSource(job->GetSource(), d.primary);
            EXPECT_EQ(job->GetFlags(), d.stateFlags);
            EXPECT_EQ(job->GetFileState(), d.fileState);
            CDownloadEngine* engine = job->GetEngine();
            // oldBlock writes no sections, so a count other than zero would mean that other bytes
            // were taken for them.
            EXPECT_EQ(engine->GetSectionCount(), 0);
            ASSERT_EQ(engine->GetMirrorCount(), static_cast<int>(d.mirrors.size()));
            for (size_t m = 0; m < d.mirrors.size(); ++m) {
                expectSource(engine->GetSourceRecord(static_cast<LONG>(m)), d.mirrors[m]);
                EXPECT_EQ(engine->GetMirrorRtt(static_cast<int>(m)), d.mirrorRtts[m]);
                EXPECT_TRUE(engine->IsMirrorEnabled(static_cast<int>(m)));
            }
            // The host's time is not in the file without mirrors, so there is nothing to compare
            // it with.
            if (!d.mirrors.empty()) {
                EXPECT_EQ(engine->GetHostRtt(), d.hostRtt);
            }
            expectManagerFields(entry, d, m_groups.FindGroupById(d.groupId));
        }
    }
}

}  // namespace
