// "history.dat": any bytes through the reader of both histories; what was read must save and read back the same.
#include "History.h"

#include "plat/DevicePath.h"
#include "plat/Files.h"

#include "FuzzDeviceRoot.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

namespace {

std::vector<std::u16string> textsOf(CHistoryList& history) {
    std::vector<std::u16string> texts;
    for (int i = 0; i < history.GetCount(); ++i) texts.emplace_back(history.GetAt(i));
    return texts;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool ready = fuzz::makeDeviceRoot("history");
    (void)ready;
    std::filesystem::path host;
    if (plat::mapPath(u"\\history.dat", host) != 0) std::abort();
    {
        std::ofstream out(host, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }
    CHistoryList urls(TRUE);
    CHistoryList folders;
    LoadHistoryFile(u"\\history.dat", urls, folders);

    // Written straight, not through the save's temporary file: its flush to disk would slow every run down.
    std::vector<BYTE> bytes;
    if (!urls.AppendTo(bytes) || !folders.AppendTo(bytes)) __builtin_trap();
    HANDLE out = CreateFile(u"\\saved.dat", GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    if (out == INVALID_HANDLE_VALUE) std::abort();
    DWORD written = 0;
    const BOOL wrote = WriteFile(out, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
    CloseHandle(out);
    if (!wrote || written != bytes.size()) __builtin_trap();
    CHistoryList urlsBack(TRUE);
    CHistoryList foldersBack;
    if (!LoadHistoryFile(u"\\saved.dat", urlsBack, foldersBack)) __builtin_trap();
    if (textsOf(urls) != textsOf(urlsBack) || textsOf(folders) != textsOf(foldersBack)) __builtin_trap();
    return 0;
}
