// Cabinet files read with libgcab.
#include "CabinetFile.h"

#include "CabDescription.h"

#include <libgcab.h>

#include <cstdio>

namespace cabinstall {

struct Cabinet::Loaded {
    Loaded() : cabinet(gcab_cabinet_new()) {}
    ~Loaded() {
        if (error) g_error_free(error);
        if (in) g_object_unref(in);
        if (file) g_object_unref(file);
        g_object_unref(cabinet);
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
        g_clear_error(&error);
    }

    GCabCabinet* cabinet;
    GFile* file = nullptr;
    GFileInputStream* in = nullptr;
    GError* error = nullptr;
};

namespace {

gboolean Wanted(GCabFile* file, gpointer names) {
    const char* name = gcab_file_get_name(file);
    return IsPlainName(name) && static_cast<const std::set<std::string>*>(names)->count(name);
}

// Each entry of the cabinet, folder by folder, in the order of its headers.
template <typename Visit>
void ForEachEntry(GCabCabinet* cabinet, Visit visit) {
    GPtrArray* folders = gcab_cabinet_get_folders(cabinet);
    for (guint i = 0; i < folders->len; ++i) {
        GSList* files = gcab_folder_get_files(GCAB_FOLDER(g_ptr_array_index(folders, i)));
        for (GSList* at = files; at; at = at->next) visit(GCAB_FILE(at->data));
        g_slist_free(files);
    }
}

}  // namespace

Cabinet::Cabinet() = default;
Cabinet::~Cabinet() = default;

bool Cabinet::load(const std::filesystem::path& path) {
    m_loaded = std::make_unique<Loaded>();
    m_sizes.clear();
    m_inMemory.clear();
    Loaded& loaded = *m_loaded;
    loaded.file = g_file_new_for_path(path.c_str());
    loaded.in = g_file_read(loaded.file, nullptr, &loaded.error);
    if (!loaded.in || !gcab_cabinet_load(loaded.cabinet, G_INPUT_STREAM(loaded.in), nullptr, &loaded.error)) {
        loaded.report();
        m_loaded.reset();
        return false;
    }
    ForEachEntry(loaded.cabinet,
                 [&](GCabFile* file) { m_sizes[gcab_file_get_name(file)] += gcab_file_get_size(file); });
    return true;
}

bool Cabinet::unpackInMemory(const std::set<std::string>& names) {
    if (!m_loaded) return false;
    // Without a folder the library keeps each entry's bytes with the entry.
    const bool unpacked = gcab_cabinet_extract(m_loaded->cabinet, nullptr, Wanted,
                                               nullptr, const_cast<std::set<std::string>*>(&names), nullptr,
                                               &m_loaded->error);
    m_loaded->report();
    ForEachEntry(m_loaded->cabinet, [&](GCabFile* file) {
        const char* name = gcab_file_get_name(file);
        GBytes* bytes = gcab_file_get_bytes(file);
        if (!bytes || !Wanted(file, const_cast<std::set<std::string>*>(&names))) return;
        gsize size = 0;
        const auto* data = static_cast<const char*>(g_bytes_get_data(bytes, &size));
        m_inMemory[name] = std::string_view(data ? data : "", size);
    });
    return unpacked;
}

bool Cabinet::unpackInto(const std::filesystem::path& folder, const std::set<std::string>& names,
                         const std::string& shownFolder) {
    if (!m_loaded) return false;
    GFile* target = g_file_new_for_path(folder.c_str());
    const bool unpacked = gcab_cabinet_extract_simple(m_loaded->cabinet, target, Wanted,
                                                      const_cast<std::set<std::string>*>(&names), nullptr,
                                                      &m_loaded->error);
    m_loaded->report(folder.string(), shownFolder);
    g_object_unref(target);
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
