// Pictures of a sheet with its tabs and of a wizard page at the density the process runs at (the pictures run at
// 96 and at 192 dots per inch), compared with the PNGs kept in golden/. PLAT_UPDATE_GOLDEN=1 writes them again.
#include "SheetTestSupport.h"

#include "plat/gfx/Screen.h"
#include "testsupport/GoldenImage.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace sheettest {
namespace {

// Text edges may move by a few levels with the FreeType version.
constexpr int kAntiAliasTolerance = 48;

std::filesystem::path golden(const std::string& name) {
    return std::filesystem::path(SHEET_GOLDEN_DIR) / (name + "_" + std::to_string(plat::gfx::screenMode().dpi) + ".png");
}

void expectLooksAsKept(FlushableSheet& sheet, const std::string& name) {
    SheetThread running(sheet);
    // Drawn on the sheet's own thread, so that no painting there runs while the picture is taken.
    plat::gfx::Surface picture;
    bool rendered = false;
    runOnSheetThread(running.hwnd(), [&] { rendered = plat::gfx::renderWindow(running.hwnd(), picture); });
    ASSERT_TRUE(rendered);
    EXPECT_SURFACE_MATCHES_PNG(picture, golden(name), kAntiAliasTolerance);
}

TEST(SheetPictures, ASheetShowsItsPageAboveTabsAlongTheBottom) {
    CWinApp app{u"Sheet Pictures"};
    GeneralPage general;
    ConnectionPage connection;
    ProxyPage proxy;
    FlushableSheet sheet{u"Options"};
    for (CPropertyPage* page : {static_cast<CPropertyPage*>(&general), static_cast<CPropertyPage*>(&connection),
                                static_cast<CPropertyPage*>(&proxy)})
        sheet.AddPage(page);
    sheet.SetActivePage(1);
    expectLooksAsKept(sheet, "sheet");
}

TEST(SheetPictures, AWizardShowsItsPageAboveItsButtons) {
    CWinApp app{u"Sheet Pictures"};
    GeneralPage general;
    ConnectionPage connection;
    FlushableSheet sheet{u"Setup"};
    sheet.AddPage(&general);
    sheet.AddPage(&connection);
    sheet.SetWizardMode();
    expectLooksAsKept(sheet, "wizard");
}

}  // namespace
}  // namespace sheettest
