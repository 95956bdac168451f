// The installer's uninstaller: removes the folder it runs from and then the uninstall entry of that folder, but
// only when the entry names this very program, so that a copy started anywhere else removes nothing. The entry goes
// last: while anything of the folder is left, the folder itself among it, the entry stays and so does this program,
// so the user can run the uninstaller again, and a message box says what was left.
//
// Exit codes: 0 removed; 1 not the registered uninstaller (nothing removed); 2 the entry could not be removed;
// 3 the folder could not be removed whole (the entry stays).
#include "plat/CaseFold.h"
#include "plat/DevicePath.h"
#include "plat/DeviceRoot.h"
#include "plat/MessageBox.h"
#include "plat/Module.h"
#include "plat/Registry.h"
#include "plat/Text.h"

#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;

constexpr LPCWSTR kUninstallKey = u"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall";
constexpr size_t kLeftShown = 10;  // entries named in the message; the rest are counted

std::u16string UninstallString(const std::u16string& keyName) {
    HKEY entry = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, (std::u16string(kUninstallKey) + u"\\" + keyName).c_str(), 0, KEY_READ,
                      &entry) != ERROR_SUCCESS)
        return {};
    WCHAR text[1024] = {};
    DWORD size = sizeof text - sizeof(WCHAR);
    DWORD type = 0;
    const LONG rc = RegQueryValueExW(entry, u"UninstallString", nullptr, &type, reinterpret_cast<BYTE*>(text), &size);
    RegCloseKey(entry);
    if (rc != ERROR_SUCCESS || type != REG_SZ) return {};
    std::u16string command(text);
    if (command.size() >= 2 && command.front() == u'"' && command.back() == u'"')
        command = command.substr(1, command.size() - 2);
    return command;
}

// Deletes parent\name with every subkey below it.
bool DeleteKeyTree(HKEY parent, const std::u16string& name) {
    if (name.empty()) return false;
    HKEY key = nullptr;
    if (RegOpenKeyExW(parent, name.c_str(), 0, KEY_ALL_ACCESS, &key) != ERROR_SUCCESS) return false;
    for (;;) {
        WCHAR child[260];
        DWORD length = 260;
        if (RegEnumKeyExW(key, 0, child, &length, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
        if (!DeleteKeyTree(key, child)) {
            RegCloseKey(key);
            return false;
        }
    }
    RegCloseKey(key);
    return RegDeleteKeyW(parent, name.c_str()) == ERROR_SUCCESS;
}

bool RemoveEntry(const fs::path& entry) {
    std::error_code ec;
    return fs::remove(entry, ec) || !fs::exists(fs::symlink_status(entry, ec));
}

// This program's own bytes, held open from the start: whether its folder can go is known only once the program is
// out of it, and when the folder stays, the program is written back, so that its entry still starts it.
class OwnProgram {
public:
    explicit OwnProgram(const fs::path& self) : m_fd(::open(self.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC)) {
        struct stat st {};
        if (m_fd >= 0 && ::fstat(m_fd, &st) == 0) m_mode = st.st_mode & 07777;
    }
    ~OwnProgram() {
        if (m_fd >= 0) ::close(m_fd);
    }
    OwnProgram(const OwnProgram&) = delete;
    OwnProgram& operator=(const OwnProgram&) = delete;

    bool held() const { return m_fd >= 0; }
    // Writes the program back at path, whole or not at all.
    bool restore(const fs::path& path) const {
        const int out = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0700);
        if (out < 0) return false;
        char block[1 << 16];
        bool whole = true;
        for (off_t at = 0; whole;) {
            const ssize_t got = ::pread(m_fd, block, sizeof block, at);
            if (got <= 0) {
                whole = got == 0;
                break;
            }
            whole = ::write(out, block, size_t(got)) == got;
            at += got;
        }
        whole = ::fchmod(out, m_mode) == 0 && ::close(out) == 0 && whole;
        if (!whole) ::unlink(path.c_str());
        return whole;
    }

private:
    int m_fd;
    mode_t m_mode = 0755;
};

// Removes everything below the folder, going on past what cannot be removed, and then, when nothing else is left,
// this program and the folder: what is left (the deepest first, the folder last), with this program among it
// while anything is, so that its entry still starts it. Links are removed, never followed.
std::vector<std::u16string> RemoveFolder(const fs::path& folder, const fs::path& self) {
    const OwnProgram program(self);
    std::error_code ec;
    std::vector<fs::path> entries;
    for (fs::recursive_directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
        entries.push_back(it->path());
    std::vector<std::u16string> left;
    for (auto it = entries.rbegin(); it != entries.rend(); ++it) {
        std::error_code same;
        if (!fs::equivalent(*it, self, same) && !RemoveEntry(*it)) left.push_back(plat::toDevicePath(*it));
    }
    // Without its bytes in hand the program could not come back: it then stays, and so does the folder.
    if (left.empty() && program.held() && RemoveEntry(self)) {
        if (RemoveEntry(folder)) return left;
        if (!program.restore(self)) left.push_back(plat::toDevicePath(self));
    }
    left.push_back(plat::toDevicePath(folder));
    return left;
}

void SayWhatWasLeft(const std::u16string& title, const std::vector<std::u16string>& left) {
    std::u16string text = u"These could not be removed; the uninstaller stays registered so that you can run it "
                          u"again:";
    for (size_t i = 0; i < left.size() && i < kLeftShown; ++i) text += u"\n" + left[i];
    if (left.size() > kLeftShown)
        text += u"\n" + plat::fromUtf8(std::to_string(left.size() - kLeftShown)) + u" more";
    MessageBox(nullptr, text.c_str(), title.c_str(), MB_OK | MB_ICONWARNING);
}

bool RemoveUninstallEntry(const std::u16string& keyName) {
    HKEY uninstall = nullptr;
    bool removed = false;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, kUninstallKey, 0, KEY_ALL_ACCESS, &uninstall) == ERROR_SUCCESS) {
        removed = DeleteKeyTree(uninstall, keyName);
        RegCloseKey(uninstall);
    }
    return removed;
}

}  // namespace

int main() {
    plat::setPathSpace(plat::PathSpace::Desktop);
    WCHAR self[4096] = {};
    const DWORD length = GetModuleFileName(nullptr, self, 4096);
    const std::u16string program(self, length);
    const size_t slash = program.rfind(u'\\');
    const std::u16string folder = slash == std::u16string::npos ? std::u16string() : program.substr(0, slash);
    const size_t nameStart = folder.rfind(u'\\');
    const std::u16string keyName = nameStart == std::u16string::npos ? std::u16string() : folder.substr(nameStart + 1);

    if (keyName.empty() || !plat::sameFolded(UninstallString(keyName), program)) {
        std::fprintf(stderr, "uninstall: %s is not the uninstaller of an installed program; nothing was removed\n",
                     plat::toUtf8(program).c_str());
        return 1;
    }

    // The program removes its own folder: Linux lets a running program's file go.
    fs::path host, selfHost;
    const bool mapped =
        plat::mapPath(folder, host) == ERROR_SUCCESS && plat::mapPath(program, selfHost) == ERROR_SUCCESS;
    const auto left = mapped ? RemoveFolder(host, selfHost) : std::vector<std::u16string>{folder};
    if (!left.empty()) {
        SayWhatWasLeft(keyName, left);
        return 3;
    }
    if (!RemoveUninstallEntry(keyName)) {
        const std::u16string text = u"The uninstall entry \"" + keyName + u"\" could not be removed.";
        MessageBox(nullptr, text.c_str(), keyName.c_str(), MB_OK | MB_ICONWARNING);
        return 2;
    }
    return 0;
}
