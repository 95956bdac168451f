// The address and folder histories: what the user entered when adding downloads, offered again in the dialogs'
// drop-down lists. Each keeps at most 30 texts over at most 15 days, newest first, without duplicates (compared
// ignoring case), and both are kept in "history.dat" in the data folder.
#pragma once

#include "LockedList.h"

#include "plat/AfxString.h"
#include "plat/Text.h"
#include "plat/Types.h"

#include <memory>
#include <unordered_set>

// A list of owned texts; each operation stores its own copy.
class CLinkList : public CLockedListOf<CString> {
public:
    CLinkList() = default;
    CLinkList(CLinkList& source) : CLockedListOf<CString>() { Copy(source); }

    // Replaces the contents with copies of the source's texts, under this list's lock.
    void Copy(CLinkList& source);
};

// One day of a history: when it was started (local date and time) and its texts, newest first.
struct HistoryDay {
    FILETIME ftDay{};
    CLinkList texts;
};

// The days of a history, oldest first.
class CHistoryDayList : public CLockedListOf<std::unique_ptr<HistoryDay>> {};

// The name both blocks of "history.dat" carry, the size of a block's header and its version.
inline constexpr LPCTSTR kHistoryBlockName = u"Vexo URLS";
inline constexpr DWORD kHistoryHeaderBytes = 44;
inline constexpr WORD kHistoryVersion = 2;
inline constexpr LPCTSTR kHistoryFileName = u"history.dat";

class CHistoryList {
public:
    static constexpr int kDefaultMaxItems = 30;
    static constexpr int kDefaultMaxDays = 15;
    // A reader stops at a count above these: no history of Vexo comes near them.
    static constexpr DWORD kMaxDaysInFile = 1000;
    static constexpr DWORD kMaxTextsPerDayInFile = 1000;

    // With holdsAddresses, the log-in of an address ("user:password@") is dropped before it is kept, so no
    // password reaches "history.dat".
    explicit CHistoryList(BOOL holdsAddresses = FALSE);
    virtual ~CHistoryList() = default;
    CHistoryList(const CHistoryList&) = delete;
    CHistoryList& operator=(const CHistoryList&) = delete;

    // Puts the text first in today's day, removing an equal older one, then applies the limits.
    void Add(LPCTSTR text);
    int GetCount();
    // Text i counted from the newest; null outside 0 .. GetCount() - 1. Valid until the history changes.
    LPCTSTR GetAt(int index);
    void Clear();
    // Drops the oldest texts beyond n.
    void SetMaxItems(int n);
    // Drops the oldest days beyond n.
    void SetMaxDays(int n);

    // One block of "history.dat" appended to out. 0 when a text is too long to store.
    BOOL AppendTo(std::vector<BYTE>& out);
    // Appends the days of one block; 0 (with a log line) when the block is damaged or cut short, keeping the days
    // read completely before.
    // damagedHeader: the block's header was damaged in a few bits and the days after it were read.
    BOOL Read(HANDLE file, bool& damagedHeader);

private:
    void appendDay(const SYSTEMTIME& started);
    void removeFirstEqual(const CString& text);
    void enforceMaxItems();
    // A block's texts read so far, in small letters: as stored, and as kept (an address without its log-in).
    struct SeenTexts {
        std::unordered_set<plat::wstring> stored;
        std::unordered_set<plat::wstring> kept;
    };
    BOOL readDay(HANDLE file, std::unique_ptr<HistoryDay>& day, SeenTexts& seen);

    CHistoryDayList m_days;
    int m_nMaxItems = kDefaultMaxItems;
    SYSTEMTIME m_stNewestDay{};  // local date and time of the newest day
    int m_nMaxDays = kDefaultMaxDays;
    bool m_bHoldsAddresses;
};

// The address ("user:password@host") without its log-in; other texts as they are.
CString RemoveAddressLogin(LPCTSTR address);

// Both histories in one file, the address block first. Load: 0 when the file is missing or damaged (days read
// completely before the damage stay). Save: through a temporary file, so a failed save keeps the old file.
BOOL LoadHistoryFile(LPCTSTR path, CHistoryList& urls, CHistoryList& folders);
BOOL SaveHistoryFile(LPCTSTR path, CHistoryList& urls, CHistoryList& folders);

extern CHistoryList g_UrlHistory;
extern CHistoryList g_FolderHistory;
