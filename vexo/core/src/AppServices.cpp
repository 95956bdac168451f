// The hooks through which the core reaches the application object.
#include "AppServices.h"

#include <mutex>

namespace {

struct ServicesSlot {
    std::mutex mutex;
    std::shared_ptr<const AppServices> services = std::make_shared<const AppServices>();  // under mutex
};

// Built on first use, so code that runs during static initialisation finds it.
ServicesSlot& slot() {
    static ServicesSlot* instance = new ServicesSlot;  // never destroyed: threads may log at process end
    return *instance;
}

}  // namespace

void SetAppServices(AppServices services) {
    auto fresh = std::make_shared<const AppServices>(std::move(services));
    std::lock_guard<std::mutex> hold(slot().mutex);
    slot().services = std::move(fresh);
}

std::shared_ptr<const AppServices> GetAppServices() {
    std::lock_guard<std::mutex> hold(slot().mutex);
    return slot().services;
}
