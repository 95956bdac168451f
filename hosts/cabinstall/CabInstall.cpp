// The device's cabinet installer stand-in: unpacks a cabinet, does what its description asks, keeps a record of
// everything it did under the application's name (a name of any spelling, as the device names without regard to
// case), and runs the description's setup library through its four entry points. Removal undoes exactly what the
// record holds; what it cannot take stays on record, so that a removal run again takes it once it can go.
//
//     cabinstall CABINET               installs
//     cabinstall --uninstall NAME      removes the application installed under NAME
//
// The description is the cabinet's "_setup.ini": [Application] Name, InstallDir and Setup (a library among the
// files); [Files] name=folder; [SelfRegister] name=folder, placed libraries whose DllRegisterServer runs;
// [Registry] HKLM\key,value=data. Folders may use %CE1% (\Program Files), %CE2% (\Windows), %CE11% (the Start
// menu's programs) and %InstallDir%. As on the device, the setup library is kept as "\Windows\NAME.dll" for the
// removal. Only the entries the description uses are unpacked, once the device has room for them; only the
// cabinet's own entries are ever copied, nothing that exists and is not the application's own is overwritten,
// nothing is written or removed through a link, and neither a root nor a system folder is taken as an install
// folder or removed.
#include "Install.h"
#include "Removal.h"

#include <cstdio>
#include <cstring>

int main(int argc, char** argv) {
    if (argc == 3 && !std::strcmp(argv[1], "--uninstall")) return cabinstall::RunUninstall(argv[2]);
    if (argc != 2) {
        std::fprintf(stderr, "usage: cabinstall CABINET | cabinstall --uninstall NAME\n");
        return 2;
    }
    return cabinstall::InstallCabinet(argv[1]);
}
