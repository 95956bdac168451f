// The downloads a property page edits, and the helpers that test and write one field across all of them: a
// field on which they disagree is shown mixed and left alone unless the user sets it.
#pragma once

#include "DownloadEntry.h"
#include "DownloadOptions.h"
#include "DownloadsManager.h"
#include "OwnedString.h"
#include "RefPtr.h"
#include "SourceInfo.h"
#include "vxD.h"

#include <cstring>
#include <vector>

typedef std::vector<CRefPtr> HandleVector;

namespace selection {

inline vxD* downloadOf(const CRefPtr& entry) { return entry.As<CDownloadEntry>()->GetHandle()->GetDownload(); }
// The records in place, for the window thread's reads of fields that only it changes.
inline DownloadOptions& optionsOf(const CRefPtr& entry) { return downloadOf(entry)->GetOptions(); }
inline SourceInfo& sourceOf(const CRefPtr& entry) { return downloadOf(entry)->GetSource(); }
// A copy of the primary source, taken under the lock its running workers take (a redirect re-targets it).
inline SourceInfo sourceCopyOf(const CRefPtr& entry) {
    return downloadOf(entry)->GetEngine()->GetSourceRecord(kPrimarySource);
}

// Changes go under the lock that the download's other threads read the record with: its texts are replaced,
// never freed under a reader. The manager's look-up of duplicates takes a changed source.
template <class Change>
void changeOptions(const CRefPtr& entry, Change change) {
    downloadOf(entry)->UpdateOptions(change);
}
template <class Change>
void changeSource(const CRefPtr& entry, Change change) {
    downloadOf(entry)->GetEngine()->UpdateSourceRecord(kPrimarySource, [&](SourceInfo& source) -> InetResult {
        change(source);
        return INET_SUCCESS;
    });
    g_DownloadsManager.OnSourceChanged(entry);
}

inline bool sameValue(const COwnedString& a, const COwnedString& b) {
    return a.GetLength() == b.GetLength() && std::memcmp(a.GetOrEmpty(), b.GetOrEmpty(), a.GetLength() * 2) == 0;
}
template <class T>
bool sameValue(const T& a, const T& b) {
    return a == b;
}

template <class Record, class T>
bool allEqual(const HandleVector& downloads, Record (*recordOf)(const CRefPtr&), T Record::*field) {
    if (downloads.empty()) return false;
    const Record first = recordOf(downloads.front());
    for (const CRefPtr& entry : downloads)
        if (!sameValue(recordOf(entry).*field, first.*field)) return false;
    return true;
}

template <class Record, class T>
bool allBitsEqual(const HandleVector& downloads, Record (*recordOf)(const CRefPtr&), T Record::*field, DWORD mask) {
    if (downloads.empty()) return false;
    const DWORD first = DWORD(recordOf(downloads.front()).*field) & mask;
    for (const CRefPtr& entry : downloads)
        if ((DWORD(recordOf(entry).*field) & mask) != first) return false;
    return true;
}

inline DownloadOptions optionsCopyOf(const CRefPtr& entry) { return downloadOf(entry)->GetOptionsCopy(); }

inline void assign(COwnedString& field, LPCWSTR value) { field.Assign(value); }
inline void assign(COwnedString& field, const CString& value) { field.Assign(value); }
template <class T>
void assign(T& field, const T& value) {
    field = value;
}

// The writers go from the last download to the first.
template <class Change>
void eachOptions(const HandleVector& downloads, Change change) {
    for (auto it = downloads.rbegin(); it != downloads.rend(); ++it) changeOptions(*it, change);
}
template <class Change>
void eachSource(const HandleVector& downloads, Change change) {
    for (auto it = downloads.rbegin(); it != downloads.rend(); ++it) changeSource(*it, change);
}

template <class T>
T withBits(T bits, DWORD mask, bool set) {
    return set ? T(bits | mask) : T(bits & ~mask);
}

}  // namespace selection

template <class T>
bool AllOptionsEqual(const HandleVector& downloads, T DownloadOptions::*field) {
    return selection::allEqual(downloads, selection::optionsCopyOf, field);
}
template <class T>
bool AllSourcesEqual(const HandleVector& downloads, T SourceInfo::*field) {
    return selection::allEqual(downloads, selection::sourceCopyOf, field);
}
template <class T>
bool AllOptionBitsEqual(const HandleVector& downloads, T DownloadOptions::*field, DWORD mask) {
    return selection::allBitsEqual(downloads, selection::optionsCopyOf, field, mask);
}
template <class T>
bool AllSourceBitsEqual(const HandleVector& downloads, T SourceInfo::*field, DWORD mask) {
    return selection::allBitsEqual(downloads, selection::sourceCopyOf, field, mask);
}
template <class T, class V>
void SetOptionsField(const HandleVector& downloads, T DownloadOptions::*field, const V& value) {
    selection::eachOptions(downloads, [&](DownloadOptions& options) { selection::assign(options.*field, value); });
}
template <class T, class V>
void SetSourcesField(const HandleVector& downloads, T SourceInfo::*field, const V& value) {
    selection::eachSource(downloads, [&](SourceInfo& source) { selection::assign(source.*field, value); });
}
template <class T>
void SetOptionBits(const HandleVector& downloads, T DownloadOptions::*field, DWORD mask) {
    selection::eachOptions(downloads,
                           [&](DownloadOptions& o) { o.*field = selection::withBits(o.*field, mask, true); });
}
template <class T>
void ClearOptionBits(const HandleVector& downloads, T DownloadOptions::*field, DWORD mask) {
    selection::eachOptions(downloads,
                           [&](DownloadOptions& o) { o.*field = selection::withBits(o.*field, mask, false); });
}
template <class T>
void SetSourceBits(const HandleVector& downloads, T SourceInfo::*field, DWORD mask) {
    selection::eachSource(downloads, [&](SourceInfo& s) { s.*field = selection::withBits(s.*field, mask, true); });
}
template <class T>
void ClearSourceBits(const HandleVector& downloads, T SourceInfo::*field, DWORD mask) {
    selection::eachSource(downloads, [&](SourceInfo& s) { s.*field = selection::withBits(s.*field, mask, false); });
}
