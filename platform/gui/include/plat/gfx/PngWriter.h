// Surfaces saved as PNG files: screenshots of the headless screen and platctl's pictures.
#pragma once

#include "plat/gfx/Surface.h"

#include <filesystem>
#include <string>

namespace plat::gfx {

// RGBA when the surface's alpha carries meaning, else RGB. Written through a temporary file and a rename, so a
// failed write leaves any earlier file as it was. False with a reason in error on failure.
bool writePng(const Surface& surface, const std::filesystem::path& file, std::string& error);

}  // namespace plat::gfx
