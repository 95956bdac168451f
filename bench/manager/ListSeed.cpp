// bench_seed_list: writes Vexo's downloads list with a number of finished downloads (the benchmarks' heavy user's
// list, each with its sections and log) and the default groups into the Vexo data folder of a device root, for
// benchmarks that start Vexo with a large list. Nothing waits, so the started Vexo stays idle.
//
//   bench_seed_list DEVICE_ROOT COUNT
#include "BenchDownloads.h"
#include "DownloadListFile.h"
#include "DownloadsManager.h"
#include "EngineJobView.h"
#include "vxD.h"

#include "AppServices.h"

#include "plat/DeviceRoot.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>

int main(int argc, char** argv) {
    if (argc != 3 || std::atoi(argv[2]) < 0) {
        std::fprintf(stderr, "usage: bench_seed_list DEVICE_ROOT COUNT\n");
        return 2;
    }
    plat::setDeviceRoot(argv[1]);
    std::filesystem::create_directories(std::filesystem::path(argv[1]) / "Program Files" / "Vexo" / "Data");
    AppServices services;
    services.dataFilePath = [](LPCTSTR name) { return CString(u"\\Program Files\\Vexo\\Data\\") + name; };
    SetAppServices(services);
    InstallDownloadJobFactory();
    InstallEngineJobView();
    std::mt19937 random(2160);
    if (!SaveBenchDownloadList(std::atoi(argv[2]), random)) {
        std::fprintf(stderr, "bench_seed_list: writing the list failed\n");
        return 1;
    }
    return 0;
}
