// Pictures of a dialog from the resource script holding the layer's controls, at the density the process runs at
// (the tests run at 96 and at 192 dots per inch), compared with the PNGs kept in golden/. Text edges may move by
// a few levels with the FreeType version, hence the tolerance. PLAT_UPDATE_GOLDEN=1 writes the pictures again.
#include "DialogTestSupport.h"

#include "plat/controls/Button.h"
#include "plat/controls/ComboBox.h"
#include "plat/controls/DateTimePicker.h"
#include "plat/controls/ListBox.h"
#include "plat/controls/ProgressBar.h"
#include "plat/controls/TreeView.h"
#include "plat/gfx/Screen.h"
#include "testsupport/GoldenImage.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace dialogtest {
namespace {

constexpr int kAntiAliasTolerance = 48;

HTREEITEM addTreeItem(HWND tree, HTREEITEM parent, LPCWSTR text) {
    TVINSERTSTRUCT insert{};
    insert.hParent = parent;
    insert.hInsertAfter = TVI_LAST;
    insert.item.mask = TVIF_TEXT;
    insert.item.pszText = const_cast<LPWSTR>(text);
    return reinterpret_cast<HTREEITEM>(SendMessage(tree, TVM_INSERTITEM, 0, reinterpret_cast<LPARAM>(&insert)));
}

void fillGallery(HWND dialog) {
    SetDlgItemText(dialog, IDC_NAME, u"setup.cab");
    CheckDlgButton(dialog, IDC_REMEMBER, BST_CHECKED);
    CheckRadioButton(dialog, IDC_RADIO1, IDC_RADIO2, IDC_RADIO2);
    SendDlgItemMessage(dialog, IDC_PROGRESS, PBM_SETPOS, 40, 0);
    for (LPCWSTR name : {u"report.pdf", u"setup.cab", u"notes.txt"})
        SendDlgItemMessage(dialog, IDC_LIST, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(name));
    SendDlgItemMessage(dialog, IDC_LIST, LB_SETCURSEL, 1, 0);
    HWND tree = GetDlgItem(dialog, IDC_TREE);
    HTREEITEM root = addTreeItem(tree, TVI_ROOT, u"Downloads");
    addTreeItem(tree, root, u"Today");
    addTreeItem(tree, root, u"Earlier");
    SendMessage(tree, TVM_EXPAND, TVE_EXPAND, reinterpret_cast<LPARAM>(root));
    for (LPCWSTR kind : {u"HTTP", u"FTP"})
        SendDlgItemMessage(dialog, IDC_KIND, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(kind));
    SendDlgItemMessage(dialog, IDC_KIND, CB_SETCURSEL, 0, 0);
    SYSTEMTIME when{2026, 12, 2, 15, 9, 30, 0, 0};
    SendDlgItemMessage(dialog, IDC_WHEN, DTM_SETSYSTEMTIME, GDT_VALID, reinterpret_cast<LPARAM>(&when));
}

// Shows the dialog, compares its picture with golden/<name>_<dpi>.png and closes it.
void expectPicture(HWND dialog, const std::string& name) {
    ShowWindow(dialog, SW_SHOW);
    SetForegroundWindow(dialog);
    pumpDialog(dialog);
    plat::gfx::Surface picture;
    ASSERT_TRUE(plat::gfx::renderWindow(dialog, picture));
    const std::string file = name + "_" + std::to_string(plat::gfx::screenMode().dpi) + ".png";
    EXPECT_SURFACE_MATCHES_PNG(picture, std::filesystem::path(DIALOG_GOLDEN_DIR) / file, kAntiAliasTolerance);
    DestroyWindow(dialog);
}

TEST(DialogGolden, ADialogOfControlsLooksAsKept) {
    guitest::Script script;
    HWND dialog = openDialog(IDD_GALLERY, script);
    ASSERT_TRUE(dialog);
    fillGallery(dialog);
    expectPicture(dialog, "gallery");
}

// A modal frame around a bordered window with both scroll bars and a date-time picker: every frame and bar is
// painted by the window system, also when the whole dialog is drawn again for the picture.
TEST(DialogGolden, FramesAndScrollBarsLookAsKept) {
    guitest::Script script;
    HWND dialog = openDialog(IDD_FRAMES, script);
    ASSERT_TRUE(dialog);
    HWND log = GetDlgItem(dialog, IDC_LOG);
    SCROLLINFO rows{sizeof(SCROLLINFO), SIF_ALL, 0, 40, 10, 12, 0};
    SetScrollInfo(log, SB_VERT, &rows, TRUE);
    SCROLLINFO columns{sizeof(SCROLLINFO), SIF_ALL, 0, 100, 50, 0, 0};
    SetScrollInfo(log, SB_HORZ, &columns, TRUE);
    SYSTEMTIME when{2026, 12, 2, 15, 9, 30, 0, 0};
    SendDlgItemMessage(dialog, IDC_WHEN, DTM_SETSYSTEMTIME, GDT_VALID, reinterpret_cast<LPARAM>(&when));
    expectPicture(dialog, "frames");
}

}  // namespace
}  // namespace dialogtest
