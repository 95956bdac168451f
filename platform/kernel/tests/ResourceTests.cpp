// Resources compiled into the test program (below, and from CMake) and into the test library
// (system/TestModule.cpp): texts, blobs, and each module seeing only its own.
#include "plat/Resources.h"

#include "plat/Errors.h"
#include "plat/LastError.h"
#include "plat/Module.h"
#include "plat/Text.h"
#include "testsupport/TempDeviceRoot.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace fs = std::filesystem;

namespace {

// Checks how string tables and binary resources are looked up, in this program and in a second
// module that is copied into a temporary device tree and loaded from there. Texts go through
// loadText and blobs through resourceBytes, which turn them into byte strings that can be compared
// and printed. Calls expected to fail start from a cleared last error, so the code read afterwards
// was set by the call. The literals below are both test data and expected values, and the lengths
// written in the cases depend on them.
const unsigned char kDialogTemplate[] = {0x01, 0x00, 0xFF, 0xFF, 0x00, 0x00, 0x00, 0x00, 0xC8, 0x00};
const char kTerms[] = "Use at your own risk.";

}  // namespace

PLAT_STRING_TABLE({1, u"program text"}, {2, u"Zürich – 10 €"}, {10001, u"Section"});
// The size leaves out the terminator, so the Terms blob is 21 bytes and equals the std::string
// later built from kTerms; the full sizeof would add a NUL and the two would differ.
PLAT_RESOURCES({RT_DIALOG, 100, kDialogTemplate, sizeof kDialogTemplate},
               {u"Licence", u"Terms", kTerms, sizeof kTerms - 1});

namespace {

std::string utf8(plat::wstring_view text) { return plat::toUtf8(text); }

// A failed load and an empty text both come back as an empty string, so a caller that expects
// failure must also look at GetLastError.
std::string loadText(HINSTANCE instance, UINT id) {
    WCHAR buffer[100];
    const int n = LoadString(instance, id, buffer, 100);
    return n > 0 ? utf8(plat::wstring_view(buffer, static_cast<size_t>(n))) : std::string();
}

// Takes the length from SizeofResource rather than from a terminator, so blobs with NUL bytes
// inside come back whole. A null pointer becomes a readable marker, because building a std::string
// from null is undefined.
std::string resourceBytes(HMODULE module, HRSRC resource) {
    const void* data = LockResource(LoadResource(module, resource));
    if (!data) return "<none>";
    return std::string(static_cast<const char*>(data), SizeofResource(module, resource));
}

class ResourceTest : public testing::Test {
protected:
    HMODULE loadTestModule() {
        // The library is stored with the .so ending but asked for below as TestModule.dll, so the
        // load depends on both the device path and the ending being mapped.
        const fs::path target = m_root.device() / "Windows" / "TestModule.so";
        fs::create_directories(target.parent_path());
        fs::copy_file(testsupport::testBinaryDir() / "libplat_kernel_test_module.so", target,
                      fs::copy_options::overwrite_existing);
        return LoadLibrary(u"\\Windows\\TestModule.dll");
    }

    testsupport::TempDeviceRoot m_root;
};

TEST_F(ResourceTest, LoadStringCopiesAndCutsTexts) {
    struct Case {
        HINSTANCE instance;
        UINT id;
        int size;
        const char* text;
        int result;
    };
    const HINSTANCE program = GetModuleHandle(nullptr);
    // The size counts the terminator: 8 units hold the 7 of "program" plus the NUL, and size 1 has
    // room for the NUL alone, giving 0. The Zürich text is 13 long because UTF-16 units are
    // counted, not UTF-8 bytes.
    const Case cases[] = {
        {nullptr, 1, 100, "program text", 12}, {program, 1, 100, "program text", 12},
        {program, 1, 8, "program", 7},        {program, 1, 1, "", 0},
        {program, 2, 100, "Zürich – 10 €", 13}, {program, 10001, 8, "Section", 7},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.id << " into " << c.size);
        // One unit longer than the largest size in the table, so that buffer[c.size] is a valid
        // element even for size 100.
        WCHAR buffer[101];
        std::fill(std::begin(buffer), std::end(buffer), u'#');
        EXPECT_EQ(LoadString(c.instance, c.id, buffer, c.size), c.result);
        EXPECT_EQ(utf8(buffer), c.text);  // always terminated
        EXPECT_EQ(buffer[c.size], u'#');  // nothing written past the buffer
    }
}

TEST_F(ResourceTest, ZeroSizeGivesAReadOnlyPointer) {
    LPCWSTR text = nullptr;
    // With size 0 the buffer argument is taken as the address of a pointer, hence the cast. The
    // result is the length, and the view below uses it rather than rely on a terminator.
    EXPECT_EQ(LoadString(nullptr, 10001, reinterpret_cast<LPWSTR>(&text), 0), 7);
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(utf8(plat::wstring_view(text, 7)), "Section");
}

TEST_F(ResourceTest, MissingTextsFailWithTheOriginalsErrors) {
    const HMODULE builtin = plat::registerBuiltinModule(u"noresources.dll", {});
    struct Case {
        const char* what;
        HINSTANCE instance;
        DWORD error;
    };
    const Case cases[] = {
        {"id not in the table", GetModuleHandle(nullptr), ERROR_RESOURCE_NAME_NOT_FOUND},
        {"module without resources", builtin, ERROR_RESOURCE_DATA_NOT_FOUND},
        {"not a module", reinterpret_cast<HINSTANCE>(0x1234), ERROR_RESOURCE_DATA_NOT_FOUND},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        WCHAR buffer[16] = u"untouched";
        SetLastError(0);
        EXPECT_EQ(LoadString(c.instance, 3, buffer, 16), 0);
        EXPECT_EQ(GetLastError(), c.error);
    }
}

TEST_F(ResourceTest, TwoModulesTablesStayApart) {
    const HMODULE library = loadTestModule();
    ASSERT_NE(library, nullptr) << GetLastError();
    const HMODULE program = GetModuleHandle(nullptr);

    EXPECT_EQ(loadText(program, 1), "program text");
    EXPECT_EQ(loadText(library, 1), "module text");
    EXPECT_EQ(loadText(library, 500), "only in the module");

    SetLastError(0);
    EXPECT_EQ(loadText(program, 500), "");
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_RESOURCE_NAME_NOT_FOUND));
    SetLastError(0);
    EXPECT_EQ(loadText(library, 10001), "");
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_RESOURCE_NAME_NOT_FOUND));

    // The library's own code reaches its texts through the handle its entry point was given.
    auto libraryLoad = reinterpret_cast<int (*)(UINT, LPWSTR, int)>(GetProcAddress(library, "TestModuleLoadString"));
    ASSERT_NE(libraryLoad, nullptr);
    WCHAR buffer[32];
    ASSERT_EQ(libraryLoad(1, buffer, 32), 11);
    EXPECT_EQ(utf8(buffer), "module text");

    // Its embedded file is its own too.
    const HRSRC programIni = FindResource(program, MAKEINTRESOURCE(7), u"INI");
    const HRSRC libraryIni = FindResource(library, MAKEINTRESOURCE(7), u"INI");
    EXPECT_EQ(resourceBytes(program, programIni), "[Skin]\nName=program\n");
    EXPECT_EQ(resourceBytes(library, libraryIni), "[Skin]\nName=module\n");
    // A resource handle belongs to the module it was found in: the program's must not load through
    // the library, although the library has a resource of the same name and type.
    EXPECT_EQ(LoadResource(library, programIni), nullptr);
    EXPECT_TRUE(FreeLibrary(library));
}

TEST_F(ResourceTest, BlobsAreFoundByNumberOrName) {
    const HMODULE program = GetModuleHandle(nullptr);
    struct Case {
        const char* what;
        LPCWSTR name;
        LPCWSTR type;
        std::string bytes;
    };
    const Case cases[] = {
        {"file with a named type", MAKEINTRESOURCE(7), u"INI", "[Skin]\nName=program\n"},
        {"number written as #7", u"#7", u"ini", "[Skin]\nName=program\n"},
        {"file with a numbered type", MAKEINTRESOURCE(1), MAKEINTRESOURCE(99), std::string("AB\0\0CD\0\377", 8)},
        {"template from C++", MAKEINTRESOURCE(100), RT_DIALOG,
         std::string(reinterpret_cast<const char*>(kDialogTemplate), sizeof kDialogTemplate)},
        {"names in any case", u"terms", u"LICENCE", kTerms},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Searches with a null module while the bytes are read through the program's handle, so
        // both must mean the same module.
        const HRSRC resource = FindResource(nullptr, c.name, c.type);
        ASSERT_NE(resource, nullptr) << GetLastError();
        EXPECT_EQ(resourceBytes(program, resource), c.bytes);
    }
    // Embedded files are followed by a NUL, so that texts can be read in place.
    const HRSRC ini = FindResource(program, MAKEINTRESOURCE(7), u"INI");
    EXPECT_EQ(static_cast<const char*>(LockResource(LoadResource(program, ini)))[SizeofResource(program, ini)], '\0');
}

TEST_F(ResourceTest, MissingBlobsFailWithTheOriginalsErrors) {
    struct Case {
        const char* what;
        LPCWSTR name;
        LPCWSTR type;
        DWORD error;
    };
    // Name 7 exists under INI, so the CAB case can fail on the type alone. 70000 is above 65535,
    // the largest number a 16-bit resource id can hold.
    const Case cases[] = {
        {"unknown name", MAKEINTRESOURCE(8), u"INI", ERROR_RESOURCE_NAME_NOT_FOUND},
        {"unknown type", MAKEINTRESOURCE(7), u"CAB", ERROR_RESOURCE_TYPE_NOT_FOUND},
        {"number is not the name", u"#70000", u"INI", ERROR_RESOURCE_NAME_NOT_FOUND},
        {"strings are no blobs", MAKEINTRESOURCE(1), RT_STRING, ERROR_RESOURCE_TYPE_NOT_FOUND},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        SetLastError(0);
        EXPECT_EQ(FindResource(nullptr, c.name, c.type), nullptr);
        EXPECT_EQ(GetLastError(), c.error);
    }
}

}  // namespace
