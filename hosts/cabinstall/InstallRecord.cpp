// The install record, as values of the application's key: the install folder and one value for each list.
#include "InstallRecord.h"

#include "plat/CaseFold.h"
#include "plat/Text.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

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

bool SetValue(HKEY key, LPCWSTR name, DWORD type, const void* data, size_t bytes) {
    return RegSetValueExW(key, name, 0, type, static_cast<const BYTE*>(data), DWORD(bytes)) == ERROR_SUCCESS;
}

bool SetText(HKEY key, LPCWSTR name, const std::u16string& text) {
    return SetValue(key, name, REG_SZ, text.c_str(), (text.size() + 1) * sizeof(WCHAR));
}

// A list is stored as each item's length in UTF-16 units (four bytes, little-endian) followed by its units, so
// no character of any item, a NUL among them, can move where another item begins.
bool SetList(HKEY key, LPCWSTR name, const std::vector<std::u16string>& items) {
    std::string bytes;
    for (const auto& item : items) {
        const auto length = static_cast<uint32_t>(item.size());
        for (int shift = 0; shift < 32; shift += 8) bytes += char((length >> shift) & 0xFF);
        for (const char16_t unit : item) bytes += {char(unit & 0xFF), char(unit >> 8)};
    }
    return SetValue(key, name, REG_BINARY, bytes.data(), bytes.size());
}

std::optional<std::string> ReadBytes(HKEY key, LPCWSTR name, DWORD wantedType) {
    DWORD size = 0, type = 0;
    if (RegQueryValueExW(key, name, nullptr, &type, nullptr, &size) != ERROR_SUCCESS || type != wantedType)
        return std::nullopt;
    std::string data(size, '\0');
    if (RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<BYTE*>(data.data()), &size) != ERROR_SUCCESS)
        return std::nullopt;
    data.resize(size);
    return data;
}

std::optional<std::u16string> ReadText(HKEY key, LPCWSTR name) {
    const auto bytes = ReadBytes(key, name, REG_SZ);
    if (!bytes) return std::nullopt;
    std::u16string text(bytes->size() / sizeof(char16_t), u'\0');
    std::memcpy(text.data(), bytes->data(), text.size() * sizeof(char16_t));
    while (!text.empty() && text.back() == u'\0') text.pop_back();
    return text;
}

// The items of a list as SetList stored them; none when the value is missing or does not end where an item does.
std::optional<std::vector<std::u16string>> ReadList(HKEY key, LPCWSTR name) {
    const auto bytes = ReadBytes(key, name, REG_BINARY);
    if (!bytes) return std::nullopt;
    const auto byteAt = [&](size_t at) { return uint32_t(static_cast<unsigned char>((*bytes)[at])); };
    std::vector<std::u16string> items;
    for (size_t at = 0; at < bytes->size();) {
        if (bytes->size() - at < 4) return std::nullopt;
        const uint32_t length = byteAt(at) | byteAt(at + 1) << 8 | byteAt(at + 2) << 16 | byteAt(at + 3) << 24;
        at += 4;
        if ((bytes->size() - at) / 2 < length) return std::nullopt;
        std::u16string item(length, u'\0');
        for (char16_t& unit : item) {
            unit = char16_t(byteAt(at) | byteAt(at + 1) << 8);
            at += 2;
        }
        items.push_back(std::move(item));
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
        values.push_back(value.name);
    }
    return SetText(key.get(), kFolderValue, record.installDir) && SetList(key.get(), kFilesValue, record.files) &&
           SetList(key.get(), kFoldersValue, record.folders) && SetList(key.get(), kKeysValue, record.keys) &&
           SetList(key.get(), kValuesValue, values) && SetList(key.get(), kRegisteredValue, record.registered);
}

// A record that cannot be read whole is no record: a removal from half of one could take what is not its own.
std::optional<InstallRecord> LoadRecord(const std::string& application) {
    HKEY opened = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, ApplicationKey(application).c_str(), 0, KEY_READ, &opened) != ERROR_SUCCESS)
        return std::nullopt;
    const OpenKey key(opened);
    const auto folder = ReadText(key.get(), kFolderValue);
    const auto files = ReadList(key.get(), kFilesValue), folders = ReadList(key.get(), kFoldersValue);
    const auto keys = ReadList(key.get(), kKeysValue), registered = ReadList(key.get(), kRegisteredValue);
    const auto values = ReadList(key.get(), kValuesValue);
    if (!folder || folder->empty() || !files || !folders || !keys || !registered || !values || values->size() % 2)
        return std::nullopt;
    InstallRecord record{*folder, *files, *folders, *keys, {}, *registered};
    for (size_t i = 0; i < values->size(); i += 2) record.values.push_back({(*values)[i], (*values)[i + 1]});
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
    return SetText(key.get(), kInstallFolderValue, folder);
}

}  // namespace cabinstall
