// A second program for the catalogue files' kill test: it saves the groups, sites, scheduler, download records,
// histories and dls.sav in the device root it is given, again and again, each round with other items, until it is
// killed.
//
//   vexo_manager_catalogue_child <device root>
// prints "saving <round> <file name>" as it starts to write each file, its contents already made.
#include "CatalogueFiles.h"
#include "ChildDevice.h"

#include "plat/Files.h"

#include <cstdio>
#include <filesystem>

int main(int argc, char** argv) {
    if (argc != 2) return 2;
    SetUpChildDevice(argv[1]);
    CreateDirectory(u"\\Data", nullptr);
    const auto files = catalogue_files::allFiles();
    for (int round = 0;; ++round) {
        for (const catalogue_files::SavedFile& file : files) {
            const catalogue_files::FileWrite write = file.prepare(catalogue_files::roundItems(round, file.mostItems));
            std::printf("saving %d %s\n", round, file.fileName);
            std::fflush(stdout);
            if (!write()) return 1;
        }
    }
}
