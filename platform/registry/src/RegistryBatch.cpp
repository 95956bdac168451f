// A batch of registry changes: one transaction of the space's shared store, held by the batch's thread.
#include "RegistryStore.h"

#include "plat/Registry.h"

namespace plat {

RegistryBatch::RegistryBatch(PathSpace space) {
    m_store = reg::RegistryStore::forSpace(space, m_status);
    if (m_store) m_status = m_store->openBatch();
    m_open = m_status == ERROR_SUCCESS;
}

RegistryBatch::~RegistryBatch() {
    if (m_open) m_store->closeBatch(false);
}

LONG RegistryBatch::commit() {
    if (!m_open) return m_status == ERROR_SUCCESS ? ERROR_INVALID_HANDLE : m_status;
    m_open = false;
    m_status = m_store->closeBatch(true);
    return m_status;
}

}  // namespace plat
