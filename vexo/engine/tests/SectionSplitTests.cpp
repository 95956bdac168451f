// Source choice, the cases in which a split is refused before any connection, removing mirrors and sections, and
// the engine's questions about its sections.
#include "DownloadEngine.h"
#include "DownloadEvents.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// A mirror's place in the list given to addMirrors becomes its index in the engine, and the
// expected values in the tests are those indexes.
struct MirrorSpec {
    LONG rtt;        // -1 not measured
    DWORD enabled;
    int sections;    // sections already on it
};

// An engine with the given mirrors, each carrying that many sections.
void addMirrors(CDownloadEngine& engine, const std::vector<MirrorSpec>& mirrors) {
    for (size_t i = 0; i < mirrors.size(); ++i) {
        SourceInfo source;
        ASSERT_EQ(source.InitFromUrl(u"http://mirror.example/file.bin"), INET_SUCCESS);
        engine.AddMirror(source, mirrors[i].enabled, TRUE);
        engine.SetMirrorRtt(static_cast<int>(i), mirrors[i].rtt);
        for (int s = 0; s < mirrors[i].sections; ++s) {
            SectionInfo section;
            section.end = 1000;
            section.state = SECTION_STATE_IDLE;
            section.mirrorIndex = static_cast<LONG>(i);
            engine.AppendSection(section);
        }
    }
}

// The offsets are absolute positions in the file and end is exclusive: start 100, current 150, end
// 200 means 50 bytes done and 50 left. A finished section has current equal to end.
SectionInfo sectionOf(ULONGLONG start, ULONGLONG current, ULONGLONG end, DWORD state, LONG mirror = kPrimarySource) {
    SectionInfo section;
    section.start = start;
    section.current = current;
    section.end = end;
    section.state = state;
    section.mirrorIndex = mirror;
    return section;
}

}  // namespace

TEST(SectionSplit, TheBestEnabledMirrorByRoundTripAndSectionsServed) {
    struct Case {
        const char* name;
        std::vector<MirrorSpec> mirrors;
        LONG best;
    };
    // Two rows guard against plain arithmetic on the round trip. Taken as a number, the unmeasured
    // -1 would beat 1000 ms; and if the sections only multiplied the time, two mirrors at 0 ms
    // would tie and the first would win instead of the idle second one.
    const Case cases[] = {
        {"no mirrors: the primary source", {}, kPrimarySource},
        {"the quicker mirror", {{200, 1, 0}, {100, 1, 0}}, 1},
        {"100 ms with three sections ties 200 ms without: the first wins", {{100, 1, 3}, {200, 1, 0}}, 0},
        {"unmeasured loses to 1000 ms with 20 sections", {{-1, 1, 0}, {1000, 1, 20}}, 1},
        {"a disabled mirror is never chosen", {{10, 0, 0}, {5000, 1, 5}}, 1},
        {"every mirror disabled: the primary source", {{10, 0, 0}, {20, 0, 0}}, kPrimarySource},
        {"measured at 0 ms still ranks by sections", {{0, 1, 2}, {0, 1, 0}}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CDownloadEngine engine;
        addMirrors(engine, c.mirrors);
        EXPECT_EQ(engine.ChooseBestMirror(), c.best);
    }
}

TEST(SectionSplit, RefusedWithoutTouchingTheSections) {
    struct Case {
        const char* name;
        ULONGLONG serverSize;
        DWORD minSectionSize;
        std::vector<SectionInfo> sections;
    };
    // Adjacent sections of 1,000,000 bytes that together fill the 20,000,000 of their case. Each
    // has plenty left to halve, so only their number can be the reason for the refusal.
    std::vector<SectionInfo> twenty;
    for (int i = 0; i < 20; ++i) twenty.push_back(sectionOf(i * 1000000ull, i * 1000000ull, (i + 1) * 1000000ull, 0));
    // Each row is meant to meet one reason for refusal and stay clear of the others. 102399 is one
    // byte under the limit, while its half, about 51199, is far above the minimum of 1000. With
    // 300000 left the limit is passed, but the half, 150000, is below the minimum of 200000.
    const Case cases[] = {
        {"the size is unknown", kUnknownBytes, 1000, {sectionOf(0, 0, kUnknownBytes, 0)}},
        {"twenty sections are unfinished", 20000000, 1000, twenty},
        {"fewer than 102400 bytes are left", 102399, 1000, {sectionOf(0, 0, 102399, 0)}},
        {"half of what is left is below the minimum section size", 300000, 200000, {sectionOf(0, 0, 300000, 0)}},
        {"every section is finished", 300000, 1000, {sectionOf(0, 300000, 300000, SECTION_STATE_FINISHED)}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CDownloadEngine engine;
        engine.SetMinSectionSize(c.minSectionSize);
        engine.SetServerSize(c.serverSize);
        for (const SectionInfo& section : c.sections) engine.AppendSection(section);
        EXPECT_EQ(engine.SplitSection(FALSE), INET_CANCELLED);
        EXPECT_EQ(engine.GetSectionCount(), static_cast<int>(c.sections.size()));
        SectionInfo first;
        ASSERT_TRUE(engine.GetSectionInfo(0, first));
        // A split takes its bytes from the end of a running section, so an unchanged end shows
        // that nothing was cut before the refusal.
        EXPECT_EQ(first.end, c.sections[0].end);
        // A refused split must not leave a source marked as busy either.
        EXPECT_FALSE(engine.IsAnySourceBusy());
    }
}

TEST(SectionSplit, ASplitTheOwnerRefusesOpensNothing) {
    CDownloadEngine engine;
    engine.SetServerSize(1000000);
    engine.AppendSection(sectionOf(0, 0, 1000000, 0));
    // Answers 0, a refusal, to the question whether the source may be used, and 1 to every other
    // event. The section has 1,000,000 bytes left, so the 102400-byte limit is not what stops this
    // split.
    engine.SetEventCallback([](DWORD code, DWORD_PTR, void*) { return code == ASK_USE_SOURCE ? 0 : 1; }, nullptr);
    EXPECT_EQ(engine.SplitSection(TRUE), INET_CANCELLED);
    EXPECT_EQ(engine.GetSectionCount(), 1);
    EXPECT_FALSE(engine.IsAnySourceBusy());
}

TEST(SectionSplit, RemovingAMirrorMovesItsSectionsToThePrimaryAndRenumbersTheRest) {
    CDownloadEngine engine;
    addMirrors(engine, {{10, 1, 0}, {20, 1, 0}, {30, 1, 0}});
    // One section for each way the removal can touch it: finished on the removed mirror, still
    // transferring on it, on a mirror after it, and on a mirror before it.
    engine.AppendSection(sectionOf(0, 100, 100, SECTION_STATE_FINISHED, 1));
    engine.AppendSection(sectionOf(100, 150, 200, SECTION_STATE_TRANSFERRING, 1));
    engine.AppendSection(sectionOf(200, 200, 300, SECTION_STATE_IDLE, 2));
    engine.AppendSection(sectionOf(300, 300, 400, SECTION_STATE_IDLE, 0));

    ASSERT_EQ(engine.RemoveMirror(1), 1);

    EXPECT_EQ(engine.GetMirrorCount(), 2);
    // The mirror that was at index 2 has moved down to 1 and kept its round trip of 30.
    EXPECT_EQ(engine.GetMirrorRtt(1), 30);
    struct Expect {
        LONG mirror;
        DWORD state;
    };
    // Both sections of the removed mirror go to the primary source, but only the transferring one
    // is asked to stop; the finished one keeps its state. Mirror index 2 becomes 1, and index 0
    // stays as it was.
    const Expect expected[] = {{kPrimarySource, SECTION_STATE_FINISHED},
                               {kPrimarySource, SECTION_STATE_STOP_REQUESTED},
                               {1, SECTION_STATE_IDLE},
                               {0, SECTION_STATE_IDLE}};
    for (int i = 0; i < 4; ++i) {
        SectionInfo section;
        ASSERT_TRUE(engine.GetSectionInfo(i, section));
        EXPECT_EQ(section.mirrorIndex, expected[i].mirror) << "section " << i;
        EXPECT_EQ(section.state, expected[i].state) << "section " << i;
    }
}

TEST(DownloadEngine, RemoveSectionAsksTroubledSectionsFirstThenTheOneWithMostLeft) {
    struct Case {
        const char* name;
        std::vector<SectionInfo> sections;
        int stopped;  // -1: none
    };
    // What is left is end minus current, so the ranges may overlap here. The third case leaves 10,
    // 100 and 50 bytes, and the middle section is chosen. In the last case the idle section still
    // has 100 bytes left, so it is passed over for its state and not for want of bytes.
    const Case cases[] = {
        {"a reconnecting section before a bigger transferring one",
         {sectionOf(0, 0, 1000000, 0), sectionOf(0, 0, 10, SECTION_STATE_RECONNECTING)},
         1},
        {"among troubled sections the one with most left",
         {sectionOf(0, 0, 10, SECTION_STATE_FAILED), sectionOf(0, 0, 50, SECTION_STATE_WRITE_FAILED)},
         1},
        {"among transferring sections the one with most left",
         {sectionOf(0, 90, 100, 0), sectionOf(0, 0, 100, 0), sectionOf(0, 50, 100, 0)},
         1},
        {"nothing in states 0 to 3",
         {sectionOf(0, 100, 100, SECTION_STATE_FINISHED), sectionOf(0, 0, 100, SECTION_STATE_IDLE)},
         -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CDownloadEngine engine;
        for (const SectionInfo& section : c.sections) engine.AppendSection(section);
        engine.RemoveSection();
        // Every section is checked, so a second one asked to stop fails the test too. With -1 no
        // index matches, and none may be in that state.
        for (int i = 0; i < engine.GetSectionCount(); ++i) {
            SectionInfo section;
            ASSERT_TRUE(engine.GetSectionInfo(i, section));
            EXPECT_EQ(section.state == SECTION_STATE_STOP_REQUESTED, i == c.stopped) << "section " << i;
        }
    }
}

TEST(DownloadEngine, QuestionsAboutTheSections) {
    // Without sections the download is not complete, yet no section counts as failed: the two
    // answers are not opposites.
    CDownloadEngine empty;
    EXPECT_FALSE(empty.IsComplete());
    EXPECT_TRUE(empty.HasNoFailedSection());
    SectionInfo out;
    EXPECT_FALSE(empty.GetSectionInfo(0, out));
    EXPECT_EQ(empty.GetDownloadedBytes(), 0u);

    CDownloadEngine unknown;
    unknown.SetTotalSize(kUnknownBytes);
    unknown.AppendSection(sectionOf(0, 5000, kUnknownBytes, 0));
    // An unknown end stays unknown: the 5000 bytes already received are not subtracted from the
    // marker value, though they do count as downloaded.
    EXPECT_EQ(unknown.GetRemainingBytes(), kUnknownBytes);
    EXPECT_EQ(unknown.GetDownloadedBytes(), 5000u);
    EXPECT_EQ(unknown.GetLargestRemaining(), kUnknownBytes);

    CDownloadEngine known;
    known.SetTotalSize(1000);
    known.AppendSection(sectionOf(0, 400, 500, SECTION_STATE_TRANSFERRING));
    known.AppendSection(sectionOf(500, 1000, 1000, SECTION_STATE_FINISHED));
    // Only the first section has bytes left, 500 - 400 = 100; the downloaded bytes are 400 from it
    // and 500 from the finished one.
    EXPECT_EQ(known.GetRemainingBytes(), 100u);
    EXPECT_EQ(known.GetDownloadedBytes(), 900u);
    EXPECT_EQ(known.GetLargestRemaining(), 100u);
    EXPECT_FALSE(known.IsComplete());
    EXPECT_TRUE(known.HasNoFailedSection());
    EXPECT_FALSE(known.GetSectionInfo(2, out));

    // The idle section's range is empty, so it is the state, not missing bytes, that turns the
    // answer to false.
    known.AppendSection(sectionOf(0, 0, 0, SECTION_STATE_IDLE));
    EXPECT_FALSE(known.HasNoFailedSection());
}

TEST(DownloadEngine, MeasuringMirrorsLeavesAStoppedEngineStopped) {
    CDownloadEngine engine;
    ASSERT_EQ(engine.GetPrimarySource().InitFromUrl(u"http://127.0.0.1/file.bin"), INET_SUCCESS);
    // The stop has to come before the measuring, because the test is about whether measuring
    // clears a stop already requested.
    engine.StopAll();
    engine.MeasureMirrors();
    EXPECT_TRUE(engine.IsStopping());
}
