// Module handles, file names, LoadLibrary and exports by name and ordinal. The library is a real shared object
// (system/TestModule.cpp) copied into the temporary root.
#include "plat/Module.h"

#include "plat/DeviceRoot.h"
#include "plat/Errors.h"
#include "plat/LastError.h"
#include "plat/Process.h"
#include "plat/Resources.h"
#include "plat/Sync.h"
#include "plat/Text.h"
#include "testsupport/TempDeviceRoot.h"

#include <gtest/gtest.h>

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#include <sanitizer/lsan_interface.h>
#endif
#endif

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Checks module handles, file names, library loading and export lookup against the test program, a
// real shared object and a table of builtin exports. The loading tests put the library into a
// temporary device root, load it by a device-style name and pass the handle on to the name, export
// and free calls. Loaded modules belong to the process and not to the fixture, so a test that
// loads a library also frees it. Where an error code matters, the last error is set to zero before
// the call and read after it. Names are turned into UTF-8 so that they compare as ordinary
// strings.
std::string utf8(plat::wstring_view text) { return plat::toUtf8(text); }

// The returned length bounds the view, so a return of 0 gives an empty string and the
// uninitialised buffer is not read.
std::string moduleFileName(HMODULE module) {
    WCHAR name[MAX_PATH];
    const DWORD n = GetModuleFileName(module, name, MAX_PATH);
    return utf8(plat::wstring_view(name, n));
}

class ModuleTest : public testing::Test {
protected:
    // Copies the test library into the root's "\Windows" folder under a name of the original's kind.
    HMODULE loadTestModule(const char16_t* loadName = u"TestModule.dll") {
        // Stored with the ending ".so" although callers ask for ".dll", so a load succeeds only if
        // the loader tries the other ending.
        const fs::path target = m_root.device() / "Windows" / "TestModule.so";
        fs::create_directories(target.parent_path());
        // Without overwrite_existing the copy would fail if the file were already there.
        fs::copy_file(testsupport::testBinaryDir() / "libplat_kernel_test_module.so", target,
                      fs::copy_options::overwrite_existing);
        return LoadLibrary(loadName);
    }

    testsupport::TempDeviceRoot m_root;
};

TEST_F(ModuleTest, ProgramHandleIsStableAndNamesAStablePathOutsideTheRoot) {
    const HMODULE program = GetModuleHandle(nullptr);
    ASSERT_NE(program, nullptr);
    EXPECT_EQ(GetModuleHandle(nullptr), program);
    EXPECT_EQ(plat::thisModule(), program);
    // moduleFileName is compiled into the test program, so its address must lead to the program's
    // handle.
    EXPECT_EQ(plat::moduleOfAddress(reinterpret_cast<const void*>(&moduleFileName)), program);
    // The test binary lies in the build folder, not in the root.
    EXPECT_EQ(moduleFileName(nullptr), R"(\Program Files\plat_kernel_system_tests)");
    EXPECT_EQ(moduleFileName(program), moduleFileName(nullptr));
}

TEST_F(ModuleTest, ProgramInTheRootGetsItsDevicePath) {
    // The folder and file carry capitals that the command below leaves out; the child has to
    // report the spelling on disk, not the one it was started with.
    const fs::path installed = m_root.device() / "Program Files" / "Vexo Tools" / "Vexo.exe";
    fs::create_directories(installed.parent_path());
    fs::copy_file(testsupport::testBinaryDir() / "plat_kernel_test_child", installed);
    fs::permissions(installed, fs::perms::owner_all);

    // CreateProcess takes a writable command line, so the text lives in a string of its own and
    // not in a literal.
    plat::wstring line = u"record";
    PROCESS_INFORMATION pi{};
    ASSERT_TRUE(CreateProcess(u"\\program files\\vexo tools\\vexo.exe", line.data(), nullptr, nullptr, FALSE, 0,
                              nullptr, nullptr, nullptr, &pi));
    // The report is read only after the child has ended, so it is complete by then.
    ASSERT_EQ(WaitForSingleObject(pi.hProcess, 60000), WAIT_OBJECT_0);
    CloseHandle(pi.hProcess);
    CloseHandle(pi.hThread);

    std::ifstream in(m_root.device() / "child-where", std::ios::binary);
    std::string reported;
    // Takes the text up to the first zero byte, so nothing after it enters the comparison.
    std::getline(in, reported, '\0');
    EXPECT_EQ(reported, R"(\Program Files\Vexo Tools\Vexo.exe)");
}

TEST_F(ModuleTest, ShortBufferGetsACutTerminatedName) {
    WCHAR name[8];
    SetLastError(0);
    // Eight places hold the seven characters "\Progra" and the terminator. The return value is the
    // buffer size, 8, and not the 7 characters stored, which tells a cut name from one that just
    // fits.
    EXPECT_EQ(GetModuleFileName(nullptr, name, 8), 8u);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
    EXPECT_EQ(utf8(name), R"(\Progra)");

    char narrow[MAX_PATH];
    // The narrow call counts characters without the terminator; the path is plain ASCII, so its
    // UTF-8 length is the same.
    EXPECT_EQ(GetModuleFileNameA(nullptr, narrow, MAX_PATH), moduleFileName(nullptr).size());
    EXPECT_EQ(std::string(narrow), moduleFileName(nullptr));
}

TEST_F(ModuleTest, LoadedLibraryHasItsOwnHandleNameAndEntryCall) {
    const HMODULE library = loadTestModule();
    ASSERT_NE(library, nullptr) << GetLastError();
    EXPECT_NE(library, GetModuleHandle(nullptr));
    // Lookup ignores case, treats ".DLL" as the stored ".so", and on the next line does without an
    // ending.
    EXPECT_EQ(GetModuleHandle(u"testmodule.DLL"), library);
    EXPECT_EQ(GetModuleHandle(u"TestModule"), library);
    // The name is that of the file found on disk, not the one passed to LoadLibrary.
    EXPECT_EQ(moduleFileName(library), R"(\Windows\TestModule.so)");

    // The entry point was called with the same handle that LoadLibrary returned.
    auto instance = reinterpret_cast<HMODULE (*)()>(GetProcAddress(library, "TestModuleInstance"));
    ASSERT_NE(instance, nullptr);
    EXPECT_EQ(instance(), library);

    // Loading again gives the same handle; each load needs its own FreeLibrary.
    EXPECT_EQ(LoadLibrary(u"\\Windows\\TestModule.dll"), library);
    EXPECT_TRUE(FreeLibrary(library));
    // Two loads and one free leave one load outstanding, so the handle is still found.
    EXPECT_EQ(GetModuleHandle(u"TestModule.dll"), library);
    EXPECT_TRUE(FreeLibrary(library));
}

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
// A library with thread-local state, as the plug-in hosts load: the leak check runs to its end while a thread
// holds its block of the library's state, and what only that block holds is no leak. The check once took such a
// block placed just past a page's start for one with a header before it, read a made-up range there and crashed.
TEST_F(ModuleTest, TheLeakCheckHoldsWithALibrarysThreadLocalBlockJustPastAPagesStart) {
    const HMODULE library = loadTestModule();
    ASSERT_NE(library, nullptr) << GetLastError();
    // Both calls of keep have to run in the same thread, because the state they change is
    // thread-local.
    const auto keep = reinterpret_cast<void (*)(bool)>(GetProcAddress(library, "TestModuleKeepInThread"));
    ASSERT_NE(keep, nullptr);
    // Both events are manual-reset and start unset: one reports that the block is in place, the
    // other lets the holder thread finish.
    HANDLE kept = CreateEvent(nullptr, TRUE, FALSE, nullptr);
    HANDLE release = CreateEvent(nullptr, TRUE, FALSE, nullptr);
    bool placed = false;
    std::thread holder([&] {
        // A new thread takes blocks of the loader's size one after another: the next one starts 16 bytes into a
        // page once the last one starts 16 bytes before it.
        std::vector<void*> before;
        // Offset 4080 is 4096 - 16. Blocks 32 bytes apart go from there to 4112, which is offset
        // 16 of the next page. The limit of 4096 blocks ends the search if that offset never
        // comes.
        while (before.size() < 4096 && (before.empty() || reinterpret_cast<uintptr_t>(before.back()) % 4096 != 4080))
            before.push_back(std::malloc(sizeof(int*)));
        // Written before the event is set and read after the wait for it, so the two threads do
        // not race on it.
        placed = before.size() < 4096;
        keep(true);
        // Freed only after keep(true): a block freed earlier could be handed out again in place of
        // the one just past the page's start.
        for (void* block : before) std::free(block);
        SetEvent(kept);
        WaitForSingleObject(release, INFINITE);
        keep(false);
    });
    ASSERT_EQ(WaitForSingleObject(kept, 30000), WAIT_OBJECT_0);
    EXPECT_TRUE(placed);
    // Runs while the holder thread still waits, so the thread-local block is in use; 0 means that
    // no leak was found.
    EXPECT_EQ(__lsan_do_recoverable_leak_check(), 0);
    SetEvent(release);
    // The thread calls into the library and uses both events, so it must end before they are
    // closed and the library is freed.
    holder.join();
    CloseHandle(kept);
    CloseHandle(release);
    EXPECT_TRUE(FreeLibrary(library));
}
#endif
#endif

TEST_F(ModuleTest, ExportsAreFoundByNameAndByOrdinal) {
    const HMODULE library = loadTestModule();
    ASSERT_NE(library, nullptr) << GetLastError();

    auto byName = reinterpret_cast<int (*)()>(GetProcAddress(library, "TestModuleAnswer"));
    ASSERT_NE(byName, nullptr);
    EXPECT_EQ(byName(), 42);
    auto byWideName = reinterpret_cast<int (*)()>(GetProcAddress(library, u"TestModuleAnswer"));
    EXPECT_EQ(byWideName, byName);

    // MAKEINTRESOURCE passes the number in place of a name pointer. The function returns its own
    // ordinal, so a mix-up of entries would show.
    auto byOrdinal = reinterpret_cast<int (*)()>(GetProcAddress(library, MAKEINTRESOURCE(240)));
    ASSERT_NE(byOrdinal, nullptr);
    EXPECT_EQ(byOrdinal(), 240);
    EXPECT_EQ(reinterpret_cast<int (*)()>(GetProcAddress(library, MAKEINTRESOURCEA(240))), byOrdinal);

    struct Missing {
        const char* what;
        FARPROC found;
    };
    SetLastError(0);
    // The lookups run while the array is built, so the error read after the loop is the one they
    // left behind. The "malloc" row matters because dlsym on a library handle also searches its
    // dependencies; the last row asks the program, not the library.
    const Missing missing[] = {
        {"unknown ordinal", GetProcAddress(library, MAKEINTRESOURCE(241))},
        {"unknown name", GetProcAddress(library, "NoSuchExport")},
        {"a dependency's symbol", GetProcAddress(library, "malloc")},
        {"the ordinal's C name", GetProcAddress(GetModuleHandle(nullptr), MAKEINTRESOURCE(240))},
    };
    for (const auto& m : missing) {
        EXPECT_EQ(m.found, nullptr) << m.what;
    }
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PROC_NOT_FOUND));
    EXPECT_TRUE(FreeLibrary(library));
}

TEST_F(ModuleTest, BareNamesAreLookedForInTheProgramsFolderFirst) {
    // The test program calls itself "\Program Files\plat_kernel_system_tests", so its folder is "\Program Files".
    for (const char* folder : {"Windows", "Program Files"}) {
        fs::create_directories(m_root.device() / folder);
        fs::copy_file(testsupport::testBinaryDir() / "libplat_kernel_test_module.so",
                      m_root.device() / folder / "Helper.so");
    }
    const HMODULE library = LoadLibrary(u"HELPER.DLL");
    ASSERT_NE(library, nullptr) << GetLastError();
    // Both copies have the same content, so only the reported path tells which folder was searched
    // first.
    EXPECT_EQ(moduleFileName(library), R"(\Program Files\Helper.so)");
    EXPECT_TRUE(FreeLibrary(library));
}

TEST_F(ModuleTest, LibrariesThatCannotLoadReportWhy) {
    fs::create_directories(m_root.device() / "Windows");
    std::ofstream(m_root.device() / "Windows" / "notalib.dll") << "text, not a shared object";
    struct Case {
        const char16_t* name;
        DWORD error;
    };
    // A missing file and a missing folder give the same error; only a file that exists but is no
    // library gives ERROR_BAD_EXE_FORMAT.
    const Case cases[] = {
        {u"NoSuchLibrary.dll", ERROR_MOD_NOT_FOUND},
        {u"\\Windows\\Missing\\x.dll", ERROR_MOD_NOT_FOUND},
        {u"notalib.dll", ERROR_BAD_EXE_FORMAT},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(utf8(c.name));
        SetLastError(0);
        EXPECT_EQ(LoadLibrary(c.name), nullptr);
        EXPECT_EQ(GetLastError(), c.error);
    }
    SetLastError(0);
    EXPECT_EQ(GetModuleHandle(u"NoSuchLibrary.dll"), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_MOD_NOT_FOUND));
}

TEST_F(ModuleTest, EntryPointThatRefusesFailsTheLoad) {
    ::setenv("PLAT_TEST_MODULE_REFUSE", "1", 1);
    SetLastError(0);
    // The variable is set only around this load and cleared before the checks, so a failed check
    // cannot leave it set for later tests.
    const HMODULE library = loadTestModule();
    ::unsetenv("PLAT_TEST_MODULE_REFUSE");
    EXPECT_EQ(library, nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_DLL_INIT_FAILED));
}

// This function and the next are not called here; only their addresses are compared with what the
// lookup returns.
int builtinEcho() { return 7; }
int builtinByOrdinal() { return 120; }

TEST_F(ModuleTest, BuiltinLibrariesStandInForSystemOnes) {
    // An entry has either a name with ordinal 0 or a null name with an ordinal, and each is looked
    // up in its own way below.
    const HMODULE registered = plat::registerBuiltinModule(
        u"cellcore.dll", {{"Echo", 0, reinterpret_cast<FARPROC>(&builtinEcho)},
                          {nullptr, 120, reinterpret_cast<FARPROC>(&builtinByOrdinal)}});
    // This test copies no file of that name into the root, so the load has to be answered by the
    // registration.
    const HMODULE loaded = LoadLibrary(u"CellCore.dll");
    EXPECT_EQ(loaded, registered);
    EXPECT_EQ(GetModuleHandle(u"cellcore"), registered);
    EXPECT_NE(registered, GetModuleHandle(nullptr));
    // The path is made of "\Windows" and the spelling used at registration, not the one passed to
    // LoadLibrary.
    EXPECT_EQ(moduleFileName(registered), R"(\Windows\cellcore.dll)");
    EXPECT_EQ(GetProcAddress(loaded, "Echo"), reinterpret_cast<FARPROC>(&builtinEcho));
    EXPECT_EQ(GetProcAddress(loaded, MAKEINTRESOURCE(120)), reinterpret_cast<FARPROC>(&builtinByOrdinal));
    SetLastError(0);
    EXPECT_EQ(GetProcAddress(loaded, MAKEINTRESOURCE(121)), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PROC_NOT_FOUND));
    EXPECT_TRUE(FreeLibrary(loaded));
}

}  // namespace
