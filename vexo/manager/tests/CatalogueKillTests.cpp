// The groups, sites, scheduler, download records, histories and dls.sav saved by another program that is killed
// while it saves: each file read back is one whole save, none is found damaged and no damaged copy appears.
#include "CatalogueFiles.h"

#include "AppServices.h"
#include "DamagedFile.h"

#include "plat/DataProtection.h"
#include "plat/DevicePath.h"

#include "testsupport/ChildProcess.h"
#include "testsupport/TempDeviceRoot.h"

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <string>

namespace {

constexpr int kAttempts = 5;

// The round a name of catalogue_files::roundItems was made in.
int roundOf(const std::string& name) {
    return std::stoi(name.substr(1, name.find('-') - 1));
}

TEST(CatalogueKill, FilesSavedByAKilledProgramLoadWhole) {
    testsupport::TempDeviceRoot root;
    plat::setDataProtectionKeyFileForTesting(root.device() / "key" / "dataprotection.key");
    AppServices services;
    services.dataFilePath = [](LPCTSTR name) { return CString(u"\\Data\\") + name; };
    SetAppServices(services);
    TakeDamagedFileNotes();
    std::filesystem::path data;
    plat::mapPath(u"\\Data", data);

    // Killed at other points of its saving, attempt after attempt, each over the files the last one left.
    for (int attempt = 0; attempt < kAttempts; ++attempt) {
        SCOPED_TRACE(attempt);
        const int saved = 1 + 4 * attempt;
        {
            testsupport::ChildProcess child(testsupport::testBinaryDir() / "vexo_manager_catalogue_child",
                                            {root.device().string()});
            ASSERT_TRUE(child.started());
            ASSERT_TRUE(child.lineStartingWith("saved " + std::to_string(saved), 30000).has_value());
            child.kill(SIGKILL);
            child.wait();
        }
        for (const catalogue_files::SavedFile& file : catalogue_files::allFiles()) {
            SCOPED_TRACE(file.fileName);
            const catalogue_files::Names names = file.load();
            ASSERT_FALSE(names.empty());
            const int round = roundOf(names.front());
            EXPECT_GE(round, saved);
            EXPECT_EQ(names, catalogue_files::roundItems(round));
        }
        EXPECT_TRUE(TakeDamagedFileNotes().empty());
        for (const auto& entry : std::filesystem::directory_iterator(data))
            EXPECT_NE(entry.path().extension(), ".damaged") << entry.path();
    }
    SetAppServices(AppServices());
    plat::setDataProtectionKeyFileForTesting({});
}

}  // namespace
