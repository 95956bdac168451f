// The table of the last file names and addresses that "dls.sav" keeps, the address list of its older form, and
// the locked list of text pairs in which the metalink reader hands over a file entry's addresses and digests.
#pragma once

#include "History.h"
#include "LockedList.h"
#include "TextPairList.h"

#include "plat/AfxString.h"
#include "plat/Types.h"

#include <vector>

struct StringPair {
    CString address;
    CString fileName;
};

class CStringPairTable {
public:
    static constexpr int kCapacity = 10;

    CStringPairTable() = default;
    virtual ~CStringPairTable() = default;

    // Appends the pair as the newest; then drops the first older pair with exactly the same address (letter
    // case included), or, when none was dropped and the table is over its capacity, the oldest pair.
    void Add(LPCTSTR fileName, LPCTSTR address);
    // u32 count, then each pair oldest first: file name, address as counted texts. 1, or 0 when a write fails.
    BOOL Write(HANDLE file);
    // The same bytes appended to out; 0 when a text is too long to store.
    BOOL AppendTo(std::vector<BYTE>& out) const;
    // Empties the table and reads it back through Add. 0 (logged) when a read fails; pairs read so far stay.
    BOOL Read(HANDLE file);

    int GetCount() const { return static_cast<int>(m_pairs.size()); }
    // Oldest first.
    const StringPair& GetAt(int index) const { return m_pairs[static_cast<size_t>(index)]; }
    void RemoveAll() { m_pairs.clear(); }

private:
    std::vector<StringPair> m_pairs;  // oldest first; the table is used under its owner's save lock
    int m_nCapacity = kCapacity;
};

// The plain address list of an older "dls.sav"; it exists only while such a file is read.
class CLegacyUrlList : public CLinkList {
public:
    // Older files kept a handful of addresses; a count beyond this is damage.
    static constexpr DWORD kMaxAddresses = 100000;

    // Empties the list, reads a u32 count and that many counted texts. 0 (logged) when a read fails or the
    // count is above kMaxAddresses.
    BOOL Read(HANDLE file);
    // Null outside 0 .. GetCount() - 1.
    LPCTSTR GetTextAt(int index);
};

// CTextPairList (and TextPair) come from the engine, whose metalink reader fills them.
