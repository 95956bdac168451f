// The registrations through which the engine hands the manager its view of a job, its pause switch and its
// metalink reader.
#include "ManagedJob.h"

#include <atomic>

namespace {

std::atomic<ManagedJobViewFactory> g_viewFactory{nullptr};
std::atomic<BOOL (*)()> g_pauseGet{nullptr};
std::atomic<void (*)(BOOL)> g_pauseSet{nullptr};
std::atomic<MetalinkLoader> g_metalinkLoader{nullptr};

}  // namespace

void SetManagedJobViewFactory(ManagedJobViewFactory factory) {
    g_viewFactory.store(factory);
}

ManagedJobViewFactory GetManagedJobViewFactory() {
    return g_viewFactory.load();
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
