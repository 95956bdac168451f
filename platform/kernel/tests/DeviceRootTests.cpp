// The layer's runtime folder: private to the user, and never one that someone else could have prepared.
#include "plat/DeviceRoot.h"

#include "plat/Errors.h"
#include "plat/LastError.h"
#include "testsupport/TempDeviceRoot.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// lstat looks at the path itself, so a link is not followed to its target. If the path is missing
// the check fails and the mode comes back as 0.
mode_t modeOf(const fs::path& path) {
    struct stat st {};
    EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
    return st.st_mode & 07777;
}

// A folder that anyone may write to, as an attacker would leave it.
fs::path openFolder(const fs::path& path) {
    fs::create_directories(path);
    // The mode is set in a second step because the umask takes bits away from the mode a folder is
    // created with.
    EXPECT_EQ(::chmod(path.c_str(), 0777), 0);
    return path;
}

// Pairs a root with the function that should return the folder below it, so the tests can put both
// runtime folders through the same steps. Plain function pointers are enough because the lambdas
// capture nothing.
struct RootCase {
    const char* name;
    fs::path (*root)(const testsupport::TempDeviceRoot&);
    fs::path (*folder)();
};
const RootCase kRoots[] = {
    {"device", [](const testsupport::TempDeviceRoot& r) { return r.device(); }, &plat::runtimeFolder},
    {"desktop", [](const testsupport::TempDeviceRoot& r) { return r.desktop(); }, &plat::desktopRuntimeFolder},
};

TEST(RuntimeFolder, IsMadePrivateOnFirstUse) {
    testsupport::TempDeviceRoot root;
    for (const auto& c : kRoots) {
        SCOPED_TRACE(c.name);
        const fs::path folder = c.folder();
        EXPECT_EQ(folder, c.root(root) / ".plat");
        EXPECT_EQ(modeOf(folder), 0700u);
    }
}

TEST(RuntimeFolder, AnExistingFolderOpenToOthersIsNarrowedTo0700) {
    testsupport::TempDeviceRoot root;
    for (const auto& c : kRoots) {
        SCOPED_TRACE(c.name);
        const fs::path planted = openFolder(c.root(root) / ".plat");
        // The file shows that the folder is narrowed in place: deleting it and making a new one
        // would also give 0700 but would lose the contents.
        std::ofstream(planted / "registry.db") << "kept";
        EXPECT_EQ(c.folder(), planted);
        EXPECT_EQ(modeOf(planted), 0700u);
        EXPECT_TRUE(fs::exists(planted / "registry.db"));
    }
}

TEST(RuntimeFolder, ALinkOrAFileInItsPlaceIsRefused) {
    testsupport::TempDeviceRoot root;
    // The link target lies beside the device root and is open to all, so a chmod or a new file
    // that went through the link would be visible on it.
    const fs::path elsewhere = openFolder(root.device().parent_path() / "elsewhere");
    struct Case {
        const char* name;
        void (*plant)(const fs::path& at, const fs::path& elsewhere);
    };
    const Case cases[] = {
        {"link to a folder", [](const fs::path& at, const fs::path& to) { fs::create_directory_symlink(to, at); }},
        {"dangling link", [](const fs::path& at, const fs::path& to) { fs::create_symlink(to / "missing", at); }},
        {"plain file", [](const fs::path& at, const fs::path&) { std::ofstream(at) << "x"; }},
    };
    for (const auto& c : cases) {
        for (const auto& r : kRoots) {
            SCOPED_TRACE(std::string(c.name) + " below the " + r.name + " root");
            const fs::path at = r.root(root) / ".plat";
            // Clears what the previous case planted. For a link this removes the link itself and
            // leaves its target alone.
            fs::remove_all(at);
            c.plant(at, elsewhere);
            SetLastError(ERROR_SUCCESS);
            // An empty path is how a refusal is reported; the reason is in the last error.
            EXPECT_EQ(r.folder(), fs::path());
            EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
            // chmod follows links, so a folder function that narrowed first and checked later
            // would have changed this mode to 0700.
            EXPECT_EQ(modeOf(elsewhere), 0777u);
            EXPECT_TRUE(fs::is_empty(elsewhere));
            // A folder made through the dangling link would turn up under this name.
            EXPECT_FALSE(fs::exists(elsewhere / "missing"));
        }
    }
    fs::remove_all(root.device() / ".plat");
    fs::remove_all(root.desktop() / ".plat");
    EXPECT_EQ(plat::runtimeFolder(), root.device() / ".plat") << "a folder made afresh is taken again";
}

TEST(RuntimeFolder, IsMadeAgainWhenTheRootWasDeletedWhileRunning) {
    testsupport::TempDeviceRoot root;
    for (const auto& c : kRoots) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(c.folder(), c.root(root) / ".plat");
        // Removes the whole root and not just the folder, so the next call has to make the parent
        // again as well.
        fs::remove_all(c.root(root));
        EXPECT_EQ(c.folder(), c.root(root) / ".plat");
        EXPECT_EQ(modeOf(c.root(root) / ".plat"), 0700u);
    }
}

// A folder once taken is no licence: whatever replaced or changed it since is seen at the next use.
TEST(RuntimeFolder, AFolderTakenBeforeIsCheckedAgainAtEveryUse) {
    testsupport::TempDeviceRoot root;
    const fs::path elsewhere = openFolder(root.device().parent_path() / "elsewhere");
    struct Case {
        const char* name;
        void (*change)(const fs::path& at, const fs::path& elsewhere);
        // True where something other than a real folder took its place. A folder that is merely
        // too open, or gone, is repaired instead.
        bool refused;
    };
    const Case cases[] = {
        {"swapped for a link to an open folder",
         [](const fs::path& at, const fs::path& to) {
             fs::remove_all(at);
             fs::create_directory_symlink(to, at);
         },
         true},
        {"swapped for a file",
         [](const fs::path& at, const fs::path&) {
             fs::remove_all(at);
             std::ofstream(at) << "x";
         },
         true},
        {"opened to others", [](const fs::path& at, const fs::path&) { ::chmod(at.c_str(), 0777); }, false},
        {"removed", [](const fs::path& at, const fs::path&) { fs::remove_all(at); }, false},
        {"swapped for another folder",
         [](const fs::path& at, const fs::path&) {
             fs::remove_all(at);
             // Made with plain file calls and then set to 0755, so the new folder has to be
             // narrowed although one at the same path was taken before.
             fs::create_directory(at);
             ::chmod(at.c_str(), 0755);
         },
         false},
    };
    for (const auto& c : cases) {
        for (const auto& r : kRoots) {
            SCOPED_TRACE(std::string(c.name) + " below the " + r.name + " root");
            const fs::path at = r.root(root) / ".plat";
            fs::remove_all(at);
            // The first call makes the folder and the second takes the existing one, so whatever
            // the layer might remember about it is in place before the change.
            ASSERT_EQ(r.folder(), at);
            ASSERT_EQ(r.folder(), at) << "taken again as it stands";
            c.change(at, elsewhere);
            SetLastError(ERROR_SUCCESS);
            if (c.refused) {
                EXPECT_EQ(r.folder(), fs::path());
                EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
            } else {
                // Covers narrowing and making afresh alike: in both cases the same path comes back
                // and the folder ends up private.
                EXPECT_EQ(r.folder(), at);
                EXPECT_EQ(modeOf(at), 0700u);
            }
            EXPECT_EQ(modeOf(elsewhere), 0777u);
            EXPECT_TRUE(fs::is_empty(elsewhere));
        }
    }
}

TEST(RuntimeFolder, AnotherUsersFolderIsRefused) {
    // Changing the owner needs the superuser, so the test is skipped for other users.
    if (::geteuid() != 0) GTEST_SKIP() << "only the superuser can give a folder to another user";
    testsupport::TempDeviceRoot root;
    const fs::path planted = openFolder(root.device() / ".plat");
    // Any id other than the superuser's own would do.
    ASSERT_EQ(::chown(planted.c_str(), 65534, 65534), 0);
    SetLastError(ERROR_SUCCESS);
    EXPECT_EQ(plat::runtimeFolder(), fs::path());
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
    // The superuser could change this mode, so finding it untouched shows that the owner is
    // checked before the folder is narrowed.
    EXPECT_EQ(modeOf(planted), 0777u);
}

}  // namespace
