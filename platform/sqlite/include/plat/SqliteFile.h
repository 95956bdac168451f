// Making the file of one of the layer's SQLite stores.
#pragma once

#include <filesystem>

namespace plat::sqlite {

// Makes the store file, empty and readable by its owner only, when it does not exist yet; SQLite gives the side
// files it makes later the same mode. An existing file is left as it is. False when the file can be neither found
// nor made.
bool createPrivateFile(const std::filesystem::path& file);

}  // namespace plat::sqlite
