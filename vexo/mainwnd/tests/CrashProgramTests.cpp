// The program `vexo` killed with SIGKILL in the middle of its work, then started again: its list on disk, read as
// the next start reads it, holds every download the user added, a finished one is never asked for again, and a
// running one resumes where it was and ends byte for byte. Also when its data folder was full for a while: the
// user is told, and once there is room again the list is written without any further change.
#include "DownloadingVexo.h"

#include "testsupport/NginxServer.h"
#include "testsupport/NumberedBytes.h"

#include <algorithm>
#include <chrono>
#include <csignal>
#include <fstream>
#include <functional>
#include <future>
#include <optional>
#include <sstream>
#include <thread>

namespace {

using testsupport::numberedBytes;

namespace fs = std::filesystem;
using vexotest::platctl;
using vexotest::readFile;
using vexotest::firstLine;
using vexotest::SavedDownload;
using vexotest::windowsListed;
using vexotest::messageBoxSaying;
using vexotest::windowListed;

constexpr int kExitCommand = 32784;
// A command of the view that changes nothing the files keep: the view asks for a whole save after every command
// sent to it.
constexpr int kViewDownloadsCommand = 32807;
constexpr const char* kViewChildId = "59648";
// A list journal that holds no change yet: its header alone.
constexpr uintmax_t kEmptyJournalBytes = 24;

class KilledVexo : public vexotest::DownloadingVexo {};

TEST_F(KilledVexo, KeepsEveryDownloadFetchesNoFinishedFileAgainAndResumesTheRunningOne) {
    if (!testsupport::NginxServer::available()) GTEST_SKIP() << testsupport::NginxServer::missingReason();
    testsupport::NginxOptions options;
    options.extraServerConfig = "location /slow/ { limit_rate 100k; }";
    testsupport::NginxServer nginx(options);
    const std::string done = numberedBytes(200000, 1);
    const std::string running = numberedBytes(6000000, 2);
    nginx.writeFile("done.bin", done);
    nginx.writeFile("slow/running.bin", running);
    const std::string doneAddress = nginx.url("/done.bin");
    const std::string runningAddress = nginx.url("/slow/running.bin");

    std::string window;
    auto vexo = start(window);
    ASSERT_FALSE(window.empty()) << "no Vexo window";
    addThroughTheDialog(doneAddress);
    ASSERT_TRUE(waitFor([&] { return complete(saved(doneAddress)); }))
        << "the finished download is not saved finished";
    addThroughTheDialog(runningAddress);
    ASSERT_TRUE(waitFor([&] { return started(saved(runningAddress)); }))
        << "the running download's progress is not saved";
    vexo->kill(SIGKILL);
    vexo->wait();
    const double killedAt = std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
    ASSERT_FALSE(saved(runningAddress)->complete) << "the download ended before the kill: nothing to resume";

    auto again = start(window);
    ASSERT_FALSE(window.empty()) << "no Vexo window after the kill";
    ASSERT_TRUE(saved(doneAddress).has_value());
    ASSERT_TRUE(waitFor([&] { return complete(saved(runningAddress)); }))
        << "the running download did not end after the restart";
    ASSERT_EQ(platctl({"command", window, std::to_string(kExitCommand)}).exitCode, 0);
    EXPECT_EQ(again->wait(30000), 0);

    EXPECT_TRUE(readFile(downloaded("done.bin")) == done) << "done.bin differs";
    EXPECT_TRUE(readFile(downloaded("running.bin")) == running) << "running.bin differs";
    // A file is fetched in requests that follow one another: fetched again, it would cost its bytes again.
    uint64_t doneBytes = 0;
    int resumedRequests = 0;
    for (const auto& entry : nginx.accessLog()) {
        if (entry.requestLine.find(" /done.bin ") != std::string::npos) doneBytes += entry.bodyBytes;
        if (entry.requestLine.find(" /slow/running.bin ") == std::string::npos) continue;
        if (entry.endSeconds - entry.durationSeconds < killedAt) continue;
        ++resumedRequests;
        EXPECT_TRUE(entry.range.rfind("bytes=", 0) == 0 && entry.range.rfind("bytes=0-", 0) != 0)
            << "after the restart the running download asked for " << (entry.range.empty() ? "the whole file" : entry.range);
    }
    EXPECT_EQ(doneBytes, done.size()) << "the finished file was asked for again";
    EXPECT_GT(resumedRequests, 0);
}

bool handOverAnsweringTheBoxes(const std::string& address, bool boxDue);

// The list file taken from under the running program (deleted, or a folder put in its place), one more download,
// a kill a few seconds later: the next start lists every download.
TEST_F(KilledVexo, ListFileTakenWhileRunningLosesNoDownload) {
    if (!testsupport::NginxServer::available()) GTEST_SKIP() << testsupport::NginxServer::missingReason();
    struct Case {
        const char* what;
        std::function<void(const fs::path&)> take;
    };
    const Case cases[] = {
        {"deleted", [](const fs::path& list) { fs::remove(list); }},
        {"a folder in its place", [](const fs::path& list) {
             // The program may write the list again between the two steps: they are taken again until it stands.
             std::error_code error;
             do fs::remove(list, error);
             while (!fs::create_directory(list, error));
         }},
    };
    testsupport::NginxServer nginx;
    int round = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(folder() / "Data");
        fs::create_directories(folder() / "Data");
        std::vector<std::string> addresses;
        for (int i = 0; i < 3; ++i) {
            const std::string name = "taken" + std::to_string(round) + "-" + std::to_string(i) + ".bin";
            nginx.writeFile(name, numberedBytes(20000, i + 1));
            addresses.push_back(nginx.url("/" + name));
        }
        ++round;
        std::string window;
        auto vexo = start(window);
        ASSERT_FALSE(window.empty()) << "no Vexo window";
        for (size_t i = 0; i < 2; ++i) {
            addThroughTheDialog(addresses[i]);
            ASSERT_TRUE(waitFor([&] { return complete(saved(addresses[i])); }));
        }
        c.take(folder() / "Data" / "downloads.sav");
        // A save under way as the folder came may have failed, and tells so before the dialog comes.
        handOverAnsweringTheBoxes(addresses[2], false);
        const std::string last = addresses[2].substr(addresses[2].rfind('/') + 1);
        ASSERT_TRUE(waitFor([&] { return downloadedWhole(last, 20000); }));
        std::this_thread::sleep_for(std::chrono::seconds(3));
        vexo->kill(SIGKILL);
        vexo->wait();
        for (const std::string& address : addresses) EXPECT_TRUE(saved(address).has_value()) << address << " lost";
    }
}

// The data folder on a small file system of its own, in a user and mount namespace that a holder process keeps
// alive across the program's kill; the program runs in it, and this process sees the folder through the holder.
class SmallDataDisk {
public:
    explicit SmallDataDisk(const fs::path& dataFolder)
        : m_holder("/usr/bin/unshare",
                   {"--user", "--map-root-user", "--mount", "sh", "-c",
                    "mount -t tmpfs -o size=1m tmpfs \"$0\" && echo mounted && exec cat", dataFolder.string()}) {
        m_mounted = m_holder.readLine(20000) == std::optional<std::string>("mounted");
    }
    ~SmallDataDisk() {
        m_holder.closeInput();
        m_holder.wait();
    }
    bool mounted() const { return m_mounted; }
    // A path as the holder's namespace has it.
    fs::path inside(const fs::path& path) const {
        return fs::path("/proc") / std::to_string(m_holder.pid()) / "root" / path.relative_path();
    }
    std::unique_ptr<testsupport::ChildProcess> run(const fs::path& program) const {
        return std::make_unique<testsupport::ChildProcess>(
            "/usr/bin/nsenter",
            std::vector<std::string>{"--target", std::to_string(m_holder.pid()), "--user", "--mount", program.string()});
    }

private:
    testsupport::ChildProcess m_holder;
    bool m_mounted = false;
};

// Writes until the file system has no room left.
void fillUp(const fs::path& file) {
    std::ofstream out(file, std::ios::binary);
    const std::string block(4096, 'x');
    while (out.write(block.data(), static_cast<std::streamsize>(block.size())) && out.flush()) {
    }
}

// The first message box's text, or nothing when none comes up within the time.
std::string messageBoxText(int seconds) {
    const std::string box = firstLine(platctl({"wait", "plat.MessageBox", "-", std::to_string(seconds)}));
    if (box.empty()) return {};
    for (const std::string& part : platctl({"children", box}).lines)
        if (part.find(" plat.MessageBoxText ") != std::string::npos) return part;
    return {};
}

void answerMessageBox() {
    const std::string box = firstLine(platctl({"wait", "plat.MessageBox", "-", "0"}));
    for (const std::string& part : platctl({"children", box}).lines)
        if (part.find(" plat.MessageBoxButton ") != std::string::npos)
            platctl({"tap", part.substr(0, part.find(' ')), "10", "10"});
}

bool messageBoxUp() {
    const auto windows = vexotest::windowLines();
    return std::any_of(windows.begin(), windows.end(),
                       [](const std::string& line) { return line.find(" plat.MessageBox ") != std::string::npos; });
}

// The address handed over and confirmed while the data folder is full, each message box answered as it comes: a
// save that failed before the hand-over (a record, a journal folded) has its box up first, and the dialog waits
// for its answer; the add's own save tells after the dialog. True when the cannot-save box was seen.
bool handOverAnsweringTheBoxes(const std::string& address, bool boxDue) {
    EXPECT_EQ(platctl({"clipboard", address}).exitCode, 0);
    auto handOver = std::async(std::launch::async, [] {
        return platctl({"copydata", "WCE_VEXO2_CLASS", "Vexo", "VexoPIE"});
    });
    bool told = false, confirmed = false;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::chrono::steady_clock::now() < end) {
        if (messageBoxUp()) {
            told |= messageBoxText(0).find("Vexo cannot save its data") != std::string::npos;
            answerMessageBox();
            continue;
        }
        if (!confirmed) {
            const std::string dialog = firstLine(platctl({"wait", "-", "Add Download", "0"}));
            if (!dialog.empty()) confirmed = platctl({"key", dialog, "13"}).exitCode == 0;
        }
        const bool returned = handOver.wait_for(std::chrono::milliseconds(200)) == std::future_status::ready;
        if (confirmed && returned && (told || !boxDue)) break;
    }
    EXPECT_TRUE(confirmed) << "no Add Download dialog for " << address << "; the windows:\n" << windowsListed();
    return told;
}

TEST_F(KilledVexo, AFullDataFolderIsToldAndWrittenOnceThereIsRoomWithoutAnotherChange) {
    if (!testsupport::NginxServer::available()) GTEST_SKIP() << testsupport::NginxServer::missingReason();
    SmallDataDisk disk(folder() / "Data");
    if (!disk.mounted()) GTEST_SKIP() << "no unshare --user --mount here";
    plat::setDeviceRoot(root.device());
    auto saved = [&](const std::string& address) {
        return savedFrom(disk.inside(folder() / "Data"), address);
    };
    testsupport::NginxServer nginx;
    const std::vector<std::string> names = {"one.bin", "two.bin", "three.bin"};
    std::vector<std::string> addresses;
    for (size_t i = 0; i < names.size(); ++i) {
        nginx.writeFile(names[i], numberedBytes(20000, static_cast<int>(i + 1)));
        addresses.push_back(nginx.url("/" + names[i]));
    }

    auto vexo = disk.run(program());
    const std::string window = firstLine(platctl({"wait", "WCE_VEXO2_CLASS", "Vexo", "20"}));
    ASSERT_FALSE(window.empty()) << "no Vexo window";
    const fs::path filler = disk.inside(folder() / "Data" / "filler");
    fillUp(filler);

    // The start's own saves may still be under way when the folder fills: the box can come before the dialog.
    ASSERT_TRUE(handOverAnsweringTheBoxes(addresses[0], true)) << "the user was not told";
    for (size_t i = 1; i < addresses.size(); ++i) addThroughTheDialog(addresses[i]);
    for (const std::string& name : names)
        ASSERT_TRUE(waitFor([&] { return downloadedWhole(name, 20000); }))
            << name << " never finished";
    EXPECT_EQ(messageBoxText(0), "") << "told more than once";

    fs::remove(filler);
    // The saver's next try finds room: no change of the user's is needed for it.
    const std::string mended = messageBoxText(30);
    EXPECT_NE(mended.find("saved again"), std::string::npos) << "not told that the data is saved again: " << mended;
    for (const std::string& address : addresses)
        ASSERT_TRUE(waitFor([&] { return complete(saved(address)); })) << address << " not listed";
    vexo->kill(SIGKILL);
    vexo->wait();

    for (const std::string& address : addresses) {
        const auto kept = saved(address);
        ASSERT_TRUE(kept.has_value()) << address << " lost by the kill";
        EXPECT_TRUE(kept->complete) << address;
    }
    auto again = disk.run(program());
    const std::string restarted = firstLine(platctl({"wait", "WCE_VEXO2_CLASS", "Vexo", "20"}));
    ASSERT_FALSE(restarted.empty()) << "no Vexo window after the kill";
    EXPECT_EQ(messageBoxText(0), "") << "the restart found something to tell";
    ASSERT_EQ(platctl({"command", restarted, std::to_string(kExitCommand)}).exitCode, 0);
    EXPECT_EQ(again->wait(30000), 0);
    int fetches = 0;
    for (const auto& entry : nginx.accessLog()) fetches += entry.requestLine.find(".bin ") != std::string::npos;
    EXPECT_EQ(fetches, 3) << "a finished download was fetched again";
}

// Taps the message box's button with that text; false when there is none.
bool pressMessageBoxButton(const std::string& box, const std::string& text) {
    for (const std::string& part : platctl({"children", box}).lines)
        if (part.find(" plat.MessageBoxButton \"" + text + "\"") != std::string::npos)
            return platctl({"tap", part.substr(0, part.find(' ')), "10", "10"}).exitCode == 0;
    return false;
}

// Changes made while the data folder is full, then Exit: the question to try again answered Retry once there is
// room, or Cancel, or the program killed while it asks (a whole-list save has just failed). The next start, with
// room, lists whatever was written before: the two downloads saved before the disk filled always, the two added
// while full when Retry wrote them.
TEST_F(KilledVexo, ExitOnAFullDataFolderAsksAgainAndNeverUndoesWhatWasWritten) {
    if (!testsupport::NginxServer::available()) GTEST_SKIP() << testsupport::NginxServer::missingReason();
    enum class Ending { RetryWithRoom, Cancel, KilledAtTheQuestion };
    struct Case {
        const char* what;
        Ending ending;
        bool fullAddsKept;
    };
    const Case cases[] = {
        {"Retry once there is room", Ending::RetryWithRoom, true},
        {"Cancel", Ending::Cancel, false},
        {"killed at the question", Ending::KilledAtTheQuestion, false},
    };
    testsupport::NginxServer nginx;
    int round = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SmallDataDisk disk(folder() / "Data");
        if (!disk.mounted()) GTEST_SKIP() << "no unshare --user --mount here";
        plat::setDeviceRoot(root.device());
        std::vector<std::string> addresses;
        for (int i = 0; i < 4; ++i) {
            const std::string name = "full" + std::to_string(round) + "-" + std::to_string(i) + ".bin";
            nginx.writeFile(name, numberedBytes(20000, i + 1));
            addresses.push_back(nginx.url("/" + name));
        }
        ++round;
        auto saved = [&](const std::string& address) {
            return savedFrom(disk.inside(folder() / "Data"), address);
        };

        auto vexo = disk.run(program());
        const std::string window = firstLine(platctl({"wait", "WCE_VEXO2_CLASS", "Vexo", "20"}));
        ASSERT_FALSE(window.empty()) << "no Vexo window";
        for (size_t i = 0; i < 2; ++i) {
            addThroughTheDialog(addresses[i]);
            ASSERT_TRUE(waitFor([&] { return complete(saved(addresses[i])); }));
        }
        const fs::path filler = disk.inside(folder() / "Data" / "filler");
        fillUp(filler);
        // An add's journal batch may still fit in the room the journal holds: the box may come now or at the Exit.
        handOverAnsweringTheBoxes(addresses[2], false);
        handOverAnsweringTheBoxes(addresses[3], false);
        ASSERT_TRUE(waitFor([&] { return fs::exists(downloaded(addresses[3].substr(addresses[3].rfind('/') + 1))); }))
            << "the last add never downloaded; the windows:\n" << windowsListed();
        // A journal batch may still fit where a whole list does not: what it took is written, whatever follows.
        std::vector<bool> written(addresses.size());
        for (size_t i = 0; i < addresses.size(); ++i) written[i] = saved(addresses[i]).has_value();
        platctl({"command", window, std::to_string(kExitCommand)});
        const std::string question = messageBoxSaying("Try again?", 60);
        ASSERT_FALSE(question.empty()) << "Exit did not ask; the windows:\n" << windowsListed();
        if (c.ending == Ending::KilledAtTheQuestion) {
            vexo->kill(SIGKILL);
            vexo->wait();
        } else {
            if (c.ending == Ending::RetryWithRoom) fs::remove(filler);
            ASSERT_TRUE(pressMessageBoxButton(question, c.ending == Ending::RetryWithRoom ? "Retry" : "Cancel"));
            // A box about saving that came after the last add may still be up under the question.
            if (c.ending == Ending::Cancel) {
                ASSERT_TRUE(waitFor([&] { return !windowListed(question); })) << "the question stays";
                EXPECT_EQ(messageBoxSaying("Try again?", 3), "") << "asked again after Cancel";
            }
            EXPECT_EQ(vexo->wait(30000), 0);
        }
        fs::remove(filler);

        auto again = disk.run(program());
        const std::string restarted = firstLine(platctl({"wait", "WCE_VEXO2_CLASS", "Vexo", "20"}));
        ASSERT_FALSE(restarted.empty()) << "no Vexo window after the restart";
        ASSERT_EQ(platctl({"command", restarted, std::to_string(kExitCommand)}).exitCode, 0);
        EXPECT_EQ(again->wait(30000), 0);
        for (size_t i = 0; i < addresses.size(); ++i)
            if (i < 2 || c.fullAddsKept || written[i])
                EXPECT_TRUE(saved(addresses[i]).has_value()) << addresses[i] << " lost (written " << written[i] << ")";
    }
}

// The main view inside the frame window.
std::string viewOf(const std::string& frame) {
    for (const std::string& line : platctl({"children", frame}).lines) {
        std::istringstream fields(line);
        std::string handle, id;
        if (fields >> handle >> id && id == kViewChildId) return handle;
    }
    return {};
}

// A download added while the data folder is full reaches the journal (the room left in its last block takes the
// change); the whole list, written next, does not fit. Killed while the folder is still full, the program lists
// the download at its next start with room: a failed whole save never takes away what the journal held. The list
// is made larger than the journal, so that freeing the journal would still leave no room for it.
TEST_F(KilledVexo, AWholeListSaveFailingOnAFullDataFolderLeavesWhatTheJournalHeld) {
    if (!testsupport::NginxServer::available()) GTEST_SKIP() << testsupport::NginxServer::missingReason();
    SmallDataDisk disk(folder() / "Data");
    if (!disk.mounted()) GTEST_SKIP() << "no unshare --user --mount here";
    plat::setDeviceRoot(root.device());
    const fs::path data = disk.inside(folder() / "Data");
    auto saved = [&](const std::string& address) { return savedFrom(data, address); };
    testsupport::NginxServer nginx;
    constexpr int kEarlier = 16;
    std::vector<std::string> earlier;
    for (int i = 0; i < kEarlier; ++i) {
        const std::string name = "earlier-" + std::to_string(i) + "-" + std::string(200, 'n') + ".bin";
        nginx.writeFile(name, numberedBytes(2000, i + 1));
        earlier.push_back(nginx.url("/" + name));
    }
    nginx.writeFile("while-full.bin", numberedBytes(2000, 99));
    const std::string whileFull = nginx.url("/while-full.bin");

    auto vexo = disk.run(program());
    const std::string window = firstLine(platctl({"wait", "WCE_VEXO2_CLASS", "Vexo", "20"}));
    ASSERT_FALSE(window.empty()) << "no Vexo window";
    const std::string view = viewOf(window);
    ASSERT_FALSE(view.empty()) << "no view in the Vexo window";
    for (const std::string& address : earlier) addThroughTheDialog(address);
    for (const std::string& address : earlier)
        ASSERT_TRUE(waitFor([&] { return complete(saved(address)); })) << address;
    // The whole list written with room: its journal holds the header alone, the rest of its block free.
    const fs::path journal = data / "downloads.jnl";
    ASSERT_EQ(platctl({"command", view, std::to_string(kViewDownloadsCommand)}).exitCode, 0);
    ASSERT_TRUE(waitFor([&] {
        std::error_code error;
        return fs::file_size(journal, error) == kEmptyJournalBytes && !error;
    })) << "the whole list was not written";
    ASSERT_GT(fs::file_size(data / "downloads.sav"), 24576u) << "the list would fit in the room its journal holds";

    const fs::path filler = disk.inside(folder() / "Data" / "filler");
    fillUp(filler);
    addThroughTheDialog(whileFull);
    // Its end too, so that the save asked for next is not one the download's end still waits for.
    ASSERT_TRUE(waitFor([&] { return complete(saved(whileFull)); }))
        << "the change never reached the journal";
    // A change no one named: the next save writes the whole list, and fails; so do its tries after 1 and 2 s.
    ASSERT_EQ(platctl({"command", view, std::to_string(kViewDownloadsCommand)}).exitCode, 0);
    ASSERT_NE(messageBoxText(30).find("Vexo cannot save its data"), std::string::npos) << "the user was not told";
    std::this_thread::sleep_for(std::chrono::seconds(4));
    vexo->kill(SIGKILL);
    vexo->wait();
    fs::remove(filler);

    auto again = disk.run(program());
    const std::string restarted = firstLine(platctl({"wait", "WCE_VEXO2_CLASS", "Vexo", "20"}));
    ASSERT_FALSE(restarted.empty()) << "no Vexo window after the kill";
    ASSERT_EQ(platctl({"command", restarted, std::to_string(kExitCommand)}).exitCode, 0);
    EXPECT_EQ(again->wait(30000), 0);
    EXPECT_TRUE(saved(whileFull).has_value()) << "the download the journal held is lost";
    for (const std::string& address : earlier) EXPECT_TRUE(saved(address).has_value()) << address << " lost";
}

}  // namespace
