/*
 * Runs ReadWholeStream against a stream in memory whose faults each test switches on: a read
 * error, empty reads, a wrong announced size, no end, or a cancel in mid-stream. The stream logs
 * the size of each request, so the tests can check how the bytes were asked for as well as what
 * came back. On success the caller owns a zero-terminated buffer and frees it; on failure the
 * pointer comes back null.
 */
#include "WholeStream.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// A stream over bytes in memory, in the shape of the transport: GetSize and Read with a result code.
class MemoryStream {
public:
    MemoryStream(std::string data, ULONGLONG announced) : m_data(std::move(data)), m_announced(announced) {}

    ULONGLONG GetSize() const { return m_announced; }
    int Read(void* buffer, DWORD size, DWORD* read) {
        asked.push_back(size);
        *read = 0;
        // Counts from 1, since the request is already logged; 0 turns the failure off. With 3, two
        // reads deliver data before the third fails.
        if (failAtRead && asked.size() == failAtRead) return 13;
        // Looks only at the first position in the list. The count drops only there, so the read
        // after the last empty one delivers data and moves on.
        if (!emptyReadsBefore.empty() && emptyReadsBefore.front() == m_pos && emptyLeft-- > 0) return 0;
        if (endless) {
            memset(buffer, 'x', size);
            *read = size;
            m_pos += size;
            return 0;
        }
        // Once the data is used up, n is 0 with a success code, which is how a stream of unknown
        // size ends.
        DWORD n = static_cast<DWORD>(std::min<size_t>(size, m_data.size() - m_pos));
        memcpy(buffer, m_data.data() + m_pos, n);
        *read = n;
        m_pos += n;
        // Raised after the bytes are copied, so this read still succeeds and the reader has to
        // notice the flag afterwards.
        if (cancelAfter && m_pos >= cancelAfter && cancel) cancel->store(1);
        return 0;
    }

    std::vector<DWORD> asked;
    size_t failAtRead = 0;
    std::vector<size_t> emptyReadsBefore;  // positions where reads come back empty
    int emptyLeft = 0;
    size_t cancelAfter = 0;
    std::atomic<LONG>* cancel = nullptr;
    bool endless = false;  // a server that never stops sending

private:
    std::string m_data;
    ULONGLONG m_announced;
    size_t m_pos = 0;
};

std::string pattern(size_t size) {
    std::string data(size, '\0');
    // A read of 1000 bytes ends 12 letters into the 26-letter cycle, so swapping two neighbouring
    // chunks would break the comparison.
    for (size_t i = 0; i < size; ++i) data[i] = static_cast<char>('a' + i % 26);
    return data;
}

TEST(ReadWholeStream, StreamOfUnknownSizeArrivesWholeWithAZeroAfterIt) {
    std::string data = pattern(250000);
    MemoryStream stream(data, kUnknownStreamSize);
    BYTE* buffer = nullptr;
    ULONGLONG length = 0;
    const std::atomic<LONG> cancel{0};
    ASSERT_EQ(ReadWholeStream(stream, &buffer, &length, &cancel), 0);
    ASSERT_EQ(length, data.size());
    EXPECT_EQ(memcmp(buffer, data.data(), data.size()), 0);
    EXPECT_EQ(buffer[length], 0);
    free(buffer);
    EXPECT_TRUE(std::all_of(stream.asked.begin(), stream.asked.end(), [](DWORD n) { return n == 1000; }));
}

TEST(ReadWholeStream, KnownSizeIsNeverOverAskedAndEmptyReadsAreWaitedOut) {
    std::string data = pattern(2500);
    MemoryStream stream(data, data.size());
    stream.emptyReadsBefore = {1000};
    stream.emptyLeft = 2;  // two empty reads in a row do not end a stream of known size
    BYTE* buffer = nullptr;
    ULONGLONG length = 0;
    ASSERT_EQ(ReadWholeStream(stream, &buffer, &length, static_cast<const LONG*>(nullptr)), 0);
    EXPECT_EQ(length, 2500u);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer)), data);
    free(buffer);
    // The first 1000 bytes, two empty reads at position 1000, the next 1000 bytes, then the 500
    // that remain.
    EXPECT_EQ(stream.asked, (std::vector<DWORD>{1000, 1000, 1000, 1000, 500}));
}

TEST(ReadWholeStream, FailuresAndMismatchesDiscardTheBuffer) {
    struct Case {
        const char* name;
        size_t bytes;
        ULONGLONG announced;
        size_t failAtRead;
        int emptyReads;
        int expected;
        bool endless = false;
    };
    const Case cases[] = {
        {"read error passes the stream's code", 5000, kUnknownStreamSize, 3, 0, 13},
        {"stream shorter than announced", 1500, 2000, 0, 0, 3},
        {"three empty reads end a sized stream short", 2000, 2000, 0, 3, 3},
        {"announced size too large for memory", 10, 1ull << 40, 0, 0, 3},
        {"endless stream", 0, kUnknownStreamSize, 0, 0, 3, true},
    };
    for (const Case& c : cases) {
        MemoryStream stream(std::string(c.bytes, 'x'), c.announced);
        stream.failAtRead = c.failAtRead;
        stream.endless = c.endless;
        if (c.emptyReads) {
            stream.emptyReadsBefore = {1000};
            stream.emptyLeft = c.emptyReads;
        }
        // Start values that a failure must overwrite, so the checks below cannot pass on untouched
        // outputs.
        BYTE* buffer = reinterpret_cast<BYTE*>(1);
        ULONGLONG length = 7;
        EXPECT_EQ(ReadWholeStream(stream, &buffer, &length, static_cast<const LONG*>(nullptr)), c.expected)
            << c.name;
        EXPECT_EQ(buffer, nullptr) << c.name;
        EXPECT_EQ(length, 0u) << c.name;
    }
}

TEST(ReadWholeStream, CancelEndsTheReading) {
    MemoryStream stream(pattern(50000), kUnknownStreamSize);
    std::atomic<LONG> cancel{0};
    stream.cancelAfter = 3000;
    stream.cancel = &cancel;
    BYTE* buffer = nullptr;
    EXPECT_EQ(ReadWholeStream(stream, &buffer, static_cast<ULONGLONG*>(nullptr), &cancel), 1);
    EXPECT_EQ(buffer, nullptr);
    // The third read reaches position 3000 and raises the flag; no fourth request follows.
    EXPECT_EQ(stream.asked.size(), 3u);
}

TEST(ReadWholeStream, EmptyStreamGivesAnEmptyTerminatedBuffer) {
    MemoryStream stream("", 0);
    BYTE* buffer = nullptr;
    ULONGLONG length = 9;
    ASSERT_EQ(ReadWholeStream(stream, &buffer, &length, static_cast<const LONG*>(nullptr)), 0);
    // Even without data there is a buffer to free, holding the terminator.
    ASSERT_NE(buffer, nullptr);
    EXPECT_EQ(length, 0u);
    EXPECT_EQ(buffer[0], 0);
    free(buffer);
}

}  // namespace
