// A library for the module and resource tests: texts and a file of its own, exports by name and by ordinal, and
// an entry point. It uses the layer of the program that loads it.
#include "plat/Module.h"
#include "plat/Resources.h"

#include <cstdlib>

namespace {

HMODULE g_instance = nullptr;  // set once, by the loader's thread, before any export can be called

int answerByOrdinal() { return 240; }

// Thread-local state of the library's own: the loader gives each thread a block of its own for it.
thread_local int* t_kept = nullptr;

BOOL entry(HMODULE module, DWORD reason, LPVOID) {
    if (reason == DLL_PROCESS_ATTACH) {
        if (std::getenv("PLAT_TEST_MODULE_REFUSE")) return FALSE;
        g_instance = module;
    }
    return TRUE;
}

}  // namespace

extern "C" __attribute__((visibility("default"))) int TestModuleAnswer() { return 42; }
extern "C" __attribute__((visibility("default"))) HMODULE TestModuleInstance() { return g_instance; }
// Reads a text through the instance handle its entry point was given, as a library's own code would.
extern "C" __attribute__((visibility("default"))) int TestModuleLoadString(UINT id, LPWSTR buffer, int size) {
    return LoadString(g_instance, id, buffer, size);
}

// Keeps a new number in the calling thread's block of the library, or frees the one kept (keep false).
extern "C" __attribute__((visibility("default"))) void TestModuleKeepInThread(bool keep) {
    delete t_kept;
    t_kept = keep ? new int(7) : nullptr;
}

PLAT_EXPORT_ORDINAL(240, answerByOrdinal);
PLAT_STRING_TABLE({1, u"module text"}, {500, u"only in the module"});
PLAT_DLL_MAIN(entry);
