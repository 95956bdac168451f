// The install record, as values of the application's key: the install folder and one multi-string a list.
#include "InstallRecord.h"

#include "plat/CaseFold.h"
#include "plat/Text.h"

#include <algorithm>

namespace cabinstall {
namespace {

constexpr char16_t kFolderValue[] = u"Folder";
constexpr char16_t kInstallFolderValue[] = u"InstlDir";  // what others read: written once the install is done
constexpr char16_t kFilesValue[] = u"Files";
constexpr char16_t kFoldersValue[] = u"Folders";
constexpr char16_t kKeysValue[] = u"Keys";
constexpr char16_t kValuesValue[] = u"Values";  // key and value name, alternating
constexpr char16_t kRegisteredValue[] = u"Registered";

class OpenKey {
public:
    explicit OpenKey(HKEY key) : m_key(key) {}
    ~OpenKey() {
        if (m_key) RegCloseKey(m_key);
    }
    OpenKey(const OpenKey&) = delete;
    OpenKey& operator=(const OpenKey&) = delete;
    HKEY get() const { return m_key; }

private:
    HKEY m_key;
};

bool SetValue(HKEY key, LPCWSTR name, DWORD type, const std::u16string& data) {
    return RegSetValueExW(key, name, 0, type, reinterpret_cast<const BYTE*>(data.c_str()),
                          DWORD((data.size() + 1) * sizeof(WCHAR))) == ERROR_SUCCESS;
}

std::u16string Joined(const std::vector<std::u16string>& items) {
    std::u16string joined;
    for (const auto& item : items) joined += item + u'\0';
    return joined;
}

std::optional<std::u16string> ReadValue(HKEY key, LPCWSTR name) {
    DWORD size = 0, type = 0;
    if (RegQueryValueExW(key, name, nullptr, &type, nullptr, &size) != ERROR_SUCCESS) return std::nullopt;
    std::u16string data(size / sizeof(WCHAR) + 1, u'\0');
    if (RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<BYTE*>(data.data()), &size) != ERROR_SUCCESS)
        return std::nullopt;
    data.resize(size / sizeof(WCHAR));
    while (!data.empty() && data.back() == u'\0') data.pop_back();
    return data;
}

std::vector<std::u16string> Split(const std::optional<std::u16string>& joined) {
    std::vector<std::u16string> items;
    if (!joined) return items;
    for (size_t start = 0; start <= joined->size();) {
        const size_t end = std::min(joined->find(u'\0', start), joined->size());
        if (end > start) items.push_back(joined->substr(start, end - start));
        start = end + 1;
    }
    return items;
}

}  // namespace

bool InstallRecord::holdsFile(const std::u16string& path) const {
    return std::any_of(files.begin(), files.end(), [&](const auto& file) { return plat::sameFolded(file, path); });
}

bool InstallRecord::holdsValue(const RecordedValue& value) const {
    return std::any_of(values.begin(), values.end(), [&](const RecordedValue& held) {
        return plat::sameFolded(held.key, value.key) && plat::sameFolded(held.name, value.name);
    });
}

std::u16string ApplicationKey(const std::string& application) {
    return u"Software\\Apps\\" + plat::fromUtf8(application);
}

bool SaveRecord(const std::string& application, const InstallRecord& record) {
    HKEY created = nullptr;
    if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, ApplicationKey(application).c_str(), 0, nullptr, 0, KEY_ALL_ACCESS,
                        nullptr, &created, nullptr) != ERROR_SUCCESS)
        return false;
    const OpenKey key(created);
    std::vector<std::u16string> values;
    for (const auto& value : record.values) {
        values.push_back(value.key);
        // An empty name (the key's default value) still takes its place in the pairs.
        values.push_back(u"@" + value.name);
    }
    return SetValue(key.get(), kFolderValue, REG_SZ, record.installDir) &&
           SetValue(key.get(), kFilesValue, REG_MULTI_SZ, Joined(record.files)) &&
           SetValue(key.get(), kFoldersValue, REG_MULTI_SZ, Joined(record.folders)) &&
           SetValue(key.get(), kKeysValue, REG_MULTI_SZ, Joined(record.keys)) &&
           SetValue(key.get(), kValuesValue, REG_MULTI_SZ, Joined(values)) &&
           SetValue(key.get(), kRegisteredValue, REG_MULTI_SZ, Joined(record.registered));
}

std::optional<InstallRecord> LoadRecord(const std::string& application) {
    HKEY opened = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, ApplicationKey(application).c_str(), 0, KEY_READ, &opened) != ERROR_SUCCESS)
        return std::nullopt;
    const OpenKey key(opened);
    const auto folder = ReadValue(key.get(), kFolderValue);
    if (!folder || folder->empty()) return std::nullopt;
    InstallRecord record;
    record.installDir = *folder;
    record.files = Split(ReadValue(key.get(), kFilesValue));
    record.folders = Split(ReadValue(key.get(), kFoldersValue));
    record.keys = Split(ReadValue(key.get(), kKeysValue));
    record.registered = Split(ReadValue(key.get(), kRegisteredValue));
    const auto values = Split(ReadValue(key.get(), kValuesValue));
    for (size_t i = 0; i + 1 < values.size(); i += 2) record.values.push_back({values[i], values[i + 1].substr(1)});
    return record;
}

void DeleteRecord(const std::string& application) {
    RegDeleteTreeW(HKEY_LOCAL_MACHINE, ApplicationKey(application).c_str());
}

bool PublishInstallFolder(const std::string& application, const std::u16string& folder) {
    HKEY created = nullptr;
    if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, ApplicationKey(application).c_str(), 0, nullptr, 0, KEY_ALL_ACCESS,
                        nullptr, &created, nullptr) != ERROR_SUCCESS)
        return false;
    const OpenKey key(created);
    return SetValue(key.get(), kInstallFolderValue, REG_SZ, folder);
}

}  // namespace cabinstall
