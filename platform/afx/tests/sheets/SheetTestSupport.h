// What the sheet tests share: a sheet that can be waited for from another thread, and the pages of the sheet and
// the wizard that the pictures and the platctl tests show, with the data each keeps.
#pragma once

#include "sheets_ids.h"

#include "plat/AfxWin.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <future>
#include <thread>

namespace sheettest {

// Posted to a sheet with a std::function<void()>* to run on the sheet's thread, after every message posted before.
constexpr UINT kRun = WM_APP + 7;

// A sheet that says when it is up (opened) and runs kRun's work.
class FlushableSheet : public CPropertySheet {
public:
    using CPropertySheet::CPropertySheet;
    std::promise<HWND> opened;

protected:
    BOOL OnInitDialog() override {
        opened.set_value(m_hWnd);
        return TRUE;
    }
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
        if (message != kRun) return CPropertySheet::WindowProc(message, wParam, lParam);
        (*reinterpret_cast<std::function<void()>*>(lParam))();
        return 0;
    }
};

inline void runOnSheetThread(HWND sheet, const std::function<void()>& work) {
    std::promise<void> done;
    auto handled = done.get_future();
    std::function<void()> run = [&] {
        work();
        done.set_value();
    };
    ::PostMessage(sheet, kRun, 0, reinterpret_cast<LPARAM>(&run));
    // A sheet that closed too early never answers; the promise must outlive the wait.
    if (handled.wait_for(std::chrono::seconds(20)) == std::future_status::ready) return;
    std::fputs("the sheet did not answer\n", stderr);
    std::abort();
}

// Every message posted to the sheet before has been handled.
inline void flush(HWND sheet) {
    runOnSheetThread(sheet, [] {});
}

inline void postKey(HWND to, UINT vk) {
    ::PostMessage(to, WM_KEYDOWN, vk, 0);
    ::PostMessage(to, WM_KEYUP, vk, 0);
}

// Runs a sheet's DoModal on a thread of its own; once constructed, the sheet's loop runs.
class SheetThread {
public:
    explicit SheetThread(FlushableSheet& sheet) : m_worker([this, &sheet] { m_result = sheet.DoModal(); }) {
        auto opened = sheet.opened.get_future();
        if (opened.wait_for(std::chrono::seconds(20)) != std::future_status::ready) {
            std::fputs("the sheet never came up\n", stderr);
            std::abort();
        }
        m_hwnd = opened.get();
        flush(m_hwnd);
    }
    ~SheetThread() {
        if (!m_worker.joinable()) return;
        ::PostMessage(m_hwnd, WM_COMMAND, IDCANCEL, 0);
        m_worker.join();
    }
    SheetThread(const SheetThread&) = delete;
    SheetThread& operator=(const SheetThread&) = delete;

    HWND hwnd() const { return m_hwnd; }
    INT_PTR join() {
        m_worker.join();
        return m_result;
    }

private:
    INT_PTR m_result = 0;
    HWND m_hwnd = nullptr;
    std::thread m_worker;
};

struct GeneralPage : CPropertyPage {
    GeneralPage() : CPropertyPage(IDD_GENERAL) {}
    CString name = u"setup.cab";
    int startAtOnce = 1;
    void DoDataExchange(CDataExchange* pDX) override {
        DDX_Text(pDX, IDC_PAGE_NAME, name);
        DDX_Check(pDX, IDC_PAGE_START, startAtOnce);
    }
};

struct ConnectionPage : CPropertyPage {
    ConnectionPage() : CPropertyPage(IDD_CONNECTION) {}
    int sections = 4;
    int passive = 0;
    void DoDataExchange(CDataExchange* pDX) override {
        DDX_Text(pDX, IDC_PAGE_SECTIONS, sections);
        DDX_Check(pDX, IDC_PAGE_PASSIVE, passive);
    }
};

struct ProxyPage : CPropertyPage {
    ProxyPage() : CPropertyPage(IDD_PROXY, IDS_PROXY_TAB) {}
    CString address = u"proxy:8080";
    void DoDataExchange(CDataExchange* pDX) override { DDX_Text(pDX, IDC_PAGE_PROXY, address); }
};

}  // namespace sheettest
