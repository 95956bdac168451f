// The text form of the item's INI files (theme.ini, config.ini): UTF-16 with a byte-order mark, ordered sections
// of key=raw value entries, written back in one fixed line format.
#pragma once

#include "plat/Text.h"
#include "plat/Types.h"

#include <map>
#include <vector>

class CIniSection {
public:
    virtual ~CIniSection() = default;

    BOOL SetKey(plat::wstring_view key, plat::wstring_view rawValue);
    BOOL GetRawValue(const plat::wstring& key, plat::wstring& value) const;
    void Clear();
    const std::vector<plat::wstring>& KeyOrder() const { return m_keyOrder; }

private:
    std::vector<plat::wstring> m_keyOrder;
    std::map<plat::wstring, plat::wstring> m_values;
};

class CIniDocument {
public:
    static constexpr DWORD kDirty = 1;

    explicit CIniDocument(LPCWSTR path = nullptr);
    virtual ~CIniDocument();
    CIniDocument(const CIniDocument&) = delete;
    CIniDocument& operator=(const CIniDocument&) = delete;

    // 1 when the file was read and began with the byte-order mark. A file without it leaves the document empty
    // and gives 0 with ERROR_INVALID_DATA, so that a caller never takes it for a file of no entries.
    BOOL LoadFile(LPCWSTR path = nullptr);
    // Parses the text only when it begins with U+FEFF; 1 in either case.
    BOOL LoadText(plat::wstring_view text);
    BOOL SetValue(plat::wstring_view section, plat::wstring_view key, plat::wstring_view rawValue);
    const CIniSection* GetSection(const plat::wstring& name) const;
    const std::vector<plat::wstring>& SectionOrder() const { return m_sectionOrder; }
    // Writes a temporary file beside the target and renames it over the target, so a failure leaves the old
    // file whole; the dirty flag is cleared only on success.
    BOOL Save(LPCWSTR path = nullptr);
    void Clear();

    const plat::wstring& Path() const { return m_path; }
    DWORD Flags() const { return m_flags; }

private:
    void Parse(plat::wstring_view text);
    BOOL WriteSections(HANDLE file) const;

    plat::wstring m_path;
    std::vector<plat::wstring> m_sectionOrder;
    std::map<plat::wstring, CIniSection> m_sections;
    DWORD m_flags = 0;
};

BOOL WriteUnicodeBom(HANDLE file);
