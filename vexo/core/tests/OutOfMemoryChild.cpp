// A program that runs into the out-of-memory prompt, for the tests of what the prompt does to the process.
// Arguments: the file to report into, and "save" (the settings save works), "hang" (it never returns) or "nothread"
// (the save works, but no thread can be started).
#include "AppServices.h"
#include "OutOfMemory.h"

#include "plat/MessageBox.h"
#include "plat/Text.h"
#include "plat/Threads.h"

#include <chrono>
#include <fstream>
#include <string>
#include <thread>

int main(int argc, char** argv) {
    if (argc != 3) return 2;
    const std::string report = argv[1];
    const bool hang = std::string(argv[2]) == "hang";
    const bool noThread = std::string(argv[2]) == "nothread";
    auto note = [report](const std::string& line) { std::ofstream(report, std::ios::app) << line << "\n"; };

    int boxes = 0;
    plat::MessageBoxResponder::install([&](const plat::MessageBoxCall& call) {
        note("box " + plat::toUtf8(call.caption) + ": " + plat::toUtf8(call.text) + " type " +
             std::to_string(call.type) + (call.owner ? " owned" : " unowned"));
        return ++boxes == 1 ? IDRETRY : IDCANCEL;
    });
    AppServices services;
    services.saveBeforeFatalExit = [note, hang] {
        if (hang) {
            for (;;) std::this_thread::sleep_for(std::chrono::hours(1));
        }
        note("saved");
    };
    SetAppServices(services);
    // The save that never returns is given up after a fraction of a second instead of ten.
    if (hang) SetFatalExitSaveLimitForTesting(300);
    if (noThread) plat::failThreadCreationForTesting(1000);

    OutOfMemoryPrompt();
    note("retried");
    OutOfMemoryPrompt();
    note("went on after cancel");
    return 0;
}
