// The local file of a download on a real device root: paths from templates and from names the server or the
// address give, existing files under each mode, space reservation, dates, the temporary name and the final
// rename, the user's moves and deletes.
#include "JobRecorder.h"

#include "DataFile.h"
#include "Url.h"
#include "vxD.h"

#include "plat/Files.h"
#include "plat/KernelObject.h"
#include "plat/Time.h"
#include "testsupport/TempDeviceRoot.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// Every test gets its own device root, download and recorder, with a wall clock fixed by SetUp.
// Tests that loop over cases mostly build a separate job, and often a separate root, inside the
// loop, so that files and flags of one case cannot decide the next.
class LocalFile : public ::testing::Test {
protected:
    void SetUp() override {
        InstallUrlPathDecoder();
        // Noon UTC keeps the local date on 5 January 2006 in any time zone of the test machine.
        SYSTEMTIME noon{};
        noon.wYear = 2006;
        noon.wMonth = 1;
        noon.wDay = 5;
        noon.wHour = 12;
        plat::TestWallClock::install(noon);
        // Attached before a test touches the download, so lines and events are recorded from the
        // first call on.
        recorder.attach(download);
        // These options reach only the fixture's own download. A job that a test constructs itself
        // starts with the defaults of its class, so such a test sets what it depends on or copies
        // options().
        options().dwIfExists = IF_EXISTS_RENAME;
        options().strTempExt.Assign(u"");
        options().strDefaultExt.Assign(u"");
        options().dwFlags = 0;
        options().bReserveSpace = 1;
    }
    // The fixed clock is installed through a static call and not held by the fixture, so it has to
    // be taken down here or it would stay in force for later tests.
    void TearDown() override { plat::TestWallClock::uninstall(); }

    DownloadOptions& options() { return download.GetOptions(); }
    // A failing ASSERT inside a helper returns from the helper only; the calling test goes on with
    // its next line.
    void setUrl(const char16_t* url) { ASSERT_EQ(download.GetSource().InitFromUrl(url), INET_SUCCESS); }
    void setPath(const char16_t* path) { options().strLocalPath.Assign(path); }
    HANDLE engineFile() { return download.GetEngine()->GetFileHandle(); }
    // Writes through the engine's own handle, at its current position. The file must be open: call
    // it after OpenFileForEngine and before CloseLocalFile or FinishLocalFile.
    void writeToFile(const std::string& bytes) {
        DWORD written = 0;
        ASSERT_TRUE(WriteFile(engineFile(), bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr));
    }
    fs::path host(const char16_t* devicePath) { return hostPath(devicePath); }

    // Declared first, so it is constructed before the download and destroyed after it: the device
    // root is there for the download's whole life.
    testsupport::TempDeviceRoot root;
    vxD download;
    JobRecorder recorder;
};

TEST_F(LocalFile, TemplatesBuildTheFolderAndTheNameComesFromServerOrAddress) {
    struct Case {
        const char16_t* path;
        const char16_t* url;
        const char16_t* serverName;
        const char16_t* expected;
    };
    // A path that ends in a folder takes its name from the server if it gave one, else from the
    // address, else index.html. So "a:b?.zip" wins over "get", with ':' and '?' each turned into a
    // space. The last path already names a file: neither the server's name nor the address's
    // replaces it, and its forward slashes stay.
    const Case cases[] = {
        {u"\\Downloads\\%server%\\%date%\\", u"http://host/dir/", u"", u"\\Downloads\\host\\2006-01-05\\index.html"},
        {u"/Downloads/%year%/%month%/%day%/", u"http://host/a/file.zip", u"", u"\\Downloads\\2006\\01\\05\\file.zip"},
        {u"\\Downloads\\%path_on_server%", u"http://host/a/b/file.zip", u"", u"\\Downloads\\a\\b\\file.zip"},
        // Escaped dot segments of an FTP path are decoded after parsing; they must not climb out.
        {u"\\Downloads\\%path_on_server%", u"ftp://host/%2e%2e/%2e%2e/x/file.zip", u"",
         u"\\Downloads\\x\\file.zip"},
        {u"\\Downloads\\", u"http://host/get?id=1", u"a:b?.zip", u"\\Downloads\\a b .zip"},
        {u"\\Downloads\\", u"http://host/dir/file%20name.zip", u"", u"\\Downloads\\file name.zip"},
        {u"/plain/name.bin", u"http://host/dir/other.zip", u"server.zip", u"/plain/name.bin"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(plat::toUtf8(c.path) + " " + plat::toUtf8(c.url));
        vxD fresh;
        fresh.GetOptions().strLocalPath.Assign(c.path);
        ASSERT_EQ(fresh.GetSource().InitFromUrl(c.url), INET_SUCCESS);
        // The server's name has to be known before PrepareLocalFile, which picks the name. An
        // empty one counts as none, and the address decides.
        fresh.GetEngine()->SetServerFileName(c.serverName);
        EXPECT_EQ(fresh.PrepareLocalFile(), 1);
        EXPECT_EQ(u8(fresh.GetLocalPath()), plat::toUtf8(c.expected));
        EXPECT_TRUE(fresh.HasLocalFile());
    }
    // The folder is looked up on the disk as well, because the checks in the loop see only the
    // path text and the job's own flag. The cases share the fixture's root, so what the first one
    // made is still here.
    EXPECT_TRUE(fs::is_directory(root.device() / "Downloads" / "host" / "2006-01-05"));
}

TEST_F(LocalFile, NamesFromTheServerLandInsideTheFolder) {
    struct Case {
        const char16_t* serverName;
        const char* expected;
    };
    // Only the part after the last separator of either kind counts: "sub/../../y.zip" gives
    // "y.zip". A colon or a tab becomes a space. When what is left is "..", blank or a device
    // name, the address's "file.zip" is used. "dir/nul.txt" shows that a device name is refused
    // with an extension and behind a folder too.
    const Case cases[] = {
        {u"../../x", "x"},           {u"..\\..\\x", "x"},         {u"/etc/passwd", "passwd"},
        {u"sub/../../y.zip", "y.zip"}, {u"C:z.txt", "C z.txt"},    {u"..", "file.zip"},
        {u"  ", "file.zip"},         {u"tab\there", "tab here"},
        // Device names, as the dialogs refuse them.
        {u"CON", "file.zip"},        {u"dir/nul.txt", "file.zip"}, {u"Lpt1", "file.zip"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(plat::toUtf8(c.serverName));
        // Several cases end as "file.zip". In a shared root the second of them would find the name
        // taken and, under IF_EXISTS_RENAME, become "file(1).zip"; a root for each case keeps the
        // expected names plain.
        testsupport::TempDeviceRoot fresh;
        vxD job;
        job.GetOptions().strLocalPath.Assign(u"\\Downloads\\inner\\");
        job.GetOptions().dwIfExists = IF_EXISTS_RENAME;
        ASSERT_EQ(job.GetSource().InitFromUrl(u"http://host/dir/file.zip"), INET_SUCCESS);
        job.GetEngine()->SetServerFileName(c.serverName);
        ASSERT_EQ(job.OpenFileForEngine(), 1);
        job.CloseLocalFile();
        EXPECT_EQ(u8(job.GetLocalPath()), std::string("\\Downloads\\inner\\") + c.expected);
        EXPECT_TRUE(fs::is_regular_file(fresh.device() / "Downloads" / "inner" / c.expected));
        // Walks the whole device root, not just the target folder, so a file that landed in
        // \Downloads or higher up fails the test even if the expected one exists as well.
        for (const auto& entry : fs::recursive_directory_iterator(fresh.device())) {
            if (entry.path().filename() == ".plat" || !entry.is_regular_file()) continue;
            EXPECT_EQ(entry.path().parent_path(), fresh.device() / "Downloads" / "inner") << entry.path();
        }
    }
}

// The owner keeps an index of every download's path: it hears of each change the preparation makes, and of
// nothing when the path stays as it was.
TEST_F(LocalFile, PreparingTellsTheOwnerOfThePathOnlyWhenItChanges) {
    struct Case {
        const char16_t* path;
        const char* expected;
        // How many times the hook is expected to run during one PrepareLocalFile.
        int changes;
    };
    // Expanding a template is one change and appending the file name is another.
    // "\Downloads\%year%\" needs both and counts 2, while a complete path without a template
    // counts 0. The four resulting paths differ, so the shared root causes no renaming that would
    // add to a count.
    const Case cases[] = {
        {u"\\Downloads\\name.zip", "\\Downloads\\name.zip", 0},
        {u"\\Downloads\\%year%\\name.zip", "\\Downloads\\2006\\name.zip", 1},
        {u"\\Downloads\\", "\\Downloads\\file.zip", 1},
        {u"\\Downloads\\%year%\\", "\\Downloads\\2006\\file.zip", 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(plat::toUtf8(c.path));
        vxD job;
        job.GetOptions().strLocalPath.Assign(c.path);
        ASSERT_EQ(job.GetSource().InitFromUrl(u"http://host/file.zip"), INET_SUCCESS);
        int changes = 0;
        // Set after the path was assigned, so the count covers the preparation alone. The lambda
        // captures nothing and gets its counter through the context pointer, which must stay valid
        // while the job can call the hook.
        job.SetPathChangedHook([](IDownloadJob*, void* count) { ++*static_cast<int*>(count); }, &changes);
        EXPECT_EQ(job.PrepareLocalFile(), 1);
        EXPECT_EQ(u8(job.GetLocalPath()), c.expected);
        EXPECT_EQ(changes, c.changes);
    }
}

TEST_F(LocalFile, DefaultExtensionOnlyForNamesWithoutOne) {
    struct Case {
        const char16_t* url;
        const char* expected;
    };
    // The extension is stored as "txt" without a dot; the dot is added with it, giving
    // "readme.txt". "file.zip" has an extension of its own and keeps it.
    const Case cases[] = {{u"http://host/readme", "\\D\\readme.txt"}, {u"http://host/file.zip", "\\D\\file.zip"}};
    for (const Case& c : cases) {
        vxD fresh;
        fresh.GetOptions().strLocalPath.Assign(u"\\D\\");
        fresh.GetOptions().strDefaultExt.Assign(u"txt");
        ASSERT_EQ(fresh.GetSource().InitFromUrl(c.url), INET_SUCCESS);
        // Calls the naming step directly, without the rest of PrepareLocalFile.
        ASSERT_EQ(fresh.MakeFileName(), 1);
        EXPECT_EQ(u8(fresh.GetLocalPath()), c.expected);
    }
}

TEST_F(LocalFile, ANameThatCannotFitStopsTheJob) {
    setUrl(u"http://host/file.zip");
    // The folder name alone has kMaxLocalPathChars letters, and the two backslashes already take
    // it past the limit, so no file name, however short, could fit.
    setPath((u"\\" + plat::wstring(kMaxLocalPathChars, u'a') + u"\\").c_str());
    EXPECT_EQ(download.PrepareLocalFile(), 0);
    EXPECT_TRUE(recorder.hasLine(LINE_ERROR, "File name too long"));
    // Returning 0 is not enough here: the job must also be marked as stopped and fatal.
    EXPECT_TRUE(download.GetFlags() & kJobStopRequested);
    EXPECT_TRUE(download.IsFatal());
    EXPECT_FALSE(download.HasLocalFile());
}

TEST_F(LocalFile, NewNameTellsTheOwner) {
    setUrl(u"http://host/file.zip");
    setPath(u"\\Downloads\\");
    ASSERT_EQ(download.MakeFileName(), 1);
    // The folder path becomes a full file path in MakeFileName, and the owner learns of it through
    // a state event.
    EXPECT_TRUE(recorder.hasEvent(DOWNLOAD_JOB_STATE, JOB_FILE_NAME_CHANGED));
}

TEST_F(LocalFile, TemporaryExtensionWhileDownloadingThenTheFinalName) {
    setUrl(u"http://host/dir/name.zip");
    setPath(u"\\Downloads\\");
    options().strTempExt.Assign(u"part");
    ASSERT_EQ(download.OpenFileForEngine(), 1);
    // The temporary extension follows the complete name and is part of the job's path while the
    // download runs, so GetLocalPath gives a different answer before and after FinishLocalFile.
    EXPECT_EQ(u8(download.GetLocalPath()), "\\Downloads\\name.zip.part");
    EXPECT_TRUE(recorder.hasLine(LINE_NORMAL, "Opening File"));
    EXPECT_TRUE(recorder.hasLine(LINE_SUCCESS, "Success"));
    writeToFile("data");
    download.FinishLocalFile();
    EXPECT_EQ(u8(download.GetLocalPath()), "\\Downloads\\name.zip");
    EXPECT_EQ(readHostFile(host(u"\\Downloads\\name.zip")), "data");
    EXPECT_FALSE(fs::exists(host(u"\\Downloads\\name.zip.part")));
    // FinishLocalFile also closes the file; a caller cannot write through the engine's handle
    // after it.
    EXPECT_EQ(engineFile(), INVALID_HANDLE_VALUE);
}

// The stored extensions may hold anything the registry held: the file still lies beside the download's name.
TEST_F(LocalFile, ExtensionsThatAreNoPlainNamesAreLeftOut) {
    // Each value serves as temporary and as default extension at once: some hold separators or a
    // parent folder, others a colon, a tab or a device name.
    const char16_t* hostile[] = {u"\\..\\..\\..\\evil", u"../evil", u"..", u"a:b", u"x\ty", u"nul"};
    for (const char16_t* extension : hostile) {
        SCOPED_TRACE(plat::toUtf8(extension));
        testsupport::TempDeviceRoot fresh;
        vxD job;
        job.GetOptions().strLocalPath.Assign(u"\\Downloads\\inner\\");
        job.GetOptions().strTempExt.Assign(extension);
        job.GetOptions().strDefaultExt.Assign(extension);
        job.GetOptions().dwFlags = 0;
        // "readme" has no extension, so the default one would be applied here if it were accepted.
        // With a name like "file.zip" this half of the test would prove nothing.
        ASSERT_EQ(job.GetSource().InitFromUrl(u"http://host/dir/readme"), INET_SUCCESS);
        ASSERT_EQ(job.OpenFileForEngine(), 1);
        EXPECT_EQ(u8(job.GetLocalPath()), "\\Downloads\\inner\\readme");
        DWORD written = 0;
        ASSERT_TRUE(WriteFile(job.GetEngine()->GetFileHandle(), "body", 4, &written, nullptr));
        job.FinishLocalFile();
        // Checked a second time because finishing handles the temporary extension again and could
        // change a path that was right at the open.
        EXPECT_EQ(u8(job.GetLocalPath()), "\\Downloads\\inner\\readme");
        for (const auto& entry : fs::recursive_directory_iterator(fresh.device())) {
            if (entry.path().filename() == ".plat" || !entry.is_regular_file()) continue;
            EXPECT_EQ(entry.path(), fresh.device() / "Downloads" / "inner" / "readme");
        }
    }
}

// The clash shows up only at the end. "name.zip.part" is free when the file is opened, and the
// existing "name.zip" is met when the extension comes off. The number goes before the extension,
// and the old file keeps its content.
TEST_F(LocalFile, FinishedFileMeetingAnExistingNameIsNumbered) {
    writeHostFile(host(u"\\Downloads\\name.zip"), "old");
    setUrl(u"http://host/dir/name.zip");
    setPath(u"\\Downloads\\");
    options().strTempExt.Assign(u"part");
    ASSERT_EQ(download.OpenFileForEngine(), 1);
    writeToFile("new");
    download.FinishLocalFile();
    EXPECT_EQ(u8(download.GetLocalPath()), "\\Downloads\\name(1).zip");
    EXPECT_EQ(readHostFile(host(u"\\Downloads\\name(1).zip")), "new");
    EXPECT_EQ(readHostFile(host(u"\\Downloads\\name.zip")), "old");
}

TEST_F(LocalFile, OnlyTheTemporaryExtensionAfterItsDotComesOff) {
    struct Case {
        const char16_t* path;
        const char16_t* tempExt;
        const char* expected;
    };
    // The extension is compared without regard to case, and the dot before it is required: ".PART"
    // comes off for "part", but "counterpart" and "name.zippart" stay whole.
    const Case cases[] = {
        {u"\\Downloads\\name.zip.part", u"part", "\\Downloads\\name.zip"},
        {u"\\Downloads\\name.zip.PART", u"part", "\\Downloads\\name.zip"},
        // A name that merely ends with the extension's letters is the file's own name.
        {u"\\Downloads\\counterpart", u"part", "\\Downloads\\counterpart"},
        {u"\\Downloads\\name.zippart", u"part", "\\Downloads\\name.zippart"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(plat::toUtf8(c.path));
        testsupport::TempDeviceRoot fresh;
        vxD job;
        job.GetOptions().strLocalPath.Assign(c.path);
        // Left empty for the open, so the path is taken exactly as the case gives it. The
        // extension is set after writing and therefore affects only FinishLocalFile.
        job.GetOptions().strTempExt.Assign(u"");
        job.GetOptions().dwFlags = 0;
        ASSERT_EQ(job.GetSource().InitFromUrl(u"http://host/name.zip"), INET_SUCCESS);
        ASSERT_EQ(job.OpenFileForEngine(), 1);
        // The open must not have altered the path, or the check after finishing would not show
        // what finishing did.
        ASSERT_EQ(u8(job.GetLocalPath()), plat::toUtf8(c.path));
        DWORD written = 0;
        ASSERT_TRUE(WriteFile(job.GetEngine()->GetFileHandle(), "body", 4, &written, nullptr));
        job.GetOptions().strTempExt.Assign(c.tempExt);
        job.FinishLocalFile();
        EXPECT_EQ(u8(job.GetLocalPath()), c.expected);
        EXPECT_EQ(readHostFile(hostPath(job.GetLocalPath())), "body");
    }
}

TEST_F(LocalFile, ExistingFileByMode) {
    struct Case {
        DWORD mode;
        int prepared;
        const char* path;
        const char* oldContent;  // what name.zip holds afterwards
        int lineKind;
        const char* line;
        // The value ~0u means that the case expects no particular state event and the check is
        // skipped.
        DWORD stateEvent;
    };
    // Both renaming modes must leave "old" untouched. Overwriting empties the file during the
    // preparation itself, hence the empty content although the test writes nothing. Stopping
    // returns 0 and keeps path and content.
    const Case cases[] = {
        // Nobody answers "Ask" yet: the existing file is kept and the download gets a new name.
        {IF_EXISTS_ASK, 1, "\\Downloads\\name(1).zip", "old", LINE_WARNING,
         "File already exist renaming... \"name(1).zip\"", JOB_FILE_NAME_CHANGED},
        {IF_EXISTS_OVERWRITE, 1, "\\Downloads\\name.zip", "", LINE_WARNING, "Overwriting file", ~0u},
        {IF_EXISTS_RENAME, 1, "\\Downloads\\name(1).zip", "old", LINE_WARNING,
         "File already exist renaming... \"name(1).zip\"", JOB_FILE_NAME_CHANGED},
        {IF_EXISTS_STOP, 0, "\\Downloads\\name.zip", "old", LINE_ERROR, "Already exist", JOB_STOPPED_ON_FILE},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        testsupport::TempDeviceRoot fresh;
        writeHostFile(hostPath(u"\\Downloads\\name.zip"), "old");
        vxD job;
        JobRecorder seen;
        seen.attach(job);
        job.GetOptions().strLocalPath.Assign(u"\\Downloads\\");
        job.GetOptions().dwIfExists = c.mode;
        ASSERT_EQ(job.GetSource().InitFromUrl(u"http://host/name.zip"), INET_SUCCESS);
        EXPECT_EQ(job.PrepareLocalFile(), c.prepared);
        // Closed before the content is read back, since a successful preparation can leave the
        // file open.
        job.CloseLocalFile();
        EXPECT_EQ(u8(job.GetLocalPath()), c.path);
        EXPECT_EQ(readHostFile(hostPath(u"\\Downloads\\name.zip")), c.oldContent);
        EXPECT_TRUE(seen.hasLine(c.lineKind, c.line));
        if (c.stateEvent != ~0u) {
            EXPECT_TRUE(seen.hasEvent(DOWNLOAD_JOB_STATE, c.stateEvent));
        }
        // The stop request must agree with the result in both directions: set when preparation
        // returns 0 and clear when it returns 1.
        EXPECT_EQ((job.GetFlags() & kJobStopRequested) != 0, c.prepared == 0);
    }
}

TEST_F(LocalFile, RenameTakesTheFirstFreeNumberAndClaimsIt) {
    writeHostFile(host(u"\\Downloads\\name.zip"), "a");
    writeHostFile(host(u"\\Downloads\\name(1).zip"), "b");
    setUrl(u"http://host/name.zip");
    setPath(u"\\Downloads\\");
    ASSERT_EQ(download.PrepareLocalFile(), 1);
    EXPECT_EQ(u8(download.GetLocalPath()), "\\Downloads\\name(2).zip");
    // The numbered file is on the disk as soon as preparation returns, still without data. This is
    // what reserves the name.
    EXPECT_TRUE(fs::is_regular_file(host(u"\\Downloads\\name(2).zip")));

    // A second download of the same name, prepared before the first writes anything, gets its own number.
    vxD second;
    // This job has no link to the first one. It can learn that number 2 is taken only from the
    // file on the disk, so it goes on to 3.
    second.GetOptions().strLocalPath.Assign(u"\\Downloads\\");
    second.GetOptions().dwIfExists = IF_EXISTS_RENAME;
    ASSERT_EQ(second.GetSource().InitFromUrl(u"http://host/name.zip"), INET_SUCCESS);
    ASSERT_EQ(second.PrepareLocalFile(), 1);
    EXPECT_EQ(u8(second.GetLocalPath()), "\\Downloads\\name(3).zip");
}

TEST_F(LocalFile, RenameAtRestartNumbersFromTheBaseNameAgain) {
    writeHostFile(host(u"\\Downloads\\name.zip"), "a");
    options().dwIfExists = IF_EXISTS_RENAME_AT_RESTART;
    setUrl(u"http://host/name.zip");
    setPath(u"\\Downloads\\");
    ASSERT_EQ(download.OpenFileForEngine(), 1);
    writeToFile("first");
    download.CloseLocalFile();
    ASSERT_EQ(u8(download.GetLocalPath()), "\\Downloads\\name(1).zip");

    // In this mode Reset returns 0 and keeps the finished data. The next preparation then finds
    // both "name.zip" and "name(1).zip" and takes number 2.
    ASSERT_EQ(download.Reset(), 0);
    EXPECT_EQ(readHostFile(host(u"\\Downloads\\name(1).zip")), "first");
    ASSERT_EQ(download.PrepareLocalFile(), 1);
    // Not "name(1)(1).zip": the number of the old name is dropped before counting.
    EXPECT_EQ(u8(download.GetLocalPath()), "\\Downloads\\name(2).zip");
}

// The fixture's IF_EXISTS_RENAME stands for the other modes here. The file is still open when
// Reset is called, so Reset has to close it as well as delete it.
TEST_F(LocalFile, ResetUnderOtherModesDeletesTheFile) {
    setUrl(u"http://host/name.zip");
    setPath(u"\\Downloads\\");
    ASSERT_EQ(download.OpenFileForEngine(), 1);
    writeToFile("x");
    ASSERT_EQ(download.Reset(), 0);
    EXPECT_FALSE(fs::exists(host(u"\\Downloads\\name.zip")));
    EXPECT_FALSE(download.HasLocalFile());
}

TEST_F(LocalFile, ResumeTakesTheExistingFileOverAtItsFullSize) {
    // Beyond 4 GiB: the resume offset must keep every bit of the size.
    const ULONGLONG size = (5ull << 30) + 1000;
    writeHostFile(host(u"\\Downloads\\big.iso"), "");
    // Sets the length without writing 5 GiB of data.
    fs::resize_file(host(u"\\Downloads\\big.iso"), size);
    options().dwIfExists = IF_EXISTS_RESUME;
    setUrl(u"http://host/big.iso");
    setPath(u"\\Downloads\\");

    // The first call returns 0 although nothing failed: it takes the existing file over, records
    // its size as the resume offset and sets the flag. The caller has to start again, and the
    // second call returns 1.
    EXPECT_EQ(download.OpenFileForEngine(), 0);
    EXPECT_EQ(download.GetResumeOffset(), size);
    EXPECT_TRUE(download.GetFlags() & kJobResumeFromFile);
    EXPECT_TRUE(recorder.hasLine(LINE_WARNING, "Resuming Download"));
    // Taking the file over is the normal road of a resume, not a failed download.
    EXPECT_FALSE(recorder.hasEvent(DOWNLOAD_JOB_STATE, JOB_FAILED));

    // The next start finds the file open and writes into it.
    EXPECT_EQ(download.OpenFileForEngine(), 1);
    EXPECT_NE(engineFile(), INVALID_HANDLE_VALUE);
    // The size is unchanged after the second open, so the file was neither emptied nor replaced.
    EXPECT_EQ(fs::file_size(host(u"\\Downloads\\big.iso")), size);
}

TEST_F(LocalFile, AFileDeletedAfterProgressStopsTheJobSayingWhetherItsFolderWentToo) {
    setUrl(u"http://host/name.zip");
    setPath(u"\\Downloads\\name.zip");
    SectionInfo section;
    section.end = 100;
    // With 50 of 100 recorded as done, the missing file means lost data. That is why the job stops
    // instead of creating an empty file.
    section.current = 50;
    download.GetEngine()->AppendSection(section);

    struct Case {
        const char* gone;
        bool folderThere;
        const char* line;
    };
    // The order matters. The first case relies on the fresh root having no \Downloads; the second
    // creates it, and nothing removes it afterwards.
    const Case cases[] = {
        {"the file and its folder", false, "Folder has been deleted"},
        {"the file alone", true, "File has been deleted"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.gone);
        if (c.folderThere) fs::create_directories(host(u"\\Downloads"));
        // Both cases use the same download and recorder. Without clearing, the JOB_FILE_DELETED
        // event of the first case would satisfy the check in the second.
        recorder.lines.clear();
        recorder.events.clear();
        // The result is -1 here, apart from the 1 of an opened file. The final check confirms that
        // the failed call did not create the file.
        EXPECT_EQ(download.OpenLocalFile(TRUE, FALSE), -1);
        EXPECT_TRUE(recorder.hasLine(LINE_ERROR, c.line));
        EXPECT_TRUE(recorder.hasEvent(DOWNLOAD_JOB_STATE, JOB_FILE_DELETED));
        EXPECT_TRUE(download.GetFlags() & kJobStopRequested);
        EXPECT_FALSE(fs::exists(host(u"\\Downloads\\name.zip")));
    }
}

TEST_F(LocalFile, AFileDeletedBeforeAnyProgressIsCreatedAgain) {
    setPath(u"\\Downloads\\name.zip");
    SectionInfo section;
    // Only the end is set; current keeps its default, so the section records no progress and there
    // is nothing to lose by creating the file anew.
    section.end = 100;
    download.GetEngine()->AppendSection(section);
    fs::create_directories(root.device() / "Downloads");
    EXPECT_EQ(download.OpenLocalFile(TRUE, FALSE), 1);
    EXPECT_TRUE(fs::exists(host(u"\\Downloads\\name.zip")));
}

// One download after another into the same folder, whatever became of the folder in between: each finds its
// folders made and its file opened, and a name already there is still noticed.
TEST_F(LocalFile, EachDownloadMakesTheFoldersItFindsMissing) {
    struct Case {
        const char* before;  // what is done to the disk before this download
        const char* expected;
    };
    // These steps run in order on one root, each starting from what the one before left. In the
    // last step "name.zip" is back on the disk, so the download becomes "name(1).zip".
    const Case cases[] = {
        {"nothing there", "\\Downloads\\a\\b\\name.zip"},
        {"folder kept", "\\Downloads\\a\\b\\name.zip"},
        {"last folder removed", "\\Downloads\\a\\b\\name.zip"},
        {"every folder removed", "\\Downloads\\a\\b\\name.zip"},
        {"file left there", "\\Downloads\\a\\b\\name(1).zip"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.before);
        const std::string before = c.before;
        if (before == "last folder removed") fs::remove_all(root.device() / "Downloads" / "a" / "b");
        if (before == "every folder removed") fs::remove_all(root.device() / "Downloads");
        if (before == "file left there") writeHostFile(host(u"\\Downloads\\a\\b\\name.zip"), "old");
        vxD job;
        job.GetOptions().strLocalPath.Assign(u"\\Downloads\\a\\b\\");
        job.GetOptions().dwIfExists = IF_EXISTS_RENAME;
        ASSERT_EQ(job.GetSource().InitFromUrl(u"http://host/name.zip"), INET_SUCCESS);
        ASSERT_EQ(job.OpenFileForEngine(), 1);
        job.CloseLocalFile();
        EXPECT_EQ(u8(job.GetLocalPath()), c.expected);
        EXPECT_TRUE(fs::is_regular_file(host(job.GetLocalPath())));
        // Removes the file but leaves the folders, so the next step starts with the name free and
        // the folders as its own setup leaves them. In the last step this removes "name(1).zip",
        // and "name.zip" remains for the check after the loop.
        fs::remove(host(job.GetLocalPath()));
    }
    EXPECT_EQ(readHostFile(host(u"\\Downloads\\a\\b\\name.zip")), "old");
}

// A file where a folder of the path should be: nothing is made in its place and the open fails.
TEST_F(LocalFile, AFileInPlaceOfAFolderFailsTheOpen) {
    writeHostFile(host(u"\\Downloads\\a"), "not a folder");
    setUrl(u"http://host/name.zip");
    setPath(u"\\Downloads\\a\\b\\");
    // Also returns 0, but unlike the takeover of a file for resuming it reports JOB_FAILED.
    EXPECT_EQ(download.OpenFileForEngine(), 0);
    EXPECT_TRUE(recorder.hasEvent(DOWNLOAD_JOB_STATE, JOB_FAILED));
    EXPECT_EQ(readHostFile(host(u"\\Downloads\\a")), "not a folder");
}

TEST_F(LocalFile, ReserveSpaceWritesOneByteInEachHundredth) {
    setUrl(u"http://host/name.bin");
    setPath(u"\\Downloads\\");
    ASSERT_EQ(download.OpenFileForEngine(), 1);
    // The size is set before PrepareFileSpace, which lays out the file from it.
    download.GetEngine()->SetTotalSize(1000000);
    ASSERT_EQ(download.PrepareFileSpace(), 1);
    download.CloseLocalFile();

    const std::string bytes = readHostFile(host(u"\\Downloads\\name.bin"));
    ASSERT_EQ(bytes.size(), 1000000u);
    std::string expected(1000000, '\0');
    // The step is 1000000 / 100 = 10000 bytes, and each written byte moves the position on by one
    // more, so the marks lie 10001 apart: 10000, 20001, 30002 and so on to 990098. Those are 99
    // marks; the hundredth is the last byte of the file, which gives it its full length.
    for (size_t i = 0, at = 10000; i < 99; ++i, at += 10001) expected[at] = 1;
    expected[999999] = 1;
    // Compared as a plain condition, so that a failure does not print two strings of a million
    // bytes.
    EXPECT_TRUE(bytes == expected);
    EXPECT_EQ(download.GetReserveProgress(), 100);
    EXPECT_FALSE(download.GetFlags() & kJobReserving);
    EXPECT_TRUE(recorder.hasLine(LINE_NORMAL, "Reserving disk space"));
}

// A file of fewer than a hundred blocks gets a byte in each block, not a hundred writes a few bytes apart.
TEST_F(LocalFile, ReserveSpaceInASmallFileWritesOneByteInEachBlock) {
    struct Case {
        ULONGLONG total;
        std::vector<size_t> written;
    };
    // The number of marks is the number of whole 4096-byte blocks, with at least the last byte
    // written. 12288 bytes are three blocks: the step is 4096, the marks are 4096 and 4096 + 4097
    // = 8193, then the last byte 12287. 10000 bytes hold two whole blocks, so the step is 5000.
    const Case cases[] = {
        {10000, {5000, 9999}},
        {4096, {4095}},
        {100, {99}},
        {12288, {4096, 8193, 12287}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.total);
        vxD fresh;
        // Copies the fixture's options, which switch reservation on and choose renaming; the path
        // is set afterwards because the copy overwrites it.
        fresh.GetOptions() = options();
        fresh.GetOptions().strLocalPath.Assign(u"\\Downloads\\");
        ASSERT_EQ(fresh.GetSource().InitFromUrl(u"http://host/small.bin"), INET_SUCCESS);
        ASSERT_EQ(fresh.OpenFileForEngine(), 1);
        fresh.GetEngine()->SetTotalSize(c.total);
        ASSERT_EQ(fresh.PrepareFileSpace(), 1);
        fresh.CloseLocalFile();

        // The path is asked from the job because the cases share one root: "small.bin" of the
        // first case is still there, so the later ones get numbered names.
        const std::string bytes = readHostFile(hostPath(fresh.GetLocalPath()));
        ASSERT_EQ(bytes.size(), c.total);
        std::vector<size_t> written;
        for (size_t i = 0; i < bytes.size(); ++i)
            if (bytes[i]) written.push_back(i);
        EXPECT_EQ(written, c.written);
        EXPECT_EQ(fresh.GetReserveProgress(), 100);
    }
}

TEST_F(LocalFile, ReserveSpaceKeepsTheBytesTheFileAlreadyHolds) {
    setUrl(u"http://host/name.bin");
    setPath(u"\\Downloads\\");
    ASSERT_EQ(download.OpenFileForEngine(), 1);
    // A value that is neither 0 nor the 1 used as a mark, so any overwritten byte in the first
    // half would show. The last mark inside it would be at 10000 + 48 x 10001 = 490048 and must be
    // left out.
    writeToFile(std::string(500000, '\xAB'));
    download.GetEngine()->SetTotalSize(1000000);
    ASSERT_EQ(download.PrepareFileSpace(), 1);
    download.CloseLocalFile();

    const std::string bytes = readHostFile(host(u"\\Downloads\\name.bin"));
    ASSERT_EQ(bytes.size(), 1000000u);
    EXPECT_EQ(bytes.substr(0, 500000), std::string(500000, '\xAB'));
    EXPECT_EQ(bytes[500049], 1);  // 10000 + 49 x 10001, the first step beyond the old end
    EXPECT_EQ(bytes[999999], 1);
}

// Reserving ends with the file at the download's size: a shorter file grows to it keeping its bytes, a longer one
// is cut to it.
TEST_F(LocalFile, ReserveSpaceLeavesTheFileAtTheDownloadsSize) {
    const ULONGLONG total = 10000;
    // For 10000 bytes the marks are at 5000 and 9999. The lengths cover an empty file, ends just
    // before a mark, the exact size, one byte too many and a file three times as long.
    for (const size_t held : {size_t{0}, size_t{1}, size_t{4999}, size_t{9999}, size_t{10000}, size_t{10001},
                              size_t{30000}}) {
        SCOPED_TRACE(held);
        testsupport::TempDeviceRoot fresh;
        vxD job;
        job.GetOptions().strLocalPath.Assign(u"\\D\\f.bin");
        job.GetOptions().bReserveSpace = 1;
        ASSERT_EQ(job.OpenFileForEngine(), 1);
        const std::string bytes(held, '\xAB');
        DWORD written = 0;
        ASSERT_TRUE(WriteFile(job.GetEngine()->GetFileHandle(), bytes.data(), static_cast<DWORD>(held), &written,
                              nullptr));
        job.GetEngine()->SetTotalSize(total);
        ASSERT_EQ(job.PrepareFileSpace(), 1);
        job.CloseLocalFile();
        const std::string after = readHostFile(hostPath(u"\\D\\f.bin"));
        ASSERT_EQ(after.size(), total);
        // Compares the part that both lengths share: all held bytes when the file grew, and the
        // first 10000 when it was cut. What follows the held bytes is not checked here.
        EXPECT_EQ(after.substr(0, std::min<size_t>(held, total)), bytes.substr(0, std::min<size_t>(held, total)));
    }
}

// A server's claim of a size the volume cannot hold is refused before a byte is reserved, with or without the
// reservation: no huge sparse file is left behind.
TEST_F(LocalFile, ASizeTheVolumeCannotHoldIsRefusedBeforeAnythingIsWritten) {
    ULARGE_INTEGER available{};
    ASSERT_TRUE(GetDiskFreeSpaceExW(u"\\", &available, nullptr, nullptr));
    // The check for room must not depend on the reservation: with it switched off, the size is
    // refused just the same.
    for (const DWORD reserve : {1u, 0u}) {
        SCOPED_TRACE(reserve);
        testsupport::TempDeviceRoot fresh;
        vxD job;
        JobRecorder watch;
        watch.attach(job);
        job.GetOptions().strLocalPath.Assign(u"\\D\\f.bin");
        job.GetOptions().bReserveSpace = reserve;
        // Adds 1 TiB to the free space measured above, so the size stays out of reach even if some
        // space is freed while the test runs.
        job.GetEngine()->SetTotalSize(available.QuadPart + 1024ull * 1024 * 1024 * 1024);
        // Opening still succeeds and creates the file. The refusal comes from PrepareFileSpace,
        // which is why an empty file is expected below and not a missing one.
        ASSERT_EQ(job.OpenFileForEngine(), 1);
        EXPECT_EQ(job.PrepareFileSpace(), 0);
        job.CloseLocalFile();
        EXPECT_EQ(fs::file_size(hostPath(u"\\D\\f.bin")), 0u);
        EXPECT_TRUE(watch.hasLine(LINE_ERROR, "Error: Disk full"));
        EXPECT_TRUE(job.IsFatal());
    }
}

TEST_F(LocalFile, ReserveSpaceLeavesTheFileAloneWhenOffOrSizeUnknown) {
    struct Case {
        DWORD reserve;
        ULONGLONG total;
    };
    // Reservation off, size unknown and size zero are each no reason to stop: PrepareFileSpace
    // returns 1 and the file stays at length 0.
    const Case cases[] = {{0, 1000000}, {1, kUnknownBytes}, {1, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.total);
        testsupport::TempDeviceRoot fresh;
        vxD job;
        job.GetOptions().strLocalPath.Assign(u"\\D\\f.bin");
        job.GetOptions().bReserveSpace = c.reserve;
        job.GetEngine()->SetTotalSize(c.total);
        ASSERT_EQ(job.OpenFileForEngine(), 1);
        EXPECT_EQ(job.PrepareFileSpace(), 1);
        job.CloseLocalFile();
        EXPECT_EQ(fs::file_size(hostPath(u"\\D\\f.bin")), 0u);
    }
}

TEST_F(LocalFile, SizeChangedByMode) {
    struct Case {
        DWORD mode;
        // What OnSizeChanged returns: the mode that was carried out, which can differ from the one
        // asked for. IF_MODIFIED_ASK comes back as IF_MODIFIED_STOP.
        int applied;
        uintmax_t sizeAfter;
        const char* line;
        bool stops;
    };
    // The file holds 1000 bytes and the server now says 600. Restarting empties the file,
    // adjusting cuts it to 600, and stopping leaves all 1000. A null line means that no second log
    // line is checked.
    const Case cases[] = {
        // "Ask" without anyone to ask keeps the data: the download stops.
        {IF_MODIFIED_ASK, IF_MODIFIED_STOP, 1000, nullptr, true},
        {IF_MODIFIED_RESTART, IF_MODIFIED_RESTART, 0, "Restarting download", false},
        {IF_MODIFIED_ADJUST, IF_MODIFIED_ADJUST, 600, "Adjust for new size", false},
        {IF_MODIFIED_STOP, IF_MODIFIED_STOP, 1000, nullptr, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        testsupport::TempDeviceRoot fresh;
        writeHostFile(hostPath(u"\\D\\f.bin"), std::string(1000, 'x'));
        vxD job;
        JobRecorder seen;
        seen.attach(job);
        job.GetOptions().strLocalPath.Assign(u"\\D\\f.bin");
        job.GetEngine()->SetServerSize(600);
        // Called without opening the file first; OnSizeChanged has to reach it through the job's
        // path. The close that follows lets the size be read from the disk.
        EXPECT_EQ(job.OnSizeChanged(c.mode), c.applied);
        job.CloseLocalFile();
        EXPECT_EQ(fs::file_size(hostPath(u"\\D\\f.bin")), c.sizeAfter);
        EXPECT_TRUE(seen.hasLine(LINE_WARNING, "File size was changed"));
        if (c.line) {
            EXPECT_TRUE(seen.hasLine(LINE_WARNING, c.line));
        }
        EXPECT_EQ(seen.hasEvent(DOWNLOAD_JOB_STATE, JOB_STOPPED_ON_FILE), c.stops);
        EXPECT_EQ((job.GetFlags() & kJobStopRequested) != 0, c.stops);
    }
}

TEST_F(LocalFile, HiddenWhileDownloadingAndDatedByTheServer) {
    FILETIME serverTime{};
    SYSTEMTIME when{};
    when.wYear = 2001;
    when.wMonth = 2;
    when.wDay = 3;
    ASSERT_TRUE(SystemTimeToFileTime(&when, &serverTime));
    // Joins the two 32-bit halves of the FILETIME into the single 64-bit value that the engine
    // takes.
    const ULONGLONG stamp = static_cast<ULONGLONG>(serverTime.dwHighDateTime) << 32 | serverTime.dwLowDateTime;
    setUrl(u"http://host/name.zip");
    setPath(u"\\Downloads\\");
    options().dwFlags = kOptionHiddenWhileDownloading | kOptionServerDate;
    download.GetEngine()->SetServerFileTime(stamp);

    ASSERT_EQ(download.OpenFileForEngine(), 1);
    EXPECT_TRUE(GetFileAttributes(u"\\Downloads\\name.zip") & FILE_ATTRIBUTE_HIDDEN);
    FILETIME creation{};
    // The server's date is already on the file right after the open, read here as creation time
    // through the engine's handle, before any data arrives.
    ASSERT_TRUE(GetFileTime(engineFile(), &creation, nullptr, nullptr));
    EXPECT_EQ(creation.dwLowDateTime, serverTime.dwLowDateTime);
    EXPECT_EQ(creation.dwHighDateTime, serverTime.dwHighDateTime);

    download.FinishLocalFile();
    const DWORD attributes = GetFileAttributes(u"\\Downloads\\name.zip");
    // INVALID_FILE_ATTRIBUTES has all bits set, the hidden one included. This check tells a
    // missing file apart from one that is still hidden.
    ASSERT_NE(attributes, INVALID_FILE_ATTRIBUTES);
    EXPECT_FALSE(attributes & FILE_ATTRIBUTE_HIDDEN);
}

TEST_F(LocalFile, CommentGoesIntoTheNameAsPlainText) {
    struct Case {
        const char16_t* tempExt;
        const char16_t* comment;
        const char* expected;
    };
    const Case cases[] = {
        {u"", u"note", "\\Downloads\\name (note).zip"},
        {u"part", u"note", "\\Downloads\\name (note).zip"},
        // A comment cannot move the file to another folder.
        {u"", u"..\\..\\up/x", "\\Downloads\\name (.. .. up x).zip"},
        {u"", u"", "\\Downloads\\name.zip"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(plat::toUtf8(c.comment));
        testsupport::TempDeviceRoot fresh;
        // Declared before the job, so it outlives the job that holds a pointer to it.
        OwnerWithComment owner(c.comment);
        vxD job(&owner);
        job.GetOptions().strLocalPath.Assign(u"\\Downloads\\");
        job.GetOptions().strTempExt.Assign(c.tempExt);
        job.GetOptions().dwFlags = kOptionCommentInName;
        ASSERT_EQ(job.GetSource().InitFromUrl(u"http://host/name.zip"), INET_SUCCESS);
        ASSERT_EQ(job.OpenFileForEngine(), 1);
        DWORD written = 0;
        ASSERT_TRUE(WriteFile(job.GetEngine()->GetFileHandle(), "body", 4, &written, nullptr));
        job.FinishLocalFile();
        EXPECT_EQ(u8(job.GetLocalPath()), c.expected);
        EXPECT_EQ(readHostFile(hostPath(job.GetLocalPath())), "body");
    }
}

TEST_F(LocalFile, CommentNameThatClashesIsNumberedAndTheFileMoved) {
    OwnerWithComment owner(u"note");
    download.SetOwner(&owner);
    writeHostFile(host(u"\\Downloads\\name (note).zip"), "other");
    setUrl(u"http://host/name.zip");
    setPath(u"\\Downloads\\");
    options().dwFlags = kOptionCommentInName;
    ASSERT_EQ(download.OpenFileForEngine(), 1);
    writeToFile("body");
    download.FinishLocalFile();
    // The number follows the comment: "name (note).zip" is taken, so the whole stem "name (note)"
    // is counted on. The data moves there from "name.zip", which must not remain.
    EXPECT_EQ(u8(download.GetLocalPath()), "\\Downloads\\name (note)(1).zip");
    EXPECT_EQ(readHostFile(host(u"\\Downloads\\name (note)(1).zip")), "body");
    EXPECT_EQ(readHostFile(host(u"\\Downloads\\name (note).zip")), "other");
    EXPECT_FALSE(fs::exists(host(u"\\Downloads\\name.zip")));
}

TEST_F(LocalFile, ChangeFolderMovesThePreparedFile) {
    setUrl(u"http://host/name.zip");
    setPath(u"\\Downloads\\");
    ASSERT_EQ(download.OpenFileForEngine(), 1);
    writeToFile("body");
    download.CloseLocalFile();
    // The folder is given without a closing backslash and with a template. ChangeFolder expands
    // it, creates the missing folders and keeps the file name.
    ASSERT_EQ(download.ChangeFolder(u"\\Other\\%year%"), 1);
    EXPECT_EQ(u8(download.GetLocalPath()), "\\Other\\2006\\name.zip");
    EXPECT_EQ(readHostFile(host(u"\\Other\\2006\\name.zip")), "body");
    EXPECT_FALSE(fs::exists(host(u"\\Downloads\\name.zip")));
}

TEST_F(LocalFile, SetLocalPathBeforeTheFileExistsOnlyChangesThePath) {
    setPath(u"\\Downloads\\");
    // No file has been prepared yet, so there is nothing to move: the new path is stored and not
    // even its folder is created.
    ASSERT_EQ(download.SetLocalPath(u"\\Elsewhere\\x.bin"), 1);
    EXPECT_EQ(u8(download.GetLocalPath()), "\\Elsewhere\\x.bin");
    EXPECT_FALSE(fs::exists(root.device() / "Elsewhere"));
}

// Another listed download owns a path: the name the server gives, a Save As and a folder change all take the
// next numbered name that is neither owned nor on the disk, and the log says which.
TEST_F(LocalFile, APathAnotherDownloadOwnsGivesTheNextFreeNumberedName) {
    // Written in lower case because the check lowers each path before looking it up, so
    // "\Downloads\Report.pdf" and "\downloads\report.pdf" count as the same.
    const std::vector<std::string> owned = {"\\downloads\\report.pdf", "\\downloads\\report(1).pdf",
                                            "\\other\\report.pdf"};
    const auto ownedCheck = [](IDownloadJob*, LPCWSTR path, void* context) -> BOOL {
        const auto& owned = *static_cast<const std::vector<std::string>*>(context);
        std::string text = plat::toUtf8(plat::view(path));
        std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
        return std::find(owned.begin(), owned.end(), text) != owned.end();
    };
    // The context is a plain void pointer, hence the const_cast; the check only reads the list.
    download.SetPathOwnedCheck(ownedCheck, const_cast<std::vector<std::string>*>(&owned));
    writeHostFile(host(u"\\Downloads\\report(2).pdf"), "not listed");
    setUrl(u"http://host/other/report.pdf");
    setPath(u"\\Downloads\\");
    ASSERT_EQ(download.OpenFileForEngine(), 1);
    // "report.pdf" and "report(1).pdf" are owned, "report(2).pdf" lies on the disk without an
    // owner, so 3 is the first number free on both counts.
    EXPECT_EQ(u8(download.GetLocalPath()), "\\Downloads\\report(3).pdf");
    EXPECT_TRUE(recorder.hasLine(LINE_WARNING, "Rename to report(3).pdf"));
    writeToFile("body");
    download.CloseLocalFile();
    EXPECT_EQ(readHostFile(host(u"\\Downloads\\report(2).pdf")), "not listed");

    // Counting starts again from "report.pdf" and comes to 3, which is this download's own file.
    // It must not count as taken, or the file would move to number 4 for no reason.
    ASSERT_EQ(download.SetLocalPath(u"\\Downloads\\report.pdf"), 1);
    EXPECT_EQ(u8(download.GetLocalPath()), "\\Downloads\\report(3).pdf") << "its own numbered name stays free";
    ASSERT_EQ(download.ChangeFolder(u"\\Other"), 1);
    // A folder change keeps the current name, number included, because "report(3).pdf" is neither
    // owned nor present in \Other.
    EXPECT_EQ(u8(download.GetLocalPath()), "\\Other\\report(3).pdf");
    EXPECT_EQ(readHostFile(host(u"\\Other\\report(3).pdf")), "body");
    // The name is asked for in \Other, where only "report.pdf" is owned. The owned "report(1).pdf"
    // belongs to \Downloads, so number 1 is free here and the data moves there.
    ASSERT_EQ(download.SetLocalPath(u"\\Other\\report.pdf"), 1);
    EXPECT_EQ(u8(download.GetLocalPath()), "\\Other\\report(1).pdf");
    EXPECT_EQ(readHostFile(host(u"\\Other\\report(1).pdf")), "body");
    EXPECT_FALSE(fs::exists(host(u"\\Other\\report.pdf")));
}

TEST_F(LocalFile, DeleteLocalFileRemovesTheFileAndItsDescription) {
    setUrl(u"http://host/name.zip");
    setPath(u"\\Downloads\\");
    ASSERT_EQ(download.OpenFileForEngine(), 1);
    // The description's name is the complete file name with ".dsc.txt" added, so the ".zip" stays
    // in it.
    writeHostFile(host(u"\\Downloads\\name.zip.dsc.txt"), "about");
    // Called while the file is still open, so DeleteLocalFile has to close it as well; the
    // engine's handle is invalid afterwards.
    EXPECT_EQ(download.DeleteLocalFile(), 1);
    EXPECT_FALSE(fs::exists(host(u"\\Downloads\\name.zip")));
    EXPECT_FALSE(fs::exists(host(u"\\Downloads\\name.zip.dsc.txt")));
    EXPECT_EQ(engineFile(), INVALID_HANDLE_VALUE);
}

}  // namespace
