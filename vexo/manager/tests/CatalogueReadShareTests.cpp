// A data file being read, in this process or another, never stops the running program's save of it: the save
// renames its new file over the one being read (or the file is deleted), and the reader still reads the old file
// to its end.
#include "CatalogueFile.h"
#include "ManagerTest.h"
#include "SavedDataFile.h"

#include "plat/AfxFile.h"
#include "plat/Files.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

using manager_test::ManagerTest;

namespace {

constexpr LPCTSTR kReadListPath = u"\\Data\\downloads.sav";

std::vector<BYTE> bytesOf(const std::string& text) { return std::vector<BYTE>(text.begin(), text.end()); }

class CatalogueReadShareTest : public ManagerTest {};

TEST_F(CatalogueReadShareTest, AFileBeingReadCanBeSavedOverOrDeleted) {
    const std::string before = "the list as it was";
    const std::string after = "the list as it is now, longer";
    struct Step {
        const char* what;
        std::function<BOOL()> run;
        bool leftThere;
    };
    const Step steps[] = {
        {"saved over", [&] { return SaveDataFileIfChanged(u"List", kReadListPath, bytesOf(after), FILE_ATTRIBUTE_NORMAL); },
         true},
        {"deleted", [] { return DeleteFile(kReadListPath); }, false},
    };
    // Reads the file, running during the read what was given; false when it could not be opened or read.
    using Reader = std::function<bool(DWORD shareMode, const std::function<void()>& during, std::string& read)>;
    const Reader catalogueReader = [](DWORD shareMode, const std::function<void()>& during, std::string& read) {
        return ReadCatalogueFile(kReadListPath, shareMode, [&](HANDLE file) {
                   during();
                   std::vector<char> held(64);
                   DWORD got = 0;
                   if (!ReadFile(file, held.data(), static_cast<DWORD>(held.size()), &got, nullptr)) return FALSE;
                   read.assign(held.data(), got);
                   return TRUE;
               }) == CatalogueRead::Whole;
    };
    const Reader listReader = [](DWORD shareMode, const std::function<void()>& during, std::string& read) {
        CFile file;
        if (!OpenFileForReading(file, kReadListPath, shareMode)) return false;
        during();
        std::vector<char> held(64);
        read.assign(held.data(), file.Read(held.data(), static_cast<UINT>(held.size())));
        return file.GetError() == 0;
    };
    // The readers with the sharings the loaders ask for.
    const struct {
        const char* what;
        const Reader& reader;
        DWORD shareMode;
    } readers[] = {
        {"catalogue file, nothing shared", catalogueReader, 0},
        {"catalogue file, reads shared", catalogueReader, FILE_SHARE_READ},
        {"list file", listReader, FILE_SHARE_READ},
        {"list journal", listReader, FILE_SHARE_READ | FILE_SHARE_WRITE},
    };
    for (const Step& step : steps) {
        for (const auto& reader : readers) {
            SCOPED_TRACE(std::string(step.what) + ", " + reader.what);
            manager_test::writeFile(kReadListPath, before);
            ForgetSavedDataFile(kReadListPath);
            BOOL stepped = FALSE;
            DWORD stepError = ERROR_SUCCESS;
            std::string read;
            const bool readWhole = reader.reader(reader.shareMode, [&] {
                stepped = step.run();
                stepError = stepped ? ERROR_SUCCESS : GetLastError();
            }, read);
            EXPECT_TRUE(readWhole);
            EXPECT_TRUE(stepped) << "error " << stepError;
            EXPECT_EQ(read, before) << "the reader did not read the file it opened";
            if (step.leftThere)
                EXPECT_EQ(manager_test::readFile(kReadListPath), after);
            else
                EXPECT_FALSE(manager_test::exists(kReadListPath));
        }
    }
}

// Another program's open that denies delete still stops the rename: the save fails, keeps the old file, and the
// log names the system's error, which the folder check that the user is shown cannot name.
TEST_F(CatalogueReadShareTest, ASaveStoppedByAnOpenDenyingDeleteLogsTheSystemError) {
    manager_test::writeFile(kReadListPath, "the list as it was");
    ForgetSavedDataFile(kReadListPath);
    const HANDLE other =
        CreateFile(kReadListPath, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(other, INVALID_HANDLE_VALUE);
    const BOOL saved = SaveDataFileIfChanged(u"List", kReadListPath, bytesOf("the list now"), FILE_ATTRIBUTE_NORMAL);
    const DWORD error = GetLastError();
    CloseHandle(other);
    EXPECT_FALSE(saved);
    EXPECT_EQ(error, static_cast<DWORD>(ERROR_SHARING_VIOLATION));
    EXPECT_EQ(manager_test::readFile(kReadListPath), "the list as it was");
    EXPECT_TRUE(logHas("downloads.sav could not be saved (error 32)"));
}

}  // namespace
