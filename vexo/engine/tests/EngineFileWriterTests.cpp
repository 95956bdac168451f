// The buffered writer of the shared local file.
#include "DownloadEngine.h"
#include "DownloadHarness.h"
#include "Settings.h"

#include "testsupport/TempDeviceRoot.h"

#include "plat/Files.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <iterator>
#include <string>
#include <vector>

#include <sys/mman.h>
#include <unistd.h>

using namespace enginetest;

namespace {

// Gives each test an engine attached to an empty \out.bin. The fixture opens and closes the handle
// itself, and the cache size, a global setting that the tests change, is put back afterwards.
class EngineFileWriter : public ::testing::Test {
protected:
    void SetUp() override {
        m_savedCache = g_Settings.General.Cache;
        openFreshFile();
    }
    // The engine's file, empty: a case of a table starts from nothing.
    void openFreshFile() {
        // The engine lets go of the old handle before it is closed, so it does not keep a closed
        // one if the open below fails.
        m_engine.SetFileHandle(INVALID_HANDLE_VALUE);
        if (m_file != INVALID_HANDLE_VALUE) CloseHandle(m_file);
        // CREATE_ALWAYS empties a file left by the previous case. The share flags allow the file
        // to be opened again for reading while the engine still has it.
        m_file = CreateFile(u"\\out.bin", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                            CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
        // A fatal assertion leaves only this helper, not its caller, so tests that call it in a
        // loop check HasFatalFailure() afterwards.
        ASSERT_NE(m_file, INVALID_HANDLE_VALUE);
        m_engine.SetFileHandle(m_file);
    }
    // GoogleTest runs this even when SetUp failed, so the handle may still be invalid here.
    void TearDown() override {
        m_engine.SetFileHandle(INVALID_HANDLE_VALUE);
        if (m_file != INVALID_HANDLE_VALUE) CloseHandle(m_file);
        g_Settings.General.Cache = m_savedCache;
    }

    // A section whose next byte goes to offset.
    static SectionInfo sectionAt(ULONGLONG offset) {
        // The saved positions equal the live ones, as in a section with nothing pending. The end
        // lies 1000000 bytes on, far enough that the tests using it unchanged never reach it; the
        // writer makes no buffer for a section whose first read completes it.
        SectionInfo section;
        section.start = section.savedStart = offset;
        section.current = section.savedCurrent = offset;
        section.end = section.savedEnd = offset + 1000000;
        return section;
    }
    // Reads through the host's path and not through the engine, so bytes still waiting in a
    // section's buffer do not show up here.
    std::string fileBytes() { return readFile(m_root.device() / "out.bin"); }

    // Declared first and therefore destroyed last, after the engine that works on a file inside
    // it.
    testsupport::TempDeviceRoot m_root;
    CDownloadEngine m_engine;
    // Starting out invalid lets the first openFreshFile() skip the close.
    HANDLE m_file = INVALID_HANDLE_VALUE;
    DWORD m_savedCache = 0;
};

// Asked of the system at run time, because the memory checks below work in whole pages and the
// page size differs between machines.
const size_t kWriterPage = static_cast<size_t>(sysconf(_SC_PAGESIZE));

// How many pages of [data, data + bytes) are in memory; -1 when some of the range is not mapped at all.
long residentPages(const BYTE* data, size_t bytes) {
    // Rounds up to whole pages: with 4096-byte pages, 8192 bytes are 2 pages and 8193 are 3.
    const size_t pages = (bytes + kWriterPage - 1) / kWriterPage;
    std::vector<unsigned char> in(pages);
    // mincore needs a page-aligned start, so callers pass the buffer's start or a whole number of
    // pages behind it. It reports ENOMEM for unmapped pages; any other failure becomes -2, so that
    // it cannot pass for released memory.
    if (mincore(const_cast<BYTE*>(data), pages * kWriterPage, in.data()) != 0) return errno == ENOMEM ? -1 : -2;
    long count = 0;
    // Only the lowest bit of each byte says whether the page is resident; the other bits are not
    // to be relied on.
    for (unsigned char page : in) count += page & 1;
    return count;
}

}  // namespace

TEST_F(EngineFileWriter, ReadsCollectInTheBufferUntilOneDoesNotFitThenAllGoOutInOneWrite) {
    g_Settings.General.Cache = 4096;
    SectionInfo section = sectionAt(0);
    SectionWriteBuffer buffer;
    const std::string data = numberedBytes(6000);
    // The i-th block of 1000 bytes, so blocks 0 to 5 cover the data without gaps.
    auto block = [&](int i) { return reinterpret_cast<const BYTE*>(data.data()) + i * 1000; };

    // Without a buffer yet the first read is written at once; afterwards a buffer of the cache's size is there.
    ASSERT_TRUE(m_engine.WriteSectionData(&section, block(0), 1000, buffer));
    EXPECT_EQ(fileBytes(), data.substr(0, 1000));
    EXPECT_EQ(buffer.capacity, 4096u);
    for (int i = 1; i < 5; ++i) ASSERT_TRUE(m_engine.WriteSectionData(&section, block(i), 1000, buffer));
    // Four reads fill 4000 of 4096 bytes: nothing more is in the file, and the section counts them as buffered.
    EXPECT_EQ(fileBytes().size(), 1000u);
    EXPECT_EQ(section.unflushed, 4000u);
    // current counts only what has reached the file. The next byte received belongs at current +
    // unflushed, here 5000.
    EXPECT_EQ(section.current, 1000u);

    // 4000 waiting bytes and 1000 new ones exceed 4096, so both go out, and nothing of the new
    // read stays behind in the buffer.
    ASSERT_TRUE(m_engine.WriteSectionData(&section, block(5), 1000, buffer));
    EXPECT_EQ(fileBytes(), data);
    EXPECT_EQ(section.unflushed, 0u);
    EXPECT_EQ(section.current, 6000u);
    EXPECT_EQ(section.savedCurrent, 6000u);
}

TEST_F(EngineFileWriter, AFlushWritesTheBufferAtTheSectionsOwnOffset) {
    g_Settings.General.Cache = 4096;
    SectionInfo section = sectionAt(5000);
    SectionWriteBuffer buffer;
    const std::string data = numberedBytes(3000, 2);
    ASSERT_TRUE(m_engine.WriteSectionData(&section, reinterpret_cast<const BYTE*>(data.data()), 1000, buffer));
    ASSERT_TRUE(m_engine.WriteSectionData(&section, reinterpret_cast<const BYTE*>(data.data()) + 1000, 2000, buffer));
    // A null pointer with length 0 is the request to flush. The first 1000 bytes went straight to
    // the file, so this call writes the other 2000 at offset 6000.
    ASSERT_TRUE(m_engine.WriteSectionData(&section, nullptr, 0, buffer));

    const std::string file = fileBytes();
    // Fatal, because substr(5000) below would throw on a file shorter than that.
    ASSERT_EQ(file.size(), 8000u);
    // The gap before the section reads as zeros, which shows that the data was placed by the
    // section's offset and not at the start of the file.
    EXPECT_EQ(file.substr(0, 5000), std::string(5000, '\0'));
    EXPECT_EQ(file.substr(5000), data);
    EXPECT_EQ(section.current, 8000u);
}

TEST_F(EngineFileWriter, WithoutACacheEveryReadGoesStraightToTheFile) {
    g_Settings.General.Cache = 0;
    SectionInfo section = sectionAt(0);
    SectionWriteBuffer buffer;
    const std::string data = numberedBytes(300, 3);
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(m_engine.WriteSectionData(&section, reinterpret_cast<const BYTE*>(data.data()) + i * 100, 100,
                                              buffer));
        EXPECT_EQ(fileBytes(), data.substr(0, (i + 1) * 100u));
        EXPECT_EQ(section.unflushed, 0u);
    }
    // With a cache of 0 no buffer is ever mapped, not even after several reads.
    EXPECT_EQ(buffer.data, nullptr);
}

TEST_F(EngineFileWriter, AFailedWriteCountsNothing) {
    g_Settings.General.Cache = 0;
    CloseHandle(m_file);
    // Opening the existing file for reading only is what makes the engine's write fail.
    m_file = CreateFile(u"\\out.bin", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                        FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(m_file, INVALID_HANDLE_VALUE);
    m_engine.SetFileHandle(m_file);
    SectionInfo section = sectionAt(0);
    SectionWriteBuffer buffer;
    const std::string data = numberedBytes(100, 4);

    // Cleared first, so that a nonzero code afterwards comes from the failed call and not from
    // something earlier.
    SetLastError(0);
    EXPECT_FALSE(m_engine.WriteSectionData(&section, reinterpret_cast<const BYTE*>(data.data()), 100, buffer));
    EXPECT_NE(GetLastError(), 0u);
    // The positions must not move on failure: a section that counted these 100 bytes would
    // continue behind data that is not in the file.
    EXPECT_EQ(section.current, 0u);
    EXPECT_EQ(section.savedCurrent, 0u);
    EXPECT_EQ(section.unflushed, 0u);
}

TEST(SectionWriteBufferMemory, EverySizeHoldsItsWholeCapacityAndGivesBackWhatItNoLongerHolds) {
    // Growing, shrinking, the same, unaligned sizes, none and back: each capacity is writable and kept whole.
    const DWORD sizes[] = {1048576, 262144, 262144, 1000, 1048576, 4097, 3 * 1048576 + 5, 65536, 0, 12000, 0};
    SectionWriteBuffer buffer;
    for (size_t step = 0; step < std::size(sizes); ++step) {
        const DWORD size = sizes[step];
        // Remembered before the resize, since the data may move. From here on the old address is
        // only handed to mincore and never read through.
        const BYTE* before = buffer.data;
        // Memory is held in whole pages, so the checks compare rounded sizes: with 4096-byte pages
        // a capacity of 4097 occupies 8192 bytes. An empty buffer rounds to 0.
        const size_t beforeMapped = (buffer.capacity + kWriterPage - 1) / kWriterPage * kWriterPage;
        ASSERT_TRUE(buffer.Resize(size)) << "step " << step;
        EXPECT_EQ(buffer.capacity, size) << "step " << step;
        EXPECT_EQ(buffer.data == nullptr, size == 0) << "step " << step;
        const size_t mapped = (size_t{size} + kWriterPage - 1) / kWriterPage * kWriterPage;
        // What the buffer held before beyond its new size is no longer the process's.
        if (before && buffer.data == before && mapped < beforeMapped)
            EXPECT_EQ(residentPages(before + mapped, beforeMapped - mapped), -1) << "step " << step;
        // When the data has moved, the whole old range must be gone, not just the part beyond the
        // new size.
        if (before && buffer.data != before) EXPECT_EQ(residentPages(before, beforeMapped), -1) << "step " << step;
        if (size == 0) continue;
        const std::string bytes = numberedBytes(size, static_cast<uint32_t>(step));
        // Prepare is given the end of the bytes the buffer is about to hold, counted from its
        // start, and is called before they are copied in.
        buffer.Prepare(size);
        std::memcpy(buffer.data, bytes.data(), size);
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(buffer.data), size), bytes) << "step " << step;
    }
    // The last size in the table is 0, so this maps a new buffer, for checking that assigning an
    // empty one releases it too.
    ASSERT_TRUE(buffer.Resize(8192));
    const BYTE* last = buffer.data;
    buffer = {};
    EXPECT_EQ(residentPages(last, 8192), -1);
    EXPECT_EQ(buffer.data, nullptr);
    EXPECT_EQ(buffer.capacity, 0u);
}

TEST_F(EngineFileWriter, ABufferTakesMemoryOnlyAsDataReachesItAndGivesItBackWhenTheSectionEnds) {
    g_Settings.General.Cache = 1048576;
    SectionInfo section = sectionAt(0);
    SectionWriteBuffer buffer;
    const std::string data = numberedBytes(7000, 5);
    // The address of the byte at the given position. The first 1000 bytes go straight to the file
    // and the loop then buffers three reads of 2000.
    auto bytes = [&](size_t at) { return reinterpret_cast<const BYTE*>(data.data()) + at; };

    ASSERT_TRUE(m_engine.WriteSectionData(&section, bytes(0), 1000, buffer));
    ASSERT_EQ(buffer.capacity, 1048576u);
    // A section that ends after a few kilobytes holds a few pages of its megabyte, not the megabyte.
    EXPECT_EQ(residentPages(buffer.data, buffer.capacity), 0);
    for (size_t at = 1000; at < data.size(); at += 2000)
        ASSERT_TRUE(m_engine.WriteSectionData(&section, bytes(at), 2000, buffer));
    const long held = residentPages(buffer.data, buffer.capacity);
    // With 4096-byte pages the 6000 buffered bytes touch two pages. The upper limit of 64 KB
    // leaves room for memory prepared ahead of the data, yet is 16 pages out of the buffer's 256.
    EXPECT_GE(held, 2);
    EXPECT_LE(held, 65536 / static_cast<long>(kWriterPage));
    EXPECT_EQ(section.unflushed, 6000u);

    ASSERT_TRUE(m_engine.WriteSectionData(&section, nullptr, 0, buffer));
    EXPECT_EQ(fileBytes(), data);
    // Kept because the assignment below clears the pointer. The flush has to come before that,
    // while the 6000 bytes are still in the buffer.
    const BYTE* pages = buffer.data;
    buffer = {};
    EXPECT_EQ(residentPages(pages, 1048576), -1);
}

TEST_F(EngineFileWriter, AReadLandedInTheFreeRoomStaysUntilTheBufferIsFullOrItsShareChanges) {
    // Each step hands the writer the next bytes of the file, copied from elsewhere or read straight into the
    // buffer behind what it holds, with the cache set to the step's size first; then what the file, the section
    // and the buffer hold.
    enum Kind { Copied, InPlace };
    // length and cache are the step's input; the other numbers are expected once the call has
    // returned. The section starts at 0, so fileSize is also its expected current and
    // savedCurrent.
    struct Step {
        Kind kind;
        DWORD length;
        DWORD cache;
        size_t fileSize;
        DWORD unflushed;
        DWORD capacity;
    };
    struct Case {
        const char* name;
        std::vector<Step> steps;
    };
    // Reaching the capacity exactly is enough to send the buffer out: 3000 + 1096 = 4096, and the
    // file grows from 1000 to 5096. With a smaller share, 1000 waiting bytes and 500 in place go
    // out together, giving 2500, while 2047 of 2048 still wait. A larger share does not postpone
    // the flush: 1000 + 3096 fills the old 4096 although the cache is already 8192.
    const Case cases[] = {
        {"reads in place fill the buffer, which goes out whole when full",
         {{Copied, 1000, 4096, 1000, 0, 4096},
          {InPlace, 1000, 4096, 1000, 1000, 4096},
          {InPlace, 2000, 4096, 1000, 3000, 4096},
          {InPlace, 1096, 4096, 5096, 0, 4096},
          {InPlace, 10, 4096, 5096, 10, 4096}}},
        {"a copied read and then one in place",
         {{Copied, 1000, 4096, 1000, 0, 4096},
          {Copied, 500, 4096, 1000, 500, 4096},
          {InPlace, 3596, 4096, 5096, 0, 4096}}},
        {"a smaller share: a read in place goes out with the buffer, which shrinks",
         {{Copied, 1000, 4096, 1000, 0, 4096},
          {InPlace, 1000, 4096, 1000, 1000, 4096},
          {InPlace, 500, 2048, 2500, 0, 2048},
          {InPlace, 2047, 2048, 2500, 2047, 2048}}},
        {"a smaller share: a copied read waits for the flush and goes into the smaller buffer",
         {{Copied, 1000, 4096, 1000, 0, 4096},
          {Copied, 1000, 4096, 1000, 1000, 4096},
          {Copied, 500, 2048, 2000, 500, 2048}}},
        {"a larger share takes effect only when the buffer goes out",
         {{Copied, 1000, 4096, 1000, 0, 4096},
          {InPlace, 1000, 8192, 1000, 1000, 4096},
          {InPlace, 3096, 8192, 5096, 0, 8192},
          {InPlace, 5000, 8192, 5096, 5000, 8192}}},
        {"no cache: every read is written at once",
         {{Copied, 1000, 0, 1000, 0, 0}, {Copied, 300, 0, 1300, 0, 0}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        openFreshFile();
        // Without a file the remaining steps would only report follow-on failures.
        if (HasFatalFailure()) return;
        SectionInfo section = sectionAt(0);
        SectionWriteBuffer buffer;
        const std::string data = numberedBytes(20000, 6);
        // Counts the bytes handed over so far, whether written or waiting, and so gives the place
        // in data where the next step starts.
        size_t handed = 0;
        for (size_t i = 0; i < c.steps.size(); ++i) {
            const Step& step = c.steps[i];
            SCOPED_TRACE("step " + std::to_string(i));
            // Set before the call, because a changed share takes effect while the writer handles
            // this read.
            g_Settings.General.Cache = step.cache;
            const BYTE* from = reinterpret_cast<const BYTE*>(data.data()) + handed;
            if (step.kind == InPlace) {
                // An in-place read needs a buffer to land in, which is why the cases that use one
                // begin with a copied read.
                ASSERT_NE(buffer.data, nullptr);
                // Checked before the copy: a row with too large a length must stop the test here
                // and not write past the buffer.
                ASSERT_LE(section.unflushed + step.length, buffer.capacity);
                // The free room begins right behind the waiting bytes. In the first case's third
                // step that is data + 1000, and Prepare gets 1000 + 2000 = 3000.
                BYTE* into = buffer.data + section.unflushed;
                buffer.Prepare(section.unflushed + step.length);
                std::memcpy(into, from, step.length);
                // Passing the buffer's own address is how the read is presented as already in
                // place; the pointer into data would make it a copied read.
                from = into;
            }
            ASSERT_TRUE(m_engine.WriteSectionData(&section, from, step.length, buffer));
            handed += step.length;
            EXPECT_EQ(fileBytes(), data.substr(0, step.fileSize));
            EXPECT_EQ(section.unflushed, step.unflushed);
            EXPECT_EQ(section.current, step.fileSize);
            EXPECT_EQ(section.savedCurrent, step.fileSize);
            EXPECT_EQ(buffer.capacity, step.capacity);
        }
        // Whatever a case left waiting goes out here, so every byte handed over must be in the
        // file once and in order. The first case ends with 5096 + 10 = 5106 bytes.
        ASSERT_TRUE(m_engine.WriteSectionData(&section, nullptr, 0, buffer));
        EXPECT_EQ(fileBytes(), data.substr(0, handed));
    }
}

// A read written straight to the file maps the section's buffer for the reads to come, unless none can come.
TEST_F(EngineFileWriter, ABufferIsMadeOnlyForASectionWithBytesStillToCome) {
    struct Case {
        const char* name;
        ULONGLONG end;  // the section's end; it starts at 0
        DWORD length;   // the first read's bytes, written straight to the file
        bool buffered;
    };
    // A buffer is made when the first read stops short of the end: 1000 is below 1001, but not
    // below 1000 or 999. An unknown end counts as more to come.
    const Case cases[] = {
        {"the read is the whole section", 1000, 1000, false},
        {"one byte still to come", 1001, 1000, true},
        {"a read past the end, as a server may send", 999, 1000, false},
        {"the end not known", kUnknownBytes, 1000, true},
    };
    g_Settings.General.Cache = 1048576;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        openFreshFile();
        if (HasFatalFailure()) return;
        SectionInfo section = sectionAt(0);
        // Replaces the distant end from sectionAt(), in the saved copy as well, so that the two
        // agree.
        section.end = section.savedEnd = c.end;
        SectionWriteBuffer buffer;
        const std::string data = numberedBytes(c.length, 9);
        ASSERT_TRUE(m_engine.WriteSectionData(&section, reinterpret_cast<const BYTE*>(data.data()), c.length, buffer));
        EXPECT_EQ(fileBytes(), data);
        EXPECT_EQ(section.savedCurrent, c.length);
        EXPECT_EQ(buffer.data != nullptr, c.buffered);
        // The buffer has the full cache size even when a single byte is still expected.
        EXPECT_EQ(buffer.capacity, c.buffered ? 1048576u : 0u);
        // Whatever the buffer, what comes later is written whole.
        ASSERT_TRUE(m_engine.WriteSectionData(&section, reinterpret_cast<const BYTE*>(data.data()), 10, buffer));
        // Needed for the rows with a buffer, where the 10 bytes are still waiting; in the other
        // rows they have already been written.
        ASSERT_TRUE(m_engine.WriteSectionData(&section, nullptr, 0, buffer));
        EXPECT_EQ(fileBytes(), data + data.substr(0, 10));
    }
}
