// The device's cabinet installer stand-in: unpacks a cabinet, does what its description asks, keeps a record of
// everything it did under the application's name, and runs the description's setup library through its four
// entry points. Removal undoes exactly what the record holds.
//
//     cabinstall CABINET               installs
//     cabinstall --uninstall NAME      removes the application installed under NAME
//
// The description is the cabinet's "_setup.ini": [Application] Name, InstallDir and Setup (a library among the
// files); [Files] name=folder; [SelfRegister] name=folder, placed libraries whose DllRegisterServer runs;
// [Registry] HKLM\key,value=data. Folders may use %CE1% (\Program Files), %CE2% (\Windows), %CE11% (the Start
// menu's programs) and %InstallDir%. As on the device, the setup library is kept as "\Windows\NAME.dll" for the
// removal. Only the cabinet's own entries are ever copied, nothing that exists and is not the application's own
// is overwritten, and neither a root nor a system folder is taken as an install folder or removed.
#include "CabDescription.h"
#include "Install.h"
#include "Removal.h"

#include "plat/DevicePath.h"
#include "plat/Errors.h"
#include "plat/Text.h"

#include <libgcab.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using namespace cabinstall;

// Only plain names are unpacked: nothing in a cabinet can point outside the unpacking folder.
gboolean PlainNameOnly(GCabFile* file, gpointer) { return IsPlainName(gcab_file_get_name(file)); }

bool Unpack(const char* cabinet, const fs::path& folder) {
    GError* error = nullptr;
    GCabCabinet* cab = gcab_cabinet_new();
    GFile* file = g_file_new_for_path(cabinet);
    GFile* target = g_file_new_for_path(folder.c_str());
    GFileInputStream* in = g_file_read(file, nullptr, &error);
    bool ok = in && gcab_cabinet_load(cab, G_INPUT_STREAM(in), nullptr, &error) &&
              gcab_cabinet_extract_simple(cab, target, PlainNameOnly, nullptr, nullptr, &error);
    if (error) {
        std::fprintf(stderr, "cabinstall: %s\n", error->message);
        g_error_free(error);
    }
    if (in) g_object_unref(in);
    g_object_unref(target);
    g_object_unref(file);
    g_object_unref(cab);
    return ok;
}

int Install(const char* cabinet) {
    // Unpacked inside the device, so that the setup library loads as a device library.
    const std::u16string unpackedName = u"\\Temp\\cabinstall-" + plat::fromUtf8(std::to_string(::getpid()));
    fs::path unpacked;
    std::error_code ec;
    if (plat::mapPath(unpackedName, unpacked) != ERROR_SUCCESS) return 2;
    const bool hadTemp = fs::exists(unpacked.parent_path(), ec);
    if (!fs::create_directories(unpacked, ec)) return 2;
    int code = 2;
    if (Unpack(cabinet, unpacked)) {
        for (const auto& entry : fs::directory_iterator(unpacked, ec))
            if (entry.path().extension() == ".dll") {
                fs::path library = entry.path();
                fs::copy_file(entry.path(), library.replace_extension(".so"), ec);
            }
        code = RunInstall(ReadDescription((unpacked / "_setup.ini").string()), unpacked, unpackedName);
    }
    fs::remove_all(unpacked, ec);
    if (!hadTemp) fs::remove(unpacked.parent_path(), ec);
    return code;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 3 && !std::strcmp(argv[1], "--uninstall")) return RunUninstall(argv[2]);
    if (argc != 2) {
        std::fprintf(stderr, "usage: cabinstall CABINET | cabinstall --uninstall NAME\n");
        return 2;
    }
    return Install(argv[1]);
}

