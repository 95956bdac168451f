#include "DownloadsManager.h"

#include "FileHasher.h"
#include "ListJournal.h"
#include "ManagerTest.h"
#include "MessagePump.h"

#include "../../core/tests/MessageWindow.h"

#include "plat/MessageBox.h"
#include "plat/Process.h"
#include "plat/Tick.h"
#include "plat/Threads.h"
#include "testsupport/Wait.h"

#include <gtest/gtest.h>

#include <chrono>
#include <atomic>
#include <thread>

using manager_test::ManagerTest;
using manager_test::exists;
using manager_test::readFile;
using manager_test::utf8;
using manager_test::writeFile;

namespace {

constexpr LPCTSTR kHelloMd5 = u"5d41402abc4b2a76b9719d911017c592";
constexpr LPCTSTR kHelloMd5Upper = u"5D41402ABC4B2A76B9719D911017C592";

// The main view as the manager's messages reach it: every UM_VIEW_NOTIFY and UM_DOWNLOAD_CHANGED is recorded on
// the test's own thread, which pumps while it waits.
class ViewTest : public ManagerTest {
protected:
    struct Notice {
        UINT message;
        WPARAM code;
        std::string text;  // NOTIFY_EXECUTE_FILE's path
        void* download;
    };

    void SetUp() override {
        ManagerTest::SetUp();
        m_window = std::make_unique<MessageWindow>([this](UINT message, WPARAM wParam, LPARAM lParam) {
            Notice notice{message, wParam, {}, nullptr};
            if (message == UM_VIEW_NOTIFY && wParam == NOTIFY_EXECUTE_FILE)
                notice.text = utf8(reinterpret_cast<LPCTSTR>(lParam));
            if (message == UM_VIEW_NOTIFY && wParam == NOTIFY_HASH_RESULT) notice.download = reinterpret_cast<void*>(lParam);
            if (message == UM_DOWNLOAD_CHANGED) {
                notice.download = reinterpret_cast<void*>(lParam);
                reinterpret_cast<CDownloadEntry*>(lParam)->Release();
            }
            m_notices.push_back(notice);
        });
        ManagerUi ui;
        const HWND view = m_window->hwnd();
        ui.mainView = [view] { return view; };
        SetManagerUi(ui);
    }
    void TearDown() override {
        pumpUntil([this] { return m_manager.GetLiveThreadCount() == 0; });
        DispatchPendingMessages();
        ManagerTest::TearDown();
        m_window.reset();
    }

    static bool pumpUntil(const std::function<bool()>& done) {
        const bool held = testsupport::waitUntil(done, testsupport::kPatience, DispatchPendingMessages);
        DispatchPendingMessages();
        return held;
    }
    // Ends the download's job thread and waits for the manager's threads (the hash check) to end.
    void finish(const CRefPtr& download) {
        FakeJob::Of(download)->running = false;
        FakeJob::Of(download)->raise(21, 1);
        ASSERT_TRUE(pumpUntil([this] { return m_manager.GetLiveThreadCount() == 0; }));
    }
    size_t count(UINT message, WPARAM code) const {
        size_t n = 0;
        for (const Notice& notice : m_notices) n += notice.message == message && notice.code == code;
        return n;
    }
    // A completed download of "\Downloads\hello.txt" holding "hello".
    CRefPtr completedDownload() {
        const CRefPtr download = addDownload();
        writeFile(u"\\Downloads\\hello.txt", "hello");
        FakeJob* job = FakeJob::Of(download);
        job->localPath = u"\\Downloads\\hello.txt";
        job->complete = true;
        job->running = true;
        return download;
    }
    void setDigest(const CRefPtr& download, LPCTSTR expected, DWORD failAction) {
        FakeJob* job = FakeJob::Of(download);
        job->options.checkHash = 1;
        job->options.hashFunction = 1;
        job->options.hashId = expected;
        job->options.hashFailAction = failAction;
    }

    std::unique_ptr<MessageWindow> m_window;
    std::vector<Notice> m_notices;  // the test thread's only
};

using ManagerThreadsTest = ViewTest;

TEST_F(ManagerThreadsTest, CompletedDownloadWithNothingToCheckIsRemovedAtOnce) {
    g_Settings.Downloads.bADC.store(1);
    m_manager.LoadSettings();
    const CRefPtr download = completedDownload();
    FakeJob::Of(download)->raise(21, 1);
    // Removed on the job's own call, before any thread could have run.
    EXPECT_EQ(m_manager.GetCount(), 0);
    EXPECT_TRUE(m_events.has(MANAGER_AUTO_REMOVED, nullptr));
    EXPECT_EQ(logOf(download).size(), 0u);
    EXPECT_EQ(m_manager.GetRecords().GetCount(), 1);
    EXPECT_EQ(EntryOf(download)->m_dwWaiting.load(), 0u);
    EXPECT_TRUE(exists(u"\\Downloads\\hello.txt"));
}

TEST_F(ManagerThreadsTest, EndOfADownloadTellsTheViewAndRunsTheQueue) {
    const CRefPtr download = completedDownload();
    const CRefPtr next = addDownload(u"next.example");
    finish(download);
    EXPECT_EQ(m_events.codesFor(EntryOf(download)),
              (std::vector<DWORD>{MANAGER_DOWNLOAD_CHANGED, MANAGER_JOB_ENDED, MANAGER_STATE_CHANGED}));
    EXPECT_EQ(FakeJob::Of(next)->starts.load(), 1);
    ASSERT_EQ(count(UM_DOWNLOAD_CHANGED, 0), 1u);
    EXPECT_EQ(m_notices[0].download, EntryOf(download));
    // The posted reference was the receiver's: only the test's own and the list's remain.
    EXPECT_EQ(download.Get()->GetRefCount(), 2);
}

TEST_F(ManagerThreadsTest, DigestCheckComparesWithoutCaseAndActsOnAMismatch) {
    struct Case {
        const char* name;
        LPCTSTR expected;
        DWORD failAction;
        int dialogAnswer;
        bool deleteFile;  // the file to check is missing
        const char* line;
        size_t restarts;
        bool removed;
    };
    const Case cases[] = {
        {"match", kHelloMd5, 1, 0, false, "Integrity Check Succeeded", 0, true},
        {"match in capitals", kHelloMd5Upper, 1, 0, false, "Integrity Check Succeeded", 0, true},
        {"mismatch, restart", u"00000000000000000000000000000000", 1, 0, false, "Integrity Check Failed", 1, false},
        {"mismatch, asked: restart", u"0", 0, kHashResultRestart, false, "Integrity Check Failed", 1, false},
        {"mismatch, asked: keep", u"0", 0, IDCANCEL, false, "Integrity Check Failed", 0, true},
        {"mismatch, go on", u"0", 2, 0, false, "Integrity Check Failed", 0, true},
        {"no file to check", kHelloMd5, 2, 0, true, "Integrity Check Failed", 0, true},
        {"required without a digest", u"", 2, 0, false, "Integrity Check Failed", 0, true},
        {"required without a digest, restart", u"", 1, 0, false, "Integrity Check Failed", 0, true},
        {"required without a digest, asked: restart", u"", 0, kHashResultRestart, false, "Integrity Check Failed",
         1, false},
    };
    g_Settings.Downloads.bADC.store(1);
    m_manager.LoadSettings();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        m_notices.clear();
        std::vector<HashResultTexts> shown;
        ManagerUi ui = *GetManagerUi();
        ui.hashResult = [&](const HashResultTexts& texts) {
            shown.push_back(texts);
            return c.dialogAnswer;
        };
        SetManagerUi(ui);
        const CRefPtr download = completedDownload();
        setDigest(download, c.expected, c.failAction);
        if (c.deleteFile) std::filesystem::remove(manager_test::hostPath(u"\\Downloads\\hello.txt"));
        finish(download);
        EXPECT_EQ(logOf(download), (std::vector<std::string>{"Start Integrity Check", c.line}));
        // A failed check stays on the row until the download is started again.
        const bool failed = std::string(c.line) == "Integrity Check Failed";
        EXPECT_EQ(EntryOf(download)->m_dwFailure.load(), failed ? MakeFailure(FAILURE_LINE, 10053) : 0u);
        EXPECT_EQ(count(UM_VIEW_NOTIFY, NOTIFY_HASH_RESULT), c.restarts);
        EXPECT_EQ(m_manager.FindIndex(download) < 0, c.removed);
        EXPECT_EQ(shown.size(), c.failAction == 0 ? 1u : 0u);
        if (!shown.empty()) {
            EXPECT_EQ(utf8(shown[0].fileName), "hello.txt");
            EXPECT_EQ(utf8(shown[0].address), "http://host.example/file.bin");
            EXPECT_EQ(utf8(shown[0].computed), utf8(kHelloMd5));
        }
        m_manager.DeleteDownloads(DownloadSet{download}, TRUE, FALSE);
    }
}

TEST_F(ManagerThreadsTest, FileIsRunOnlyWhenItsOptionAsksConfirmedAndVerified) {
    struct Case {
        const char* name;
        DWORD optionFlags;
        DWORD entryFlags;
        LPCTSTR digest;      // null: no digest check
        std::vector<int> answers;  // scripted message-box answers; none: the box's default
        bool expectRun;
        size_t expectQuestions;
    };
    const DWORD run = kOptionExecuteOnComplete;
    const DWORD runUnasked = kOptionExecuteOnComplete | kOptionExecuteWithoutConfirm;
    const Case cases[] = {
        {"not asked for", 0, 0, nullptr, {}, false, 0},
        {"confirmed", run, 0, nullptr, {IDYES}, true, 1},
        {"cancelled", run, 0, nullptr, {IDNO}, false, 1},
        {"countdown ran out", run, 0, nullptr, {}, false, 1},
        {"without confirmation", runUnasked, 0, nullptr, {}, true, 0},
        {"flag 0x200", runUnasked, kEntryNoExecute, nullptr, {}, false, 0},
        {"verified digest", runUnasked, 0, kHelloMd5, {}, true, 0},
        {"wrong digest", runUnasked, 0, u"1234", {}, false, 0},
        {"required check without a digest", runUnasked, 0, u"", {}, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        m_notices.clear();
        plat::MessageBoxResponder::answerWithDefaultButtons();
        plat::MessageBoxResponder::clearCalls();
        plat::MessageBoxResponder::queueAnswers(c.answers);
        const CRefPtr download = completedDownload();
        EntryOf(download)->SetComment(u"the tool");
        EntryOf(download)->SetFlags(c.entryFlags);
        FakeJob::Of(download)->optionFlags = c.optionFlags;
        if (c.digest) setDigest(download, c.digest, 2);
        finish(download);
        ASSERT_EQ(count(UM_VIEW_NOTIFY, NOTIFY_EXECUTE_FILE), c.expectRun ? 1u : 0u);
        for (const Notice& n : m_notices) {
            if (n.code == NOTIFY_EXECUTE_FILE) {
                EXPECT_EQ(n.text, "\\Downloads\\hello.txt");
            }
        }
        const auto calls = plat::MessageBoxResponder::calls();
        ASSERT_EQ(calls.size(), c.expectQuestions);
        if (!calls.empty()) {
            EXPECT_EQ(plat::toUtf8(calls[0].text),
                      "\"hello.txt\" (the tool) has been scheduled to launch.\nTap Cancel to abort.");
        }
        m_manager.DeleteDownloads(DownloadSet{download}, TRUE, FALSE);
    }
}

TEST_F(ManagerThreadsTest, DescriptionFileHoldsTheCommentAndWhereTheFileCameFrom) {
    const CRefPtr download = completedDownload();
    FakeJob* job = FakeJob::Of(download);
    job->optionFlags = kOptionDescriptionFile;
    job->sources[0].user = u"anna";
    job->sources[0].password = u"secret";
    EntryOf(download)->SetComment(u"line one\r\nline two");
    finish(download);
    const std::string text = readFile(u"\\Downloads\\hello.txt.dsc.txt");
    const std::string start = "line one\nline two\n\nThis file was deleted from:\nhttp://host.example/file.bin\n\nDate: ";
    ASSERT_GE(text.size(), start.size());
    EXPECT_EQ(text.substr(0, start.size()), start);
    EXPECT_EQ(text.find("secret"), std::string::npos);
    EXPECT_NE(text.find(", "), std::string::npos);

    // No comment, no file.
    EXPECT_EQ(m_manager.WriteDescriptionFile(EntryOf(addDownload())), 0);
}

// A stand-in for the engine's metalink reader: the document the test describes, for any path.
MetalinkDocument g_document;
BOOL loadDocument(LPCWSTR, MetalinkDocument& out) {
    out = g_document;
    return !out.files.empty();
}

TEST_F(ManagerThreadsTest, FinishedMetalinkDocumentBecomesItsFilesDownload) {
    g_document = MetalinkDocument{};
    g_document.description = u"An image";
    MetalinkFileEntry file;
    file.name = u"..\\..\\image.iso";
    file.urls = {u"http://refused.example/image.iso", u"http://first.example/image.iso",
                 u"http://second.example/image.iso", u"ftp://third.example/image.iso"};
    // Well-formed digests (each as long as its type's, in hex): a malformed one would be left out.
    const std::u16string sha1(40, u'a'), sha256(64, u'c'), md5(32, u'b');
    file.hashes = {{u"SHA-1", sha1.c_str()}, {u"sha256", sha256.c_str()}, {u"md5", md5.c_str()}, {u"tiger", u"dddd"},
                   {u"md5", u""}};
    g_document.files.push_back(file);
    SetMetalinkLoader(&loadDocument);

    const CRefPtr download = completedDownload();
    writeFile(u"\\Downloads\\list.metalink", "<metalink/>");
    FakeJob* job = FakeJob::Of(download);
    job->localPath = u"\\Downloads\\list.metalink";
    job->refusedUrls = {u"http://refused.example/image.iso"};
    EntryOf(download)->SetComment(u"mine");
    job->raise(21, 1);

    EXPECT_EQ(utf8(job->acceptedUrl), "http://first.example/image.iso");
    EXPECT_EQ(job->resets.load(), 1);
    ASSERT_EQ(job->mirrorUrls.size(), 2u);
    EXPECT_EQ(utf8(job->mirrorUrls[1]), "ftp://third.example/image.iso");
    // The strongest digest of a known type, and the finished file is checked against it.
    EXPECT_EQ(job->options.hashFunction, HASH_SHA2);
    EXPECT_EQ(job->options.hashVariant, 0);
    EXPECT_EQ(utf8(job->options.hashId), std::string(64, 'c'));
    EXPECT_EQ(job->options.checkHash, 1u);
    EXPECT_FALSE(exists(u"\\Downloads\\list.metalink"));
    EXPECT_EQ(utf8(job->localPath), "\\Downloads\\image.iso");
    EXPECT_EQ(utf8(EntryOf(download)->GetComment()), "mine\r\nAn image");
    EXPECT_EQ(job->starts.load(), 1);
    EXPECT_EQ(logOf(download), (std::vector<std::string>{"Metalink Detected"}));
    // Taken over: not recorded, not removed, the view is not told of an end.
    EXPECT_EQ(m_manager.GetRecords().GetCount(), 0);
    EXPECT_EQ(count(UM_DOWNLOAD_CHANGED, 0), 0u);
}

TEST_F(ManagerThreadsTest, TheMetalinksFileTakesTheDocumentsFolder) {
    struct Case {
        LPCTSTR documentPath;
        LPCTSTR entryName;
        const char* localPath;
    };
    const Case cases[] = {
        {u"\\Downloads\\sub/list.metalink", u"image.iso", "\\Downloads\\sub/image.iso"},
        {u"\\Downloads\\sub\\list.metalink", u"dir/image.iso", "\\Downloads\\sub\\image.iso"},
        // Without a name of its own the path names the folder, and the job names the file from its address.
        {u"\\Downloads\\list.metalink", u"", "\\Downloads\\"},
        {u"\\Downloads\\list.metalink", u"..", "\\Downloads\\"},
        {u"list.metalink", u"image.iso", "image.iso"},
        {u"list.metalink", u"", "\\"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(utf8(c.documentPath) + " + " + utf8(c.entryName));
        g_document = MetalinkDocument{};
        MetalinkFileEntry file;
        file.name = c.entryName;
        file.urls = {u"http://first.example/image.iso"};
        g_document.files.push_back(file);
        SetMetalinkLoader(&loadDocument);
        const CRefPtr download = completedDownload();
        FakeJob::Of(download)->localPath = c.documentPath;
        ASSERT_EQ(m_manager.HandleMetalink(download), 1);
        EXPECT_EQ(utf8(FakeJob::Of(download)->localPath), c.localPath);
    }
}

TEST_F(ManagerThreadsTest, OnlyLongEnoughPathsEndingInMetalinkAreDocuments) {
    g_document = MetalinkDocument{};
    MetalinkFileEntry file;
    file.urls = {u"http://first.example/x"};
    g_document.files.push_back(file);
    SetMetalinkLoader(&loadDocument);
    struct Case {
        LPCTSTR path;
        bool document;
    };
    for (const Case c : {Case{u"a.metalink", false}, Case{u"\\a.METALINK", true}, Case{u"\\a.metalink.bin", false}}) {
        SCOPED_TRACE(utf8(c.path));
        const CRefPtr download = completedDownload();
        FakeJob::Of(download)->localPath = c.path;
        EXPECT_EQ(m_manager.HandleMetalink(download), c.document ? 1 : 0);
    }
}

// Of the digests a document gives, the strongest well-formed one is checked: a weak one that matches never hides a
// strong one that does not, wherever each stands in the document; a malformed strong one (wrong length, not hex) is
// left out for the next strongest.
TEST_F(ManagerThreadsTest, AMetalinksStrongestDigestIsTheOneChecked) {
    // Each as long as its type's digest, in hex of either case.
    const std::u16string m5(32, u'5'), s1(40, u'1'), s256(64, u'2'), s384(96, u'3'), s512(128, u'F');
    const std::u16string s512Short(127, u'4'), s256NotHex(64, u'g');
    struct Case {
        const char* name;
        std::vector<std::pair<LPCTSTR, LPCTSTR>> hashes;
        WORD function;
        WORD variant;
        const std::u16string& value;
    };
    const Case cases[] = {
        {"sha-256 before md5", {{u"sha-256", s256.c_str()}, {u"md5", m5.c_str()}}, HASH_SHA2, 0, s256},
        {"md5 before sha-1", {{u"md5", m5.c_str()}, {u"SHA1", s1.c_str()}}, HASH_SHA1, 0, s1},
        {"sha-512 between",
         {{u"sha-384", s384.c_str()}, {u"sha-512", s512.c_str()}, {u"sha-256", s256.c_str()}},
         HASH_SHA2,
         2,
         s512},
        {"an empty strong one", {{u"sha-512", u""}, {u"md5", m5.c_str()}}, HASH_MD5, 0, m5},
        {"an unknown type", {{u"tiger", u"t"}, {u"sha-1", s1.c_str()}}, HASH_SHA1, 0, s1},
        {"a short strong one", {{u"sha-512", s512Short.c_str()}, {u"sha-1", s1.c_str()}}, HASH_SHA1, 0, s1},
        {"a strong one not in hex", {{u"sha-256", s256NotHex.c_str()}, {u"md5", m5.c_str()}}, HASH_MD5, 0, m5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        g_document = MetalinkDocument{};
        MetalinkFileEntry file;
        file.urls = {u"http://first.example/image.iso"};
        for (const auto& [type, value] : c.hashes) file.hashes.emplace_back(type, value);
        g_document.files.push_back(file);
        SetMetalinkLoader(&loadDocument);
        const CRefPtr download = completedDownload();
        FakeJob* job = FakeJob::Of(download);
        job->localPath = u"\\Downloads\\list.metalink";
        ASSERT_EQ(m_manager.HandleMetalink(download), 1);
        EXPECT_EQ(job->options.hashFunction, c.function);
        EXPECT_EQ(job->options.hashVariant, c.variant);
        EXPECT_EQ(utf8(job->options.hashId), utf8(c.value.c_str()));
        m_manager.DeleteDownloads(DownloadSet{download}, TRUE, FALSE);
    }
}

// A document whose address leads back to itself, directly or through the documents before it, would be fetched for
// ever: the repeat ends the download with its reason, and nothing is started.
TEST_F(ManagerThreadsTest, AMetalinkLeadingBackIntoItsChainEndsTheDownload) {
    struct Case {
        const char* name;
        std::vector<LPCTSTR> documentTargets;  // the address each document names, in the order they finish
    };
    const Case cases[] = {
        {"itself", {u"http://host.example/file.bin"}},
        {"through another", {u"http://host.example/b.metalink", u"http://host.example/file.bin"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const CRefPtr download = completedDownload();
        FakeJob* job = FakeJob::Of(download);
        for (size_t i = 0; i < c.documentTargets.size(); ++i) {
            g_document = MetalinkDocument{};
            MetalinkFileEntry file;
            file.name = u"next.metalink";
            file.urls = {c.documentTargets[i]};
            g_document.files.push_back(file);
            SetMetalinkLoader(&loadDocument);
            job->localPath = u"\\Downloads\\list.metalink";
            job->complete = true;
            ASSERT_EQ(m_manager.HandleMetalink(download), 1);
        }
        EXPECT_EQ(job->starts.load(), static_cast<int>(c.documentTargets.size()) - 1);
        EXPECT_EQ(job->failure.load(), INET_METALINK_LOOP);
        EXPECT_EQ(EntryOf(download)->m_dwFailure.load(), MakeFailure(FAILURE_NETWORK, INET_METALINK_LOOP));
        const std::vector<std::string> log = logOf(download);
        ASSERT_FALSE(log.empty());
        EXPECT_EQ(log.back(), "Internet operation: The metalink leads back to itself");
    }
}

// Documents that each name a new address still end once the chain is at its longest, saying so: nothing repeats.
TEST_F(ManagerThreadsTest, AnEndlessChainOfNewMetalinksEnds) {
    const CRefPtr download = completedDownload();
    FakeJob* job = FakeJob::Of(download);
    int handled = 0;
    while (job->failure.load() == INET_SUCCESS && handled <= static_cast<int>(kLongestMetalinkChain)) {
        g_document = MetalinkDocument{};
        MetalinkFileEntry file;
        CString address;
        address.Format(u"http://host.example/%d.metalink", handled);
        file.urls = {address};
        g_document.files.push_back(file);
        SetMetalinkLoader(&loadDocument);
        job->localPath = u"\\Downloads\\list.metalink";
        job->complete = true;
        ASSERT_EQ(m_manager.HandleMetalink(download), 1);
        ++handled;
    }
    EXPECT_EQ(job->failure.load(), INET_METALINK_TOO_LONG);
    EXPECT_EQ(handled, static_cast<int>(kLongestMetalinkChain) + 1);
    EXPECT_EQ(EntryOf(download)->m_dwFailure.load(), MakeFailure(FAILURE_NETWORK, INET_METALINK_TOO_LONG));
    ASSERT_FALSE(logOf(download).empty());
    EXPECT_EQ(logOf(download).back(), "Internet operation: Too many metalinks in a row");
}

// A download that a metalink chain ends frees its place in the queue: the next waiting download starts.
TEST_F(ManagerThreadsTest, AMetalinkChainThatEndsTheDownloadLetsTheQueueGoOn) {
    g_document = MetalinkDocument{};
    MetalinkFileEntry file;
    file.urls = {u"http://host.example/file.bin"};
    g_document.files.push_back(file);
    SetMetalinkLoader(&loadDocument);
    const CRefPtr download = completedDownload();
    FakeJob::Of(download)->localPath = u"\\Downloads\\list.metalink";
    const CRefPtr next = addDownload(u"next.example");
    finish(download);
    EXPECT_EQ(FakeJob::Of(download)->failure.load(), INET_METALINK_LOOP);
    EXPECT_EQ(FakeJob::Of(next)->starts.load(), 1);
}

// A stop that comes while the document finishes is kept: the document's file waits for the next start.
TEST_F(ManagerThreadsTest, AStoppedMetalinkDocumentDoesNotStartItsFile) {
    g_document = MetalinkDocument{};
    MetalinkFileEntry file;
    file.urls = {u"http://first.example/image.iso"};
    g_document.files.push_back(file);
    SetMetalinkLoader(&loadDocument);
    const CRefPtr download = completedDownload();
    FakeJob* job = FakeJob::Of(download);
    job->localPath = u"\\Downloads\\list.metalink";
    DownloadSet stopped{download};
    m_manager.StopDownloads(stopped, TRUE);
    ASSERT_EQ(m_manager.HandleMetalink(download), 1);
    EXPECT_EQ(utf8(job->acceptedUrl), "http://first.example/image.iso");
    EXPECT_EQ(job->starts.load(), 0);
    EXPECT_EQ(job->failure.load(), INET_SUCCESS);
}

TEST_F(ManagerThreadsTest, JobEventsMapToManagerEvents) {
    struct Case {
        const char* name;
        DWORD code;
        DWORD_PTR argument;
        int startAnswer;  // the view's answer to manager event 13
        int expectedAnswer;
        std::vector<DWORD> expectedEvents;
    };
    const Case cases[] = {
        {"start accepted", 21, 5, 1, 1, {MANAGER_JOB_STARTING, MANAGER_JOB_ACCEPTED, MANAGER_DOWNLOAD_CHANGED}},
        {"start refused", 21, 5, 0, 0, {MANAGER_JOB_STARTING}},
        {"reserved question", 33, 0, 1, 0, {}},
        {"redirected", 11, 0, 1, 1, {MANAGER_REDIRECTED, MANAGER_STATE_CHANGED, MANAGER_DOWNLOAD_CHANGED}},
        {"file renamed", 21, 3, 1, 1, {MANAGER_FILE_RENAMED}},
        {"downloading", 20, 0, 1, 1, {MANAGER_SECTION_DOWNLOADING, MANAGER_DOWNLOAD_CHANGED}},
        {"any other", 4, 0, 1, 1, {MANAGER_DOWNLOAD_CHANGED}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const CRefPtr download = addDownload();
        m_events.clear();
        m_events.answer = [&](DWORD code) { return code == MANAGER_JOB_STARTING ? c.startAnswer : 1; };
        EXPECT_EQ(FakeJob::Of(download)->raise(c.code, c.argument), c.expectedAnswer);
        EXPECT_EQ(m_events.codesFor(EntryOf(download)), c.expectedEvents);
    }
}

TEST_F(ManagerThreadsTest, JobEventsChangeTheDownloadAsTheyMust) {
    const CRefPtr download = addDownload();
    FakeJob* job = FakeJob::Of(download);
    job->raise(29);
    EXPECT_TRUE(EntryOf(download)->HasFlag(kEntryNoMirrorSearch));
    EXPECT_FALSE(job->autoMirrorSearch.load());
    for (DWORD_PTR failure : {0, 2, 4}) {
        EntryOf(download)->m_dwWaiting.store(1);
        job->raise(21, failure);
        EXPECT_EQ(EntryOf(download)->m_dwWaiting.load(), 0u) << failure;
    }
    for (DWORD code : {9u, 32u}) {
        EntryOf(download)->m_dwWaiting.store(1);
        job->raise(code);
        EXPECT_EQ(EntryOf(download)->m_dwWaiting.load(), 0u) << code;
    }
    // A job the manager does not hold gets its default answer.
    CRefPtr stray;
    CreateNewDownload(stray);
    EXPECT_EQ(CDownloadsManager::OnJobEvent(FakeJob::Of(stray), 33, 0, &m_manager), 1);
}

int pageAnswer(void*, DWORD code, void* context) {
    return code == MANAGER_ASK_PAGE ? *static_cast<int*>(context) : 1;
}

TEST_F(ManagerThreadsTest, FirstConnectionOfAnHtmlOnlyDownloadMustBeAPage) {
    struct Case {
        const char* name;
        DWORD flags;
        LPCTSTR contentType;
        int ownAnswer;
        int expectedAnswer;
        bool expectDeleted;
    };
    const Case cases[] = {
        {"page wanted, page given", kEntryHtmlOnly, u"text/html; charset=utf-8", 1, 1, false},
        {"page wanted, other content", kEntryHtmlOnly, u"application/zip", 1, 0, true},
        {"letter case counts", kEntryHtmlOnly, u"text/HTML", 1, 0, true},
        {"own callback agrees", kEntryAskAfterFirstOpen, u"application/zip", 7, 7, false},
        {"own callback refuses", kEntryAskAfterFirstOpen, u"application/zip", 0, 0, true},
        {"no question asked", 0, u"application/zip", 0, 1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const CRefPtr download = addDownload();
        writeFile(u"\\Downloads\\file.bin", "partial");
        FakeJob::Of(download)->contentType = c.contentType;
        EntryOf(download)->SetFlags(c.flags);
        int own = c.ownAnswer;
        EntryOf(download)->SetOwnCallback(&pageAnswer, &own);
        EXPECT_EQ(FakeJob::Of(download)->raise(12), c.expectedAnswer);
        EXPECT_EQ(m_manager.FindIndex(download) < 0, c.expectDeleted);
        // A refused download goes with its partial file.
        EXPECT_EQ(exists(u"\\Downloads\\file.bin"), !c.expectDeleted);
        EXPECT_TRUE(m_manager.GetDeletedDownloads().empty());
    }
}

TEST_F(ManagerThreadsTest, SpeedRingRestartsWhenFullAndEmptiesWhenIdle) {
    for (DWORD i = 0; i < kSpeedRingSlots; ++i) m_manager.AddSpeedSample(i + 1, TRUE);
    EXPECT_EQ(m_manager.GetSampleCount(), kSpeedRingSlots);
    m_manager.AddSpeedSample(99999, TRUE);
    EXPECT_EQ(m_manager.GetSampleCount(), 1u);
    EXPECT_EQ(m_manager.GetSample(0), 99999u);
    // A zero sum while something runs is a sample; with nothing running the ring empties.
    m_manager.AddSpeedSample(0, TRUE);
    EXPECT_EQ(m_manager.GetSampleCount(), 2u);
    m_manager.AddSpeedSample(0, FALSE);
    EXPECT_EQ(m_manager.GetSampleCount(), 0u);
}

TEST_F(ManagerThreadsTest, SpeedBelowLooksAtTheNewestSamplesButOne) {
    struct Case {
        const char* name;
        std::vector<DWORD> samples;  // oldest first
        DWORD threshold, seconds;
        BOOL expected;
    };
    std::vector<DWORD> sixty(60, 50);
    sixty[0] = 5000;  // the oldest of 60 is not examined
    std::vector<DWORD> sixtyWithSpike = sixty;
    sixtyWithSpike[1] = 100;
    const Case cases[] = {
        {"60 samples, newest 59 below", sixty, 100, 300, TRUE},
        {"a sample at the threshold", sixtyWithSpike, 100, 300, FALSE},
        {"too few samples", std::vector<DWORD>(59, 0), 100, 300, FALSE},
        {"no samples", {}, 100, 300, FALSE},
        {"a window of one examines nothing", {7000}, 100, 5, TRUE},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        m_manager.AddSpeedSample(0, FALSE);
        for (DWORD sample : c.samples) m_manager.AddSpeedSample(sample, TRUE);
        EXPECT_EQ(m_manager.IsSpeedBelow(c.threshold, c.seconds), c.expected);
    }
}

TEST_F(ManagerThreadsTest, MonitorAsksTheViewToSaveAndEndsWithShutdown) {
    g_Settings.Downloads.dwAI.store(10);
    m_manager.Start();
    EXPECT_EQ(m_manager.GetLiveThreadCount(), 1);
    EXPECT_TRUE(pumpUntil([this] { return count(UM_VIEW_NOTIFY, NOTIFY_SAVE_STATE) > 0; }));
    m_manager.Shutdown();
    EXPECT_EQ(m_manager.GetLiveThreadCount(), 0);
}

// With no thread to be had (the system's limit reached), a thread's work is done on the thread that asked for it,
// and nothing is counted that Shutdown would wait for in vain.
TEST_F(ManagerThreadsTest, WorkOfAThreadThatCannotStartIsDoneByTheCallerAndNeverCounted) {
    struct Case {
        const char* name;
        std::function<CRefPtr()> start;  // asks for the thread on this thread; the download it is about
        std::function<void(const CRefPtr&)> expectDone;
    };
    const Case cases[] = {
        {"integrity check",
         [this] {
             const CRefPtr download = completedDownload();
             setDigest(download, kHelloMd5, 2);
             FakeJob::Of(download)->running = false;
             plat::failThreadCreationForTesting(1);
             FakeJob::Of(download)->raise(21, 1);
             return download;
         },
         [](const CRefPtr& download) {
             EXPECT_EQ(logOf(download),
                       (std::vector<std::string>{"Start Integrity Check", "Integrity Check Succeeded"}));
         }},
        {"stopping deleted downloads",
         [this] {
             const CRefPtr download = addDownload();
             FakeJob::Of(download)->running = true;
             FakeJob::Of(download)->hasLocalFile = false;
             plat::failThreadCreationForTesting(1);
             EXPECT_EQ(m_manager.DeleteDownloads(DownloadSet{download}, FALSE, FALSE), 1);
             return download;
         },
         [](const CRefPtr& download) {
             EXPECT_FALSE(FakeJob::Of(download)->running.load());
             EXPECT_EQ(FakeJob::Of(download)->eventCallback.load(), nullptr);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const CRefPtr download = c.start();
        plat::failThreadCreationForTesting(0);
        EXPECT_EQ(m_manager.GetLiveThreadCount(), 0);
        c.expectDone(download);
    }
}

// The monitor lasts as long as the manager, so no caller can do its work instead: the next start of a job tries
// its thread again.
TEST_F(ManagerThreadsTest, AMonitorThatCouldNotStartStartsWithTheNextJob) {
    m_manager.AddSpeedSample(7, TRUE);  // the monitor empties the ring when it begins
    plat::TestClock::install(5000000);   // standing still: the monitor takes no sample of its own
    plat::failThreadCreationForTesting(1);
    m_manager.Start();
    plat::failThreadCreationForTesting(0);
    EXPECT_EQ(m_manager.GetLiveThreadCount(), 0);
    EXPECT_EQ(m_manager.GetSampleCount(), 1u);

    const CRefPtr download = addDownload();
    FakeJob* job = FakeJob::Of(download);
    job->running = true;
    job->raise(21, 5);
    EXPECT_TRUE(pumpUntil([this] { return m_manager.GetSampleCount() == 0; })) << "the monitor never ran";
    EXPECT_EQ(m_manager.GetLiveThreadCount(), 1);
    job->running = false;
    m_manager.Shutdown();
    plat::TestClock::uninstall();
    EXPECT_EQ(m_manager.GetLiveThreadCount(), 0);
}

// A job thread ends its download in its last event, after the download stopped running, so the manager outlives
// that event. Here the job thread asks this thread something first: the answer can only come while Shutdown
// waits for it, pumping messages.
TEST_F(ManagerThreadsTest, ShutdownWaitsForAJobThreadInItsLastEvent) {
    const CRefPtr download = completedDownload();
    FakeJob* job = FakeJob::Of(download);
    job->running = false;
    job->jobThread = true;
    std::atomic<bool> shutdownReturned{false};
    std::atomic<bool> answeredDuringShutdown{false};
    MessageWindow asked([&](UINT, WPARAM, LPARAM) { answeredDuringShutdown = !shutdownReturned; });
    const HWND askedWindow = asked.hwnd();
    std::atomic<bool> jobThreadEnded{false};
    std::thread jobThread([&] {
        SendMessage(askedWindow, WM_USER, 0, 0);
        job->raise(21, 1);
        job->jobThread = false;
        jobThreadEnded = true;
    });
    m_manager.Shutdown();
    shutdownReturned = true;
    ASSERT_TRUE(pumpUntil([&] { return jobThreadEnded.load(); }));
    jobThread.join();
    EXPECT_TRUE(answeredDuringShutdown);
    EXPECT_TRUE(m_events.has(MANAGER_JOB_ENDED, EntryOf(download)));
}

// As the process ends, a manager is destroyed only once none of its threads runs: each uses it to its last step,
// and one that outlasts the wait keeps it to the end.
TEST_F(ManagerThreadsTest, TheProcessEndDestroysAManagerOnlyAfterItsThreads) {
    struct Case {
        const char* name;
        std::function<void(CDownloadsManager&, FakeJob&)> start, end;
    };
    const Case cases[] = {
        {"a download's job thread in its last event",
         [](CDownloadsManager&, FakeJob& job) { job.jobThread = true; },
         [](CDownloadsManager&, FakeJob& job) { job.jobThread = false; }},
        {"the monitor", [](CDownloadsManager& manager, FakeJob&) { manager.Start(); },
         [](CDownloadsManager& manager, FakeJob&) { manager.Shutdown(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto* manager = new CDownloadsManager;
        manager->SetCatalogue(&m_sites, &m_groups);
        manager->LoadSettings();
        CRefPtr download;
        CreateNewDownload(download);
        EntryOf(download)->SetGroup(m_groups.FindGroupById(0));
        manager->AddDownload(download, FALSE, FALSE);
        c.start(*manager, *FakeJob::Of(download));
        ASSERT_GT(manager->GetLiveThreadCount(), 0);
        EXPECT_FALSE(DestroyManagerAfterItsThreads(manager, 0));
        EXPECT_GT(manager->GetLiveThreadCount(), 0) << "kept, and still counting its thread";
        c.end(*manager, *FakeJob::Of(download));
        EXPECT_TRUE(DestroyManagerAfterItsThreads(manager, kManagerThreadsWaitMs));
    }
}

TEST_F(ManagerThreadsTest, MonitorSamplesTheTotalSpeed) {
    const CRefPtr a = addDownload();
    const CRefPtr b = addDownload();
    // Both started as a job thread starts: the monitor adds the speeds of the downloads whose jobs run.
    for (const auto& [download, speed] : {std::pair{a, 300u}, std::pair{b, 200u}}) {
        FakeJob* job = FakeJob::Of(download);
        job->speed = speed;
        job->running = true;
        job->jobThread = true;
        job->raise(21, 5);
    }
    // The monitor's stopwatches follow the test clock, which moves faster than its one-second steps.
    plat::TestClock::install(5000000);
    m_manager.Start();
    EXPECT_TRUE(pumpUntil([this] {
        plat::TestClock::advance(1000);
        return m_manager.GetSampleCount() > 0;
    }));
    for (const CRefPtr& download : {a, b}) FakeJob::Of(download)->jobThread = false;
    m_manager.Shutdown();
    plat::TestClock::uninstall();
    EXPECT_EQ(m_manager.GetSample(0), 500u);
}

// With nothing running the monitor sleeps through its save interval; a job's start wakes it to sample at once.
TEST_F(ManagerThreadsTest, AnIdleMonitorSleepsUntilAJobStarts) {
    g_Settings.Downloads.dwAI.store(600000);
    // A sample left from before: the monitor empties the ring when it begins, which shows that it runs.
    m_manager.AddSpeedSample(7, TRUE);
    plat::TestClock::install(5000000);
    m_manager.Start();
    ASSERT_TRUE(pumpUntil([this] { return m_manager.GetSampleCount() == 0; }));
    const CRefPtr download = addDownload();
    FakeJob* job = FakeJob::Of(download);
    job->speed = 300;
    job->running = true;
    job->jobThread = true;
    job->raise(21, 5);
    // Moving the test clock wakes nobody: only the start can end the ten-minute sleep within the wait.
    EXPECT_TRUE(pumpUntil([this] {
        plat::TestClock::advance(1000);
        return m_manager.GetSampleCount() > 0;
    }));
    job->jobThread = false;
    m_manager.Shutdown();
    plat::TestClock::uninstall();
    EXPECT_EQ(m_manager.GetSample(0), 300u);
}

// While a download runs without pause its progress is written every few seconds; the auto-save interval still
// writes the whole list when it ends, and with it a change no one named.
TEST_F(ManagerThreadsTest, TheAutoSaveIntervalWritesTheWholeListWhileADownloadRuns) {
    g_Settings.Downloads.dwAI.store(10000);
    const CRefPtr running = addDownload();
    const CRefPtr stopped = addDownload();
    m_manager.StartSaving([this] { return m_manager.SaveAll(); });
    ASSERT_TRUE(m_manager.FlushSaves());
    EntryOf(stopped)->SetComment(u"changed without a word");
    FakeJob* job = FakeJob::Of(running);
    job->running = true;
    job->jobThread = true;
    job->raise(21, 5);
    // A sample left from before: the monitor empties the ring as it begins, its stopwatches set by then. The test
    // clock moves only after that, or the stopwatches would start late and no interval would ever pass.
    m_manager.AddSpeedSample(7, TRUE);
    plat::TestClock::install(5000000);
    m_manager.Start();
    ASSERT_TRUE(pumpUntil([this] { return m_manager.GetSampleCount() == 0; }));
    auto storedComment = [&] {
        DownloadSet list;
        CListJournal journal(kDownloadListName);
        journal.Load(list, m_groups);
        for (const CRefPtr& download : list)
            if (EntryOf(download)->m_dwId.load() == EntryOf(stopped)->m_dwId.load())
                return utf8(EntryOf(download)->GetComment());
        return std::string();
    };
    // Each round moves the clock past the progress interval and waits for the progress save it brings.
    std::string stored;
    for (int round = 0; round < 6 && stored != "changed without a word"; ++round) {
        const ULONGLONG requests = m_manager.Saver().GetRequestCount();
        plat::TestClock::advance(kProgressSaveMs + 100);
        ASSERT_TRUE(pumpUntil([&] { return m_manager.Saver().GetRequestCount() != requests; }));
        ASSERT_TRUE(m_manager.FlushSaves());
        stored = storedComment();
    }
    job->jobThread = false;
    m_manager.Shutdown();
    m_manager.StopSaving();
    plat::TestClock::uninstall();
    EXPECT_EQ(stored, "changed without a word");
}

TEST_F(ManagerThreadsTest, OpeningAFinishedFileHandsItsPathOverAsOneArgument) {
    // A name a shell would split or expand: it must reach the program whole.
    const CString path = u"\\Downloads\\my tool & $(id); 'x'.txt";
    writeFile(path, "text");
    writeFile(u"\\Windows\\viewer.exe", "#!/bin/sh\n");
    std::filesystem::permissions(manager_test::hostPath(u"\\Windows\\viewer.exe"),
                                 std::filesystem::perms::owner_all);
    std::vector<plat::LaunchRequest> launches;
    plat::setShellAssociation(u".txt", u"\\Windows\\viewer.exe");
    plat::setShellExecuteRecorder([&](const plat::LaunchRequest& request) {
        launches.push_back(request);
        return true;
    });
    EXPECT_TRUE(OpenDownloadedFile(path));
    plat::setShellExecuteRecorder(nullptr);
    plat::resetShellAssociations();
    ASSERT_EQ(launches.size(), 1u);
    EXPECT_EQ(utf8(launches[0].verb.c_str()), "open");
    EXPECT_EQ(utf8(launches[0].program.c_str()), "\\Windows\\viewer.exe");
    ASSERT_EQ(launches[0].arguments.size(), 1u);
    EXPECT_EQ(utf8(launches[0].arguments[0].c_str()), utf8(path));
}

}  // namespace
