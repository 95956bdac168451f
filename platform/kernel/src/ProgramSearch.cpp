// Finding the programs and files that programs name: device and desktop search places, and the ".exe" that the
// original's names carry and the installed Linux programs may lack.
#include "ProcessInternal.h"

#include "plat/DevicePath.h"
#include "plat/DeviceRoot.h"
#include "plat/Errors.h"
#include "plat/Module.h"

#include <unistd.h>

namespace fs = std::filesystem;

namespace plat::launch {

// Finds the host file behind a name a program gave, in nested steps: the places to search, the
// spellings of each place, then mapPath and a look at the host. findEntry stops at the first hit,
// so the order of places and spellings decides which file wins, and findProgram narrows the hit to
// a regular file. A name with a slash, backslash or colon is not bare and is tried only where it
// points.
bool isBareName(wstring_view name) { return name.find_first_of(u"\\/:") == wstring_view::npos; }

wstring extensionOf(wstring_view name) {
    const size_t slash = name.find_last_of(u"\\/");
    const size_t dot = name.rfind(u'.');
    // A dot before the last separator belongs to a folder: in "a.b\c" the dot at 1 lies before the
    // separator at 3, so there is no extension.
    if (dot == wstring_view::npos || (slash != wstring_view::npos && dot < slash)) return {};
    return lowerAscii(name.substr(dot));
}

namespace {

// The original's program names end in ".exe"; the installed Linux programs may or may not.
std::vector<wstring> programNameVariants(wstring_view name) {
    const wstring ext = extensionOf(name);
    if (ext.empty()) return {wstring(name), wstring(name) + u".exe"};
    // The spelling as given comes first and wins when both files exist; "notes.exe" has 9
    // characters, so the second try keeps 5, "notes".
    if (ext == u".exe") return {wstring(name), wstring(name.substr(0, name.size() - 4))};
    return {wstring(name)};
}

wstring programFolder() {
    WCHAR path[MAX_PATH * 4];
    const DWORD n = GetModuleFileName(nullptr, path, MAX_PATH * 4);
    wstring text(path, n);
    const size_t slash = text.find_last_of(u'\\');
    return slash == wstring::npos ? wstring() : text.substr(0, slash);
}

std::vector<wstring> searchPlaces(wstring_view name) {
    if (!isBareName(name)) return {wstring(name)};
    if (pathSpace() == PathSpace::Device) return {u"\\Windows\\" + wstring(name), u"\\" + wstring(name)};
    std::vector<wstring> places;
    if (wstring folder = programFolder(); !folder.empty()) places.push_back(folder + u"\\" + wstring(name));
    places.push_back(u"C:\\Windows\\" + wstring(name));
    return places;
}

}  // namespace

DWORD findEntry(wstring_view name, bool asProgram, FoundFile& found) {
    DWORD error = ERROR_FILE_NOT_FOUND;
    for (const wstring& place : searchPlaces(name)) {
        for (const wstring& candidate : asProgram ? programNameVariants(place) : std::vector<wstring>{place}) {
            fs::path host;
            const DWORD mapped = mapPath(candidate, host);
            if (mapped != ERROR_SUCCESS) {
                // A mapping failure does not end the search, since a later candidate may still
                // exist; if none does, the last such error is reported.
                error = mapped;
                continue;
            }
            std::error_code ec;
            const auto status = fs::status(host, ec);
            if (fs::exists(status)) {
                const wstring device = toDevicePath(host);
                // When the host path has no device form, the caller gets the candidate that
                // matched, which may differ from the given name by its ".exe".
                found = FoundFile{host, device.empty() ? candidate : device};
                return ERROR_SUCCESS;
            }
            // Only a name with its own folder can fail on the path, and only while no mapping
            // error is recorded, so that error is kept.
            if (!isBareName(name) && error == ERROR_FILE_NOT_FOUND && !fs::is_directory(host.parent_path(), ec))
                error = ERROR_PATH_NOT_FOUND;
        }
    }
    return error;
}

DWORD findProgram(wstring_view name, FoundFile& found) {
    const DWORD error = findEntry(name, true, found);
    std::error_code ec;
    if (error == ERROR_SUCCESS && !fs::is_regular_file(found.host, ec)) return ERROR_ACCESS_DENIED;
    return error;
}

bool isExecutable(const fs::path& host) { return ::access(host.c_str(), X_OK) == 0; }

}  // namespace plat::launch
