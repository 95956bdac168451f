// The speed of a whole download on the test clock, the slow-connection detector, and how a download's speed
// limit is shared among its sections.
#include "DownloadEngine.h"
#include "SpeedMeter.h"

#include "plat/Tick.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

class SpeedMeterClock : public ::testing::Test {
protected:
    void SetUp() override { plat::TestClock::install(100000); }
    void TearDown() override { plat::TestClock::uninstall(); }

    // One closed window whose rate is bytesPerSecond: its bytes arrive, two seconds pass, and the next call
    // folds the window into the mean.
    static void window(CSpeedMeter& meter, DWORD bytesPerSecond) {
        meter.AddBytes(bytesPerSecond * 2);
        plat::TestClock::advance(2000);
    }
};

TEST_F(SpeedMeterClock, WithinTheFirstSecondTheCurrentWindowIsTheSpeed) {
    CSpeedMeter meter;
    meter.AddBytes(500);
    EXPECT_EQ(meter.GetSpeed(), 0u);  // no time has passed
    plat::TestClock::advance(250);
    EXPECT_EQ(meter.GetSpeed(), 2000u);
    plat::TestClock::advance(250);
    meter.AddBytes(500);
    EXPECT_EQ(meter.GetSpeed(), 2000u);
}

TEST_F(SpeedMeterClock, TheMeanRestartsWhenTheSamplesShowASteadyTrend) {
    struct Case {
        const char* what;
        std::vector<DWORD> samples;
        DWORD speed;
    };
    const Case cases[] = {
        {"one window", {3000}, 3000},
        {"a steady mean", {1000, 1000, 1000, 1000, 1000, 1000}, 1000},
        // Before the seventh sample is stored, the first five all equal the mean: the mean starts afresh.
        {"six equal samples, then a jump", {1000, 1000, 1000, 1000, 1000, 1000, 4000}, 4000},
        // Samples on both sides of the mean keep it running.
        {"samples around the mean, then a jump", {1000, 3000, 1000, 3000, 1000, 3000, 9000}, 2999},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CSpeedMeter meter;
        for (DWORD sample : c.samples) window(meter, sample);
        EXPECT_EQ(meter.GetSpeed(), c.speed);
    }
}

TEST_F(SpeedMeterClock, AWindowLastsMoreThanOneSecond) {
    CSpeedMeter meter;
    meter.AddBytes(1000);
    plat::TestClock::advance(1000);
    meter.AddBytes(1000);  // still the first window
    plat::TestClock::advance(1);
    EXPECT_EQ(meter.GetSpeed(), 1998u);  // 2000 bytes in 1001 ms
}

TEST_F(SpeedMeterClock, ResetForgetsTheMeanAndTheWindow) {
    CSpeedMeter meter;
    window(meter, 5000);
    ASSERT_EQ(meter.GetSpeed(), 5000u);
    meter.Reset();
    EXPECT_EQ(meter.GetSpeed(), 0u);
    meter.AddBytes(100);
    plat::TestClock::advance(100);
    EXPECT_EQ(meter.GetSpeed(), 1000u);
}

TEST(SlowConnection, TripsOnlyAfterMoreSlowSamplesInARowThanTheLimit) {
    IvxSpeed detector;
    for (int i = 0; i < IvxSpeed::kLearnSamples; ++i) {
        detector.AddSample(3000);
        EXPECT_FALSE(detector.IsSlow());
    }
    ASSERT_EQ(detector.GetAverage(), 3000u);
    // At most a third of the average (or nothing) counts as slow; 60 in a row are still tolerated.
    for (int i = 0; i < 60; ++i) detector.AddSample(i % 2 ? 1000 : 0);
    EXPECT_FALSE(detector.IsSlow());
    detector.AddSample(1001);  // above a third: the count starts again
    EXPECT_EQ(detector.GetSlowCount(), 0);
    for (int i = 0; i < 60; ++i) detector.AddSample(900);
    EXPECT_FALSE(detector.IsSlow());
    detector.AddSample(900);
    EXPECT_TRUE(detector.IsSlow());
}

TEST(SlowConnection, NeverTripsWhileLearning) {
    IvxSpeed detector;
    for (int i = 0; i < IvxSpeed::kLearnSamples; ++i) detector.AddSample(0);
    EXPECT_EQ(detector.GetSlowCount(), 0);
    EXPECT_FALSE(detector.IsSlow());
}

TEST(SlowConnection, TakesOnlyAcceptedRatiosAndLimits) {
    struct Case {
        LONG ratio;
        LONG limit;
        DWORD slowSample;  // against an average of 4000
        int samplesToTrip;
    };
    const Case cases[] = {
        {1, 59, 1000, 61},  // neither value is taken: ratio 3, limit 60
        {2, 100, 2000, 101},
        {5, 60, 1000, 61},  // 4000 / 1000 = 4 is below 5: never slow
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.ratio);
        IvxSpeed detector;
        detector.SetRatio(c.ratio);
        detector.SetLimit(c.limit);
        for (int i = 0; i < IvxSpeed::kLearnSamples; ++i) detector.AddSample(4000);
        int samples = 0;
        while (!detector.IsSlow() && samples < 200) {
            detector.AddSample(c.slowSample);
            ++samples;
        }
        if (c.ratio == 5) EXPECT_FALSE(detector.IsSlow());
        else EXPECT_EQ(samples, c.samplesToTrip);
    }
}

TEST(SlowConnection, LearnsTheAverageOfFastLinksWithoutOverflow) {
    IvxSpeed detector;
    for (int i = 0; i < IvxSpeed::kLearnSamples; ++i) detector.AddSample(4000000000u);
    EXPECT_EQ(detector.GetAverage(), 4000000000u);
}

TEST(SpeedLimit, IsSharedByTheTransferringSectionsAndGivenToAll) {
    CDownloadEngine engine;
    for (DWORD state : {SECTION_STATE_TRANSFERRING, SECTION_STATE_IDLE, SECTION_STATE_TRANSFERRING,
                        SECTION_STATE_TRANSFERRING, SECTION_STATE_FINISHED}) {
        SectionInfo section;
        section.state = state;
        engine.AppendSection(section);
    }
    engine.SetSpeedLimit(30000);
    for (int i = 0; i < engine.GetSectionCount(); ++i) {
        SectionInfo section;
        ASSERT_TRUE(engine.GetSectionInfo(i, section));
        EXPECT_EQ(section.speedShare, 10000u) << i;
    }
}

TEST(SpeedLimit, NothingChangesWhileNoSectionTransfers) {
    CDownloadEngine engine;
    SectionInfo idle;
    idle.state = SECTION_STATE_IDLE;
    idle.speedShare = 777;
    engine.AppendSection(idle);
    engine.SetSpeedLimit(30000);
    SectionInfo section;
    ASSERT_TRUE(engine.GetSectionInfo(0, section));
    EXPECT_EQ(section.speedShare, 777u);
    EXPECT_EQ(engine.GetSpeedLimit(), 30000u);
}

}  // namespace
