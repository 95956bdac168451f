// Small disks: unshare's user and mount namespaces and a tmpfs of a fixed size over the folder.
#include "testsupport/SmallDisk.h"

#include "testsupport/ChildProcess.h"

namespace testsupport {
namespace {

constexpr char kUnshare[] = "/usr/bin/unshare";

}  // namespace

std::vector<std::string> smallDiskLauncher(const std::filesystem::path& folder, uint64_t bytes, bool readOnly) {
    // The folder travels as the script's $0, never inside the script's text.
    const std::string mount = std::string("mount -t tmpfs -o ") + (readOnly ? "ro," : "") + "size=" +
                              std::to_string(bytes) + ",mode=0700 tmpfs \"$0\" && exec \"$@\"";
    return {kUnshare, "--user", "--map-root-user", "--mount", "sh", "-c", mount, folder.string()};
}

bool smallDisksWork() {
    return runToEnd(kUnshare, {"--user", "--map-root-user", "--mount", "true"}).exitCode == 0;
}

}  // namespace testsupport
