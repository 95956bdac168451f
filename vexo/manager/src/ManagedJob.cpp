// The registrations through which the engine hands the manager its view of a job, its pause switch and its
// metalink reader.
#include "ManagedJob.h"

#include <atomic>

namespace {

std::atomic<ManagedJobResolver> g_resolver{nullptr};
std::atomic<BOOL (*)()> g_pauseGet{nullptr};
std::atomic<void (*)(BOOL)> g_pauseSet{nullptr};
std::atomic<MetalinkLoader> g_metalinkLoader{nullptr};

}  // namespace

IManagedJob* ManagedJobOf(IDownloadJob* job) {
    if (!job) return nullptr;
    if (auto* managed = dynamic_cast<IManagedJob*>(job)) return managed;
    const ManagedJobResolver resolver = g_resolver.load();
    return resolver ? resolver(job) : nullptr;
}

void SetManagedJobResolver(ManagedJobResolver resolver) {
    g_resolver.store(resolver);
}

void SetEnginePauseSwitch(EnginePauseSwitch pauseSwitch) {
    g_pauseGet.store(pauseSwitch.get);
    g_pauseSet.store(pauseSwitch.set);
}

EnginePauseSwitch GetEnginePauseSwitch() {
    EnginePauseSwitch pauseSwitch;
    pauseSwitch.get = g_pauseGet.load();
    pauseSwitch.set = g_pauseSet.load();
    return pauseSwitch;
}

void SetMetalinkLoader(MetalinkLoader loader) {
    g_metalinkLoader.store(loader);
}

MetalinkLoader GetMetalinkLoader() {
    return g_metalinkLoader.load();
}
