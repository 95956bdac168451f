// The downloads a property page edits, and the helpers that test and write one field across all of them: a
// field on which they disagree is shown mixed and left alone unless the user sets it.
#pragma once

#include "DownloadEntry.h"
#include "DownloadOptions.h"
#include "OwnedString.h"
#include "RefPtr.h"
#include "SourceInfo.h"
#include "vxD.h"

#include <cstring>
#include <vector>

typedef std::vector<CRefPtr> HandleVector;

namespace selection {

inline vxD* downloadOf(const CRefPtr& entry) { return entry.As<CDownloadEntry>()->GetHandle()->GetDownload(); }
inline DownloadOptions& optionsOf(const CRefPtr& entry) { return downloadOf(entry)->GetOptions(); }
inline SourceInfo& sourceOf(const CRefPtr& entry) { return downloadOf(entry)->GetSource(); }

inline bool sameValue(const COwnedString& a, const COwnedString& b) {
    return a.GetLength() == b.GetLength() && std::memcmp(a.GetOrEmpty(), b.GetOrEmpty(), a.GetLength() * 2) == 0;
}
template <class T>
bool sameValue(const T& a, const T& b) {
    return a == b;
}

template <class Record, class T>
bool allEqual(const HandleVector& downloads, Record& (*recordOf)(const CRefPtr&), T Record::*field) {
    if (downloads.empty()) return false;
    const Record& first = recordOf(downloads.front());
    for (const CRefPtr& entry : downloads)
        if (!sameValue(recordOf(entry).*field, first.*field)) return false;
    return true;
}

template <class Record, class T>
bool allBitsEqual(const HandleVector& downloads, Record& (*recordOf)(const CRefPtr&), T Record::*field, DWORD mask) {
    if (downloads.empty()) return false;
    const DWORD first = DWORD(recordOf(downloads.front()).*field) & mask;
    for (const CRefPtr& entry : downloads)
        if ((DWORD(recordOf(entry).*field) & mask) != first) return false;
    return true;
}

inline void assign(COwnedString& field, LPCWSTR value) { field.Assign(value); }
template <class T>
void assign(T& field, const T& value) {
    field = value;
}

// The writers go from the last download to the first.
template <class Record, class T, class V>
void setField(const HandleVector& downloads, Record& (*recordOf)(const CRefPtr&), T Record::*field, const V& value) {
    for (auto it = downloads.rbegin(); it != downloads.rend(); ++it) assign(recordOf(*it).*field, value);
}

template <class Record, class T>
void changeBits(const HandleVector& downloads, Record& (*recordOf)(const CRefPtr&), T Record::*field, DWORD mask,
                bool set) {
    for (auto it = downloads.rbegin(); it != downloads.rend(); ++it) {
        T& bits = recordOf(*it).*field;
        bits = set ? T(bits | mask) : T(bits & ~mask);
    }
}

}  // namespace selection

template <class T>
bool AllOptionsEqual(const HandleVector& downloads, T DownloadOptions::*field) {
    return selection::allEqual(downloads, selection::optionsOf, field);
}
template <class T>
bool AllSourcesEqual(const HandleVector& downloads, T SourceInfo::*field) {
    return selection::allEqual(downloads, selection::sourceOf, field);
}
template <class T>
bool AllOptionBitsEqual(const HandleVector& downloads, T DownloadOptions::*field, DWORD mask) {
    return selection::allBitsEqual(downloads, selection::optionsOf, field, mask);
}
template <class T>
bool AllSourceBitsEqual(const HandleVector& downloads, T SourceInfo::*field, DWORD mask) {
    return selection::allBitsEqual(downloads, selection::sourceOf, field, mask);
}
template <class T, class V>
void SetOptionsField(const HandleVector& downloads, T DownloadOptions::*field, const V& value) {
    selection::setField(downloads, selection::optionsOf, field, value);
}
template <class T, class V>
void SetSourcesField(const HandleVector& downloads, T SourceInfo::*field, const V& value) {
    selection::setField(downloads, selection::sourceOf, field, value);
}
template <class T>
void SetOptionBits(const HandleVector& downloads, T DownloadOptions::*field, DWORD mask) {
    selection::changeBits(downloads, selection::optionsOf, field, mask, true);
}
template <class T>
void ClearOptionBits(const HandleVector& downloads, T DownloadOptions::*field, DWORD mask) {
    selection::changeBits(downloads, selection::optionsOf, field, mask, false);
}
template <class T>
void SetSourceBits(const HandleVector& downloads, T SourceInfo::*field, DWORD mask) {
    selection::changeBits(downloads, selection::sourceOf, field, mask, true);
}
template <class T>
void ClearSourceBits(const HandleVector& downloads, T SourceInfo::*field, DWORD mask) {
    selection::changeBits(downloads, selection::sourceOf, field, mask, false);
}
