// Handles of the layer's objects (device contexts, GDI objects, icons, cursors, image lists, menus): small numbers
// with a tag in the upper bits, never reused while the process runs, so that a stale handle finds nothing.
#pragma once

#include "plat/Errors.h"
#include "plat/LastError.h"

#include <cstdint>
#include <mutex>
#include <unordered_map>

namespace plat::gfx {

template <class Entry>
class HandleTable {
public:
    explicit HandleTable(std::uintptr_t tag) : m_tag(tag << 24) {}

    template <class Handle>
    Handle add(Entry entry) {
        std::lock_guard<std::mutex> g(m_lock);
        const std::uintptr_t key = m_tag | (m_next++ << 4);
        m_entries.emplace(key, std::move(entry));
        return reinterpret_cast<Handle>(key);
    }
    // Runs f(entry) under the table's lock; false (ERROR_INVALID_HANDLE) for an unknown handle.
    template <class Handle, class F>
    bool with(Handle handle, F&& f) {
        std::lock_guard<std::mutex> g(m_lock);
        const auto found = find(handle);
        if (found == m_entries.end()) return false;
        f(found->second);
        return true;
    }
    // A copy of the entry (a shared entry stays alive with the caller); an empty entry for an unknown handle.
    template <class Handle>
    Entry get(Handle handle) {
        std::lock_guard<std::mutex> g(m_lock);
        const auto found = find(handle);
        return found == m_entries.end() ? Entry{} : found->second;
    }
    // Takes the entry out unless keep(entry) says to keep it; the caller destroys it, outside the lock. Empty when
    // kept or unknown (ERROR_INVALID_HANDLE).
    template <class Handle, class Keep>
    Entry take(Handle handle, Keep&& keep) {
        std::lock_guard<std::mutex> g(m_lock);
        const auto found = find(handle);
        if (found == m_entries.end() || keep(found->second)) return Entry{};
        Entry taken = std::move(found->second);
        m_entries.erase(found);
        return taken;
    }
    // Removes the entry when keep(entry) says no; false (ERROR_INVALID_HANDLE) for an unknown handle.
    template <class Handle, class Keep>
    bool remove(Handle handle, Keep&& keep) {
        std::lock_guard<std::mutex> g(m_lock);
        const auto found = find(handle);
        if (found == m_entries.end()) return false;
        if (!keep(found->second)) m_entries.erase(found);
        return true;
    }

private:
    // Under m_lock; sets ERROR_INVALID_HANDLE when there is no such entry.
    template <class Handle>
    auto find(Handle handle) {
        const auto found = m_entries.find(reinterpret_cast<std::uintptr_t>(handle));
        if (found == m_entries.end()) SetLastError(ERROR_INVALID_HANDLE);
        return found;
    }

    const std::uintptr_t m_tag;
    std::mutex m_lock;  // guards m_entries, m_next and what the entries hold
    std::unordered_map<std::uintptr_t, Entry> m_entries;
    std::uintptr_t m_next = 1;
};

}  // namespace plat::gfx
