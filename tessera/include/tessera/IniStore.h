// The typed form of an INI document: every raw value parsed into a value record, by section and key.
#pragma once

#include "tessera/IniDocument.h"

#include <map>
#include <memory>
#include <shared_mutex>

// One value: a 12-byte head followed by its data in the same block.
struct IniValue {
    DWORD type;
    DWORD totalSize;  // dataSize + 12
    DWORD dataSize;
    BYTE* Data() { return reinterpret_cast<BYTE*>(this + 1); }
    const BYTE* Data() const { return reinterpret_cast<const BYTE*>(this + 1); }
};
static_assert(sizeof(IniValue) == 12);

inline constexpr DWORD INI_TYPE_SZ = 1;
inline constexpr DWORD INI_TYPE_DWORD = 2;
inline constexpr DWORD INI_TYPE_BYTE = 3;

class CIniStore {
public:
    CIniStore() = default;
    virtual ~CIniStore();
    CIniStore(const CIniStore&) = delete;
    CIniStore& operator=(const CIniStore&) = delete;

    virtual BOOL LoadSection(const CIniDocument& document, const plat::wstring& section);
    virtual BOOL LoadDocument(const CIniDocument& document);
    virtual void FreeValue(IniValue& record);
    // Without a record: the record's total size into *size. With one of that size: fills it.
    virtual BOOL ParseValue(plat::wstring_view typeWord, plat::wstring_view valueText, IniValue* record, DWORD* size);
    // Buffers may be null: then the size each needs (NUL included, in bytes) is stored.
    virtual BOOL FormatValue(const IniValue& record, LPWSTR typeWord, LPWSTR valueText, DWORD* typeSize,
                             DWORD* valueSize);

    BOOL GetValue(const plat::wstring& section, const plat::wstring& key, DWORD* type, void* buffer, DWORD* size) const;
    BOOL SetValue(const plat::wstring& section, const plat::wstring& key, DWORD type, const void* data, DWORD dataSize);
    BOOL RemoveKey(const plat::wstring& section, const plat::wstring& key);
    BOOL RemoveSection(const plat::wstring& section);
    BOOL HasSection(const plat::wstring& section) const;
    void ReleaseAll();
    // Exchanges everything the two stores hold, so that a store filled aside replaces this one in one step.
    void SwapContents(CIniStore& other);
    // A document holding every value that FormatValue can write, under raw values "text|type".
    void ToDocument(CIniDocument& document);

    plat::wstring Folder() const;
    plat::wstring Path() const;
    DWORD Loaded() const;

protected:
    struct RecordFree {
        void operator()(IniValue* record) const { ::operator delete(record); }
    };
    using Record = std::unique_ptr<IniValue, RecordFree>;
    using Section = std::map<plat::wstring, Record>;

    static Record AllocateRecord(DWORD totalSize);
    void ReleaseRecord(Record& record);
    // Sets path and folder from a file name; a relative name is taken from the item's own folder.
    void SetPathFromName(LPCWSTR name);
    void SetLoaded(DWORD loaded);

    // Guards the fields below: readers share it, every change holds it alone.
    mutable std::shared_mutex m_lock;
    plat::wstring m_folder;
    plat::wstring m_path;
    std::map<plat::wstring, Section> m_sections;
    DWORD m_loaded = 0;

private:
    BOOL RemoveSectionLocked(const plat::wstring& section);
};

// Splits at a separator with empty pieces skipped, as raw values and skin values are split.
std::vector<plat::wstring_view> SplitSkippingEmpty(plat::wstring_view text, char16_t separator);
plat::wstring_view TrimBlanks(plat::wstring_view text);
// Reading stops at the first unit that is no digit; no digits give 0. Hexadecimal takes an optional 0x. overflow,
// when given, tells a number that needs more than 32 bits (decimal: below -2147483648 or above 4294967295), whose
// result is cut to 32 bits.
int32_t ParseDecimal(plat::wstring_view text, bool* overflow = nullptr);
uint32_t ParseHex(plat::wstring_view text, bool* overflow = nullptr);
// The item's own folder: its module's path up to, not including, the last "\"; empty when there is none.
plat::wstring GetModuleFolder();
