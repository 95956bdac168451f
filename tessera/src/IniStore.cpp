// Typed values of the item's INI files: parsing raw values into records and handing them out by copy.
#include "tessera/IniStore.h"

#include "plat/Module.h"
#include "plat/Strings.h"
#include "plat/Text.h"

#include <cstdio>
#include <cstring>
#include <mutex>

namespace {

constexpr DWORD kRecordHead = sizeof(IniValue);

bool isBlank(char16_t c) { return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n'; }

int hexDigit(char16_t c) {
    if (c >= u'0' && c <= u'9') return c - u'0';
    if (c >= u'a' && c <= u'f') return c - u'a' + 10;
    if (c >= u'A' && c <= u'F') return c - u'A' + 10;
    return -1;
}

// Hexadecimal when the text holds an "x" anywhere, else signed decimal.
int32_t parseNumber(plat::wstring_view text, bool& overflow) {
    text = TrimBlanks(text);
    if (text.find_first_of(u"xX") != plat::wstring_view::npos) return static_cast<int32_t>(ParseHex(text, &overflow));
    return ParseDecimal(text, &overflow);
}

// The digits at the start of a text in a base, kept to 32 bits; overflow tells that they needed more.
uint32_t readDigits(plat::wstring_view text, uint32_t base, bool& overflow) {
    uint64_t value = 0;
    overflow = false;
    for (char16_t c : text) {
        const int digit = base == 16 ? hexDigit(c) : c >= u'0' && c <= u'9' ? c - u'0' : -1;
        if (digit < 0) break;
        value = value * base + static_cast<uint32_t>(digit);
        if (value > 0xFFFFFFFFu) overflow = true, value &= 0xFFFFFFFFu;
    }
    return static_cast<uint32_t>(value);
}

// Copies a text with its NUL into a buffer, or reports the bytes it needs.
void formatText(plat::wstring_view text, LPWSTR buffer, DWORD* size) {
    if (buffer) {
        if (!text.empty()) std::memcpy(buffer, text.data(), text.size() * sizeof(char16_t));
        buffer[text.size()] = 0;
    } else if (size) {
        *size = static_cast<DWORD>((text.size() + 1) * sizeof(char16_t));
    }
}

}  // namespace

uint32_t ParseHex(plat::wstring_view text, bool* overflow) {
    if (text.size() >= 2 && text[0] == u'0' && (text[1] == u'x' || text[1] == u'X')) text.remove_prefix(2);
    bool tooLong = false;
    const uint32_t value = readDigits(text, 16, tooLong);
    if (overflow) *overflow = tooLong;
    return value;
}

int32_t ParseDecimal(plat::wstring_view text, bool* overflow) {
    bool negative = false;
    if (!text.empty() && (text[0] == u'-' || text[0] == u'+')) negative = text[0] == u'-', text.remove_prefix(1);
    bool tooLong = false;
    const uint32_t value = readDigits(text, 10, tooLong);
    // Both readings of 32 bits are taken: -2147483648 to 4294967295.
    if (overflow) *overflow = tooLong || (negative && value > 0x80000000u);
    return static_cast<int32_t>(negative ? 0u - value : value);
}

plat::wstring_view TrimBlanks(plat::wstring_view text) {
    while (!text.empty() && isBlank(text.front())) text.remove_prefix(1);
    while (!text.empty() && isBlank(text.back())) text.remove_suffix(1);
    return text;
}

std::vector<plat::wstring_view> SplitSkippingEmpty(plat::wstring_view text, char16_t separator) {
    std::vector<plat::wstring_view> pieces;
    size_t start = 0;
    while (start <= text.size()) {
        size_t end = text.find(separator, start);
        if (end == plat::wstring_view::npos) end = text.size();
        if (end > start) pieces.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return pieces;
}

plat::wstring GetModuleFolder() {
    WCHAR name[MAX_PATH] = {};
    const DWORD length = GetModuleFileNameW(plat::thisModule(), name, MAX_PATH);
    const plat::wstring path(name, length < MAX_PATH ? length : 0);
    const size_t slash = path.rfind(u'\\');
    return slash == plat::wstring::npos ? plat::wstring() : path.substr(0, slash);
}

CIniStore::~CIniStore() {
    // The derived class is gone here; its records were released by its own destructor.
    ReleaseAll();
}

CIniStore::Record CIniStore::AllocateRecord(DWORD totalSize) {
    return Record(static_cast<IniValue*>(::operator new(totalSize < kRecordHead ? kRecordHead : totalSize)));
}

void CIniStore::ReleaseRecord(Record& record) {
    if (record) FreeValue(*record);
    record.reset();
}

void CIniStore::FreeValue(IniValue&) {}

BOOL CIniStore::ParseValue(plat::wstring_view typeWord, plat::wstring_view valueText, IniValue* record, DWORD* size) {
    const plat::wstring word = plat::lowerAscii(typeWord);
    const DWORD type = word == u"byte" ? INI_TYPE_BYTE : word == u"dword" ? INI_TYPE_DWORD : INI_TYPE_SZ;
    const DWORD dataSize = type == INI_TYPE_BYTE    ? 1
                           : type == INI_TYPE_DWORD ? 4
                                                    : static_cast<DWORD>((valueText.size() + 1) * 2);
    if (!record) {
        if (!size) return FALSE;
        *size = dataSize + kRecordHead;
        return TRUE;
    }
    record->type = type;
    record->dataSize = dataSize;
    record->totalSize = dataSize + kRecordHead;
    if (type == INI_TYPE_SZ) {
        formatText(valueText, reinterpret_cast<LPWSTR>(record->Data()), nullptr);
    } else {
        bool overflow = false;
        const int32_t number = parseNumber(valueText, overflow);
        if (overflow) {
            std::fprintf(stderr, "ini: the number \"%s\" does not fit in 32 bits; the key is left out\n",
                         plat::toUtf8(valueText).c_str());
            return FALSE;
        }
        if (type == INI_TYPE_BYTE)
            record->Data()[0] = static_cast<BYTE>(number);
        else
            std::memcpy(record->Data(), &number, 4);
    }
    return TRUE;
}

BOOL CIniStore::FormatValue(const IniValue& record, LPWSTR typeWord, LPWSTR valueText, DWORD* typeSize,
                            DWORD* valueSize) {
    plat::wstring word, text;
    switch (record.type) {
    case INI_TYPE_SZ:
        word = u"sz";
        text.assign(reinterpret_cast<const char16_t*>(record.Data()), record.dataSize / 2);
        if (!text.empty() && text.back() == 0) text.pop_back();
        break;
    case INI_TYPE_DWORD: {
        int32_t number = 0;
        std::memcpy(&number, record.Data(), 4);
        word = u"dword";
        text = plat::fromUtf8(std::to_string(number));
        break;
    }
    case INI_TYPE_BYTE:
        // Written too, so that a saved store reads back the same.
        word = u"byte";
        text = plat::fromUtf8(std::to_string(record.Data()[0]));
        break;
    default:
        return FALSE;
    }
    formatText(word, typeWord, typeSize);
    formatText(text, valueText, valueSize);
    return TRUE;
}

BOOL CIniStore::LoadSection(const CIniDocument& document, const plat::wstring& name) {
    const CIniSection* section = document.GetSection(name);
    if (!section) return TRUE;
    std::unique_lock lock(m_lock);
    for (const auto& key : section->KeyOrder()) {
        plat::wstring raw;
        section->GetRawValue(key, raw);
        const auto pieces = SplitSkippingEmpty(raw, u'|');
        // An empty raw value, or bars only, gives an empty string.
        const plat::wstring_view valueText = pieces.empty() ? plat::wstring_view() : pieces[0];
        const plat::wstring_view typeWord = pieces.size() > 1 ? pieces[1] : plat::wstring_view();
        DWORD size = 0;
        if (!ParseValue(typeWord, valueText, nullptr, &size)) continue;
        Record record = AllocateRecord(size);
        if (!ParseValue(typeWord, valueText, record.get(), &size)) continue;
        Section& target = m_sections[name];
        ReleaseRecord(target[key]);
        target[key] = std::move(record);
    }
    return TRUE;
}

BOOL CIniStore::LoadDocument(const CIniDocument& document) {
    for (const auto& name : document.SectionOrder()) LoadSection(document, name);
    return TRUE;
}

BOOL CIniStore::GetValue(const plat::wstring& section, const plat::wstring& key, DWORD* type, void* buffer,
                         DWORD* size) const {
    std::shared_lock lock(m_lock);
    auto s = m_sections.find(section);
    if (s == m_sections.end()) return FALSE;
    auto k = s->second.find(key);
    if (k == s->second.end()) return FALSE;
    const IniValue& record = *k->second;
    if (type) *type = record.type;
    if (buffer && size && record.dataSize <= *size) {
        std::memcpy(buffer, record.Data(), record.dataSize);
        return TRUE;
    }
    if (!size) return FALSE;
    *size = record.dataSize;
    return buffer ? FALSE : TRUE;
}

BOOL CIniStore::SetValue(const plat::wstring& section, const plat::wstring& key, DWORD type, const void* data,
                         DWORD dataSize) {
    Record record = AllocateRecord(dataSize + kRecordHead);
    record->type = type;
    record->totalSize = dataSize + kRecordHead;
    record->dataSize = dataSize;
    if (dataSize) std::memcpy(record->Data(), data, dataSize);
    std::unique_lock lock(m_lock);
    Record& slot = m_sections[section][key];
    ReleaseRecord(slot);
    slot = std::move(record);
    return TRUE;
}

BOOL CIniStore::RemoveKey(const plat::wstring& section, const plat::wstring& key) {
    std::unique_lock lock(m_lock);
    auto s = m_sections.find(section);
    if (s == m_sections.end()) return FALSE;
    auto k = s->second.find(key);
    if (k == s->second.end()) return FALSE;
    ReleaseRecord(k->second);
    s->second.erase(k);
    if (s->second.empty()) m_sections.erase(s);
    return TRUE;
}

BOOL CIniStore::RemoveSectionLocked(const plat::wstring& section) {
    auto s = m_sections.find(section);
    if (s == m_sections.end()) return FALSE;
    for (auto& [key, record] : s->second) ReleaseRecord(record);
    m_sections.erase(s);
    return TRUE;
}

BOOL CIniStore::RemoveSection(const plat::wstring& section) {
    std::unique_lock lock(m_lock);
    return RemoveSectionLocked(section);
}

BOOL CIniStore::HasSection(const plat::wstring& section) const {
    std::shared_lock lock(m_lock);
    return m_sections.count(section) != 0;
}

void CIniStore::ReleaseAll() {
    std::unique_lock lock(m_lock);
    while (!m_sections.empty()) RemoveSectionLocked(m_sections.begin()->first);
}

void CIniStore::SwapContents(CIniStore& other) {
    std::scoped_lock lock(m_lock, other.m_lock);
    std::swap(m_folder, other.m_folder);
    std::swap(m_path, other.m_path);
    std::swap(m_sections, other.m_sections);
    std::swap(m_loaded, other.m_loaded);
}

void CIniStore::ToDocument(CIniDocument& document) {
    std::shared_lock lock(m_lock);
    for (const auto& [section, values] : m_sections) {
        for (const auto& [key, record] : values) {
            DWORD typeSize = 0, valueSize = 0;
            if (!FormatValue(*record, nullptr, nullptr, &typeSize, &valueSize)) continue;
            plat::wstring word(typeSize / 2, u'\0'), text(valueSize / 2, u'\0');
            FormatValue(*record, word.data(), text.data(), &typeSize, &valueSize);
            word.pop_back();
            text.pop_back();
            document.SetValue(section, key, text + u"|" + word);
        }
    }
}

void CIniStore::SetPathFromName(LPCWSTR name) {
    plat::wstring path = name ? name : u"";
    if (path.empty() || (path[0] != u'\\' && path[0] != u'/')) path = GetModuleFolder() + u"\\" + path;
    const size_t slash = path.find_last_of(u"\\/");
    std::unique_lock lock(m_lock);
    m_path = path;
    m_folder = slash == plat::wstring::npos ? plat::wstring() : path.substr(0, slash);
}

void CIniStore::SetLoaded(DWORD loaded) {
    std::unique_lock lock(m_lock);
    m_loaded = loaded;
}

plat::wstring CIniStore::Folder() const {
    std::shared_lock lock(m_lock);
    return m_folder;
}

plat::wstring CIniStore::Path() const {
    std::shared_lock lock(m_lock);
    return m_path;
}

DWORD CIniStore::Loaded() const {
    std::shared_lock lock(m_lock);
    return m_loaded;
}
