// bench_view: the Downloads list at the size a heavy user reaches (10,000 downloads unless given), each a finished
// download with its sections and log. Fills the manager in one step, as a start does (the list file written, then
// loaded), and the list from it; rebuilds the list, repaints the whole view, scrolls it by a page, and sorts it by
// each column, every sort from a new shuffled order and with the repaint that shows it, on the screen that
// PLAT_SCREEN names (480x640@192 by default). Prints the times beside the goals: a repaint within one frame (16 ms)
// and any sort of 50,000 rows within 200 ms. Run it at 10,000 and 50,000.
//
//   bench_view [downloads] [rounds]
#include "AppServices.h"
#include "BenchDownloads.h"
#include "DownloadListFile.h"
#include "DownloadListPane.h"
#include "CommandIds.h"
#include "DownloadsManager.h"
#include "EngineJobView.h"
#include "IconSets.h"
#include "PageHost.h"
#include "PageView.h"
#include "Settings.h"
#include "Theme.h"
#include "Url.h"
#include "vxD.h"

#include "plat/DeviceRoot.h"
#include "plat/Gdi.h"
#include "plat/gfx/Screen.h"
#include "plat/ScrollCodes.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

namespace {

constexpr double kFrameMs = 16.0;
constexpr double kSortGoalMs = 200.0;
constexpr const char* kColumnNames[kColumnCount] = {"name",     "size",  "downloaded", "time remain",
                                                    "sections", "speed", "comment",    "date"};

template <class F>
double timeMs(F&& f) {
    const auto start = std::chrono::steady_clock::now();
    f();
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

const char* verdict(double ms, double goal) { return ms <= goal ? "within" : "OVER"; }

}  // namespace

int main(int argc, char** argv) {
    const int count = argc > 1 ? std::atoi(argv[1]) : 10000;
    const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 5;
    std::string folder = (std::filesystem::temp_directory_path() / "vexo-bench-view-XXXXXX").string();
    if (!::mkdtemp(folder.data())) return 1;
    plat::setDeviceRoot(folder);
    InstallDownloadJobFactory();
    InstallEngineJobView();
    InstallUrlPathDecoder();
    g_Theme.CreateFonts(nullptr, 0);
    g_IconSets.LoadAll();
    CGroupStore groups;
    groups.CreateDefaultGroups();
    CSiteList sites;
    g_DownloadsManager.SetCatalogue(&sites, &groups);
    g_Settings.Downloads.dwCurrentGroupID.store(kAllGroups);

    const auto mode = plat::gfx::screenMode();
    CWnd view;
    if (!view.CreateEx(0, nullptr, u"view", WS_POPUP | WS_VISIBLE, 0, 0, mode.width, mode.height, nullptr, nullptr))
        return 1;
    SetPageView(&view);
    CPageHost host;
    host.SetPage(kPageDownloads);

    // The list reaches the manager in one step, as at a start: written to its file, then loaded.
    std::mt19937 random(2160);
    AppServices services;
    services.dataFilePath = [](LPCTSTR name) { return CString(u"\\") + name; };
    SetAppServices(services);
    if (!SaveBenchDownloadList(count, random)) return 1;
    const double loadMs = timeMs([] { g_DownloadsManager.LoadAll(); });
    const double firstFillMs = timeMs([&] { host.RebuildDownloadList(); });

    std::vector<double> rebuilds, repaints, scrolls;
    for (int round = 0; round < rounds; ++round) rebuilds.push_back(timeMs([&] { host.RebuildDownloadList(); }));
    host.Layout();

    RECT client{};
    view.GetClientRect(&client);
    HDC screen = GetDC(nullptr);
    HDC memory = CreateCompatibleDC(screen);
    HBITMAP bitmap = CreateCompatibleBitmap(screen, client.right, client.bottom);
    HGDIOBJ previous = SelectObject(memory, bitmap);
    CDC dc;
    dc.Attach(memory);
    auto repaint = [&] { host.Paint(&dc, client); };
    repaint();  // fills the glyph cache
    for (int round = 0; round < rounds; ++round) repaints.push_back(timeMs(repaint));
    for (int round = 0; round < rounds; ++round)
        scrolls.push_back(timeMs([&] {
            host.OnVScroll(SB_PAGEDOWN, 0);
            repaint();
        }));

    std::printf("Downloads list: %d downloads, %dx%d@%d, %d rounds (medians)\n", g_DownloadListPane.GetRowCount(),
                mode.width, mode.height, mode.dpi, rounds);
    std::printf("  load (one step)    %9.2f ms  (the list file read into the manager, as at a start)\n", loadMs);
    std::printf("  first fill         %9.2f ms  (the list built from the manager)\n", firstFillMs);
    std::printf("  rebuild            %9.2f ms\n", median(rebuilds));
    std::printf("  full repaint       %9.2f ms  (%s one frame, %.0f ms)\n", median(repaints),
                verdict(median(repaints), kFrameMs), kFrameMs);
    std::printf("  page down+repaint  %9.2f ms  (%s one frame)\n", median(scrolls), verdict(median(scrolls), kFrameMs));
    // Each sort starts from the rows in a new random order, as a list filled over months is; sorting rows already
    // in order would measure the easy case only.
    auto shuffleRows = [&] {
        const DownloadSet ordered = g_DownloadsManager.GetAllDownloads();
        DownloadSet shuffled = ordered;
        std::shuffle(shuffled.begin(), shuffled.end(), random);
        g_DownloadsManager.ApplyListOrder(ordered, shuffled, TRUE);
        host.RebuildDownloadList();
    };
    for (int column = 0; column < kColumnCount; ++column) {
        std::vector<double> sorts;
        for (int round = 0; round < rounds; ++round) {
            shuffleRows();
            sorts.push_back(timeMs([&] {
                g_DownloadListPane.OnSortCommand(ID_SORT_NAME + column);
                repaint();
            }));
        }
        std::printf("  sort by %-11s%9.2f ms  (%s %.0f ms; from a shuffled order, with the repaint)\n",
                    kColumnNames[column], median(sorts), verdict(median(sorts), kSortGoalMs), kSortGoalMs);
    }
    // The manager's own reordering, which every sort ends with, on its own.
    DownloadSet before = g_DownloadsManager.GetAllDownloads(), after = before;
    std::shuffle(after.begin(), after.end(), random);
    std::printf("  of which the manager's reorder %.2f ms\n",
                timeMs([&] { g_DownloadsManager.ApplyListOrder(before, after, TRUE); }));

    dc.Detach();
    SelectObject(memory, previous);
    DeleteObject(bitmap);
    DeleteDC(memory);
    ReleaseDC(nullptr, screen);
    SetPageView(nullptr);
    view.DestroyWindow();
    g_DownloadListPane.ClearList();
    g_DownloadsManager.Shutdown();
    g_DownloadsManager.SetCatalogue(nullptr, nullptr);
    std::filesystem::remove_all(folder);
    return 0;
}
