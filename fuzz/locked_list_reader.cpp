// The stored list of numbers (a count and u32 values): any bytes read into a list; a list read whole must
// write and read back the same, and a failed read keeps only whole values that were there.
#include "LockedList.h"

#include "plat/DevicePath.h"
#include "plat/Files.h"

#include "FuzzDeviceRoot.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool ready = fuzz::makeDeviceRoot("list");
    (void)ready;
    std::filesystem::path host;
    if (plat::mapPath(u"\\list.bin", host) != 0) std::abort();
    std::ofstream(host, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));

    HANDLE file = CreateFile(u"\\list.bin", GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) std::abort();
    CLockedList list;
    BOOL read = list.Read(file);
    CloseHandle(file);
    if (static_cast<size_t>(list.GetCount()) * 4 + (size >= 4 ? 4 : 0) > size) __builtin_trap();
    for (int i = 0; i < list.GetCount(); ++i) {
        DWORD expected = 0;
        memcpy(&expected, data + 4 + 4 * i, 4);
        if (list.GetAt(i)->value != expected) __builtin_trap();
    }
    if (!read) return 0;

    file = CreateFile(u"\\again.bin", GENERIC_WRITE | GENERIC_READ, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE || !list.Write(file)) __builtin_trap();
    SetFilePointer(file, 0, nullptr, FILE_BEGIN);
    CLockedList again;
    if (!again.Read(file) || again.GetCount() != list.GetCount()) __builtin_trap();
    for (int i = 0; i < list.GetCount(); ++i) {
        if (again.GetAt(i)->value != list.GetAt(i)->value) __builtin_trap();
    }
    CloseHandle(file);
    return 0;
}
