// Modules on the dynamic loader: handles are image base addresses, names come from the loader's list, and
// LoadLibrary/FreeLibrary keep dlopen's reference counts.
#include "plat/Module.h"

#include "plat/DevicePath.h"
#include "plat/DeviceRoot.h"
#include "plat/Errors.h"
#include "plat/LastError.h"

#include <dlfcn.h>
#include <link.h>

#include <algorithm>
#include <list>
#include <map>
#include <mutex>
#include <string>

namespace fs = std::filesystem;

namespace plat {
namespace {

// Keeps two kinds of modules behind one handle type: built-in ones, whose handle is the address of
// their table element, and images known to the dynamic loader, whose handle is their base address.
// Lookups try the built-in table first and then the loader's list. LoadLibrary turns a name into
// candidate host files, opens the first that exists and records the dlopen handle, which
// FreeLibrary later takes back and closes. GetProcAddress searches a built-in export list or the
// symbols of the image itself. The table and its lock are shared by all of these.
struct BuiltinModule {
    wstring name;
    std::vector<BuiltinExport> exports;
};

// The lock is not recursive and must not be held across dlopen or dlclose: these run a library's
// constructors and destructors, which may call back into the functions here.
struct ModuleTable {
    std::mutex lock;  // guards loaded and builtins
    // dlopen handles taken by LoadLibrary, one per call not yet matched by FreeLibrary, by module.
    std::map<HMODULE, std::vector<void*>> loaded;
    std::list<BuiltinModule> builtins;  // a list, so that handles (element addresses) stay put
};
ModuleTable& modules() {
    static ModuleTable* table = new ModuleTable;  // lives to the end: libraries unload from static destructors
    return *table;
}

HMODULE toModule(const void* base) { return reinterpret_cast<HMODULE>(const_cast<void*>(base)); }

// A module name as it is compared: lower case, without the ".dll" or ".so" that the two platforms put on it.
wstring comparableModuleName(wstring_view name) {
    // For example "\Windows\Sample.DLL" becomes "sample", the same as "sample.so" or plain
    // "Sample".
    const size_t slash = name.find_last_of(u"\\/");
    if (slash != wstring_view::npos) name.remove_prefix(slash + 1);
    wstring lower = lowerAscii(name);
    // One extension at most is removed, and a name that is nothing but an extension stays whole.
    for (wstring_view ext : {wstring_view(u".dll"), wstring_view(u".so")})
        if (lower.size() > ext.size() && lower.ends_with(ext)) return lower.substr(0, lower.size() - ext.size());
    return lower;
}

// If the link cannot be read the path is empty, which callers take as having no host file.
fs::path hostExecutable() {
    std::error_code ec;
    return fs::read_symlink("/proc/self/exe", ec);
}

HMODULE mainModule() {
    // Found once, on the first call; the program's base does not change while it runs.
    static const HMODULE main = [] {
        HMODULE found = nullptr;
        dl_iterate_phdr(
            [](dl_phdr_info* info, size_t, void* out) {
                for (int i = 0; i < info->dlpi_phnum; ++i) {
                    // The first loadable segment lies inside the image, and moduleOfAddress turns
                    // its address into the same base that handles use everywhere else.
                    if (info->dlpi_phdr[i].p_type != PT_LOAD) continue;
                    *static_cast<HMODULE*>(out) =
                        moduleOfAddress(reinterpret_cast<const void*>(info->dlpi_addr + info->dlpi_phdr[i].p_vaddr));
                    break;
                }
                return 1;  // the program comes first in the loader's list
            },
            &found);
        return found;
    }();
    return main;
}

// The pointer outlives the lock because built-in modules are only added or updated in place, never
// removed.
const BuiltinModule* findBuiltin(HMODULE module) {
    auto& t = modules();
    std::lock_guard<std::mutex> g(t.lock);
    for (auto& b : t.builtins)
        if (toModule(&b) == module) return &b;
    return nullptr;
}

HMODULE findBuiltinByName(wstring_view name) {
    const wstring wanted = comparableModuleName(name);
    auto& t = modules();
    std::lock_guard<std::mutex> g(t.lock);
    for (auto& b : t.builtins)
        if (comparableModuleName(b.name) == wanted) return toModule(&b);
    return nullptr;
}

// The host file of a loaded module, or empty when the handle is no module's base.
fs::path hostFileOf(HMODULE module) {
    if (!module) return {};
    // The loader's own name for the program need not be a full path, so it is read from /proc
    // instead.
    if (module == mainModule()) return hostExecutable();
    Dl_info info{};
    // dladdr accepts any address within an image. Comparing the base refuses a pointer that merely
    // falls inside a module.
    if (!dladdr(module, &info) || info.dli_fbase != module || !info.dli_fname || !*info.dli_fname) return {};
    std::error_code ec;
    return fs::weakly_canonical(info.dli_fname, ec);
}

// Loaded modules (the program included) in the loader's order, with their host files.
std::vector<std::pair<HMODULE, fs::path>> loadedModules() {
    std::vector<std::pair<HMODULE, fs::path>> list;
    dl_iterate_phdr(
        [](dl_phdr_info* info, size_t, void* out) {
            for (int i = 0; i < info->dlpi_phnum; ++i) {
                if (info->dlpi_phdr[i].p_type != PT_LOAD) continue;
                const HMODULE m =
                    moduleOfAddress(reinterpret_cast<const void*>(info->dlpi_addr + info->dlpi_phdr[i].p_vaddr));
                if (m) static_cast<std::vector<std::pair<HMODULE, fs::path>>*>(out)->emplace_back(m, fs::path());
                break;
            }
            // Zero goes on to the next image, where mainModule returns 1 to stop at the first.
            return 0;
        },
        &list);
    // Filled in after the walk, which keeps further loader and file system calls out of the
    // callback.
    for (auto& [module, file] : list) file = hostFileOf(module);
    return list;
}

// Only the last path component counts, so when two folders hold files of the same name, the first
// in the loader's order wins.
HMODULE findLoadedByName(wstring_view name) {
    const wstring wanted = comparableModuleName(name);
    for (const auto& [module, file] : loadedModules())
        if (!file.empty() && comparableModuleName(fromUtf8(file.filename().string())) == wanted) return module;
    return nullptr;
}

// The module whose image a dlopen handle stands for.
HMODULE moduleOfHandle(void* handle) {
    link_map* map = nullptr;
    if (dlinfo(handle, RTLD_DI_LINKMAP, &map) != 0 || !map) return nullptr;
    // The dynamic section lies inside the image; a library without one is found by its load address.
    if (map->l_ld) return moduleOfAddress(map->l_ld);
    return moduleOfAddress(reinterpret_cast<const void*>(map->l_addr));
}

// Names to try for a library: as written, and with the other platform's extension.
std::vector<wstring> libraryFileNames(wstring_view name) {
    std::vector<wstring> names{wstring(name)};
    const size_t slash = name.find_last_of(u"\\/");
    const wstring_view file = slash == wstring_view::npos ? name : name.substr(slash + 1);
    const wstring lower = lowerAscii(file);
    // Cut from the name as written, so that folder and letter case survive; only the test for the
    // extension ignores case.
    const wstring_view stem = name.substr(0, name.size() - (lower.ends_with(u".dll") ? 4 : 0));
    // "foo" gives "foo", "foo.dll" and "foo.so"; "foo.dll" gives itself and "foo.so"; "foo.cpl"
    // gives only itself. Only the file part is tested, so a dot in a folder name does not count as
    // an extension.
    if (lower.find(u'.') == wstring::npos) {
        names.push_back(wstring(name) + u".dll");
        names.push_back(wstring(name) + u".so");
    } else if (lower.ends_with(u".dll")) {
        names.push_back(wstring(stem) + u".so");
    }
    return names;
}

wstring modulePathForDisplay(HMODULE module) {
    if (const BuiltinModule* builtin = findBuiltin(module)) return u"\\Windows\\" + builtin->name;
    const fs::path file = hostFileOf(module);
    if (file.empty()) return {};
    wstring device = toDevicePath(file);
    // A file without a device path still needs one to show. "/opt/demo/run" becomes "C:\Program
    // Files\run" in the desktop path space and "\Program Files\run" otherwise.
    if (device.empty())
        device = wstring(pathSpace() == PathSpace::Desktop ? u"C:" : u"") + u"\\Program Files\\" +
                 fromUtf8(file.filename().string());
    return device;
}

// Where LoadLibrary looks for a name: a path maps into the root; a bare name is looked for in the program's
// folder, then in "\Windows".
std::vector<fs::path> libraryCandidates(wstring_view name) {
    std::vector<wstring> places{wstring(name)};
    if (name.find_first_of(u"\\/:") == wstring_view::npos) {
        const wstring program = modulePathForDisplay(mainModule());
        // Keeps the trailing backslash: "\Apps\demo.exe" gives "\Apps\". For an empty path
        // find_last_of returns npos, npos + 1 wraps to 0, and the folder is empty too.
        const wstring programFolder = program.substr(0, program.find_last_of(u'\\') + 1);
        places = {programFolder + wstring(name), u"\\Windows\\" + wstring(name)};
    }
    std::vector<fs::path> candidates;
    for (const wstring& place : places) {
        for (const wstring& variant : libraryFileNames(place)) {
            fs::path host;
            // A variant that cannot be mapped is dropped without an error. A bare name without
            // extension yields at most six candidates, three variants in each of two folders, and
            // their order is the search order.
            if (mapPath(variant, host) == ERROR_SUCCESS) candidates.push_back(std::move(host));
        }
    }
    return candidates;
}

// dlerror gives only text, so the cause is read from its wording. "No such file" also covers a
// missing dependency of a library that does exist; unknown wording counts as a bad image.
DWORD errorOfFailedLoad(const char* message) {
    const std::string text = message ? message : "";
    if (text.find("undefined symbol") != std::string::npos) return ERROR_PROC_NOT_FOUND;
    if (text.find("No such file") != std::string::npos) return ERROR_MOD_NOT_FOUND;
    return ERROR_BAD_EXE_FORMAT;
}

// A symbol of the module itself, not of a library it depends on; null when it has none by that name.
void* ownSymbol(HMODULE module, const char* symbol) {
    // The program is opened by a null name, any other module by its file.
    void* handle = module == mainModule() ? dlopen(nullptr, RTLD_NOW) : nullptr;
    if (!handle) {
        const fs::path file = hostFileOf(module);
        if (file.empty()) return nullptr;
        // RTLD_NOLOAD yields a handle only if the file is already loaded, so a symbol lookup never
        // brings in a library.
        handle = dlopen(file.c_str(), RTLD_NOW | RTLD_NOLOAD);
    }
    if (!handle) return nullptr;
    void* address = dlsym(handle, symbol);
    // Gives back just the reference taken above; the address stays usable for as long as the
    // module remains loaded.
    dlclose(handle);
    // dlsym also searches the libraries the module depends on, so a hit from another image is
    // dropped.
    if (address && moduleOfAddress(address) != module) address = nullptr;
    return address;
}

// Asks the library whether its attach step succeeded. The owner check matters: dlsym could find
// the function in a dependency, whose answer says nothing about this module. A library without the
// function is not refused.
bool dllMainRefused(void* handle, HMODULE module) {
    auto* attached = reinterpret_cast<BOOL (*)()>(dlsym(handle, "plat_dll_main_attached"));
    return attached && moduleOfAddress(reinterpret_cast<const void*>(attached)) == module && !attached();
}

// dlopens a library file and counts the load for FreeLibrary.
DWORD openLibrary(const fs::path& file, HMODULE& module) {
    void* handle = dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) return errorOfFailedLoad(dlerror());
    module = moduleOfHandle(handle);
    // The handle is not in the table yet, so it must be closed here or its reference would be
    // lost. Whether module is set then tells the two errors apart.
    if (!module || dllMainRefused(handle, module)) {
        dlclose(handle);
        return module ? ERROR_DLL_INIT_FAILED : ERROR_BAD_EXE_FORMAT;
    }
    auto& t = modules();
    std::lock_guard<std::mutex> g(t.lock);
    // dlopen returns the same handle for a file that is already loaded, so two loads store it
    // twice and two FreeLibrary calls are needed to release it.
    t.loaded[module].push_back(handle);
    return ERROR_SUCCESS;
}


}  // namespace

// Any address inside an image gives that image's base; an address outside all of them gives null.
HMODULE moduleOfAddress(const void* address) {
    Dl_info info{};
    if (!address || !dladdr(address, &info)) return nullptr;
    return toModule(info.dli_fbase);
}

HMODULE registerBuiltinModule(wstring_view name, std::vector<BuiltinExport> exports) {
    auto& t = modules();
    std::lock_guard<std::mutex> g(t.lock);
    const wstring wanted = comparableModuleName(name);
    for (auto& b : t.builtins) {
        if (comparableModuleName(b.name) == wanted) {
            // Registering a name again replaces the exports but keeps the element, so handles
            // given out earlier remain valid and see the new list.
            b.exports = std::move(exports);
            return toModule(&b);
        }
    }
    t.builtins.push_back(BuiltinModule{wstring(name), std::move(exports)});
    return toModule(&t.builtins.back());
}

}  // namespace plat

DWORD GetModuleFileName(HMODULE module, LPWSTR fileName, DWORD nSize) {
    const plat::wstring path = plat::modulePathForDisplay(module ? module : plat::mainModule());
    if (path.empty()) {
        SetLastError(ERROR_MOD_NOT_FOUND);
        return 0;
    }
    if (!fileName || nSize == 0) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return 0;
    }
    // The terminating NUL needs room too: a path of 10 characters needs nSize 11. With nSize 10, 9
    // characters and the NUL are written and 10 is returned.
    if (path.size() >= nSize) {
        path.copy(fileName, nSize - 1);
        fileName[nSize - 1] = 0;
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return nSize;
    }
    path.copy(fileName, path.size());
    fileName[path.size()] = 0;
    return static_cast<DWORD>(path.size());
}

DWORD GetModuleFileNameA(HMODULE module, LPSTR fileName, DWORD nSize) {
    const plat::wstring path = plat::modulePathForDisplay(module ? module : plat::mainModule());
    if (path.empty()) {
        SetLastError(ERROR_MOD_NOT_FOUND);
        return 0;
    }
    const std::string ansi = plat::toAnsi(path);
    if (!fileName || nSize == 0) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return 0;
    }
    // Counted in bytes of the converted text, which may differ from the number of wide characters.
    const size_t n = std::min<size_t>(ansi.size(), nSize - 1);
    ansi.copy(fileName, n);
    fileName[n] = 0;
    if (n < ansi.size()) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return nSize;
    }
    return static_cast<DWORD>(n);
}

HMODULE GetModuleHandle(LPCWSTR moduleName) {
    if (!moduleName) return plat::mainModule();
    const plat::wstring_view name = plat::view(moduleName);
    // Built-in names win over loaded files. Neither lookup adds a reference, so the result must
    // not be paired with FreeLibrary.
    if (HMODULE builtin = plat::findBuiltinByName(name)) return builtin;
    if (HMODULE loaded = plat::findLoadedByName(name)) return loaded;
    SetLastError(ERROR_MOD_NOT_FOUND);
    return nullptr;
}

HMODULE LoadLibrary(LPCWSTR fileName) {
    if (!fileName || !*fileName) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    const plat::wstring_view name = plat::view(fileName);
    // Nothing is counted for a built-in module, and FreeLibrary accepts its handle without
    // releasing anything.
    if (HMODULE builtin = plat::findBuiltinByName(name)) return builtin;

    std::vector<fs::path> candidates;
    const bool bare = name.find_first_of(u"\\/:") == plat::wstring_view::npos;
    if (bare) {
        // The file of a module already loaded goes first, so a bare name reaches that image again
        // instead of a namesake in the search folders. It still passes through openLibrary, which
        // counts the load.
        if (HMODULE loaded = plat::findLoadedByName(name)) candidates.push_back(plat::hostFileOf(loaded));
    }
    for (auto& c : plat::libraryCandidates(name)) candidates.push_back(std::move(c));

    for (const fs::path& candidate : candidates) {
        std::error_code ec;
        if (candidate.empty() || !fs::is_regular_file(candidate, ec)) continue;
        HMODULE module = nullptr;
        // The first file that exists decides. If it fails to load, its error is reported and later
        // candidates are not tried.
        if (const DWORD error = plat::openLibrary(candidate, module)) {
            SetLastError(error);
            return nullptr;
        }
        return module;
    }
    SetLastError(ERROR_MOD_NOT_FOUND);
    return nullptr;
}

namespace {

FARPROC builtinExport(const plat::BuiltinModule& module, const char* name, WORD ordinal) {
    auto& t = plat::modules();
    std::lock_guard<std::mutex> g(t.lock);
    for (const auto& e : module.exports) {
        // With a name only names are compared. Without one the ordinal is, and an export whose
        // ordinal is 0 can be reached by name only.
        if (name ? (e.name && std::string_view(e.name) == name) : (e.ordinal != 0 && e.ordinal == ordinal))
            return e.address;
    }
    return nullptr;
}

FARPROC lookupExport(HMODULE module, const char* name, WORD ordinal) {
    // A null handle stands for the program, as in GetModuleHandle.
    if (!module) module = plat::mainModule();
    FARPROC found = nullptr;
    if (const plat::BuiltinModule* builtin = plat::findBuiltin(module)) {
        found = builtinExport(*builtin, name, ordinal);
    } else if (plat::hostFileOf(module).empty()) {
        SetLastError(ERROR_MOD_NOT_FOUND);
        return nullptr;
    } else if (name) {
        found = reinterpret_cast<FARPROC>(plat::ownSymbol(module, name));
    } else {
        // Ordinal 7 is looked up as the symbol "plat_ordinal_7". That symbol is a variable holding
        // the function's address, not the function, hence the extra dereference.
        const std::string symbol = "plat_ordinal_" + std::to_string(ordinal);
        if (auto* slot = static_cast<void* const*>(plat::ownSymbol(module, symbol.c_str())))
            found = reinterpret_cast<FARPROC>(*slot);
    }
    if (!found) SetLastError(ERROR_PROC_NOT_FOUND);
    return found;
}

// A value whose bits above the low 16 are all zero is an ordinal, not a pointer: 0x0007 means
// ordinal 7. Null therefore counts as ordinal 0 and is never read as a string.
bool isOrdinal(const void* name) { return (reinterpret_cast<uintptr_t>(name) >> 16) == 0; }
WORD ordinalOf(const void* name) { return static_cast<WORD>(reinterpret_cast<uintptr_t>(name)); }

}  // namespace

FARPROC GetProcAddress(HMODULE module, LPCSTR procName) {
    if (isOrdinal(procName)) return lookupExport(module, nullptr, ordinalOf(procName));
    return lookupExport(module, procName, 0);
}

// Export names are narrow, so a wide name is converted first. The ordinal test must come before
// that, because an ordinal cannot be read as text.
FARPROC GetProcAddress(HMODULE module, LPCWSTR procName) {
    if (isOrdinal(procName)) return lookupExport(module, nullptr, ordinalOf(procName));
    const std::string name = plat::toUtf8(plat::view(procName));
    return lookupExport(module, name.c_str(), 0);
}

BOOL FreeLibrary(HMODULE module) {
    if (plat::findBuiltin(module)) return TRUE;
    void* handle = nullptr;
    {
        auto& t = plat::modules();
        std::lock_guard<std::mutex> g(t.lock);
        auto it = t.loaded.find(module);
        if (it != t.loaded.end()) {
            // An entry always holds at least one handle, because it is created by a push and
            // erased here as soon as it runs empty.
            handle = it->second.back();
            it->second.pop_back();
            if (it->second.empty()) t.loaded.erase(it);
        }
    }
    // Closed after the lock is released, since the library's destructors may call back into this
    // table.
    if (handle) return dlclose(handle) == 0;
    if (module && !plat::hostFileOf(module).empty()) return TRUE;  // a module LoadLibrary did not load stays
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
}

// Nothing is switched off; the call succeeds for every handle.
BOOL DisableThreadLibraryCalls(HMODULE) { return TRUE; }
