// The installer stopped where a test asks, as a kill would stop it, with nothing cleaned up:
//
//     cabinstall_stopping MOMENT RUN CABINET
//
// installs the cabinet and kills itself when its run of files number RUN (from 0) reaches MOMENT: "places" (their
// places on record), "written" (the files written, their marks not yet on record), "marks" (the marks on record) or
// "file" (RUN counts files written in all runs: the install stops right after that many).
#include "Install.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

cabinstall::FilesMoment g_moment;
size_t g_run = 0;

void StopThere(cabinstall::FilesMoment moment, size_t run) {
    if (moment == g_moment && run == g_run) std::raise(SIGKILL);
}

}  // namespace

int main(int argc, char** argv) {
    const char* names[] = {"places", "written", "marks", "file"};
    const cabinstall::FilesMoment moments[] = {
        cabinstall::FilesMoment::PlacesOnRecord, cabinstall::FilesMoment::Written,
        cabinstall::FilesMoment::MarksOnRecord, cabinstall::FilesMoment::OneWritten};
    for (size_t i = 0; argc == 4 && i < 4; ++i)
        if (!std::strcmp(argv[1], names[i])) {
            g_moment = moments[i];
            g_run = std::strtoul(argv[2], nullptr, 10);
            cabinstall::SetFilesMomentHook(StopThere);
            return cabinstall::InstallCabinet(argv[3]);
        }
    std::fprintf(stderr, "usage: cabinstall_stopping places|written|marks|file RUN CABINET\n");
    return 2;
}
