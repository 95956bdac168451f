// Objects the framework makes for handles that have none of their own (FromHandle of a window it did not
// create, of a DC, of a menu). They belong to the thread that asked and go when it is next idle.
#pragma once

#include <memory>
#include <unordered_map>
#include <vector>

namespace plat::afx {

template <class Object, class Handle>
class TempObjects {
public:
    // The temporary object of the handle, made with attach(object, handle) the first time.
    Object* get(Handle handle) {
        auto& slot = m_objects[handle];
        if (!slot) {
            slot = std::make_unique<Object>();
            attachHandle(*slot, handle);
        }
        return slot.get();
    }
    void clear() {
        for (auto& [handle, object] : m_objects) detachHandle(*object);
        m_objects.clear();
    }
    ~TempObjects() { clear(); }

private:
    // Binding a temporary object to its handle; windows specialise it (a temporary window is not in the map).
    static void attachHandle(Object& object, Handle handle) { object.Attach(handle); }
    static void detachHandle(Object& object) { object.Detach(); }
    std::unordered_map<Handle, std::unique_ptr<Object>> m_objects;
};

// Free this thread's temporary objects.
void deleteTempWindows();
void deleteTempDCsAndMenus();
void deleteTempGdiObjects();
inline void deleteTempObjects() {
    deleteTempWindows();
    deleteTempDCsAndMenus();
    deleteTempGdiObjects();
}

}  // namespace plat::afx
