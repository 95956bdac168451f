// Parsing and writing the item's UTF-16 INI texts.
#include "tessera/IniDocument.h"

#include "plat/Files.h"
#include "plat/LastError.h"

#include <memory>

namespace {

constexpr char16_t kByteOrderMark = 0xFEFF;

bool isKeyStart(char16_t c) {
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9');
}

bool isLineEnd(char16_t c) { return c == u'\r' || c == u'\n'; }

BOOL writeText(HANDLE file, plat::wstring_view text) {
    DWORD written = 0;
    const auto bytes = static_cast<DWORD>(text.size() * sizeof(char16_t));
    return WriteFile(file, text.data(), bytes, &written, nullptr) && written == bytes;
}

struct FileCloser {
    void operator()(HANDLE file) const { CloseHandle(file); }
};
using FileHandle = std::unique_ptr<std::remove_pointer_t<HANDLE>, FileCloser>;

FileHandle openFile(LPCWSTR path, DWORD access, DWORD disposition) {
    HANDLE file = CreateFileW(path, access, 0, nullptr, disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
    return FileHandle(file == INVALID_HANDLE_VALUE ? nullptr : file);
}

}  // namespace

BOOL CIniSection::SetKey(plat::wstring_view key, plat::wstring_view rawValue) {
    auto [it, inserted] = m_values.insert_or_assign(plat::wstring(key), plat::wstring(rawValue));
    if (inserted) m_keyOrder.push_back(it->first);
    return TRUE;
}

BOOL CIniSection::GetRawValue(const plat::wstring& key, plat::wstring& value) const {
    auto it = m_values.find(key);
    if (it == m_values.end()) return FALSE;
    value = it->second;
    return TRUE;
}

void CIniSection::Clear() {
    m_keyOrder.clear();
    m_values.clear();
}

CIniDocument::CIniDocument(LPCWSTR path) {
    if (path) LoadFile(path);
}

CIniDocument::~CIniDocument() {
    if (m_flags & kDirty) Save();
}

BOOL CIniDocument::LoadFile(LPCWSTR path) {
    Clear();
    if (path) m_path = path;
    FileHandle file = openFile(m_path.c_str(), GENERIC_READ, OPEN_EXISTING);
    if (!file) return FALSE;
    LARGE_INTEGER size{};
    if (!GetFileSizeEx(file.get(), &size) || size.QuadPart < 0 || size.QuadPart > 0xFFFFFFFFll) return FALSE;
    plat::wstring text(static_cast<size_t>(size.QuadPart) / 2, u'\0');
    DWORD read = 0;
    if (!ReadFile(file.get(), text.data(), static_cast<DWORD>(size.QuadPart), &read, nullptr)) return FALSE;
    text.resize(read / 2);
    if (text.empty() || text.front() != kByteOrderMark) {
        SetLastError(ERROR_INVALID_DATA);
        return FALSE;
    }
    Parse(plat::wstring_view(text).substr(1));
    return TRUE;
}

BOOL CIniDocument::LoadText(plat::wstring_view text) {
    Clear();
    if (!text.empty() && text.front() == kByteOrderMark) Parse(text.substr(1));
    return TRUE;
}

void CIniDocument::Parse(plat::wstring_view text) {
    enum class State { BeforeSection, SectionName, BetweenEntries, Key, BeforeValue, Value };
    State state = State::BeforeSection;
    plat::wstring section;
    size_t start = 0;
    plat::wstring_view key;
    for (size_t i = 0; i < text.size(); ++i) {
        const char16_t c = text[i];
        switch (state) {
        case State::BeforeSection:
            if (c == u'[') state = State::SectionName, start = i + 1;
            break;
        case State::SectionName:
            if (c == u']') {
                section = plat::wstring(text.substr(start, i - start));
                if (m_sections.try_emplace(section).second) m_sectionOrder.push_back(section);
                state = State::BetweenEntries;
            }
            break;
        case State::BetweenEntries:
            if (c == u'[')
                state = State::SectionName, start = i + 1;
            else if (isKeyStart(c))
                state = State::Key, start = i;
            break;
        case State::Key:
            if (c == u'=') key = text.substr(start, i - start), state = State::BeforeValue;
            break;
        case State::BeforeValue:
            if (isLineEnd(c))
                SetValue(section, key, u""), state = State::BetweenEntries;
            else if (c != u' ' && c != u'\t')
                state = State::Value, start = i;
            break;
        case State::Value:
            if (isLineEnd(c)) SetValue(section, key, text.substr(start, i - start)), state = State::BetweenEntries;
            break;
        }
    }
    if (state == State::Value) SetValue(section, key, text.substr(start));
}

BOOL CIniDocument::SetValue(plat::wstring_view section, plat::wstring_view key, plat::wstring_view rawValue) {
    auto [it, created] = m_sections.try_emplace(plat::wstring(section));
    if (created) m_sectionOrder.push_back(it->first);
    it->second.SetKey(key, rawValue);
    m_flags |= kDirty;
    return TRUE;
}

const CIniSection* CIniDocument::GetSection(const plat::wstring& name) const {
    auto it = m_sections.find(name);
    return it == m_sections.end() ? nullptr : &it->second;
}

BOOL CIniDocument::WriteSections(HANDLE file) const {
    for (const auto& name : m_sectionOrder) {
        const CIniSection* section = GetSection(name);
        if (!section || !writeText(file, u"\r\n[" + name + u"]\r\n")) return FALSE;
        for (const auto& key : section->KeyOrder()) {
            plat::wstring value;
            section->GetRawValue(key, value);
            if (!writeText(file, key + u"=" + value + u"\r\n")) return FALSE;
        }
    }
    return TRUE;
}

BOOL CIniDocument::Save(LPCWSTR path) {
    if (path) m_path = path;
    if (m_path.empty()) return FALSE;
    const plat::wstring temporary = m_path + u".new";
    BOOL written = FALSE;
    if (FileHandle file = openFile(temporary.c_str(), GENERIC_WRITE, CREATE_ALWAYS))
        written = WriteUnicodeBom(file.get()) && WriteSections(file.get()) && FlushFileBuffers(file.get());
    if (!written || !MoveFileExW(temporary.c_str(), m_path.c_str(), MOVEFILE_REPLACE_EXISTING)) {
        const DWORD error = GetLastError();
        DeleteFileW(temporary.c_str());
        SetLastError(error);
        return FALSE;
    }
    m_flags &= ~kDirty;
    return TRUE;
}

void CIniDocument::Clear() {
    m_path.clear();
    m_sectionOrder.clear();
    m_sections.clear();
    m_flags = 0;
}

BOOL WriteUnicodeBom(HANDLE file) {
    static const BYTE bom[2] = {0xFF, 0xFE};
    DWORD written = 0;
    return WriteFile(file, bom, 2, &written, nullptr) && written == 2;
}
