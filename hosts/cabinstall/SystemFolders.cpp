// The device folders and keys that no application owns.
#include "SystemFolders.h"

#include "plat/CaseFold.h"
#include "plat/DevicePath.h"
#include "plat/DeviceRoot.h"
#include "plat/Errors.h"

#include <algorithm>

namespace cabinstall {
namespace {

// Two independent tests mark what no application may own: folders are compared as normalized host
// paths, registry keys as case-folded text.
constexpr const char16_t* kSystemFolders[] = {
    u"\\",          u"\\Windows", u"\\Windows\\Start Menu", u"\\Windows\\Start Menu\\Programs", u"\\Program Files",
    u"\\My Documents", u"\\Temp", u"\\Storage Card"};

constexpr std::u16string_view kBookkeepingKey = u"Software\\Apps";

std::filesystem::path Comparable(const std::filesystem::path& host) {
    std::filesystem::path normal = host.lexically_normal();
    // A trailing separator leaves an empty last component, so "/d/Temp/" is cut to "/d/Temp" to
    // compare equal.
    if (!normal.has_filename()) normal = normal.parent_path();
    return normal;
}

}  // namespace

bool IsSystemFolder(const std::filesystem::path& host) {
    const std::filesystem::path mine = Comparable(host);
    for (const char16_t* folder : kSystemFolders) {
        std::filesystem::path system;
        // A folder that does not map is skipped, leaving the root test below to decide.
        if (plat::mapPath(folder, system) == ERROR_SUCCESS && Comparable(system) == mine) return true;
    }
    // Whatever lies outside the root is no application's either.
    const std::filesystem::path root = Comparable(plat::deviceRoot());
    // Comparing whole components keeps "/dev2" from counting as inside "/dev"; reaching the root's
    // end means the path lies within it.
    const auto [rootEnd, unused] = std::mismatch(root.begin(), root.end(), mine.begin(), mine.end());
    return rootEnd != root.end() || mine == root;
}

bool IsBookkeepingKey(const std::u16string& path) {
    std::u16string_view key = path;
    while (!key.empty() && key.front() == u'\\') key.remove_prefix(1);
    // The prefix must end the key or meet a backslash: "Software\Apps\X" matches, "Software\AppsX"
    // does not. Checking the length first keeps the index in range.
    return key.size() >= kBookkeepingKey.size() &&
           plat::sameFolded(key.substr(0, kBookkeepingKey.size()), kBookkeepingKey) &&
           (key.size() == kBookkeepingKey.size() || key[kBookkeepingKey.size()] == u'\\');
}

}  // namespace cabinstall
