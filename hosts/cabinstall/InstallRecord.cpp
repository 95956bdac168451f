// The install record, under the application's key: the install folder as a value, and each list as a subkey that
// holds one value per item, named by its place in the list. The folder and each item are sealed with the user's
// data protection, bound to their application (and an item to its list and place): a hand-edited, moved or copied
// item does not read back, and a record whose folder does not is none.
#include "InstallRecord.h"

#include "plat/CaseFold.h"
#include "plat/DataProtection.h"
#include "plat/Format.h"
#include "plat/Text.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <string_view>

namespace cabinstall {
namespace {

constexpr char16_t kAppsKey[] = u"Software\\Apps";
constexpr char16_t kFolderValue[] = u"Folder";
// The lists' lengths, sealed and written in the batch of every item, so that an item deleted by hand from a list's
// end is counted as missing as one from its middle is. A record written before lengths were kept has none.
constexpr char16_t kLengthsValue[] = u"Lengths";
// The application's name, sealed to no application: a record whose key was renamed still says whose it is.
constexpr char16_t kNameValue[] = u"Name";
constexpr char16_t kInstallFolderValue[] = u"InstlDir";  // what others read: written once the install is done
constexpr const char16_t* kListKeys[] = {u"Files", u"Folders", u"Keys", u"Values", u"Registered"};

using Fields = std::vector<std::u16string>;

class OpenKey {
public:
    explicit OpenKey(HKEY key = nullptr) : m_key(key) {}
    ~OpenKey() {
        if (m_key) RegCloseKey(m_key);
    }
    OpenKey(const OpenKey&) = delete;
    OpenKey& operator=(const OpenKey&) = delete;
    HKEY get() const { return m_key; }
    HKEY* out() { return &m_key; }

private:
    HKEY m_key;
};

std::u16string ListKey(const std::string& application, RecordList list) {
    return ApplicationKey(application) + u"\\" + kListKeys[size_t(list)];
}

bool SetValue(HKEY key, LPCWSTR name, DWORD type, const void* data, size_t bytes) {
    return RegSetValueExW(key, name, 0, type, static_cast<const BYTE*>(data), DWORD(bytes)) == ERROR_SUCCESS;
}

bool SetText(HKEY key, LPCWSTR name, const std::u16string& text) {
    return SetValue(key, name, REG_SZ, text.c_str(), (text.size() + 1) * sizeof(WCHAR));
}

// Each field as its length in UTF-16 units (four bytes, little-endian) followed by its units, so no character
// of any field, a NUL among them, can move where another field begins.
std::string Encode(const Fields& fields) {
    std::string bytes;
    for (const auto& field : fields) {
        const auto length = static_cast<uint32_t>(field.size());
        for (int shift = 0; shift < 32; shift += 8) bytes += char((length >> shift) & 0xFF);
        for (const char16_t unit : field) bytes += {char(unit & 0xFF), char(unit >> 8)};
    }
    return bytes;
}

// The fields as Encode stored them, put in fields (whose strings keep their room for the next item); false when
// the bytes do not end where a field does.
bool Decode(std::string_view bytes, Fields& fields) {
    const auto byteAt = [&](size_t at) { return uint32_t(static_cast<unsigned char>(bytes[at])); };
    size_t count = 0;
    for (size_t at = 0; at < bytes.size();) {
        if (bytes.size() - at < 4) return false;
        const uint32_t length = byteAt(at) | byteAt(at + 1) << 8 | byteAt(at + 2) << 16 | byteAt(at + 3) << 24;
        at += 4;
        if ((bytes.size() - at) / 2 < length) return false;
        if (count == fields.size()) fields.emplace_back();
        std::u16string& field = fields[count++];
        field.resize(length);
        for (char16_t& unit : field) {
            unit = char16_t(byteAt(at) | byteAt(at + 1) << 8);
            at += 2;
        }
    }
    fields.resize(count);
    return true;
}

// What an item is bound to: the application, the list and the item's place in it.
std::u16string BindingOf(const std::string& application, RecordList list, size_t index) {
    return u"install record\n" + plat::fromUtf8(application) + u"\n" + kListKeys[size_t(list)] + u"\n" +
           plat::fromUtf8(std::to_string(index));
}

std::u16string FolderBinding(const std::string& application) {
    return u"install record\n" + plat::fromUtf8(application) + u"\n" + kFolderValue;
}

using ProtectFn = BOOL (*)(const DATA_BLOB*, const DATA_BLOB*, DATA_BLOB*);

std::optional<std::string> Transform(const std::string& bytes, const std::u16string& binding, ProtectFn transform) {
    DATA_BLOB in{DWORD(bytes.size()), reinterpret_cast<BYTE*>(const_cast<char*>(bytes.data()))};
    DATA_BLOB entropy{DWORD(binding.size() * sizeof(char16_t)),
                      reinterpret_cast<BYTE*>(const_cast<char16_t*>(binding.data()))};
    DATA_BLOB out{};
    if (!transform(&in, &entropy, &out)) return std::nullopt;
    std::string result(reinterpret_cast<const char*>(out.pbData), out.cbData);
    LocalFree(out.pbData);
    return result;
}

BOOL Seal(const DATA_BLOB* in, const DATA_BLOB* entropy, DATA_BLOB* out) {
    return CryptProtectData(in, nullptr, entropy, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN, out);
}

BOOL Unseal(const DATA_BLOB* in, const DATA_BLOB* entropy, DATA_BLOB* out) {
    return CryptUnprotectData(in, nullptr, entropy, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN, out);
}

// One query for an item of the usual size, a second only for a longer one.
std::optional<std::string> ReadBytes(HKEY key, LPCWSTR name, DWORD wantedType) {
    std::string data(1024, '\0');
    DWORD size = DWORD(data.size()), type = 0;
    LONG read = RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<BYTE*>(data.data()), &size);
    if (read == ERROR_MORE_DATA) {
        data.resize(size);
        read = RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<BYTE*>(data.data()), &size);
    }
    if (read != ERROR_SUCCESS || type != wantedType) return std::nullopt;
    data.resize(size);
    return data;
}

// The install folder, sealed as the items are: the setup library's removal works in it.
bool SetFolder(HKEY key, const std::string& application, const std::u16string& folder) {
    const std::string bytes(reinterpret_cast<const char*>(folder.data()), folder.size() * sizeof(char16_t));
    const auto sealed = Transform(bytes, FolderBinding(application), Seal);
    return sealed && SetValue(key, kFolderValue, REG_BINARY, sealed->data(), sealed->size());
}

size_t ListSize(const InstallRecord& record, RecordList list) {
    switch (list) {
        case RecordList::Files: return record.files.size();
        case RecordList::Folders: return record.folders.size();
        case RecordList::Keys: return record.keys.size();
        case RecordList::Values: return record.values.size();
        case RecordList::Registered: return record.registered.size();
    }
    return 0;
}

std::u16string LengthsBinding(const std::string& application) {
    return u"install record\n" + plat::fromUtf8(application) + u"\n" + kLengthsValue;
}

constexpr char16_t kNameBinding[] = u"install record\nName";

std::string BytesOf(const std::u16string& text) {
    return std::string(reinterpret_cast<const char*>(text.data()), text.size() * sizeof(char16_t));
}

std::optional<std::u16string> TextOf(const std::optional<std::string>& bytes) {
    if (!bytes || bytes->size() % sizeof(char16_t)) return std::nullopt;
    std::u16string text(bytes->size() / sizeof(char16_t), u'\0');
    std::memcpy(text.data(), bytes->data(), bytes->size());
    return text;
}

bool SetName(HKEY key, const std::string& application) {
    const auto sealed = Transform(BytesOf(plat::fromUtf8(application)), kNameBinding, Seal);
    return sealed && SetValue(key, kNameValue, REG_BINARY, sealed->data(), sealed->size());
}

std::optional<std::u16string> ReadFolder(HKEY key, const std::string& application) {
    const auto sealed = ReadBytes(key, kFolderValue, REG_BINARY);
    const auto bytes = sealed ? Transform(*sealed, FolderBinding(application), Unseal) : std::nullopt;
    if (!bytes || bytes->size() % sizeof(char16_t)) return std::nullopt;
    std::u16string folder(bytes->size() / sizeof(char16_t), u'\0');
    std::memcpy(folder.data(), bytes->data(), bytes->size());
    return folder;
}


Fields FieldsOf(const InstallRecord& record, RecordList list, size_t index) {
    switch (list) {
        case RecordList::Files: {
            const RecordedFile& file = record.files[index];
            Fields fields{file.path, plat::fromUtf8(std::to_string(file.size)), plat::fromUtf8(file.digest)};
            if (!file.otherDigest.empty()) {
                fields.push_back(plat::fromUtf8(std::to_string(file.otherSize)));
                fields.push_back(plat::fromUtf8(file.otherDigest));
            }
            return fields;
        }
        case RecordList::Folders: return {record.folders[index]};
        case RecordList::Keys: return {record.keys[index]};
        case RecordList::Values: return {record.values[index].key, record.values[index].name};
        case RecordList::Registered: return {record.registered[index]};
    }
    return {};
}

// The number a text of decimal digits (nothing else) spells; false when it spells none that fits.
bool NumberOf(std::u16string_view text, uint64_t& number) {
    number = 0;
    for (const char16_t unit : text) {
        if (unit < u'0' || unit > u'9' || __builtin_mul_overflow(number, 10u, &number) ||
            __builtin_add_overflow(number, uint64_t(unit - u'0'), &number))
            return false;
    }
    return !text.empty();
}

// The item the fields describe, put in place of what item held (its strings' room reused); false when the fields
// are not what its list keeps.
bool ItemFrom(const Fields& fields, RecordedFile& file) {
    if ((fields.size() != 3 && fields.size() != 5) || !NumberOf(fields[1], file.size)) return false;
    file.otherSize = 0;
    file.otherDigest.clear();
    if (fields.size() == 5 && (!NumberOf(fields[3], file.otherSize) || fields[4].empty())) return false;
    file.path = fields[0];
    file.digest = plat::toUtf8(fields[2]);
    if (fields.size() == 5) file.otherDigest = plat::toUtf8(fields[4]);
    return true;
}

bool ItemFrom(const Fields& fields, std::u16string& item) {
    if (fields.size() != 1) return false;
    item = fields[0];
    return true;
}

bool ItemFrom(const Fields& fields, RecordedValue& value) {
    if (fields.size() != 2) return false;
    value.key = fields[0];
    value.name = fields[1];
    return true;
}

bool WriteEncoded(HKEY listKey, const std::string& application, RecordList list, size_t index,
                  const std::string& encoded) {
    const auto sealed = Transform(encoded, BindingOf(application, list, index), Seal);
    return sealed && SetValue(listKey, plat::fromUtf8(std::to_string(index)).c_str(), REG_BINARY, sealed->data(),
                              sealed->size());
}

bool WriteItem(HKEY listKey, const std::string& application, const InstallRecord& record, RecordList list,
               size_t index) {
    return WriteEncoded(listKey, application, list, index, Encode(FieldsOf(record, list, index)));
}

bool CreateKey(const std::u16string& path, OpenKey& key) {
    return RegCreateKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, key.out(),
                           nullptr) == ERROR_SUCCESS;
}

bool SaveList(const std::string& application, const InstallRecord& record, RecordList list) {
    RegDeleteTreeW(HKEY_LOCAL_MACHINE, ListKey(application, list).c_str());
    OpenKey key;
    if (!CreateKey(ListKey(application, list), key)) return false;
    for (size_t index = 0; index < ListSize(record, list); ++index)
        if (!WriteItem(key.get(), application, record, list, index)) return false;
    return true;
}

// The place a value's name gives: its number in plain decimal (no sign, no leading zero).
bool PlaceOf(std::u16string_view name, size_t& place) {
    uint64_t number = 0;
    if ((name.size() > 1 && name[0] == u'0') || !NumberOf(name, number) || number > SIZE_MAX) return false;
    place = size_t(number);
    return true;
}

// Every item from 0 up to the count the key has, and each item past it (whose list lost items before it), all
// read in one query, added to items in their order. An item that is missing below the last one, does not unseal
// as this application's item of this list at this place, or does not decode is left out and counted, as is each
// missing past the last one up to the sealed length.
template <class Item>
bool LoadList(const std::string& application, RecordList list, std::vector<Item>& items, size_t& skipped,
              size_t sealedLength, const std::string& keyName) {
    OpenKey key;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, ListKey(keyName, list).c_str(), 0, KEY_READ, key.out()) !=
        ERROR_SUCCESS)
        return false;
    // Each item decodes straight into its place, as its value comes: values come in no set order. With the key
    // read once, an item takes about a microsecond in this one thread.
    const size_t first = items.size();
    std::vector<char> taken;
    // Only an item that unseals at its place is past the count: a value named by hand lengthens no list.
    std::vector<std::pair<size_t, Item>> beyond;
    plat::DataUnsealer unsealer;
    std::u16string binding = BindingOf(application, list, 0);
    const size_t placeAt = binding.size() - 1;
    std::string plain;
    Fields fields;
    const auto count = [&](size_t values) {
        items.resize(first + values);
        taken.assign(values, 0);
        beyond.clear();
    };
    const auto each = [&](const plat::RegistryValueView& value) {
        size_t place = 0;
        if (value.type != REG_BINARY || !PlaceOf(value.name, place)) return;
        // The place spelt as in the item's binding: the name is that spelling.
        binding.resize(placeAt);
        binding += value.name;
        const std::string_view entropy(reinterpret_cast<const char*>(binding.data()),
                                       binding.size() * sizeof(char16_t));
        const bool read = unsealer.unseal(value.data, entropy, plain) && Decode(plain, fields);
        if (place < taken.size()) taken[place] = read && ItemFrom(fields, items[first + place]);
        else if (Item item; read && ItemFrom(fields, item)) beyond.emplace_back(place, std::move(item));
    };
    if (plat::forEachValue(key.get(), count, each) != ERROR_SUCCESS) {
        items.resize(first);
        return false;
    }
    for (auto& [place, item] : beyond) {
        if (place >= taken.size()) {
            taken.resize(place + 1, 0);
            items.resize(first + place + 1);
        }
        items[first + place] = std::move(item);
        taken[place] = 1;
    }
    if (sealedLength > taken.size()) skipped += sealedLength - taken.size();
    size_t kept = first;
    for (size_t place = 0; place < taken.size(); ++place) {
        if (!taken[place]) {
            ++skipped;
            continue;
        }
        if (kept != first + place) items[kept] = std::move(items[first + place]);
        ++kept;
    }
    items.resize(kept);
    return true;
}

constexpr RecordList kLists[] = {RecordList::Files, RecordList::Folders, RecordList::Keys, RecordList::Values,
                                 RecordList::Registered};

// The lengths of the record's lists, sealed under key (the application's) to the application.
bool SetLengths(HKEY key, const std::string& application, const InstallRecord& record) {
    Fields lengths;
    for (const RecordList list : kLists) lengths.push_back(plat::fromUtf8(std::to_string(ListSize(record, list))));
    const auto sealed = Transform(Encode(lengths), LengthsBinding(application), Seal);
    return sealed && SetValue(key, kLengthsValue, REG_BINARY, sealed->data(), sealed->size());
}

// The sealed lengths, each list's in the order of kLists; none when the record keeps none or they do not read.
std::optional<std::vector<size_t>> ReadLengths(HKEY key, const std::string& application) {
    const auto sealed = ReadBytes(key, kLengthsValue, REG_BINARY);
    const auto plain = sealed ? Transform(*sealed, LengthsBinding(application), Unseal) : std::nullopt;
    Fields fields;
    if (!plain || !Decode(*plain, fields) || fields.size() != std::size(kLists)) return std::nullopt;
    std::vector<size_t> lengths;
    for (const auto& field : fields) {
        uint64_t length = 0;
        if (!NumberOf(field, length) || length > SIZE_MAX) return std::nullopt;
        lengths.push_back(size_t(length));
    }
    return lengths;
}

}  // namespace

bool InstallRecord::holdsValue(const RecordedValue& value) const {
    return std::any_of(values.begin(), values.end(), [&](const RecordedValue& held) {
        return plat::sameFolded(held.key, value.key) && plat::sameFolded(held.name, value.name);
    });
}

std::u16string ApplicationKey(const std::string& application) {
    return std::u16string(kAppsKey) + u"\\" + plat::fromUtf8(application);
}

std::string RecordedName(const std::string& application) {
    OpenKey apps;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, kAppsKey, 0, KEY_READ, apps.out()) != ERROR_SUCCESS) return application;
    const std::u16string wanted = plat::fromUtf8(application);
    WCHAR name[256];
    for (DWORD index = 0;; ++index) {
        DWORD length = DWORD(std::size(name));
        const LONG read = RegEnumKeyExW(apps.get(), index, name, &length, nullptr, nullptr, nullptr, nullptr);
        if (read == ERROR_MORE_DATA) continue;  // longer than any name an application may have
        if (read != ERROR_SUCCESS) return application;
        if (plat::sameFolded(std::u16string(name, length), wanted)) return plat::toUtf8(std::u16string(name, length));
    }
}

bool RecordKeyExists(const std::string& application) {
    OpenKey key;
    return RegOpenKeyExW(HKEY_LOCAL_MACHINE, ApplicationKey(application).c_str(), 0, KEY_READ, key.out()) ==
           ERROR_SUCCESS;
}

bool SaveRecord(const std::string& application, const InstallRecord& record) {
    plat::RegistryBatch batch;
    OpenKey key;
    if (!CreateKey(ApplicationKey(application), key) || !SetFolder(key.get(), application, record.installDir) ||
        !SetName(key.get(), application) || !SetLengths(key.get(), application, record))
        return false;
    const bool saved = std::all_of(std::begin(kLists), std::end(kLists),
                                   [&](RecordList list) { return SaveList(application, record, list); });
    return saved && batch.commit() == ERROR_SUCCESS;
}

bool SaveItem(const std::string& application, const InstallRecord& record, RecordList list, size_t index) {
    return SaveItems(application, record, {{list, index}});
}

bool SaveItems(const std::string& application, const InstallRecord& record,
               const std::vector<std::pair<RecordList, size_t>>& items) {
    OpenKey keys[std::size(kLists)];
    bool saved = true;
    for (const auto& [list, index] : items) {
        OpenKey& key = keys[size_t(list)];
        if (!key.get() && !CreateKey(ListKey(application, list), key)) {
            saved = false;
            continue;
        }
        saved = index < ListSize(record, list) && WriteItem(key.get(), application, record, list, index) && saved;
    }
    OpenKey applicationKey;
    return CreateKey(ApplicationKey(application), applicationKey) &&
           SetLengths(applicationKey.get(), application, record) && saved;
}

std::optional<std::string> ApplicationOfKey(const std::string& keyName) {
    OpenKey key;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, ApplicationKey(keyName).c_str(), 0, KEY_READ, key.out()) != ERROR_SUCCESS)
        return std::nullopt;
    const auto sealed = ReadBytes(key.get(), kNameValue, REG_BINARY);
    const auto name = TextOf(sealed ? Transform(*sealed, kNameBinding, Unseal) : std::nullopt);
    return name && !name->empty() ? std::optional<std::string>(plat::toUtf8(*name)) : std::nullopt;
}

std::optional<std::string> KeyHoldingRecordOf(const std::string& application) {
    OpenKey apps;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, kAppsKey, 0, KEY_READ, apps.out()) != ERROR_SUCCESS) return std::nullopt;
    const std::u16string wanted = plat::fromUtf8(application);
    WCHAR name[256];
    for (DWORD index = 0;; ++index) {
        DWORD length = DWORD(std::size(name));
        const LONG read = RegEnumKeyExW(apps.get(), index, name, &length, nullptr, nullptr, nullptr, nullptr);
        if (read == ERROR_MORE_DATA) continue;
        if (read != ERROR_SUCCESS) return std::nullopt;
        const std::u16string keyName(name, length);
        if (plat::sameFolded(keyName, wanted)) continue;
        const auto owner = ApplicationOfKey(plat::toUtf8(keyName));
        if (owner && plat::sameFolded(plat::fromUtf8(*owner), wanted)) return plat::toUtf8(keyName);
    }
}

std::optional<InstallRecord> LoadRecord(const std::string& application, size_t* skipped, const std::string& keyName) {
    const std::string& at = keyName.empty() ? application : keyName;
    OpenKey key;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, ApplicationKey(at).c_str(), 0, KEY_READ, key.out()) != ERROR_SUCCESS)
        return std::nullopt;
    InstallRecord record;
    // Read in one registry transaction: thousands of items, and none changed by another process half-way.
    plat::RegistryBatch batch;
    const auto folder = ReadFolder(key.get(), application);
    if (!folder || folder->empty()) return std::nullopt;
    record.installDir = *folder;
    size_t left = 0;
    // A record that names its application keeps its lengths: one without them had them deleted by hand, and at
    // least one item is counted as missing.
    const auto lengths = ReadLengths(key.get(), application);
    if (!lengths && ReadBytes(key.get(), kNameValue, REG_BINARY)) left = 1;
    const auto load = [&](RecordList list, auto& items) {
        return LoadList(application, list, items, left, lengths ? (*lengths)[size_t(list)] : 0, at);
    };
    const bool loaded = load(RecordList::Files, record.files) && load(RecordList::Folders, record.folders) &&
                        load(RecordList::Keys, record.keys) && load(RecordList::Values, record.values) &&
                        load(RecordList::Registered, record.registered);
    if (!loaded) return std::nullopt;
    if (skipped) *skipped = left;
    return record;
}

bool SaveEncodedItem(const std::string& application, RecordList list, size_t index, const std::string& encoded) {
    OpenKey key;
    return CreateKey(ListKey(application, list), key) && WriteEncoded(key.get(), application, list, index, encoded);
}

void DeleteRecord(const std::string& application) {
    RegDeleteTreeW(HKEY_LOCAL_MACHINE, ApplicationKey(application).c_str());
}

bool PublishInstallFolder(const std::string& application, const std::u16string& folder) {
    OpenKey key;
    return CreateKey(ApplicationKey(application), key) && SetText(key.get(), kInstallFolderValue, folder);
}

}  // namespace cabinstall
