// The listed downloads by their primary source.
#include "SourceIndex.h"

#include "Helpers.h"

#include "plat/Text.h"

#include <string>
#include <string_view>

bool IsSameSource(const JobSourceInfo& a, const JobSourceInfo& b) {
    return a.protocol == b.protocol && a.port == b.port && IsSameHost(a.host, b.host, FALSE) && a.path == b.path &&
           a.user == b.user;
}

uint64_t CSourceIndex::keyOf(const JobSourceInfo& source) {
    // The parts IsSameSource compares, each as it compares them, apart by characters no part holds.
    std::u16string text;
    text += static_cast<char16_t>(source.protocol);
    text += static_cast<char16_t>(source.port);
    text += plat::view(SameHostKey(source.host).GetString());
    text += u'\0';
    text += plat::view(source.path.GetString());
    text += u'\0';
    text += plat::view(source.user.GetString());
    return std::hash<std::u16string_view>{}(text);
}

CJobKeyIndex::Keys CSourceIndex::keysOf(IDownloadJob*, IManagedJob* managed) {
    // A job without a primary source is kept under any key: the check of each candidate turns it down.
    JobSourceInfo source;
    managed->GetSourceInfo(kPrimarySourceIndex, source);
    const uint64_t key = keyOf(source);
    return Keys{key, key};
}

std::vector<IDownloadJob*> CSourceIndex::FindSame(const JobSourceInfo& source) {
    std::vector<IDownloadJob*> same;
    anyUnder(keyOf(source), [&](IDownloadJob* job, IManagedJob* managed) {
        JobSourceInfo listed;
        if (managed->GetSourceInfo(kPrimarySourceIndex, listed) && IsSameSource(listed, source)) same.push_back(job);
        return false;
    });
    return same;
}
