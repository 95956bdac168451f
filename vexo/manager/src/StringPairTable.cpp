// The string-pair table, the older address list and their counted-text storage.
#include "StringPairTable.h"

#include "AppLog.h"
#include "DataFile.h"

#include <algorithm>
#include <vector>

void CStringPairTable::Add(LPCTSTR fileName, LPCTSTR address) {
    m_pairs.push_back(StringPair{CString(address), CString(fileName)});
    const CString& added = m_pairs.back().address;
    auto older = std::find_if(m_pairs.begin(), m_pairs.end() - 1,
                              [&](const StringPair& pair) { return pair.address == added; });
    if (older != m_pairs.end() - 1) {
        m_pairs.erase(older);
        return;
    }
    if (static_cast<int>(m_pairs.size()) > m_nCapacity) m_pairs.erase(m_pairs.begin());
}

// Built in memory and written at once: a call per field costs a system call per field.
BOOL CStringPairTable::Write(HANDLE file) {
    std::vector<BYTE> bytes;
    return AppendTo(bytes) && WriteExact(file, bytes.data(), static_cast<DWORD>(bytes.size()));
}

BOOL CStringPairTable::AppendTo(std::vector<BYTE>& out) const {
    AppendU32(out, static_cast<DWORD>(m_pairs.size()));
    for (const StringPair& pair : m_pairs)
        if (!AppendLenCString(out, pair.fileName) || !AppendLenCString(out, pair.address)) return FALSE;
    return TRUE;
}

BOOL CStringPairTable::Read(HANDLE file) {
    m_pairs.clear();
    DWORD count = 0;
    if (!ReadU32(file, count)) {
        AppLog().Log(LOG_ERROR, u"dls.sav: the number of pairs is missing");
        return FALSE;
    }
    // The table never holds more than its capacity, so a large count costs reading, not memory. The writer stores
    // at most the capacity and no address twice: a file that holds more is damaged, though its pairs are read.
    bool damaged = count > static_cast<DWORD>(m_nCapacity);
    if (damaged) AppLog().Log(LOG_ERROR, u"dls.sav: %u pairs is more than the table ever holds", count);
    for (DWORD i = 0; i < count; ++i) {
        CString fileName;
        CString address;
        if (!ReadLenCString(fileName, file) || !ReadLenCString(address, file)) {
            AppLog().Log(LOG_ERROR, u"dls.sav: pair %u of %u is damaged or cut short", i + 1, count);
            return FALSE;
        }
        if (std::any_of(m_pairs.begin(), m_pairs.end(), [&](const StringPair& pair) { return pair.address == address; })) {
            AppLog().Log(LOG_ERROR, u"dls.sav: pair %u of %u repeats an address", i + 1, count);
            damaged = true;
        }
        Add(fileName, address);
    }
    return !damaged;
}

BOOL CLegacyUrlList::Read(HANDLE file) {
    RemoveAll();
    DWORD count = 0;
    if (!ReadU32(file, count)) {
        AppLog().Log(LOG_ERROR, u"dls.sav: the number of addresses is missing");
        return FALSE;
    }
    if (count > kMaxAddresses) {
        AppLog().Log(LOG_ERROR, u"dls.sav: %u addresses is more than an older file can hold", count);
        return FALSE;
    }
    for (DWORD i = 0; i < count; ++i) {
        CString address;
        if (!ReadLenCString(address, file)) {
            AppLog().Log(LOG_ERROR, u"dls.sav: address %u of %u is damaged or cut short", i + 1, count);
            return FALSE;
        }
        AddTail(address);
    }
    return TRUE;
}

LPCTSTR CLegacyUrlList::GetTextAt(int index) {
    Node* node = GetAt(index);
    return node ? node->value.GetString() : nullptr;
}
