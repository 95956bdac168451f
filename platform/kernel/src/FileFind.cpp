// Searches: FindFirstFile/FindNextFile/FindClose over a folder, with the original system's wildcard rules.
#include "FileInternal.h"
#include "plat/CaseFold.h"
#include "plat/DeviceRoot.h"
#include "plat/Errors.h"
#include "plat/LastError.h"

#include <algorithm>
#include <dirent.h>
#include <mutex>

namespace fs = std::filesystem;
using namespace plat::files;

namespace plat::files {
namespace {

// Wildcards as the original system reads them, case-insensitively:
//   '*'                 any run of characters
//   '*' before '.'      any run that does not take the name's last '.' ("*.txt", and "*." for names without one)
//   '?'                 one character; none at a '.' or at the end ("file??.txt" finds "file1.txt")
//   '.' before * or ?,
//   or at the end       a '.' or the end of the name ("a.*" finds "a")
// and "*.*" is every name.
class PatternMatcher {
public:
    // The memo has one cell for each pair of pattern and name positions, both ends included, so a
    // pattern with several stars works out each pair once instead of retrying it along every path.
    PatternMatcher(wstring_view pattern, wstring_view name)
        : m_pattern(pattern), m_name(name), m_lastDot(name.rfind(u'.')),
          m_memo((pattern.size() + 1) * (name.size() + 1), kUnknown) {}

    bool matches() { return m_pattern == u"*.*" || m_pattern == u"*" || at(0, 0); }

private:
    static constexpr signed char kUnknown = -1;

    // Whether the pattern from p on matches the name from n on. A used-up pattern matches only a
    // used-up name. The cells lie row by row: for the name "abc", p 1 and n 2 give cell 1 * 4 + 2
    // = 6.
    bool at(size_t p, size_t n) {
        if (p == m_pattern.size()) return n == m_name.size();
        signed char& known = m_memo[p * (m_name.size() + 1) + n];
        if (known == kUnknown) known = compute(p, n) ? 1 : 0;
        return known == 1;
    }

    bool compute(size_t p, size_t n) {
        const char16_t c = m_pattern[p];
        const bool nameLeft = n < m_name.size();
        const bool nextIsWild = p + 1 < m_pattern.size() && (m_pattern[p + 1] == u'*' || m_pattern[p + 1] == u'?');
        switch (c) {
            case u'*': {
                const bool beforeDot = p + 1 < m_pattern.size() && m_pattern[p + 1] == u'.';
                for (size_t end = n; end <= m_name.size(); ++end) {
                    // For "a.b.txt" the last dot is at 3, so the star of "*.txt" may end at 0 to
                    // 3, and at 3 the rest matches. For "*." and "a.b" it must stop at 1; the dot
                    // is then taken, "b" is left over and the name fails.
                    if (beforeDot && m_lastDot != wstring_view::npos && end > m_lastDot) break;
                    if (at(p + 1, end)) return true;
                }
                return false;
            }
            case u'?':
                if (!nameLeft || m_name[n] == u'.') return at(p + 1, n);
                return at(p + 1, n + 1);
            case u'.':
                if (nameLeft && m_name[n] == u'.' && at(p + 1, n + 1)) return true;
                // "a.*" finds "a" because the name has ended and a wildcard follows the dot; "a.b"
                // does not, since b would still need a character.
                return !nameLeft && (nextIsWild || p + 1 == m_pattern.size()) && at(p + 1, n);
            default:
                return nameLeft && upperCase(c) == upperCase(m_name[n]) && at(p + 1, n + 1);
        }
    }

    wstring_view m_pattern;
    wstring_view m_name;
    size_t m_lastDot;
    std::vector<signed char> m_memo;
};

// Holds a finished list rather than an open folder, so entries added or removed later do not
// change what a search returns. The list is const, which leaves the position as the only thing
// threads sharing a handle must lock.
class FindObject : public KernelObject {
public:
    explicit FindObject(std::vector<WIN32_FIND_DATAW> results) : m_results(std::move(results)) {}

    bool next(WIN32_FIND_DATAW& data) {
        std::lock_guard<std::mutex> g(m_lock);
        if (m_next >= m_results.size()) return false;
        data = m_results[m_next++];
        return true;
    }

private:
    std::mutex m_lock;  // guards m_next
    const std::vector<WIN32_FIND_DATAW> m_results;
    size_t m_next = 0;  // under m_lock
};

// Symbolic links are listed only when they lead to a place inside the root.
bool staysInside(const fs::path& entry, const fs::path& spaceRoot) {
    std::error_code ec;
    // Follows every link to the real place; a dangling or circular link fails here and is not
    // listed.
    fs::path real = fs::canonical(entry, ec);
    if (ec) return false;
    auto rel = real.lexically_relative(fs::weakly_canonical(spaceRoot, ec));
    // With the root /r, a target /r/b/c becomes "b/c" and passes, while /x becomes "../x" and is
    // dropped. A link into the root's own ".plat" is dropped as well.
    return !rel.empty() && *rel.begin() != ".." && *rel.begin() != ".plat";
}

bool describe(const fs::path& entry, const wstring& name, const fs::path& spaceRoot, WIN32_FIND_DATAW& data) {
    struct stat st;
    if (::lstat(entry.c_str(), &st) != 0) return false;
    // lstat() shows whether the entry is a link; for one that may be listed, stat() then
    // overwrites st, so the attributes, times and size below are the target's.
    if (S_ISLNK(st.st_mode) && (!staysInside(entry, spaceRoot) || ::stat(entry.c_str(), &st) != 0)) return false;
    const Meta meta = readMeta(entry, -1, st);
    data = WIN32_FIND_DATAW{};
    data.dwFileAttributes = attributesOf(st, meta);
    data.ftCreationTime = creationTimeOf(st, meta);
    data.ftLastAccessTime = lastAccessTimeOf(st);
    data.ftLastWriteTime = lastWriteTimeOf(st);
    const uint64_t size = S_ISDIR(st.st_mode) ? 0 : static_cast<uint64_t>(st.st_size);
    // A size of 5 GiB, 0x140000000, splits into high 1 and low 0x40000000.
    data.nFileSizeHigh = static_cast<DWORD>(size >> 32);
    data.nFileSizeLow = static_cast<DWORD>(size);
    // data was zeroed above and at most MAX_PATH - 1 units are copied, so the name always ends in
    // a zero.
    std::copy_n(name.begin(), std::min<size_t>(name.size(), MAX_PATH - 1), data.cFileName);
    return true;
}

DWORD search(const ResolvedPath& where, std::vector<WIN32_FIND_DATAW>& results) {
    if (where.pattern.empty()) return ERROR_FILE_NOT_FOUND;
    DIR* dir = ::opendir(where.host.c_str());
    // A missing folder is a path error; a folder that exists but holds no match gets
    // ERROR_FILE_NOT_FOUND below.
    if (!dir) return errno == ENOENT || errno == ENOTDIR ? ERROR_PATH_NOT_FOUND : errorFromErrno(errno);
    const bool atDeviceRoot = where.host == deviceRoot();
    while (const dirent* entry = ::readdir(dir)) {
        // Only a view into the dirent, good until the next readdir(); what is kept goes into data
        // as a copy.
        std::string_view hostName = entry->d_name;
        if (hostName == "." || hostName == ".." || (atDeviceRoot && hostName == ".plat")) continue;
        wstring name = fromUtf8(hostName);
        // Names a program could not have written, or could not open again, stay out of its sight.
        if (!isPortableName(name) || toUtf8(name) != hostName) continue;
        if (!PatternMatcher(where.pattern, name).matches()) continue;
        WIN32_FIND_DATAW data;
        if (describe(where.host / hostName, name, where.spaceRoot, data)) results.push_back(data);
    }
    ::closedir(dir);
    if (results.empty()) return ERROR_FILE_NOT_FOUND;
    auto folded = [](const WIN32_FIND_DATAW& d) {
        return foldCase(d.cFileName);
    };
    // readdir() promises no order, so the results are sorted by case-folded name. Names that
    // differ only in case compare equal and may come out either way round.
    std::sort(results.begin(), results.end(), [&](const auto& a, const auto& b) { return folded(a) < folded(b); });
    return ERROR_SUCCESS;
}

}  // namespace
}  // namespace plat::files

// Hands out the first result at once, so the new handle continues with the second. An empty list
// gives ERROR_NO_MORE_FILES and no handle; FindFirstFileW does not get that far, as search() has
// already failed with ERROR_FILE_NOT_FOUND.
HANDLE plat::openFindHandle(std::vector<WIN32_FIND_DATAW> results, LPWIN32_FIND_DATAW first) {
    if (!first) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return INVALID_HANDLE_VALUE;
    }
    auto find = std::make_shared<FindObject>(std::move(results));
    if (!find->next(*first)) {
        SetLastError(ERROR_NO_MORE_FILES);
        return INVALID_HANDLE_VALUE;
    }
    return insertHandle(std::move(find));
}

HANDLE FindFirstFileW(LPCWSTR pattern, LPWIN32_FIND_DATAW findData) {
    if (!pattern || !findData) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return INVALID_HANDLE_VALUE;
    }
    ResolvedPath where;
    std::vector<WIN32_FIND_DATAW> results;
    DWORD error = resolvePath(plat::view(pattern), NameUse::Search, where);
    if (!error) error = search(where, results);
    if (error) {
        SetLastError(error);
        return INVALID_HANDLE_VALUE;
    }
    return plat::openFindHandle(std::move(results), findData);
}

BOOL FindNextFileW(HANDLE find, LPWIN32_FIND_DATAW findData) {
    auto object = plat::lookupHandleAs<FindObject>(find);
    if (!object) return FALSE;
    if (!findData) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // Reaching the end leaves the handle open: further calls fail the same way until FindClose.
    if (!object->next(*findData)) {
        SetLastError(ERROR_NO_MORE_FILES);
        return FALSE;
    }
    return TRUE;
}

BOOL FindClose(HANDLE find) {
    // CloseHandle is not limited to searches, so the type is checked first and a handle to some
    // other object is left open.
    if (!plat::lookupHandleAs<FindObject>(find)) return FALSE;
    return CloseHandle(find);
}
