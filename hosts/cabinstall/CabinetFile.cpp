// Cabinet files read with libgcab.
#include "CabinetFile.h"

#include "CabDescription.h"

#include <libgcab.h>

#include <cstdio>

namespace cabinstall {
namespace {

// One loaded cabinet; a message on stderr when it does not load.
class LoadedCabinet {
public:
    explicit LoadedCabinet(const std::filesystem::path& path)
        : m_cabinet(gcab_cabinet_new()), m_file(g_file_new_for_path(path.c_str())) {
        m_in = g_file_read(m_file, nullptr, &m_error);
        m_loaded = m_in && gcab_cabinet_load(m_cabinet, G_INPUT_STREAM(m_in), nullptr, &m_error);
        report();
    }
    ~LoadedCabinet() {
        if (m_error) g_error_free(m_error);
        if (m_in) g_object_unref(m_in);
        g_object_unref(m_file);
        g_object_unref(m_cabinet);
    }
    LoadedCabinet(const LoadedCabinet&) = delete;
    LoadedCabinet& operator=(const LoadedCabinet&) = delete;

    bool loaded() const { return m_loaded; }
    GCabCabinet* get() const { return m_cabinet; }
    GError** error() { return &m_error; }
    // The library's message with the host folder it names, when given, called as the device calls it.
    void report(const std::string& hostFolder = {}, const std::string& shownFolder = {}) {
        if (!m_error) return;
        std::string message = m_error->message;
        for (size_t at = 0; !hostFolder.empty() && (at = message.find(hostFolder, at)) != std::string::npos;
             at += shownFolder.size())
            message.replace(at, hostFolder.size(), shownFolder);
        std::fprintf(stderr, "cabinstall: %s\n", message.c_str());
        g_clear_error(&m_error);
    }

private:
    GCabCabinet* m_cabinet;
    GFile* m_file;
    GFileInputStream* m_in = nullptr;
    GError* m_error = nullptr;
    bool m_loaded = false;
};

gboolean Wanted(GCabFile* file, gpointer names) {
    const char* name = gcab_file_get_name(file);
    return IsPlainName(name) && static_cast<const std::set<std::string>*>(names)->count(name);
}

}  // namespace

bool ReadEntrySizes(const std::filesystem::path& cabinet, std::map<std::string, uint64_t>& sizes) {
    LoadedCabinet loaded(cabinet);
    if (!loaded.loaded()) return false;
    GPtrArray* folders = gcab_cabinet_get_folders(loaded.get());
    for (guint i = 0; i < folders->len; ++i) {
        GSList* files = gcab_folder_get_files(GCAB_FOLDER(g_ptr_array_index(folders, i)));
        for (GSList* at = files; at; at = at->next) {
            GCabFile* file = GCAB_FILE(at->data);
            sizes[gcab_file_get_name(file)] += gcab_file_get_size(file);
        }
        g_slist_free(files);
    }
    return true;
}

bool UnpackEntries(const std::filesystem::path& cabinet, const std::filesystem::path& folder,
                   const std::set<std::string>& names, const std::string& shownFolder) {
    LoadedCabinet loaded(cabinet);
    if (!loaded.loaded()) return false;
    GFile* target = g_file_new_for_path(folder.c_str());
    const bool unpacked = gcab_cabinet_extract_simple(loaded.get(), target, Wanted,
                                                      const_cast<std::set<std::string>*>(&names), nullptr,
                                                      loaded.error());
    loaded.report(folder.string(), shownFolder);
    g_object_unref(target);
    return unpacked;
}

}  // namespace cabinstall
