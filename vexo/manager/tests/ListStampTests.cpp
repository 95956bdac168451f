/*
 * Checks that CContentHash, fed a stream in pieces, gives the same value as HashBytes over the
 * whole, wherever the cuts fall and with empty pieces between.
 */
#include "ListStamp.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Pieces of one stream, by their lengths; 0 is an empty piece given without an address.
uint64_t hashInPieces(const std::string& stream, const std::vector<size_t>& lengths) {
    CContentHash hash;
    size_t at = 0;
    for (size_t length : lengths) {
        hash.Add(length ? stream.data() + at : nullptr, length);
        at += length;
    }
    // The lengths must not add up past the stream, or this size wraps; {3, 13, 0, 5} leaves 29 of
    // 50 bytes.
    hash.Add(stream.data() + at, stream.size() - at);
    return hash.Value();
}

TEST(ContentHash, TheValueDoesNotDependOnHowTheStreamIsCut) {
    const std::string stream = "a list file's bytes, long enough for several words";
    const uint64_t whole = HashBytes(stream.data(), stream.size());
    const std::vector<std::vector<size_t>> cuts = {
        {}, {1, 1, 1, 1, 1, 1, 1, 1, 1}, {0, 7, 0, 9, 0}, {8, 8, 8}, {3, 13, 0, 5},
    };
    for (const auto& cut : cuts) EXPECT_EQ(hashInPieces(stream, cut), whole);
    EXPECT_EQ(HashBytes(nullptr, 0), HashBytes("", 0));
    // The inputs differ only by a third, zero byte.
    EXPECT_NE(HashBytes("ab", 2), HashBytes("ab\0", 3)) << "trailing zeros must count";
}

}  // namespace
