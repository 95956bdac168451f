// Modules: the running program and the shared libraries it loads, their handles, file names and exports.
//
// An HMODULE (= HINSTANCE) is the address where the module's image is mapped, as on the original platform, so the
// program and every library have distinct handles that stay the same while they are loaded.
//
// GetModuleFileName gives the device path of the module's file when it lies in the root (programs are installed
// there). A module outside the root, such as a test binary in the build folder, is reported as
// "\Program Files\<file name>" ("C:\Program Files\<file name>" for desktop programs): a stable name, though no
// file is there.
//
// Exports by ordinal: a library exports ordinal N with PLAT_EXPORT_ORDINAL(N, function), which defines the C
// symbol plat_ordinal_N; GetProcAddress(module, MAKEINTRESOURCE(N)) finds it. Lookups see only the module's own
// symbols, never those of the libraries it depends on.
#pragma once

#include "plat/Errors.h"
#include "plat/Text.h"
#include "plat/Types.h"

#include <vector>

#define DLL_PROCESS_DETACH 0
#define DLL_PROCESS_ATTACH 1
#define DLL_THREAD_ATTACH 2
#define DLL_THREAD_DETACH 3

// An export as GetProcAddress returns it; callers cast it to the function's real type. The empty signature is the
// one C++ compilers accept as "any function" without a cast warning.
typedef void (*FARPROC)();

// Characters copied without the NUL; a short buffer gets a cut, terminated name, the return value nSize and
// ERROR_INSUFFICIENT_BUFFER. ERROR_MOD_NOT_FOUND for a handle that is no loaded module.
DWORD GetModuleFileName(HMODULE module, LPWSTR fileName, DWORD nSize);
DWORD GetModuleFileNameA(HMODULE module, LPSTR fileName, DWORD nSize);
inline DWORD GetModuleFileNameW(HMODULE module, LPWSTR fileName, DWORD nSize) {
    return GetModuleFileName(module, fileName, nSize);
}
// Null: the program. A name matches a loaded module's file name without regard to case; ".dll" and ".so"
// stand for each other, and a name without extension matches either.
HMODULE GetModuleHandle(LPCWSTR moduleName);
inline HMODULE GetModuleHandleW(LPCWSTR moduleName) { return GetModuleHandle(moduleName); }
// A path is mapped into the root; a bare name is looked for among the loaded modules, then in the program's
// folder (as GetModuleFileName names it), then in "\Windows". ERROR_MOD_NOT_FOUND when there is no such file,
// ERROR_PROC_NOT_FOUND when a symbol it needs is missing, ERROR_BAD_EXE_FORMAT when it is no shared library,
// ERROR_DLL_INIT_FAILED when its PLAT_DLL_MAIN refused to attach.
HMODULE LoadLibrary(LPCWSTR fileName);
inline HMODULE LoadLibraryW(LPCWSTR fileName) { return LoadLibrary(fileName); }
// By name or by MAKEINTRESOURCE ordinal; ERROR_PROC_NOT_FOUND. The wide form is the device's own.
FARPROC GetProcAddress(HMODULE module, LPCSTR procName);
FARPROC GetProcAddress(HMODULE module, LPCWSTR procName);
inline FARPROC GetProcAddressW(HMODULE module, LPCWSTR procName) { return GetProcAddress(module, procName); }
inline FARPROC GetProcAddressA(HMODULE module, LPCSTR procName) { return GetProcAddress(module, procName); }
BOOL FreeLibrary(HMODULE module);
// Thread attach and detach calls are never made, so there is nothing to disable.
BOOL DisableThreadLibraryCalls(HMODULE module);

// Exports function as ordinal n of the library this line is compiled into.
#define PLAT_EXPORT_ORDINAL(n, function)                                                                   \
    extern "C" __attribute__((visibility("default"), used)) void* const plat_ordinal_##n =                  \
        reinterpret_cast<void*>(&function)

// The library's entry: entry(module, DLL_PROCESS_ATTACH, nullptr) runs when the library is loaded, after its
// resources are registered; DLL_PROCESS_DETACH when it is unloaded. An attach that returns FALSE makes
// LoadLibrary fail with ERROR_DLL_INIT_FAILED. One per library.
#define PLAT_DLL_MAIN(entry)                                                                                  \
    namespace {                                                                                               \
    struct PlatDllMainRunner {                                                                                \
        BOOL attached;                                                                                        \
        PlatDllMainRunner() : attached(entry(::plat::thisModule(), DLL_PROCESS_ATTACH, nullptr)) {}          \
        ~PlatDllMainRunner() {                                                                                \
            if (attached) entry(::plat::thisModule(), DLL_PROCESS_DETACH, nullptr);                          \
        }                                                                                                     \
    } platDllMainRunner;                                                                                      \
    }                                                                                                         \
    extern "C" __attribute__((visibility("default"), used)) BOOL plat_dll_main_attached() {                  \
        return platDllMainRunner.attached;                                                                    \
    }

namespace plat {

// The module whose image holds the address; null when none does.
HMODULE moduleOfAddress(const void* address);

namespace {
// The module this code is compiled into. Every module gets its own copy of the anchor, so the answer is the
// caller's module even when the layer itself lives in another one.
inline HMODULE thisModule() {
    static const char anchor = 0;
    return moduleOfAddress(&anchor);
}
}  // namespace

// Libraries that the layer provides itself in place of the original's system libraries ("iphlpapi.dll",
// "cellcore.dll"): LoadLibrary and GetModuleHandle find them by name, GetProcAddress by name or ordinal, and
// GetModuleFileName reports "\Windows\<name>". Registering a name again replaces its exports.
struct BuiltinExport {
    const char* name;  // null for an export by ordinal only
    WORD ordinal;      // 0 for an export by name only
    FARPROC address;
};
HMODULE registerBuiltinModule(wstring_view name, std::vector<BuiltinExport> exports);

}  // namespace plat
