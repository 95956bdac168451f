// The listed downloads by the paths their files take.
#include "PathIndex.h"

#include "Helpers.h"

#include "plat/Strings.h"

#include <string_view>
#include <vector>

uint64_t CPathIndex::keyOf(LPCWSTR path) {
    constexpr DWORD kFlags = LCMAP_SORTKEY | NORM_IGNORECASE;
    // Room for the key of a path of this length in one call: a character weighs at most two letters of seven
    // bytes, or a set-aside mark of five.
    thread_local std::vector<char> key;
    key.resize(wcslen(path) * 14 + 16);
    int bytes = LCMapString(LOCALE_USER_DEFAULT, kFlags, path, -1, reinterpret_cast<LPWSTR>(key.data()),
                            static_cast<int>(key.size()));
    if (bytes <= 0) {
        bytes = LCMapString(LOCALE_USER_DEFAULT, kFlags, path, -1, nullptr, 0);
        if (bytes <= 0) return 0;
        key.resize(static_cast<size_t>(bytes));
        LCMapString(LOCALE_USER_DEFAULT, kFlags, path, -1, reinterpret_cast<LPWSTR>(key.data()), bytes);
    }
    return std::hash<std::string_view>{}(std::string_view(key.data(), static_cast<size_t>(bytes)));
}

bool CPathIndex::owns(IDownloadJob* job, IManagedJob* managed, LPCWSTR path) {
    return CompareTextNoCase(job->GetLocalPath(), path) == 0 ||
           CompareTextNoCase(managed->GetFinalLocalPath(), path) == 0;
}

CJobKeyIndex::Keys CPathIndex::keysOf(IDownloadJob* job, IManagedJob* managed) {
    const CString localPath = job->GetLocalPath();
    const CString finalPath = managed->GetFinalLocalPath();
    const uint64_t localKey = keyOf(localPath);
    return Keys{localKey, finalPath == localPath ? localKey : keyOf(finalPath)};
}

bool CPathIndex::IsOwnedByOther(const IDownloadJob* job, LPCWSTR path) {
    return anyUnder(keyOf(path), [&](IDownloadJob* listed, IManagedJob* managed) {
        return listed != job && owns(listed, managed, path);
    });
}
