// Download ids over kills: a program that adds and deletes downloads through its saver alone is killed, and the
// next start never hands out an id any earlier run handed out, however the downloads that held the highest ids
// left the lists. And adds leave "dls.sav" alone while the bound it holds is above their ids.
#include "DlsSav.h"
#include "DownloadsManager.h"

#include "testsupport/ChildProcess.h"
#include "testsupport/TempDeviceRoot.h"

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace {

constexpr int kLineWaitMs = 30000;

class IdsChildRun {
public:
    IdsChildRun(const std::filesystem::path& root, int deletedListSize)
        : m_child(testsupport::testBinaryDir() / "vexo_manager_ids_child",
                  {root.string(), std::to_string(deletedListSize)}) {}
    ~IdsChildRun() {
        m_child.kill(SIGKILL);
        m_child.wait();
    }

    std::optional<unsigned long> next() { return number("next "); }
    // Sends a command and returns the id its answer names.
    std::optional<unsigned long> run(const std::string& command) {
        if (!m_child.writeLine(command)) return std::nullopt;
        const std::string verb = command.substr(0, command.find(' '));
        return number(verb == "add" ? "added " : verb + " ");
    }

private:
    std::optional<unsigned long> number(const std::string& prefix) {
        const auto line = m_child.lineStartingWith(prefix, kLineWaitMs);
        if (!line) return std::nullopt;
        return std::stoul(line->substr(prefix.size()));
    }
    testsupport::ChildProcess m_child;
};

// One run of the program, killed after its commands: its deleted list's size and its commands, "first" and "newest"
// standing for the first and last id it added, "highest" for the highest any run added.
struct KilledRun {
    const char* name;
    int deletedListSize;
    std::vector<std::string> commands;
};

// The runs follow one another over one device root, each start checked against every id handed out before.
TEST(IdKill, NoIdIsHandedOutTwiceAcrossKills) {
    const KilledRun runs[] = {
        {"adds only", 5, {"add 1", "add 1", "add 1"}},
        {"the newest deleted for good", 5, {"add 1", "add 1", "gone newest"}},
        {"the newest moved to the deleted list, then pushed out of it", 1,
         {"add 1", "add 1", "deleted newest", "deleted first"}},
        {"the newest moved to a deleted list that keeps none", 0, {"add 1", "deleted newest"}},
        {"adds past the file's bound", 5, {"add " + std::to_string(kIdBlock), "add 1"}},
        {"the highest deleted for good by a run that added none", 5, {"gone highest"}},
        {"the last start", 5, {}},
    };
    testsupport::TempDeviceRoot root;
    long long highest = -1;  // ids start at 0
    for (const KilledRun& run : runs) {
        SCOPED_TRACE(run.name);
        IdsChildRun child(root.device(), run.deletedListSize);
        const auto next = child.next();
        ASSERT_TRUE(next.has_value());
        EXPECT_GT(static_cast<long long>(*next), highest) << "an id handed out before the kill is handed out again";
        std::vector<long long> added;
        for (std::string command : run.commands) {
            for (const std::string word : {"first", "newest", "highest"}) {
                const auto at = command.find(word);
                if (at == std::string::npos) continue;
                ASSERT_TRUE(word == "highest" || !added.empty()) << command;
                const long long id = word == "first" ? added.front() : word == "newest" ? added.back() : highest;
                command.replace(at, word.size(), std::to_string(id));
            }
            const auto id = child.run(command);
            ASSERT_TRUE(id.has_value()) << command;
            if (command.rfind("add ", 0) == 0) {
                EXPECT_GT(static_cast<long long>(*id), highest);
                added.push_back(static_cast<long long>(*id));
                highest = std::max(highest, added.back());
            }
        }
    }
}

// dls.sav as the file system has it: its inode (a rewrite replaces the file) and bytes.
struct FileSeen {
    ino_t inode = 0;
    std::string bytes;
    bool operator==(const FileSeen&) const = default;
};

std::optional<FileSeen> seen(const std::filesystem::path& file) {
    struct stat st {};
    if (::stat(file.c_str(), &st) != 0) return std::nullopt;
    FILE* in = std::fopen(file.c_str(), "rb");
    if (!in) return std::nullopt;
    FileSeen out{st.st_ino, {}};
    char buffer[4096];
    for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, in)) > 0;) out.bytes.append(buffer, n);
    std::fclose(in);
    return out;
}

// The id the device root's dls.sav holds.
DWORD storedId() {
    DWORD stored = 0;
    BOOL gotId = FALSE;
    CStringPairTable table;
    EXPECT_TRUE(LoadDlsSav(stored, gotId, table, u"\\Data\\dls.sav"));
    EXPECT_TRUE(gotId);
    return stored;
}

TEST(IdKill, AddsLeaveDlsSavAloneWhileItsBoundIsAboveTheirIds) {
    testsupport::TempDeviceRoot root;
    IdsChildRun child(root.device(), 5);
    ASSERT_TRUE(child.next().has_value());
    const auto firstId = child.run("add 1");
    ASSERT_TRUE(firstId.has_value());
    const std::filesystem::path dls = root.device() / "Data" / "dls.sav";
    const auto first = seen(dls);
    ASSERT_TRUE(first.has_value()) << "the first add's save writes the file";
    const DWORD bound = storedId();
    EXPECT_GT(bound, *firstId);

    // Adds below the bound, one save each, and a download leaving: the file stays as it was.
    for (const std::string command : {"add 1", "add 1", "gone newest", "add 1"}) {
        SCOPED_TRACE(command);
        const auto id = child.run(command == "gone newest" ? "gone " + std::to_string(*firstId) : command);
        ASSERT_TRUE(id.has_value());
        EXPECT_LT(*id, bound);
        EXPECT_EQ(seen(dls), first) << "the file was written again";
    }
    // An add that takes the bound's own id raises it before the list holds that id.
    const auto past = child.run("add " + std::to_string(bound));
    ASSERT_TRUE(past.has_value());
    ASSERT_GE(*past, bound);
    EXPECT_NE(seen(dls), first);
    EXPECT_GT(storedId(), *past);
}

}  // namespace
