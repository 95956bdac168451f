// The log lines the job writes for the engine's events.
#include "DownloadEngine.h"
#include "EngineEvents.h"

#include "StringTable.h"

#include "plat/Text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// One line as the test compares it, with the text already converted to UTF-8, so a table row can
// be written as a plain literal and shown readably when it fails.
struct Expected {
    int kind;
    std::string text;
};

// The lines keep the order in which the engine's describer gives them, so comparing the vectors
// checks the number and order of lines as well as their words.
std::vector<Expected> describe(CDownloadEngine& engine, DWORD code, DWORD_PTR argument) {
    std::vector<Expected> out;
    for (const EngineEventLine& line : DescribeEngineEvent(engine, code, argument))
        out.push_back({line.kind, plat::toUtf8(line.text.str())});
    return out;
}

// Comparing two vectors of Expected inside EXPECT_EQ needs this operator, and it is found because
// it shares the type's namespace.
bool operator==(const Expected& a, const Expected& b) { return a.kind == b.kind && a.text == b.text; }

// GoogleTest finds this by argument-dependent lookup; without it a mismatch would be printed as
// raw bytes.
void PrintTo(const Expected& line, std::ostream* out) { *out << line.kind << " \"" << line.text << "\""; }

class EngineEvents : public ::testing::Test {
protected:
    void SetUp() override {
        vexo::res::linkStringTable();
        // Two sections; the second failed with "not found" and the third with a disk that is full.
        SectionInfo section;
        // The same local goes in three times with lastResult changed in between, so the order of
        // these statements decides which section reports which result: index 0 keeps the default,
        // 1 gets INET_NOT_FOUND and 2 gets ERROR_DISK_FULL.
        section.end = 1000;
        m_engine.AppendSection(section);
        section.lastResult = INET_NOT_FOUND;
        m_engine.AppendSection(section);
        // The field holds a system error code as well as an InetResult, hence the cast; the
        // SECTION_WRITE_FAILED row expects the system's wording for it.
        section.lastResult = static_cast<InetResult>(ERROR_DISK_FULL);
        m_engine.AppendSection(section);
        // Given in milliseconds: 5000 appears in the retry line as "5 seconds".
        m_engine.SetRetryDelay(5000);
    }

    CDownloadEngine m_engine;
};

}  // namespace

TEST_F(EngineEvents, EachEventWritesItsLines) {
    // These objects are passed by address through the integer argument, so they have to live until
    // the loop below has finished.
    const TransferProgress request{0, u"GET /a HTTP/1.1"};
    const TransferProgress reply{1, u"HTTP/1.1 200 OK"};
    const WCHAR* serverText = u"550 No such file";
    struct Case {
        DWORD code;
        // For section events this is a zero-based index, while the text counts from one: argument
        // 2 gives "[Section 3]". For SERVER_MESSAGE and TRANSFER_PROGRESS it is a pointer, and the
        // remaining rows pass 0.
        DWORD_PTR argument;
        std::vector<Expected> lines;
    };
    const Case cases[] = {
        {SECTION_CONNECTING, 0, {{LINE_NORMAL, "[Section 1] - Connecting..."}}},
        {SECTION_CONNECTED, 2, {{LINE_SUCCESS, "[Section 3] - Connection successful"}}},
        {SECTION_RETRY_WAIT, 1, {{LINE_NORMAL, "[Section 2] - Retry in 5 seconds."}}},
        {SECTION_STARTED, 0, {{LINE_SUCCESS, "[Section 1] - Started"}}},
        {SECTION_STOPPED, 0, {{LINE_SUCCESS, "[Section 1] - Stopped"}}},
        {SECTION_DONE, 1, {{LINE_COMPLETE, "[Section 2] - Done"}}},
        {SECTION_DOWNLOADING, 0, {{LINE_SUCCESS, "[Section 1] - Downloading"}}},
        {SECTION_TOO_SLOW, 0, {{LINE_WARNING, "[Section 1] - Speed is too low. Restarting section..."}}},
        // A failed connection names the section's last result; "not found" stands alone.
        {SECTION_CONNECT_FAILED, 1, {{LINE_ERROR, "[Section 2] - Internet operation: File not found"}}},
        {SECTION_ERROR, 1, {{LINE_ERROR, "Internet operation: File not found"}}},
        {SECTION_WRITE_FAILED, 2, {{LINE_ERROR, "[Section 3] - There is not enough space on the disk."}}},
        {REDIRECTING, 0, {{LINE_NORMAL, "Redirecting..."}}},
        {REDIRECTED, 0, {{LINE_SUCCESS, "Success. Continue to open file"}}},
        {RESTART_NO_RESUME, 0, {{LINE_WARNING, "Restarting, resume not supported"}}},
        {SERVER_MESSAGE, reinterpret_cast<DWORD_PTR>(serverText),
         {{LINE_ERROR, "Internet operation: Server error"}, {LINE_ERROR, "550 No such file"}}},
        {TRANSFER_PROGRESS, reinterpret_cast<DWORD_PTR>(&request), {{kLineRequest, "GET /a HTTP/1.1"}}},
        {TRANSFER_PROGRESS, reinterpret_cast<DWORD_PTR>(&reply), {{LINE_PROGRESS, "HTTP/1.1 200 OK"}}},
        {MIRROR_SEARCH_READING, 0, {{LINE_SUCCESS, "Success"}, {LINE_NORMAL, "Getting result"}}},
        {NO_MIRRORS_FOUND, 0, {{LINE_WARNING, "No mirrors found"}}},
        {SIZE_INCONSISTENT, 0, {{LINE_ERROR, "Inconsistent file size"}}},
        {FILE_TOO_LARGE, 0, {{LINE_WARNING, "File size exceeds 2G"}}},
        // Questions and bookkeeping write nothing.
        {SECTION_CREATED, 0, {}},
        {ASK_FIRST_CONNECTION, 0, {}},
        {ASK_USE_SOURCE, 0, {}},
        {ALL_SECTIONS_ENDED, 0, {}},
        {FIRST_OPEN_FAILED, 0, {}},
    };
    for (const Case& c : cases) {
        // The rows share one expectation, so the trace is what tells which event failed. EXPECT_EQ
        // rather than an ASSERT lets the later rows run after a mismatch.
        SCOPED_TRACE("event " + std::to_string(c.code));
        EXPECT_EQ(describe(m_engine, c.code, c.argument), c.lines);
    }
}
