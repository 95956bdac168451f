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

// Rounds the saver finishes before the one it is killed in.
constexpr int kRoundsBeforeKill = 2;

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

    // Killed as it starts to write each file in turn, each time over the files the last run left.
    const auto files = catalogue_files::allFiles();
    for (const catalogue_files::SavedFile& killedFile : files) {
        const char* killedIn = killedFile.fileName;
        SCOPED_TRACE(std::string("killed saving ") + killedIn);
        {
            testsupport::ChildProcess child(testsupport::testBinaryDir() / "vexo_manager_catalogue_child",
                                            {root.device().string()});
            ASSERT_TRUE(child.started());
            const std::string line = "saving " + std::to_string(kRoundsBeforeKill) + " " + killedIn;
            ASSERT_TRUE(child.lineStartingWith(line, 30000).has_value());
            child.kill(SIGKILL);
            child.wait();
        }
        for (const catalogue_files::SavedFile& file : files) {
            SCOPED_TRACE(file.fileName);
            const catalogue_files::Names names = file.load();
            ASSERT_FALSE(names.empty());
            const int round = roundOf(names.front());
            EXPECT_GE(round, kRoundsBeforeKill - 1);
            // Compared whole, reported short: the names are long.
            EXPECT_TRUE(names == catalogue_files::roundItems(round, file.mostItems)) << names.size() << " names of round " << round;
        }
        EXPECT_TRUE(TakeDamagedFileNotes().empty());
        for (const auto& entry : std::filesystem::directory_iterator(data))
            EXPECT_NE(entry.path().extension(), ".damaged") << entry.path();
    }
    SetAppServices(AppServices());
    plat::setDataProtectionKeyFileForTesting({});
}

}  // namespace
