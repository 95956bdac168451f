// Registered message numbers, shared by every process of the device root through a small table file in the
// runtime folder: line n (from 0) holds the name that has number 0xC000 + n.
#include "plat/DeviceRoot.h"
#include "plat/Errors.h"
#include "plat/LastError.h"
#include "plat/Messages.h"
#include "plat/Text.h"

#include <fcntl.h>
#include <map>
#include <mutex>
#include <string>
#include <sys/file.h>
#include <unistd.h>

namespace plat {
namespace {

constexpr UINT kFirstRegistered = 0xC000;
constexpr UINT kLastRegistered = 0xFFFF;

struct Cache {
    std::mutex lock;  // guards byFolder
    std::map<std::string, std::map<std::string, UINT>> byFolder;
};
Cache& cache() {
    static Cache* c = new Cache;
    return *c;
}

// Names compare without regard to case; newlines and '%' are escaped so that each name stays on its line.
std::string tableKey(wstring_view name) {
    std::string out;
    for (char c : toUtf8(name)) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c == '\n' || c == '\r' || c == '%') {
            static const char hex[] = "0123456789ABCDEF";
            out += '%';
            out += hex[(static_cast<unsigned char>(c) >> 4) & 0xF];
            out += hex[static_cast<unsigned char>(c) & 0xF];
        } else {
            out += c;
        }
    }
    return out;
}

// Without a usable table file, a hash keeps the numbers equal across processes (collisions are possible).
UINT hashedNumber(const std::string& key) {
    uint32_t h = 2166136261u;
    for (unsigned char c : key) h = (h ^ c) * 16777619u;
    return kFirstRegistered + h % (kLastRegistered - kFirstRegistered + 1);
}

bool readAll(int fd, std::string& out) {
    char buffer[4096];
    if (::lseek(fd, 0, SEEK_SET) < 0) return false;
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0) return false;
        if (n == 0) return true;
        out.append(buffer, static_cast<size_t>(n));
    }
}

UINT lookUpInTable(const std::string& path, const std::string& key) {
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) return 0;
    UINT number = 0;
    if (::flock(fd, LOCK_EX) == 0) {
        std::string content;
        if (readAll(fd, content)) {
            UINT index = 0;
            size_t start = 0;
            while (start < content.size()) {
                size_t end = content.find('\n', start);
                if (end == std::string::npos) end = content.size();
                if (content.compare(start, end - start, key) == 0) {
                    number = kFirstRegistered + index;
                    break;
                }
                ++index;
                start = end + 1;
            }
            if (!number && kFirstRegistered + index <= kLastRegistered) {
                std::string line = (content.empty() || content.back() == '\n' ? "" : "\n") + key + "\n";
                if (::lseek(fd, 0, SEEK_END) >= 0 && ::write(fd, line.data(), line.size()) == static_cast<ssize_t>(line.size()))
                    number = kFirstRegistered + index;
            }
        }
        ::flock(fd, LOCK_UN);
    }
    ::close(fd);
    return number;
}

}  // namespace
}  // namespace plat

using namespace plat;

UINT RegisterWindowMessage(LPCWSTR name) {
    if (!name || !*name) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    const std::string key = tableKey(view(name));
    const std::string folder = runtimeFolder().string();
    // Nothing is cached for a refused folder, so that a later call looks in the table once the folder is usable.
    if (folder.empty()) return hashedNumber(key);
    {
        std::lock_guard<std::mutex> g(cache().lock);
        auto& names = cache().byFolder[folder];
        if (auto it = names.find(key); it != names.end()) return it->second;
    }
    UINT number = lookUpInTable(folder + "/registered-messages", key);
    if (!number) number = hashedNumber(key);
    std::lock_guard<std::mutex> g(cache().lock);
    cache().byFolder[folder][key] = number;
    return number;
}
