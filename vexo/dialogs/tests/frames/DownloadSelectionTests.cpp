// The selection helpers over several downloads: equality per field (texts exactly, bits under a mask), and
// writers that give every download its own copy.
#include "DownloadSelection.h"

#include "TestDownloads.h"

#include <gtest/gtest.h>

namespace {

// Each entry is a separate download, so a write to one leaves the others as they were.
HandleVector downloads(int count) {
    HandleVector vector;
    for (int i = 0; i < count; ++i) vector.push_back(NewTestDownload());
    return vector;
}

TEST(DownloadSelection, FieldsAreEqualOnlyWhenEveryDownloadAgrees) {
    HandleVector three = downloads(3);
    // An empty selection counts as not equal, so a caller that shows a value only on agreement has
    // nothing to show for it.
    EXPECT_FALSE(AllOptionsEqual(HandleVector(), &DownloadOptions::dwSpeedLimit));
    EXPECT_TRUE(AllOptionsEqual(three, &DownloadOptions::dwSpeedLimit));
    // Only the last entry differs, so comparing just the first two would miss it.
    selection::optionsOf(three[2]).dwSpeedLimit = 1024;
    EXPECT_FALSE(AllOptionsEqual(three, &DownloadOptions::dwSpeedLimit));
    EXPECT_TRUE(AllOptionsEqual(HandleVector{three[2]}, &DownloadOptions::dwSpeedLimit));

    selection::sourceOf(three[0]).strProxy.Assign(u"proxy");
    selection::sourceOf(three[1]).strProxy.Assign(u"proxy");
    selection::sourceOf(three[2]).strProxy.Assign(u"Proxy");
    EXPECT_FALSE(AllSourcesEqual(three, &SourceInfo::strProxy)) << "texts compare case-sensitively";
    selection::sourceOf(three[2]).strProxy.Assign(u"proxy");
    EXPECT_TRUE(AllSourcesEqual(three, &SourceInfo::strProxy));

    // 0x5 and 0x1 differ in bit 0x4 alone. Under mask 0x2 both give 0 and agree; under mask 0x4
    // they give 4 and 0.
    selection::optionsOf(three[0]).dwFlags = 0x5;
    selection::optionsOf(three[1]).dwFlags = 0x1;
    EXPECT_TRUE(AllOptionBitsEqual(three, &DownloadOptions::dwFlags, 0x2));
    EXPECT_FALSE(AllOptionBitsEqual(three, &DownloadOptions::dwFlags, 0x4));
}

TEST(DownloadSelection, WritersReachEveryDownloadWithItsOwnText) {
    HandleVector three = downloads(3);
    SetSourcesField(three, &SourceInfo::strUserAgent, u"Agent");
    SetOptionsField(three, &DownloadOptions::dwMaxTries, LONG(-1));
    for (const CRefPtr& entry : three) {
        EXPECT_STREQ(plat::toUtf8(selection::sourceOf(entry).strUserAgent.GetOrEmpty()).c_str(), "Agent");
        EXPECT_EQ(selection::optionsOf(entry).dwMaxTries, -1);
    }
    // Both texts read "Agent", so this compares the pointers: each download must hold its own
    // buffer, or changing one text later would reach the other.
    EXPECT_NE(selection::sourceOf(three[0]).strUserAgent.Get(), selection::sourceOf(three[1]).strUserAgent.Get());

    // Flags go 0x6, then 0x6 without 0x2 = 0x4; the FTP flags go 0x3, then 0x3 without 0x1 = 0x2.
    // The loop compares whole values, so it also relies on new test downloads having no other bits
    // set.
    SetOptionBits(three, &DownloadOptions::dwFlags, 0x6);
    ClearOptionBits(three, &DownloadOptions::dwFlags, 0x2);
    SetSourceBits(three, &SourceInfo::dwFtpFlags, 0x3);
    ClearSourceBits(three, &SourceInfo::dwFtpFlags, 0x1);
    for (const CRefPtr& entry : three) {
        EXPECT_EQ(selection::optionsOf(entry).dwFlags, 0x4u);
        EXPECT_EQ(selection::sourceOf(entry).dwFtpFlags, 0x2u);
    }
}

}  // namespace
