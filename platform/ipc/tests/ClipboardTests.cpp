// The clipboard shared by the processes of a device root.
#include "ClipboardFile.h"
#include "IpcTestSupport.h"

#include "plat/Clipboard.h"
#include "plat/DeviceRoot.h"
#include "plat/Errors.h"
#include "plat/Format.h"
#include "plat/Gui.h"
#include "plat/LastError.h"
#include "testsupport/TempDeviceRoot.h"
#include "testsupport/Wait.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

using ipctest::ChildProcess;

namespace {

bool putText(const plat::wstring& text, HWND owner = nullptr) {
    if (!OpenClipboard(owner)) return false;
    EmptyClipboard();
    HLOCAL block = LocalAlloc(LMEM_FIXED, (text.size() + 1) * sizeof(char16_t));
    std::memcpy(block, text.c_str(), (text.size() + 1) * sizeof(char16_t));
    const bool set = SetClipboardData(CF_UNICODETEXT, block) == block;
    return CloseClipboard() && set;
}

std::optional<plat::wstring> readText() {
    if (!OpenClipboard(nullptr)) return std::nullopt;
    plat::wstring text;
    if (HANDLE data = GetClipboardData(CF_UNICODETEXT)) text = plat::view(static_cast<LPCWSTR>(LocalLock(data)));
    CloseClipboard();
    return text;
}

// A text of the helpers' writers: 4,000 times its writer's letter, '#' and the number of the write.
bool isOneWritersWholeText(const std::string& utf8, const std::string& letters) {
    return utf8.size() >= 4002 && letters.find(utf8[0]) != std::string::npos &&
           utf8.find_first_not_of(utf8[0]) == 4000 && utf8[4000] == '#' &&
           utf8.find_first_not_of("0123456789", 4001) == std::string::npos;
}

std::filesystem::path clipboardFile() { return plat::runtimeFolder() / "clipboard.dat"; }
// Where a writer puts the new contents before they take the clipboard file's place: what the last write swapped out.
std::filesystem::path freshClipboardFile() { return plat::runtimeFolder() / "clipboard.new"; }

std::string fileBytes(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

class ClipboardTest : public ::testing::Test {
protected:
    testsupport::TempDeviceRoot root;
};

TEST_F(ClipboardTest, TextPutByOneProcessIsReadByAnother) {
    ChildProcess writer(ipctest::helperProgram(), {"clip-set", "http://example.com/files/big.zip"});
    ASSERT_EQ(writer.lineStartingWith("set"), std::optional<std::string>("set"));
    EXPECT_TRUE(IsClipboardFormatAvailable(CF_UNICODETEXT));
    EXPECT_TRUE(IsClipboardFormatAvailable(CF_TEXT)) << "the other text format is offered too";
    EXPECT_FALSE(IsClipboardFormatAvailable(CF_DIB));
    EXPECT_EQ(readText(), std::optional<plat::wstring>(u"http://example.com/files/big.zip"));

    ASSERT_TRUE(putText(u"ftp://host/ä-file.txt"));
    ChildProcess reader(ipctest::helperProgram(), {"clip-get"});
    EXPECT_EQ(reader.lineStartingWith("text "), std::optional<std::string>("text ftp://host/ä-file.txt"));
}

TEST_F(ClipboardTest, OpeningFailsAtOnceWhileAnotherProcessHoldsIt) {
    ChildProcess holder(ipctest::helperProgram(), {"clip-hold"});
    ASSERT_EQ(holder.lineStartingWith("held"), std::optional<std::string>("held"));
    // The holder lets go only when told, after the answer: an opener that waited for it would never answer.
    auto opening = std::async(std::launch::async, [] {
        const BOOL opened = OpenClipboard(nullptr);
        return std::make_pair(opened, GetLastError());
    });
    const bool answered = testsupport::ready(opening);
    holder.writeLine("release");
    ASSERT_TRUE(holder.lineStartingWith("released"));
    ASSERT_TRUE(answered) << "OpenClipboard waited for the process that holds the clipboard";
    const auto [opened, error] = opening.get();
    EXPECT_FALSE(opened);
    EXPECT_EQ(error, static_cast<DWORD>(ERROR_ACCESS_DENIED));
    EXPECT_TRUE(OpenClipboard(nullptr));
    EXPECT_TRUE(CloseClipboard());
}

TEST_F(ClipboardTest, OneOpenerAtATimeWithinTheProcessToo) {
    ASSERT_TRUE(OpenClipboard(nullptr));
    EXPECT_TRUE(OpenClipboard(nullptr)) << "the same thread may open it again";
    auto opening = std::async(std::launch::async, [] {
        const BOOL opened = OpenClipboard(nullptr);
        return std::make_pair(opened, GetLastError());
    });
    ASSERT_TRUE(testsupport::ready(opening)) << "OpenClipboard waited for the thread that holds the clipboard";
    const auto fromOtherThread = opening.get();
    EXPECT_FALSE(fromOtherThread.first);
    EXPECT_EQ(fromOtherThread.second, static_cast<DWORD>(ERROR_ACCESS_DENIED));
    EXPECT_TRUE(CloseClipboard());
    EXPECT_FALSE(CloseClipboard());
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_CLIPBOARD_NOT_OPEN));

    struct Case {
        const char* name;
        std::function<bool()> call;
    };
    const Case unopened[] = {
        {"EmptyClipboard", [] { return EmptyClipboard() != FALSE; }},
        {"SetClipboardData",
         [] {
             HLOCAL block = LocalAlloc(LPTR, 2);
             const bool taken = SetClipboardData(CF_UNICODETEXT, block) != nullptr;
             if (!taken) LocalFree(block);  // refused: still the caller's
             return taken;
         }},
        {"GetClipboardData", [] { return GetClipboardData(CF_UNICODETEXT) != nullptr; }},
    };
    for (const Case& c : unopened) {
        SetLastError(0);
        EXPECT_FALSE(c.call()) << c.name;
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_CLIPBOARD_NOT_OPEN)) << c.name;
    }

    // A thread that ends with the clipboard open lets it go.
    std::thread([] { OpenClipboard(nullptr); }).join();
    EXPECT_TRUE(OpenClipboard(nullptr));
    CloseClipboard();
}

TEST_F(ClipboardTest, EmptyingTakesOwnershipAndOnlyTheFormatsSetRemain) {
    WNDCLASS wc{};
    wc.lpfnWndProc = DefWindowProc;
    wc.lpszClassName = u"ClipboardOwner";
    RegisterClass(&wc);
    HWND owner = CreateWindowEx(0, u"ClipboardOwner", u"", WS_POPUP, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr);
    ASSERT_TRUE(putText(u"first", owner));
    EXPECT_EQ(GetClipboardOwner(), owner);
    EXPECT_EQ(CountClipboardFormats(), 2) << "the text and the text it stands in for";

    const UINT custom = RegisterClipboardFormat(u"Vexo Download List");
    EXPECT_EQ(RegisterClipboardFormat(u"vexo download list"), custom);
    ASSERT_TRUE(OpenClipboard(nullptr));
    EmptyClipboard();
    HLOCAL block = LocalAlloc(LMEM_FIXED, 3);
    std::memcpy(block, "abc", 3);
    SetClipboardData(custom, block);
    EXPECT_EQ(GetClipboardData(CF_UNICODETEXT), nullptr) << "emptied: the old text is gone";
    HANDLE back = GetClipboardData(custom);
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(LocalSize(back), 3u);
    EXPECT_EQ(std::memcmp(LocalLock(back), "abc", 3), 0);
    CloseClipboard();
    EXPECT_EQ(GetClipboardOwner(), nullptr);
    EXPECT_FALSE(IsClipboardFormatAvailable(CF_UNICODETEXT));
    EXPECT_EQ(readText(), std::optional<plat::wstring>(u""));
    DestroyWindow(owner);
}

// An opener that does not empty the clipboard works on what another process left there.
TEST_F(ClipboardTest, AnOpenerThatDoesNotEmptyWorksOnWhatAnotherProcessLeft) {
    const UINT custom = RegisterClipboardFormat(u"Vexo Download List");
    struct Case {
        const char* name;
        std::function<bool()> whileOpen;
        std::function<bool()> afterClose;
    };
    const Case cases[] = {
        {"its text is handed out",
         [] {
             HANDLE data = GetClipboardData(CF_UNICODETEXT);
             return data && plat::wstring(static_cast<LPCWSTR>(LocalLock(data))) == u"left by another";
         },
         [] { return true; }},
        {"the queries of the opener see it",
         [] {
             return IsClipboardFormatAvailable(CF_TEXT) && CountClipboardFormats() == 2 &&
                    GetClipboardOwner() == nullptr;
         },
         [] { return true; }},
        {"a format set is added beside it",
         [custom] {
             HLOCAL block = LocalAlloc(LMEM_FIXED, 3);
             std::memcpy(block, "abc", 3);
             return SetClipboardData(custom, block) == block && CountClipboardFormats() == 3;
         },
         [custom] {
             return readText() == std::optional<plat::wstring>(u"left by another") &&
                    IsClipboardFormatAvailable(custom) && CountClipboardFormats() == 3;
         }},
        {"nothing done leaves the file as it was", [] { return true; },
         [] { return readText() == std::optional<plat::wstring>(u"left by another"); }},
    };
    for (const Case& c : cases) {
        ChildProcess writer(ipctest::helperProgram(), {"clip-set", "left by another"});
        ASSERT_EQ(writer.lineStartingWith("set"), std::optional<std::string>("set")) << c.name;
        struct stat before {};
        ASSERT_EQ(::stat(clipboardFile().c_str(), &before), 0);
        ASSERT_TRUE(OpenClipboard(nullptr)) << c.name;
        EXPECT_TRUE(c.whileOpen()) << c.name;
        EXPECT_TRUE(CloseClipboard()) << c.name;
        EXPECT_TRUE(c.afterClose()) << c.name;
        struct stat after {};
        ASSERT_EQ(::stat(clipboardFile().c_str(), &after), 0);
        EXPECT_EQ(after.st_ino != before.st_ino, std::string(c.name) == "a format set is added beside it")
            << c.name << ": the file is written when, and only when, the contents changed";
    }
}

// Clipboard contents as another process might leave them: one format, its bytes as they are.
void writeRawClipboard(UINT format, const std::string& bytes) {
    std::string file;
    auto put = [&](const void* data, size_t size) { file.append(static_cast<const char*>(data), size); };
    const uint32_t magic = 0x31424356, count = 1, formatField = format;
    const uint64_t owner = 0, size = bytes.size();
    put(&magic, 4);
    put(&owner, 8);
    put(&count, 4);
    put(&formatField, 4);
    put(&size, 8);
    file += bytes;
    std::ofstream(plat::runtimeFolder() / "clipboard.dat", std::ios::binary | std::ios::trunc) << file;
}

TEST_F(ClipboardTest, TextIsHandedOutEndingInItsNulWhateverWasStored) {
    using namespace std::string_literals;
    struct Case {
        UINT format;
        std::string stored;
        std::string expected;  // the bytes handed out, up to and with the NUL
    };
    const Case cases[] = {
        {CF_UNICODETEXT, "a\0b\0c\0"s, "a\0b\0c\0\0\0"s},
        {CF_UNICODETEXT, "a\0b\0c"s, "a\0b\0\0\0"s},
        {CF_UNICODETEXT, ""s, "\0\0"s},
        {CF_UNICODETEXT, "a\0\0\0"s, "a\0\0\0"s},
        {CF_TEXT, "xyz"s, "xyz\0"s},
    };
    for (const Case& c : cases) {
        writeRawClipboard(c.format, c.stored);
        ASSERT_TRUE(OpenClipboard(nullptr));
        HANDLE data = GetClipboardData(c.format);
        ASSERT_NE(data, nullptr);
        EXPECT_EQ(std::string(static_cast<const char*>(LocalLock(data)), LocalSize(data)), c.expected)
            << c.format << " " << c.stored.size();
        CloseClipboard();
    }

    // Nor does a caller's block without a NUL make the clipboard hand out an endless text.
    ASSERT_TRUE(OpenClipboard(nullptr));
    EmptyClipboard();
    HLOCAL block = LocalAlloc(LMEM_FIXED, 6);
    std::memcpy(block, u"abc", 6);
    SetClipboardData(CF_UNICODETEXT, block);
    CloseClipboard();
    EXPECT_EQ(readText(), std::optional<plat::wstring>(u"abc"));
}

// Whatever another process left, a query reads at most the clipboard's bound; what the clipboard would not read
// back is never written.
TEST_F(ClipboardTest, NothingPastTheBoundIsReadOrStored) {
    const size_t textBytes = plat::kClipboardMaxBytes - 16 - 12;  // with the file's and the format's bookkeeping
    struct Case {
        size_t stored;
        bool read;
    };
    for (const Case& c : {Case{textBytes, true}, Case{textBytes + 2, false}}) {
        writeRawClipboard(CF_UNICODETEXT, std::string(c.stored, 'a'));
        EXPECT_EQ(IsClipboardFormatAvailable(CF_UNICODETEXT), c.read ? TRUE : FALSE) << c.stored;
        EXPECT_EQ(CountClipboardFormats(), c.read ? 2 : 0) << c.stored;
    }

    ASSERT_TRUE(putText(u"kept"));
    ASSERT_TRUE(OpenClipboard(nullptr));
    for (const Case& c : {Case{textBytes + 2, false}, Case{textBytes, true}}) {
        HLOCAL block = LocalAlloc(LMEM_FIXED, c.stored);
        std::memset(block, 'b', c.stored);
        SetLastError(0);
        const HANDLE set = SetClipboardData(CF_UNICODETEXT, block);
        EXPECT_EQ(set != nullptr, c.read) << c.stored;
        if (!set) {
            EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOT_ENOUGH_MEMORY));
            LocalFree(block);  // refused: still the caller's
            HANDLE still = GetClipboardData(CF_UNICODETEXT);
            ASSERT_NE(still, nullptr);
            EXPECT_EQ(plat::wstring(static_cast<LPCWSTR>(LocalLock(still))), u"kept");
        }
    }
    ASSERT_TRUE(CloseClipboard());
    EXPECT_TRUE(IsClipboardFormatAvailable(CF_UNICODETEXT)) << "the largest text the clipboard takes is read back";
}

TEST_F(ClipboardTest, ConcurrentWritersNeverLeaveATornText) {
    ChildProcess a(ipctest::helperProgram(), {"clip-loop", "a", "60"});
    ChildProcess b(ipctest::helperProgram(), {"clip-loop", "b", "60"});
    int reads = 0;
    std::string torn;  // the first text that was not one writer's, whole
    auto finished = [](ChildProcess& p) { return p.lineStartingWith("done", 0).has_value(); };
    bool aDone = false, bDone = false;
    const bool ended = testsupport::waitUntil(
        [&] {
            if (auto text = readText(); text && !text->empty()) {
                ++reads;
                const std::string utf8 = plat::toUtf8(*text);
                if (!isOneWritersWholeText(utf8, "ab")) torn = utf8;
            }
            aDone = aDone || finished(a);
            bDone = bDone || finished(b);
            return !torn.empty() || (aDone && bDone);
        },
        std::chrono::seconds(60));
    EXPECT_TRUE(torn.empty()) << "a text is one writer's, whole; read " << torn.size() << " characters: "
                              << torn.substr(0, 40) << "...";
    EXPECT_TRUE(ended && aDone && bDone);
    EXPECT_GT(reads, 0);
}

// The queries read the file without taking the clipboard, so its name must hold whole contents at every moment,
// never none and never a part, however often others replace them.
TEST_F(ClipboardTest, QueriesWithoutTheClipboardFindWholeContentsWhileOthersReplaceThem) {
    ASSERT_TRUE(putText(u"first"));
    ChildProcess a(ipctest::helperProgram(), {"clip-loop", "a", "60"});
    ChildProcess b(ipctest::helperProgram(), {"clip-loop", "b", "60"});
    auto finished = [](ChildProcess& p) { return p.lineStartingWith("done", 0).has_value(); };
    bool aDone = false, bDone = false;
    int looks = 0, missed = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!(aDone && bDone) && std::chrono::steady_clock::now() < deadline) {
        ++looks;
        if (CountClipboardFormats() != 2 || !IsClipboardFormatAvailable(CF_UNICODETEXT)) ++missed;
        aDone = aDone || finished(a);
        bDone = bDone || finished(b);
    }
    ASSERT_TRUE(aDone && bDone);
    EXPECT_EQ(missed, 0) << "of " << looks << " looks, " << missed << " found no text";
    EXPECT_TRUE(isOneWritersWholeText(plat::toUtf8(readText().value_or(u"")), "ab"));
}

// A writer killed at any step leaves what it found or what it wrote, whole; the next writer replaces either.
TEST_F(ClipboardTest, WhatAKilledWriterLeftReadsAsTheOldOrTheNewContents) {
    ASSERT_TRUE(putText(u"old"));
    const std::string oldFile = fileBytes(clipboardFile());
    ASSERT_TRUE(putText(u"new"));
    const std::string newFile = fileBytes(clipboardFile());
    ASSERT_NE(oldFile, newFile);
    struct Case {
        const char* step;
        std::optional<std::string> file;   // the clipboard file's bytes; none when there is no such file
        std::optional<std::string> fresh;  // the writer's fresh file
        plat::wstring read;
    };
    const Case cases[] = {
        {"the fresh file just made", oldFile, std::string(), u"old"},
        {"the fresh file half written", oldFile, newFile.substr(0, newFile.size() / 2), u"old"},
        {"the fresh file whole", oldFile, newFile, u"old"},
        {"swapped, the old not yet removed", newFile, oldFile, u"new"},
        {"the first contents half written", std::nullopt, newFile.substr(0, newFile.size() / 2), u""},
        {"the first contents whole, not yet in place", std::nullopt, newFile, u""},
    };
    for (const Case& c : cases) {
        std::filesystem::remove(clipboardFile());
        std::filesystem::remove(freshClipboardFile());
        if (c.file) std::ofstream(clipboardFile(), std::ios::binary) << *c.file;
        if (c.fresh) std::ofstream(freshClipboardFile(), std::ios::binary) << *c.fresh;
        EXPECT_EQ(IsClipboardFormatAvailable(CF_UNICODETEXT) != FALSE, !c.read.empty()) << c.step;
        EXPECT_EQ(readText(), std::optional<plat::wstring>(c.read)) << c.step;
        EXPECT_TRUE(putText(u"next")) << c.step;
        EXPECT_EQ(readText(), std::optional<plat::wstring>(u"next")) << c.step;
        // What the write replaced is kept whole as the next spare; a first write has none.
        EXPECT_EQ(std::filesystem::exists(freshClipboardFile()), c.file.has_value()) << c.step;
        if (c.file) EXPECT_EQ(fileBytes(freshClipboardFile()), *c.file) << c.step;
    }
}

// A write fills the file an earlier write swapped out, whatever it held: what is left of longer contents is cut.
TEST_F(ClipboardTest, ContentsWrittenOverLongerOnesAreTheSameFileAsWrittenFresh) {
    ASSERT_TRUE(putText(u"c"));
    const std::string fresh = fileBytes(clipboardFile());
    for (const plat::wstring& earlier : {plat::wstring(4000, u'a'), plat::wstring(u"b"), plat::wstring()}) {
        ASSERT_TRUE(putText(earlier));
        ASSERT_TRUE(putText(u"between"));
        ASSERT_TRUE(putText(u"c"));  // into the file that held the earlier contents
        EXPECT_EQ(fileBytes(clipboardFile()), fresh) << earlier.size() << " characters before";
        EXPECT_EQ(readText(), std::optional<plat::wstring>(u"c"));
    }
}

// A query that opened the clipboard's file just before a write swapped it out may still be reading it: the next
// writer leaves that file to it and writes a new one, whatever the query then finds.
TEST_F(ClipboardTest, AWriterLeavesTheSpareAQueryStillReads) {
    ASSERT_TRUE(putText(u"read by the query"));
    ASSERT_TRUE(putText(u"the current text"));
    const std::string held = fileBytes(freshClipboardFile());
    const int fd = ::open(freshClipboardFile().c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::flock(fd, LOCK_SH | LOCK_NB), 0);  // as a query holds the file it reads
    struct stat before {};
    ASSERT_EQ(::fstat(fd, &before), 0);

    ASSERT_TRUE(putText(u"written meanwhile"));
    EXPECT_EQ(readText(), std::optional<plat::wstring>(u"written meanwhile"));
    std::string after(held.size() + 16, '\0');
    const ssize_t got = ::pread(fd, after.data(), after.size(), 0);
    ASSERT_GE(got, 0);
    after.resize(static_cast<size_t>(got));
    EXPECT_EQ(after, held) << "the file the query reads is unchanged";
    struct stat spare {};
    ASSERT_EQ(::stat(freshClipboardFile().c_str(), &spare), 0);
    EXPECT_NE(spare.st_ino, before.st_ino) << "the held file is no longer the spare";
    ::close(fd);

    ASSERT_TRUE(putText(u"and again"));
    EXPECT_EQ(readText(), std::optional<plat::wstring>(u"and again"));
    EXPECT_EQ(CountClipboardFormats(), 2);
}

// What a writer does to the file a query without the clipboard opened, between the query's steps.
enum class Meanwhile { FilledAndSwappedInAfterTheRead, KilledWhileFilling };
Meanwhile g_meanwhile;
std::string g_fill;     // the whole file the writer fills the query's file with
int g_fillFd = -1;      // the writer's descriptor while it fills
int g_openedSteps = 0;  // the writer takes the file away at the query's first open only

void writeTo(int fd, const std::string& bytes) { ASSERT_EQ(::write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size())); }

void writerBetweenQuerySteps(plat::ipc::UnheldQueryStep step) {
    if (step == plat::ipc::UnheldQueryStep::Opened && g_openedSteps++ == 0) {
        // Another process's write swaps the opened file out; then a writer starts filling it as the spare.
        ChildProcess writer(ipctest::helperProgram(), {"clip-set", "the current text"});
        ASSERT_EQ(writer.lineStartingWith("set"), std::optional<std::string>("set"));
        ASSERT_EQ(writer.wait(), 0);
        g_fillFd = ::open(freshClipboardFile().c_str(), O_WRONLY | O_CLOEXEC);
        ASSERT_GE(g_fillFd, 0);
        ASSERT_EQ(::flock(g_fillFd, LOCK_EX | LOCK_NB), 0);
        ASSERT_EQ(::ftruncate(g_fillFd, 0), 0);
        writeTo(g_fillFd, g_fill.substr(0, g_fill.size() / 2));
        if (g_meanwhile == Meanwhile::KilledWhileFilling) {
            ::close(g_fillFd);
            g_fillFd = -1;
        }
    } else if (step == plat::ipc::UnheldQueryStep::Read && g_fillFd >= 0) {
        writeTo(g_fillFd, g_fill.substr(g_fill.size() / 2));
        ::close(g_fillFd);
        g_fillFd = -1;
        ASSERT_EQ(::renameat2(AT_FDCWD, freshClipboardFile().c_str(), AT_FDCWD, clipboardFile().c_str(),
                              RENAME_EXCHANGE),
                  0);
    }
}

// A query reads the clipboard's file without the clipboard: a writer may swap that very file out after the query
// opened it and fill it again as its spare. The query still finds one whole contents, never the part filled.
TEST_F(ClipboardTest, AQueryNeverTakesTheFileAWriterFillsAfterItOpenedIt) {
    const struct {
        const char* name;
        Meanwhile meanwhile;
        plat::wstring after;
    } cases[] = {
        {"filled and swapped in after the query read", Meanwhile::FilledAndSwappedInAfterTheRead, u"filled"},
        {"the writer killed while filling", Meanwhile::KilledWhileFilling, u"the current text"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(putText(u"filled"));
        g_fill = fileBytes(clipboardFile());
        ASSERT_TRUE(putText(u"first"));
        g_meanwhile = c.meanwhile;
        g_openedSteps = 0;
        plat::ipc::setUnheldQueryHook(writerBetweenQuerySteps);
        const BOOL available = IsClipboardFormatAvailable(CF_UNICODETEXT);
        plat::ipc::setUnheldQueryHook(nullptr);
        if (g_fillFd >= 0) ::close(g_fillFd);
        g_fillFd = -1;
        EXPECT_EQ(g_openedSteps > 0, true) << "the query looked";
        EXPECT_TRUE(available) << "the query found no whole contents";
        EXPECT_EQ(readText(), std::optional<plat::wstring>(c.after));
    }
}

TEST_F(ClipboardTest, AWriterKilledMidWriteLeavesOneWholeTextAndTheNextWriterGoesOn) {
    for (const std::string tag : {"a", "b", "c", "d", "e", "f", "g", "h"}) {
        ChildProcess writer(ipctest::helperProgram(), {"clip-forever", tag});
        ASSERT_TRUE(writer.lineStartingWith("writing")) << tag;
        writer.kill(SIGKILL);  // somewhere in a later write
        ASSERT_EQ(writer.wait(), -SIGKILL) << tag;
        EXPECT_EQ(CountClipboardFormats(), 2) << tag;
        const std::string text = plat::toUtf8(readText().value_or(u""));
        EXPECT_TRUE(isOneWritersWholeText(text, tag)) << tag << ": " << text.size() << " bytes";
        EXPECT_TRUE(putText(u"next")) << tag;
        EXPECT_EQ(readText(), std::optional<plat::wstring>(u"next")) << tag;
    }
}

}  // namespace
