// Cabinet files read with libgcab, loaded with the first cabinet: a removal reads none, and the library with the
// GLib it needs takes milliseconds to load.
#include "CabinetFile.h"

#include "CabDescription.h"

#include <libgcab.h>

#include <cstdio>
#include <dlfcn.h>
#include <type_traits>

namespace cabinstall {
namespace {

// The calls made into libgcab and the GLib libraries it brings along.
struct Gcab {
    decltype(&gcab_cabinet_new) cabinetNew;
    decltype(&gcab_cabinet_load) cabinetLoad;
    decltype(&gcab_cabinet_get_folders) cabinetFolders;
    decltype(&gcab_cabinet_extract) extract;
    decltype(&gcab_cabinet_extract_simple) extractSimple;
    decltype(&gcab_folder_get_files) folderFiles;
    decltype(&gcab_file_get_name) fileName;
    decltype(&gcab_file_get_size) fileSize;
    decltype(&gcab_file_get_bytes) fileBytes;
    decltype(&g_bytes_get_data) bytesData;
    decltype(&g_clear_error) clearError;
    decltype(&g_error_free) errorFree;
    decltype(&g_file_new_for_path) fileForPath;
    decltype(&g_file_read) fileRead;
    decltype(&g_object_unref) unref;
    decltype(&g_slist_free) listFree;
};

// The library, once it has every call; none, with a message, when it cannot be loaded.
const Gcab* LoadGcab() {
    static const Gcab* const loaded = []() -> const Gcab* {
        void* library = ::dlopen("libgcab-1.0.so.0", RTLD_NOW | RTLD_LOCAL);
        static Gcab calls;
        bool bound = library != nullptr;
        const auto bind = [&](auto& call, const char* name) {
            call = bound ? reinterpret_cast<std::remove_reference_t<decltype(call)>>(::dlsym(library, name)) : nullptr;
            bound = call != nullptr;
        };
        bind(calls.cabinetNew, "gcab_cabinet_new");
        bind(calls.cabinetLoad, "gcab_cabinet_load");
        bind(calls.cabinetFolders, "gcab_cabinet_get_folders");
        bind(calls.extract, "gcab_cabinet_extract");
        bind(calls.extractSimple, "gcab_cabinet_extract_simple");
        bind(calls.folderFiles, "gcab_folder_get_files");
        bind(calls.fileName, "gcab_file_get_name");
        bind(calls.fileSize, "gcab_file_get_size");
        bind(calls.fileBytes, "gcab_file_get_bytes");
        bind(calls.bytesData, "g_bytes_get_data");
        bind(calls.clearError, "g_clear_error");
        bind(calls.errorFree, "g_error_free");
        bind(calls.fileForPath, "g_file_new_for_path");
        bind(calls.fileRead, "g_file_read");
        bind(calls.unref, "g_object_unref");
        bind(calls.listFree, "g_slist_free");
        if (bound) return &calls;
        const char* why = ::dlerror();
        std::fprintf(stderr, "cabinstall: the cabinet library cannot be loaded: %s\n", why ? why : "a call is missing");
        return nullptr;
    }();
    return loaded;
}

}  // namespace

struct Cabinet::Loaded {
    explicit Loaded(const Gcab& calls) : gcab(calls), cabinet(calls.cabinetNew()) {}
    ~Loaded() {
        if (error) gcab.errorFree(error);
        if (in) gcab.unref(in);
        if (file) gcab.unref(file);
        gcab.unref(cabinet);
    }
    Loaded(const Loaded&) = delete;
    Loaded& operator=(const Loaded&) = delete;

    // The library's message with the host folder it names, when given, called as the device calls it.
    void report(const std::string& hostFolder = {}, const std::string& shownFolder = {}) {
        if (!error) return;
        std::string message = error->message;
        for (size_t at = 0; !hostFolder.empty() && (at = message.find(hostFolder, at)) != std::string::npos;
             at += shownFolder.size())
            message.replace(at, hostFolder.size(), shownFolder);
        std::fprintf(stderr, "cabinstall: %s\n", message.c_str());
        gcab.clearError(&error);
    }

    const Gcab& gcab;
    GCabCabinet* cabinet;
    GFile* file = nullptr;
    GFileInputStream* in = nullptr;
    GError* error = nullptr;
};

namespace {

gboolean Wanted(GCabFile* file, gpointer names) {
    const char* name = LoadGcab()->fileName(file);
    return IsPlainName(name) && static_cast<const std::set<std::string>*>(names)->count(name);
}

// Each entry of the cabinet, folder by folder, in the order of its headers.
template <typename Visit>
void ForEachEntry(const Gcab& gcab, GCabCabinet* cabinet, Visit visit) {
    GPtrArray* folders = gcab.cabinetFolders(cabinet);
    for (guint i = 0; i < folders->len; ++i) {
        GSList* files = gcab.folderFiles(static_cast<GCabFolder*>(g_ptr_array_index(folders, i)));
        for (GSList* at = files; at; at = at->next) visit(static_cast<GCabFile*>(at->data));
        gcab.listFree(files);
    }
}

}  // namespace

Cabinet::Cabinet() = default;
Cabinet::~Cabinet() = default;

bool Cabinet::load(const std::filesystem::path& path) {
    m_loaded.reset();
    m_sizes.clear();
    m_inMemory.clear();
    const Gcab* gcab = LoadGcab();
    if (!gcab) return false;
    m_loaded = std::make_unique<Loaded>(*gcab);
    Loaded& loaded = *m_loaded;
    loaded.file = gcab->fileForPath(path.c_str());
    loaded.in = gcab->fileRead(loaded.file, nullptr, &loaded.error);
    if (!loaded.in ||
        !gcab->cabinetLoad(loaded.cabinet, reinterpret_cast<GInputStream*>(loaded.in), nullptr, &loaded.error)) {
        loaded.report();
        m_loaded.reset();
        return false;
    }
    ForEachEntry(*gcab, loaded.cabinet,
                 [&](GCabFile* file) { m_sizes[gcab->fileName(file)] += gcab->fileSize(file); });
    return true;
}

bool Cabinet::unpackInMemory(const std::set<std::string>& names) {
    if (!m_loaded) return false;
    const Gcab& gcab = m_loaded->gcab;
    // Without a folder the library keeps each entry's bytes with the entry.
    const bool unpacked = gcab.extract(m_loaded->cabinet, nullptr, Wanted, nullptr,
                                       const_cast<std::set<std::string>*>(&names), nullptr, &m_loaded->error);
    m_loaded->report();
    ForEachEntry(gcab, m_loaded->cabinet, [&](GCabFile* file) {
        const char* name = gcab.fileName(file);
        GBytes* bytes = gcab.fileBytes(file);
        if (!bytes || !Wanted(file, const_cast<std::set<std::string>*>(&names))) return;
        gsize size = 0;
        const auto* data = static_cast<const char*>(gcab.bytesData(bytes, &size));
        m_inMemory[name] = std::string_view(data ? data : "", size);
    });
    return unpacked;
}

bool Cabinet::unpackInto(const std::filesystem::path& folder, const std::set<std::string>& names,
                         const std::string& shownFolder) {
    if (!m_loaded) return false;
    const Gcab& gcab = m_loaded->gcab;
    GFile* target = gcab.fileForPath(folder.c_str());
    const bool unpacked = gcab.extractSimple(m_loaded->cabinet, target, Wanted,
                                             const_cast<std::set<std::string>*>(&names), nullptr, &m_loaded->error);
    m_loaded->report(folder.string(), shownFolder);
    gcab.unref(target);
    return unpacked;
}

bool ReadEntrySizes(const std::filesystem::path& cabinet, std::map<std::string, uint64_t>& sizes) {
    Cabinet loaded;
    if (!loaded.load(cabinet)) return false;
    sizes = loaded.sizes();
    return true;
}

bool UnpackEntries(const std::filesystem::path& cabinet, const std::filesystem::path& folder,
                   const std::set<std::string>& names, const std::string& shownFolder) {
    Cabinet loaded;
    return loaded.load(cabinet) && loaded.unpackInto(folder, names, shownFolder);
}

}  // namespace cabinstall
