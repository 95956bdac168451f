// Comparing a drawn surface with a golden PNG kept beside the tests.
//
// On a mismatch the drawn picture is written to golden-actual/ in the test binary's folder, named like the golden
// file, so it can be looked at (and copied over the golden file once it is right). With PLAT_UPDATE_GOLDEN=1 in
// the environment (refused where CI is set) a mismatching or missing golden file is rewritten from the surface and
// the check passes.
#pragma once

#include "plat/gfx/Surface.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>

namespace testsupport {

// tolerance 0: exact. Otherwise every pixel matches within a few levels in each channel, except a bounded number
// of pixels on the golden picture's edges (where anti-aliasing differs), which may differ by up to tolerance.
// Alpha is compared only when the surface has alpha; without it the golden file's alpha is ignored.
testing::AssertionResult surfaceMatchesPng(const plat::gfx::Surface& surface, const std::filesystem::path& golden,
                                           int tolerance = 0);
#define EXPECT_SURFACE_MATCHES_PNG(surface, golden, ...) \
    EXPECT_TRUE(::testsupport::surfaceMatchesPng((surface), (golden), ##__VA_ARGS__))

// A 32-bit RGBA PNG of the surface (alpha 255 everywhere when the surface has none).
bool writePng(const plat::gfx::Surface& surface, const std::filesystem::path& file);
std::optional<plat::gfx::Surface> readPng(const std::filesystem::path& file);

}  // namespace testsupport
