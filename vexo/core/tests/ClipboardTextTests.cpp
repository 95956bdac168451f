// The clipboard reader against the device's clipboard, with another program (vexo_clipboard_peer) writing it or
// holding it open, as the browser add-on does.
#include "ClipboardText.h"

#include "plat/Clipboard.h"

#include "testsupport/ChildProcess.h"
#include "testsupport/TempDeviceRoot.h"
#include "testsupport/Wait.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <string>
#include <vector>

namespace {

// vexo_clipboard_peer, talked to through its standard input and output.
class Peer : public testsupport::ChildProcess {
public:
    explicit Peer(const std::vector<std::string>& args)
        : ChildProcess(testsupport::testBinaryDir() / "vexo_clipboard_peer", args) {
        if (!started()) ADD_FAILURE() << "cannot start vexo_clipboard_peer";
    }
    // The next line the peer prints; empty when it ended without one. The limit is generous: it only keeps a
    // broken peer from hanging the test.
    std::string nextLine() { return readLine(30000).value_or(""); }
    int exitCode() { return wait(30000); }
};

void leaveOnClipboard(const std::vector<std::string>& args) {
    Peer writer(args);
    EXPECT_EQ(writer.nextLine(), "done");
    EXPECT_EQ(writer.exitCode(), 0);
}

// Whether another thread can open the clipboard, that is whether the reader closed it again.
bool clipboardIsFree() {
    auto opening = std::async(std::launch::async, [] {
        const BOOL opened = OpenClipboard(nullptr);
        if (opened) CloseClipboard();
        return opened != FALSE;
    });
    EXPECT_TRUE(testsupport::ready(opening)) << "OpenClipboard waited for the clipboard";
    return opening.get();
}

std::string utf8(LPCTSTR text) { return text ? plat::toUtf8(plat::view(text)) : std::string("(null)"); }

class ClipboardText : public ::testing::Test {
protected:
    testsupport::TempDeviceRoot m_root;
};

TEST_F(ClipboardText, GivesTheTextAnotherProgramLeftAndClosesTheClipboard) {
    struct Case {
        const char* name;
        std::vector<std::string> peer;  // empty: nothing was ever put on the clipboard
        const char* result;
    } cases[] = {
        {"an address", {"text", "http://example.com/files/big file.zip"}, "http://example.com/files/big file.zip"},
        {"text beyond Latin-1", {"text", "ftp://host/\xc3\xa4\xe2\x82\xac.txt"}, "ftp://host/\xc3\xa4\xe2\x82\xac.txt"},
        {"only a picture", {"image"}, "(null)"},
        {"an empty clipboard", {}, "(null)"},
    };
    for (const Case& c : cases) {
        testsupport::TempDeviceRoot root;
        if (!c.peer.empty()) leaveOnClipboard(c.peer);
        CClipboardText reader;
        EXPECT_EQ(utf8(reader.GetText()), c.result) << c.name;
        EXPECT_TRUE(clipboardIsFree()) << c.name;
    }
}

TEST_F(ClipboardText, ClipboardHeldByAnotherProgramGivesNullWithoutWaiting) {
    leaveOnClipboard({"text", "http://example.com/a.zip"});
    Peer holder({"hold"});
    ASSERT_EQ(holder.nextLine(), "held");
    CClipboardText reader;
    // The holder lets go only when told, after the answer: a reader that waited for it would never answer.
    auto reading = std::async(std::launch::async, [&] { return reader.GetText() == nullptr; });
    const bool answered = testsupport::ready(reading);
    holder.closeInput();
    EXPECT_EQ(holder.exitCode(), 0);
    ASSERT_TRUE(answered) << "the reader waited for the program that holds the clipboard";
    EXPECT_TRUE(reading.get());
    EXPECT_EQ(utf8(reader.GetText()), "http://example.com/a.zip");
}

TEST_F(ClipboardText, EachCallReplacesTheLastCopy) {
    CClipboardText reader;
    leaveOnClipboard({"text", "http://first.example/"});
    EXPECT_EQ(utf8(reader.GetText()), "http://first.example/");
    EXPECT_EQ(utf8(reader.GetText()), "http://first.example/");
    leaveOnClipboard({"text", "http://second.example/a/longer/address.zip"});
    const LPCTSTR second = reader.GetText();
    // The copy is the reader's own: it stays when the clipboard changes again.
    leaveOnClipboard({"image"});
    EXPECT_EQ(utf8(second), "http://second.example/a/longer/address.zip");
}

}  // namespace
