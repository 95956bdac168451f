// A program for the platctl tests: "dialog" shows a dialog holding a control of every class, "sheet" a sheet of
// three pages. When it closes, the program says on its standard output what the user left in it:
//   dialog <result> name=<text> remember=<0|1|2> protocol=<index>
//   sheet <result> name=<text> start=<0|1> sections=<n> passive=<0|1> proxy=<text>
#include "SheetTestSupport.h"

#include "plat/Display.h"
#include "plat/Ipc.h"
#include "plat/controls/ComboBox.h"
#include "plat/controls/ListBox.h"
#include "plat/controls/ProgressBar.h"
#include "plat/controls/TreeView.h"
#include "plat/controls/UpDown.h"

#include <cstdio>
#include <cstring>
#include <string>

namespace {

// Flushes after the line, because standard output is fully buffered when it goes to a pipe and a
// reader waiting for the report would otherwise get it only at exit.
void say(const std::string& line) {
    std::printf("%s\n", line.c_str());
    std::fflush(stdout);
}

std::string utf8(const CString& text) { return plat::toUtf8(text.GetString()); }

class ControlsDialog : public CDialog {
public:
    ControlsDialog() : CDialog(IDD_CONTROLS) {}
    // These are both the starting values of the controls and, once the dialog closes with OK, what
    // the user left there. protocol is the zero-based position in the radio group: 0 for IDC_HTTP,
    // 1 for IDC_FTP.
    CString name;
    int remember = 0;
    int protocol = 0;

    BOOL OnInitDialog() override {
        for (LPCTSTR file : {u"report.pdf", u"setup.cab"}) SendDlgItemMessage(IDC_FILES, LB_ADDSTRING, 0, file);
        for (LPCTSTR kind : {u"HTTP", u"FTP"}) SendDlgItemMessage(IDC_KIND, CB_ADDSTRING, 0, kind);
        // Adding strings selects none of them, so the first entry, HTTP, is chosen explicitly.
        SendDlgItemMessage(IDC_KIND, CB_SETCURSEL, 0);
        // Zeroed first; the mask then declares pszText the only item field that is filled in. The
        // const_cast is needed because the same structure also serves calls that write text.
        TVINSERTSTRUCT folder{};
        folder.hParent = TVI_ROOT;
        folder.hInsertAfter = TVI_LAST;
        folder.item.mask = TVIF_TEXT;
        folder.item.pszText = const_cast<LPWSTR>(u"Downloads");
        SendDlgItemMessage(IDC_FOLDERS, TVM_INSERTITEM, 0, reinterpret_cast<LPARAM>(&folder));
        SendDlgItemMessage(IDC_PARTS_SPIN, UDM_SETRANGE32, 1, 20);
        SendDlgItemMessage(IDC_PROGRESS, PBM_SETPOS, 40);
        return CDialog::OnInitDialog();
    }
    // One routine serves both directions, and pDX decides whether fields go to controls or come
    // back. DDX_Radio is given the first button of the group and counts from there.
    void DoDataExchange(CDataExchange* pDX) override {
        DDX_Text(pDX, IDC_NAME, name);
        DDX_Check(pDX, IDC_REMEMBER, remember);
        DDX_Radio(pDX, IDC_HTTP, protocol);
    }

private:
    // Two overloads let string literals and plain numbers be passed without a cast at each call;
    // both forward to the global function with this dialog's window.
    LRESULT SendDlgItemMessage(int id, UINT message, WPARAM wParam, LPCTSTR text) {
        return ::SendDlgItemMessage(m_hWnd, id, message, wParam, reinterpret_cast<LPARAM>(text));
    }
    LRESULT SendDlgItemMessage(int id, UINT message, WPARAM wParam, LPARAM lParam = 0) {
        return ::SendDlgItemMessage(m_hWnd, id, message, wParam, lParam);
    }
};

void showDialog() {
    ControlsDialog dialog;
    // Blocks until the dialog closes. The fields belong to the C++ object, so they can still be
    // read after the window is gone.
    const INT_PTR result = dialog.DoModal();
    say("dialog " + std::to_string(result) + " name=" + utf8(dialog.name) + " remember=" +
        std::to_string(dialog.remember) + " protocol=" + std::to_string(dialog.protocol));
}

void showSheet() {
    sheettest::GeneralPage general;
    sheettest::ConnectionPage connection;
    sheettest::ProxyPage proxy;
    CPropertySheet sheet{u"Options"};
    // The order of adding is the order of the tabs, so general has index 0 and proxy index 2. The
    // pages are declared before the sheet and therefore outlive it.
    sheet.AddPage(&general);
    sheet.AddPage(&connection);
    sheet.AddPage(&proxy);
    const INT_PTR result = sheet.DoModal();
    say("sheet " + std::to_string(result) + " name=" + utf8(general.name) + " start=" +
        std::to_string(general.startAtOnce) + " sections=" + std::to_string(connection.sections) +
        " passive=" + std::to_string(connection.passive) + " proxy=" + utf8(proxy.address));
}

}  // namespace

int main(int argc, char** argv) {
    // A missing or surplus argument becomes an empty string, which fails the check below and ends
    // with exit code 2 before the display is started.
    const std::string what = argc == 2 ? argv[1] : "";
    if (what != "dialog" && what != "sheet") {
        std::fputs("usage: plat_sheet_program dialog|sheet\n", stderr);
        return 2;
    }
    plat::startDisplay();
    CWinApp app{u"Sheet Program"};
    if (what == "dialog") showDialog();
    else showSheet();
    return 0;
}
