// CString::LoadString and the module whose string table it reads.
#include "plat/AfxString.h"

#include "plat/Resources.h"

#include <atomic>

namespace plat::afx {
namespace {

std::atomic<HINSTANCE> g_resourceInstance{nullptr};  // atomic: set once by the application, read by any thread

}  // namespace

void setResourceInstance(HINSTANCE instance) { g_resourceInstance.store(instance); }
HINSTANCE resourceInstance() { return g_resourceInstance.load(); }

}  // namespace plat::afx

BOOL CString::LoadString(HINSTANCE instance, UINT id) {
    LPCWSTR text = nullptr;
    // With no buffer size LoadString hands out the table's own text, so no length limit applies.
    int length = ::LoadString(instance, id, reinterpret_cast<LPWSTR>(&text), 0);
    if (length <= 0 || !text) {
        Empty();
        return FALSE;
    }
    m_text.assign(text, static_cast<size_t>(length));
    return TRUE;
}

BOOL CString::LoadString(UINT id) { return LoadString(plat::afx::resourceInstance(), id); }
