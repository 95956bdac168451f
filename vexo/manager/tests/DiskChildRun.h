// Runs of vexo_manager_disk_child, the manager program of the list-and-disk tests, and what each run printed: the
// downloads its files held at its start, and how the download it ran ended.
#pragma once

#include "testsupport/ChildProcess.h"
#include "testsupport/TempDeviceRoot.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace disk_child {

namespace fs = std::filesystem;

constexpr int kLineWaitMs = 30000;

// One download of the list as a start reads it.
struct Listed {
    unsigned long long bytes = 0;
    bool complete = false;
    std::string path;     // device path
    std::string failure;  // the reason it failed; empty when it has not
};

struct ChildRun {
    int exitCode = -1;
    std::vector<Listed> listed;
    std::optional<std::string> ended;  // the reason the run's download ended with; empty when it completed
};

inline fs::path hostPath(const fs::path& root, std::string devicePath) {
    std::replace(devicePath.begin(), devicePath.end(), '\\', '/');
    return root / fs::path(devicePath).relative_path();
}

inline fs::path program() { return testsupport::testBinaryDir() / "vexo_manager_disk_child"; }

inline std::string restOf(std::istringstream& words) {
    std::string rest;
    std::getline(words >> std::ws, rest);
    return rest;
}

inline ChildRun parse(const testsupport::ProgramRun& run) {
    ChildRun parsed;
    parsed.exitCode = run.exitCode;
    for (const std::string& line : run.lines) {
        std::istringstream words(line);
        std::string word;
        words >> word;
        if (word == "listed") {
            Listed download;
            words >> download.bytes >> download.complete;
            download.path = restOf(words);
            parsed.listed.push_back(download);
        } else if (word == "failure" && !parsed.listed.empty()) {
            parsed.listed.back().failure = restOf(words);
        } else if (word == "ended") {
            parsed.ended = restOf(words);
        }
    }
    return parsed;
}

// A run of the child on the device root to its end; with a launcher (a program and its arguments) the child runs
// under it.
inline ChildRun run(const fs::path& root, const std::vector<std::string>& args,
                    const std::vector<std::string>& launcher = {}) {
    std::vector<std::string> all;
    if (!launcher.empty()) all.assign(launcher.begin() + 1, launcher.end());
    if (!launcher.empty()) all.push_back(program().string());
    all.push_back(root.string());
    all.insert(all.end(), args.begin(), args.end());
    const fs::path started = launcher.empty() ? program() : fs::path(launcher.front());
    return parse(testsupport::runToEnd(started, all, kLineWaitMs));
}

}  // namespace disk_child
