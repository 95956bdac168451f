// The order of the Downloads list's rows when sorted by one of its columns: each row's key read once (a text as its
// collation key), then one stable sort of the keys.
#include "DownloadListOrder.h"

#include "DownloadEntry.h"
#include "DownloadListPane.h"

#include "plat/Strings.h"
#include "plat/Time.h"

#include <algorithm>
#include <optional>
#include <string>

namespace {

// Texts sort by the locale's rules, ignoring case, kana type and width.
constexpr DWORD kTextSortFlags = NORM_IGNORECASE | NORM_IGNOREKANATYPE | NORM_IGNOREWIDTH;

// Bytes of collation key a character can take at most (a ligature is two letters of three levels), and the ends
// of the levels.
constexpr size_t kKeyBytesPerChar = 14;
constexpr size_t kKeyEndBytes = 4;

// What one row sorts by, read once before a sort.
struct SortKey {
    size_t row = 0;
    std::string text;  // name or comment, as a collation key
    ULONGLONG number = 0;
    ULONGLONG second = 0;
    std::optional<ULONGLONG> remaining;  // seconds left, only while there is a speed and a known size
};

int mapText(const CString& text, char* key, size_t size) {
    return LCMapStringW(LOCALE_SYSTEM_DEFAULT, kTextSortFlags | LCMAP_SORTKEY, text, text.GetLength(),
                        reinterpret_cast<LPWSTR>(key), static_cast<int>(size));
}

// The text's collation key, whose bytes order as CompareString orders the texts: one mapping, into room for the
// longest key the text can have, asking for the size only if that falls short.
std::string textKey(const CString& text, std::vector<char>& scratch) {
    scratch.resize(static_cast<size_t>(text.GetLength()) * kKeyBytesPerChar + kKeyEndBytes);
    int size = mapText(text, scratch.data(), scratch.size());
    if (size <= 0) {
        scratch.resize(static_cast<size_t>(std::max(mapText(text, nullptr, 0), 0)));
        size = scratch.empty() ? 0 : mapText(text, scratch.data(), scratch.size());
    }
    return std::string(scratch.data(), static_cast<size_t>(std::max(size, 0)));
}

CDownloadHandle* jobHandleOf(CDownloadEntry* entry) {
    CDownloadHandle* handle = entry ? entry->GetHandle() : nullptr;
    return handle && handle->GetJob() ? handle : nullptr;
}

void readNumbers(CDownloadEntry* entry, int column, SortKey& key) {
    CDownloadHandle* job = jobHandleOf(entry);
    switch (column) {
        case kColumnSize: key.number = job ? job->GetKnownTotalSize() : ~0ULL; break;
        case kColumnDownloaded: key.number = job ? job->GetDownloadedBytes() : 0; break;
        case kColumnTimeRemain:
            if (job && job->GetSpeed() != 0 && job->GetTotalSize() != ~0ULL && job->GetRemainingBytes() != ~0ULL)
                key.remaining = job->GetRemainingBytes() / job->GetSpeed();
            break;
        case kColumnSections:
            key.number = job ? static_cast<ULONGLONG>(job->GetSectionCount()) : 0;
            key.second = job ? static_cast<ULONGLONG>(job->CountRunningSections()) : 0;
            break;
        case kColumnSpeed: key.number = job ? job->GetSpeed() : 0; break;
        case kColumnDate: key.number = entry ? entry->m_ftAdded.load() : 0; break;
        default: break;
    }
}

SortKey sortKeyOf(CDownloadEntry* entry, int column, std::vector<char>& scratch) {
    SortKey key;
    if (column == kColumnName) {
        CString name;
        GetDownloadFileName(entry, name);
        key.text = textKey(name, scratch);
    } else if (column == kColumnComment) {
        key.text = textKey(entry ? entry->GetComment() : CString(), scratch);
    } else {
        readNumbers(entry, column, key);
    }
    return key;
}

int compareNumbers(ULONGLONG a, ULONGLONG b) { return a > b ? 1 : a < b ? -1 : 0; }

int compareTexts(const std::string& a, const std::string& b) {
    const int order = a.compare(b);
    return order > 0 ? 1 : order < 0 ? -1 : 0;
}

// Whether a row with key a must come after one with key b.
bool comesAfter(const SortKey& a, const SortKey& b, int column, int direction) {
    const int sign = direction == kSortAscending ? 1 : -1;
    switch (column) {
        case kColumnName:
        case kColumnComment: return compareTexts(a.text, b.text) * sign > 0;
        case kColumnSize:
            // Ascending puts unknown sizes last; descending compares plainly, so all ones come first.
            if (direction == kSortAscending && (a.number == ~0ULL || b.number == ~0ULL))
                return a.number == ~0ULL && b.number != ~0ULL;
            return compareNumbers(a.number, b.number) * sign > 0;
        case kColumnTimeRemain:
            // Downloads without a remaining time go after those with one, keeping their order.
            if (!a.remaining || !b.remaining) return !a.remaining && b.remaining;
            return compareNumbers(*a.remaining, *b.remaining) * sign > 0;
        case kColumnSections: {
            const int first = compareNumbers(a.number, b.number);
            return (first != 0 ? first : compareNumbers(a.second, b.second)) * sign > 0;
        }
        case kColumnDate: {
            const FILETIME fa{static_cast<DWORD>(a.number), static_cast<DWORD>(a.number >> 32)};
            const FILETIME fb{static_cast<DWORD>(b.number), static_cast<DWORD>(b.number >> 32)};
            return CompareFileTime(&fa, &fb) * sign > 0;
        }
        default: return compareNumbers(a.number, b.number) * sign > 0;
    }
}

}  // namespace

std::vector<size_t> SortedRowOrder(const std::vector<CRefPtr>& rows, int column, int direction) {
    std::vector<char> scratch;
    std::vector<SortKey> keys;
    keys.reserve(rows.size());
    for (size_t i = 0; i < rows.size(); ++i) {
        keys.push_back(sortKeyOf(EntryOf(rows[i]), column, scratch));
        keys.back().row = i;
    }
    std::stable_sort(keys.begin(), keys.end(),
                     [&](const SortKey& a, const SortKey& b) { return comesAfter(b, a, column, direction); });
    std::vector<size_t> order;
    order.reserve(keys.size());
    for (const SortKey& key : keys) order.push_back(key.row);
    return order;
}
