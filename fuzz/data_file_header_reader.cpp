// The common header of the data files: any bytes read as a header of any width; a header read must write and
// read back with the same name and version.
#include "DataFile.h"

#include "plat/DevicePath.h"
#include "plat/Files.h"

#include "FuzzDeviceRoot.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool ready = fuzz::makeDeviceRoot("header");
    (void)ready;
    if (size < 2) return 0;
    // The first two bytes choose the width, as each file's reader passes its own.
    DWORD width = data[0] | (static_cast<DWORD>(data[1]) << 8);
    std::filesystem::path host;
    if (plat::mapPath(u"\\header.bin", host) != 0) std::abort();
    std::ofstream(host, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(data + 2), static_cast<std::streamsize>(size - 2));

    HANDLE file = CreateFile(u"\\header.bin", GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) std::abort();
    CString name;
    WORD version = 0;
    BOOL read = ReadDataFileHeader(file, width, name, version);
    CloseHandle(file);
    if (!read) return 0;

    file = CreateFile(u"\\again.bin", GENERIC_WRITE | GENERIC_READ, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) std::abort();
    // A name that fills the field without a NUL cannot be written back into the same width.
    BOOL written = WriteDataFileHeader(file, name, width, version);
    if (written != (static_cast<DWORD>(name.GetLength() + 1) * 2 + 2 <= width)) __builtin_trap();
    if (written) {
        SetFilePointer(file, 0, nullptr, FILE_BEGIN);
        CString again;
        WORD versionAgain = 0;
        if (!ReadDataFileHeader(file, width, again, versionAgain) || again != name || versionAgain != version) {
            __builtin_trap();
        }
    }
    CloseHandle(file);
    return 0;
}
