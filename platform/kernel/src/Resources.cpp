// The resources each module registered, kept per module handle, and the lookups that read them.
#include "plat/Resources.h"

#include "plat/Errors.h"
#include "plat/LastError.h"
#include "plat/Module.h"

#include <algorithm>
#include <list>
#include <map>
#include <mutex>

namespace plat {
namespace {

// Keeps a process-wide table from module handle to the strings and binary blobs that
// ResourceRegistrar objects add when constructed and take away when destroyed. The entries only
// point at the text and data, which therefore have to outlive their registrar. Lookups resolve a
// null module to the program first, then take the registry lock and search that one module. An
// HRSRC is the address of a blob entry, so it is valid only with the module it was found in and
// until its registrar goes.
struct StringEntry {
    wstring_view text;
    const void* owner;  // the registrar that brought it
};

struct BlobEntry {
    ResourceKey type;
    ResourceKey name;
    const void* data;
    size_t size;
    const void* owner;
};

struct ModuleResources {
    std::map<UINT, StringEntry> strings;
    std::list<BlobEntry> blobs;  // a list, so that an HRSRC (an element's address) stays valid
};

struct Registry {
    std::mutex lock;  // guards byModule
    std::map<HMODULE, ModuleResources> byModule;
};
Registry& registry() {
    static Registry* r = new Registry;  // lives to the end: modules unregister from their static destructors
    return *r;
}

// Called before the registry lock is taken: finding the program asks the loader, and a library being loaded
// holds the loader's lock while its registrars wait for ours.
HMODULE orProgram(HMODULE module) { return module ? module : GetModuleHandle(nullptr); }

// Under the registry lock: the resources of a module resolved by orProgram, or null with the last error set.
ModuleResources* resourcesOf(HMODULE module) {
    auto& r = registry();
    auto it = r.byModule.find(module);
    if (it == r.byModule.end()) {
        SetLastError(ERROR_RESOURCE_DATA_NOT_FOUND);
        return nullptr;
    }
    return &it->second;
}

// Under the registry lock: the entry behind an HRSRC, if it is one of the module's.
const BlobEntry* blobOf(HMODULE module, HRSRC resource) {
    ModuleResources* resources = resourcesOf(module);
    if (!resources) return nullptr;
    // Only addresses are compared, so a stale or foreign handle is never read through; it matches
    // no entry and ends as ERROR_INVALID_HANDLE.
    for (const BlobEntry& b : resources->blobs)
        if (reinterpret_cast<const void*>(&b) == reinterpret_cast<const void*>(resource)) return &b;
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
}

wstring upperAscii(wstring_view text) {
    wstring upper(text);
    for (auto& c : upper)
        if (c >= u'a' && c <= u'z') c = static_cast<char16_t>(c - 32);
    return upper;
}

// Entries are matched by registrar and not by module, because several registrars may share one
// module and each takes back only its own.
void removeOwnedBy(const void* owner) {
    auto& r = registry();
    std::lock_guard<std::mutex> g(r.lock);
    for (auto it = r.byModule.begin(); it != r.byModule.end();) {
        std::erase_if(it->second.strings, [&](const auto& entry) { return entry.second.owner == owner; });
        it->second.blobs.remove_if([&](const BlobEntry& b) { return b.owner == owner; });
        // A module left without entries is dropped, so a later lookup reports
        // ERROR_RESOURCE_DATA_NOT_FOUND as for a module that never registered; erase hands back
        // the next iterator, hence no increment on that path.
        if (it->second.strings.empty() && it->second.blobs.empty())
            it = r.byModule.erase(it);
        else
            ++it;
    }
}

}  // namespace

ResourceKey::ResourceKey(LPCWSTR name) {
    // A small integer passed in place of a pointer is the id itself and must not be read as text.
    if (IS_INTRESOURCE(name)) {
        m_id = static_cast<WORD>(reinterpret_cast<ULONG_PTR>(name));
        return;
    }
    const wstring_view text = view(name);
    if (text.size() > 1 && text[0] == u'#' &&
        std::all_of(text.begin() + 1, text.end(), [](char16_t c) { return c >= u'0' && c <= u'9'; })) {
        unsigned value = 0;
        // The value sticks at 65536, so long digit strings cannot wrap round to a valid id. "#123"
        // becomes id 123, while "#70000" reaches the cap and stays a name.
        for (char16_t c : text.substr(1)) value = std::min(value * 10 + (c - u'0'), 0xFFFFu + 1);
        if (value <= 0xFFFF) {
            m_id = static_cast<WORD>(value);
            return;
        }
    }
    // Names are stored in upper case, so that keys differing only in ASCII case compare equal.
    m_name = upperAscii(text);
}

ResourceRegistrar::ResourceRegistrar(std::initializer_list<StringResource> strings) {
    // The registrar's own address tells which module the resources belong to, so it has to be an
    // object within that module, such as a static one. The question is asked before the registry
    // lock is taken, as in orProgram.
    const HMODULE module = moduleOfAddress(this);
    auto& r = registry();
    std::lock_guard<std::mutex> g(r.lock);
    auto& table = r.byModule[module].strings;
    // A repeated id replaces both text and owner, so destroying the earlier registrar leaves the
    // newer string in place; destroying the newer one does not bring the older text back.
    for (const auto& s : strings) table.insert_or_assign(s.id, StringEntry{s.text, this});
}

ResourceRegistrar::ResourceRegistrar(std::initializer_list<BinaryResource> blobs) {
    const HMODULE module = moduleOfAddress(this);
    auto& r = registry();
    std::lock_guard<std::mutex> g(r.lock);
    auto& list = r.byModule[module].blobs;
    // Blobs with the same type and name are all kept, and FindResourceEx returns the one
    // registered first.
    for (const auto& b : blobs) list.push_back(BlobEntry{b.type, b.name, b.data, b.size, this});
}

ResourceRegistrar::~ResourceRegistrar() { removeOwnedBy(this); }

}  // namespace plat

int LoadString(HINSTANCE instance, UINT id, LPWSTR buffer, int cchBufferMax) {
    if (!buffer || cchBufferMax < 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    const HMODULE module = plat::orProgram(instance);
    auto& r = plat::registry();
    std::lock_guard<std::mutex> g(r.lock);
    plat::ModuleResources* resources = plat::resourcesOf(module);
    if (!resources) return 0;
    if (resources->strings.empty()) {
        SetLastError(ERROR_RESOURCE_TYPE_NOT_FOUND);
        return 0;
    }
    auto it = resources->strings.find(id);
    if (it == resources->strings.end()) {
        SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
        return 0;
    }
    const plat::wstring_view text = it->second.text;
    // With a size of 0 the buffer is really a pointer variable: it receives the address of the
    // registered text, nothing is copied, and the returned length marks the end.
    if (cchBufferMax == 0) {
        *reinterpret_cast<LPCWSTR*>(buffer) = text.data();
        return static_cast<int>(text.size());
    }
    // One place is kept for the terminator: "Hello" into a buffer of 4 gives "Hel" and returns 3,
    // and a buffer of 1 gets only the terminator.
    const size_t n = std::min(text.size(), static_cast<size_t>(cchBufferMax - 1));
    text.copy(buffer, n);
    buffer[n] = 0;
    return static_cast<int>(n);
}

HRSRC FindResourceEx(HMODULE module, LPCWSTR type, LPCWSTR name, WORD) {
    if (!type || !name) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    const plat::ResourceKey typeKey(type);
    const plat::ResourceKey nameKey(name);
    const HMODULE owner = plat::orProgram(module);
    auto& r = plat::registry();
    std::lock_guard<std::mutex> g(r.lock);
    plat::ModuleResources* resources = plat::resourcesOf(owner);
    if (!resources) return nullptr;
    // Remembers whether the type turned up at all, so that a missing name and a missing type give
    // different errors.
    bool typeSeen = false;
    for (const plat::BlobEntry& b : resources->blobs) {
        if (!(b.type == typeKey)) continue;
        typeSeen = true;
        if (b.name == nameKey) return reinterpret_cast<HRSRC>(const_cast<plat::BlobEntry*>(&b));
    }
    SetLastError(typeSeen ? ERROR_RESOURCE_NAME_NOT_FOUND : ERROR_RESOURCE_TYPE_NOT_FOUND);
    return nullptr;
}

HRSRC FindResource(HMODULE module, LPCWSTR name, LPCWSTR type) { return FindResourceEx(module, type, name, 0); }

HGLOBAL LoadResource(HMODULE module, HRSRC resource) {
    const HMODULE owner = plat::orProgram(module);
    auto& r = plat::registry();
    std::lock_guard<std::mutex> g(r.lock);
    const plat::BlobEntry* blob = plat::blobOf(owner, resource);
    // The handle is the address of the registered data, not a copy, so callers must treat it as
    // read-only despite the cast.
    return blob ? const_cast<void*>(blob->data) : nullptr;
}

// LoadResource already returned the address, so there is nothing to lock or undo.
LPVOID LockResource(HGLOBAL data) { return data; }

DWORD SizeofResource(HMODULE module, HRSRC resource) {
    const HMODULE owner = plat::orProgram(module);
    auto& r = plat::registry();
    std::lock_guard<std::mutex> g(r.lock);
    const plat::BlobEntry* blob = plat::blobOf(owner, resource);
    return blob ? static_cast<DWORD>(blob->size) : 0;
}

// Loading allocates nothing, so nothing is released; FALSE is the success value of this call.
BOOL FreeResource(HGLOBAL) { return FALSE; }
