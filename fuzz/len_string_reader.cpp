// Length-prefixed UTF-16 texts of the data files: any bytes read as a run of texts by both readers, which must
// agree; every text read must write and read back the same.
#include "DataFile.h"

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

void putFile(const char16_t* name, const uint8_t* data, size_t size) {
    std::filesystem::path host;
    if (plat::mapPath(name, host) != 0) std::abort();
    std::ofstream(host, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
}

HANDLE openFile(const char16_t* name, DWORD access, DWORD disposition) {
    HANDLE file = CreateFile(name, access, FILE_SHARE_READ, nullptr, disposition, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) std::abort();
    return file;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool ready = fuzz::makeDeviceRoot("texts");
    (void)ready;
    putFile(u"\\texts.bin", data, size);

    std::vector<CString> texts;
    HANDLE raw = openFile(u"\\texts.bin", GENERIC_READ, OPEN_EXISTING);
    HANDLE framework = openFile(u"\\texts.bin", GENERIC_READ, OPEN_EXISTING);
    for (;;) {
        LPWSTR text = nullptr;
        BOOL rawRead = ReadLenStringAlloc(&text, raw);
        CString other;
        BOOL frameworkRead = ReadLenCString(other, framework);
        if (rawRead != frameworkRead) __builtin_trap();
        if (!rawRead) {
            if (text) __builtin_trap();
            break;
        }
        // The NUL-terminated form ends at a NUL inside the text; the framework text keeps it.
        if (CString(other.GetString()) != CString(text)) __builtin_trap();
        texts.push_back(other);
        free(text);
    }
    CloseHandle(raw);
    CloseHandle(framework);

    HANDLE out = openFile(u"\\again.bin", GENERIC_WRITE, CREATE_ALWAYS);
    for (const CString& text : texts) {
        if (!WriteLenCString(text, out)) __builtin_trap();
    }
    CloseHandle(out);
    HANDLE back = openFile(u"\\again.bin", GENERIC_READ, OPEN_EXISTING);
    for (const CString& text : texts) {
        CString again;
        if (!ReadLenCString(again, back) || again != text) __builtin_trap();
    }
    CloseHandle(back);
    return 0;
}
