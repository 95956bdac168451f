// A folder whose entries can be neither removed nor added while the fixture lives, for tests of what a removal
// does when the file system refuses it: an immutable folder for the superuser, whom no mode stops, a folder
// without write permission for anyone else.
#pragma once

#include <filesystem>

namespace testsupport {

class FrozenFolder {
public:
    explicit FrozenFolder(const std::filesystem::path& folder);
    ~FrozenFolder() { thaw(); }
    FrozenFolder(const FrozenFolder&) = delete;
    FrozenFolder& operator=(const FrozenFolder&) = delete;

    // Whether this file system could freeze the folder (a test without it skips).
    bool held() const { return m_held; }
    // Frees the folder before the fixture ends.
    void thaw();

private:
    bool setImmutable(bool on) const;

    std::filesystem::path m_folder;
    bool m_held = false;
};

}  // namespace testsupport
