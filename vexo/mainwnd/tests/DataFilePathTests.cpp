// Data files live in "Data" beside the program; files that earlier versions kept in the root folder move there
// on first use.
#include "MainApp.h"
#include "Settings.h"

#include "testsupport/TempDeviceRoot.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

namespace {

namespace fs = std::filesystem;

void writeFile(const fs::path& path, const std::string& bytes) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
}

std::string readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

}  // namespace

TEST(DataFilePath, OldRootFilesMoveIntoTheDataFolderOnFirstUse) {
    struct Case {
        const char* name;
        bool inRoot;
        bool inData;
        bool rootKept;          // the old file is still in the root afterwards
        const char* dataHolds;  // what the data folder's file holds afterwards
    };
    const Case cases[] = {
        {"dldsrecords.dat", true, false, true, "old"},  // copied; the old file stays
        {"vxScheduler.dat", true, true, true, "new"},   // the data folder's file wins, nothing is copied
        {"sites.dat", true, false, false, "old"},       // holds log-ins: the old copy goes once verified
        {"downloads.sav", true, false, false, "old"},
        {"sites.dat", false, false, false, nullptr},    // nothing anywhere: nothing made
    };
    for (const Case& c : cases) {
        testsupport::TempDeviceRoot root;
        g_Settings.strApplicationPath = u"\\Program Files\\Vexo";
        const fs::path old = root.device() / c.name;
        const fs::path data = root.device() / "Program Files" / "Vexo" / "Data" / c.name;
        if (c.inRoot) writeFile(old, "old");
        if (c.inData) writeFile(data, "new");

        const CString path = GetDataFilePath(CString(plat::fromUtf8(c.name).c_str()));

        EXPECT_EQ(path, CString((u"\\Program Files\\Vexo\\Data\\" + plat::fromUtf8(c.name)).c_str())) << c.name;
        EXPECT_EQ(fs::exists(old), c.rootKept) << c.name;
        if (c.dataHolds)
            EXPECT_EQ(readFile(data), c.dataHolds) << c.name;
        else
            EXPECT_FALSE(fs::exists(data)) << c.name;
    }
}
