// The address and folder histories: days of texts, newest first, within their limits.
#include "History.h"

#include "AppLog.h"
#include "DataFile.h"

#include "plat/LastError.h"
#include "plat/Strings.h"
#include "plat/Text.h"
#include "plat/Time.h"

#include <cstring>
#include <unordered_set>

CHistoryList g_UrlHistory(TRUE);
CHistoryList g_FolderHistory;

namespace {

FILETIME fileTimeOf(const SYSTEMTIME& time) {
    FILETIME stamp{};
    SystemTimeToFileTime(&time, &stamp);
    return stamp;
}

SYSTEMTIME localNow() {
    SYSTEMTIME now{};
    GetLocalTime(&now);
    return now;
}

plat::wstring lowerCase(const CString& text) {
    CString lower = text;
    lower.MakeLower();
    return plat::wstring(lower.GetString(), static_cast<size_t>(lower.GetLength()));
}

// A block that cannot be read: the reason goes to the log, the error to the caller's "Loading failed" line.
BOOL failRead(LPCTSTR reason) {
    AppLog().Log(LOG_ERROR, u"History data: %s", reason);
    SetLastError(ERROR_INVALID_DATA);
    return FALSE;
}

}  // namespace

// CLinkList -------------------------------------------------------------------------------------------------------

void CLinkList::Copy(CLinkList& source) {
    if (&source == this) return;
    CMutexLockGuard holdTarget(GetLock());
    RemoveAll();
    CMutexLockGuard holdSource(source.GetLock());
    const int count = source.GetCount();
    for (int i = 0; i < count; ++i) AddTail(source.GetAt(i)->value);
}

// CHistoryList ----------------------------------------------------------------------------------------------------

CString RemoveAddressLogin(LPCTSTR address) {
    CString text(address);
    const int scheme = text.Find(u"://");
    const int hostStart = scheme >= 0 ? scheme + 3 : 0;
    int hostEnd = text.GetLength();
    for (int i = hostStart; i < text.GetLength(); ++i) {
        if (wcschr(u"/\\?#", text[i])) {
            hostEnd = i;
            break;
        }
    }
    int at = -1;
    for (int i = hostStart; i < hostEnd; ++i)
        if (text[i] == u'@') at = i;
    if (at >= 0) text.Delete(hostStart, at + 1 - hostStart);
    return text;
}

CHistoryList::CHistoryList(BOOL holdsAddresses) : m_stNewestDay(localNow()), m_bHoldsAddresses(holdsAddresses) {}

void CHistoryList::appendDay(const SYSTEMTIME& started) {
    auto day = std::make_unique<HistoryDay>();
    day->ftDay = fileTimeOf(started);
    m_days.AddTail(std::move(day));
}

void CHistoryList::Add(LPCTSTR text) {
    if (!text) return;
    const CString kept = m_bHoldsAddresses ? RemoveAddressLogin(text) : CString(text);
    CMutexLockGuard hold(m_days.GetLock());
    const SYSTEMTIME now = localNow();
    // Days are told apart by the day of the month alone, as Vexo always has: a month later on the same day goes
    // on filling the old day.
    if (m_days.GetCount() == 0 || now.wDay != m_stNewestDay.wDay) {
        m_stNewestDay = now;
        appendDay(now);
    }
    removeFirstEqual(kept);
    m_days.GetAt(m_days.GetCount() - 1)->value->texts.InsertAt(0, kept);
    if (m_days.GetCount() > m_nMaxDays) m_days.RemoveAt(0);
    enforceMaxItems();
}

void CHistoryList::removeFirstEqual(const CString& text) {
    const int days = m_days.GetCount();
    for (int d = 0; d < days; ++d) {
        CLinkList& texts = m_days.GetAt(d)->value->texts;
        const int count = texts.GetCount();
        for (int i = 0; i < count; ++i) {
            if (_wcsicmp(texts.GetAt(i)->value, text) == 0) {
                texts.RemoveAt(i);
                return;
            }
        }
    }
}

void CHistoryList::enforceMaxItems() {
    CMutexLockGuard hold(m_days.GetLock());
    while (GetCount() > m_nMaxItems) {
        while (m_days.GetCount() > 0 && m_days.GetAt(0)->value->texts.GetCount() == 0) m_days.RemoveAt(0);
        if (m_days.GetCount() == 0) break;
        CLinkList& oldest = m_days.GetAt(0)->value->texts;
        oldest.RemoveAt(oldest.GetCount() - 1);
        if (oldest.GetCount() == 0) m_days.RemoveAt(0);
    }
}

int CHistoryList::GetCount() {
    CMutexLockGuard hold(m_days.GetLock());
    int total = 0;
    const int days = m_days.GetCount();
    for (int d = 0; d < days; ++d) total += m_days.GetAt(d)->value->texts.GetCount();
    return total;
}

LPCTSTR CHistoryList::GetAt(int index) {
    if (index < 0) return nullptr;
    CMutexLockGuard hold(m_days.GetLock());
    for (int d = m_days.GetCount() - 1; d >= 0; --d) {
        CLinkList& texts = m_days.GetAt(d)->value->texts;
        const int count = texts.GetCount();
        if (index < count) return texts.GetAt(index)->value;
        index -= count;
    }
    return nullptr;
}

void CHistoryList::Clear() { m_days.RemoveAll(); }

void CHistoryList::SetMaxItems(int n) {
    m_nMaxItems = n;
    enforceMaxItems();
}

void CHistoryList::SetMaxDays(int n) {
    m_nMaxDays = n;
    CMutexLockGuard hold(m_days.GetLock());
    while (m_days.GetCount() > 0 && m_days.GetCount() > m_nMaxDays) m_days.RemoveAt(0);
}

BOOL CHistoryList::AppendTo(std::vector<BYTE>& out) {
    CMutexLockGuard hold(m_days.GetLock());
    const int days = m_days.GetCount();
    if (!AppendDataFileHeader(out, kHistoryBlockName, kHistoryHeaderBytes, kHistoryVersion)) return FALSE;
    AppendU32(out, static_cast<DWORD>(days));
    for (int d = 0; d < days; ++d) {
        HistoryDay& day = *m_days.GetAt(d)->value;
        const int count = day.texts.GetCount();
        AppendU32(out, day.ftDay.dwLowDateTime);
        AppendU32(out, day.ftDay.dwHighDateTime);
        AppendU32(out, static_cast<DWORD>(count));
        for (int i = 0; i < count; ++i)
            if (!AppendLenCString(out, day.texts.GetAt(i)->value)) return FALSE;
    }
    return TRUE;
}

BOOL CHistoryList::readDay(HANDLE file, std::unique_ptr<HistoryDay>& day, SeenTexts& seen) {
    DWORD count = 0;
    day = std::make_unique<HistoryDay>();
    if (!ReadU32(file, day->ftDay.dwLowDateTime) || !ReadU32(file, day->ftDay.dwHighDateTime) ||
        !ReadU32(file, count))
        return failRead(u"a day is cut short");
    if (count > kMaxTextsPerDayInFile) return failRead(u"a day claims too many texts");
    for (DWORD i = 0; i < count; ++i) {
        CString text;
        if (!ReadLenCString(text, file)) return failRead(u"a text is damaged or cut short");
        // A typed text holds no NUL, and a history keeps no text twice: either is a bit flipped in the file.
        if (plat::wlen(text.GetString()) != static_cast<size_t>(text.GetLength()))
            return failRead(u"a text holds a NUL");
        if (!seen.stored.insert(lowerCase(text)).second) return failRead(u"a text is there twice");
        // An older writer kept an address with its log-in beside the same address without: one stays.
        const CString kept = m_bHoldsAddresses ? RemoveAddressLogin(text) : text;
        if (!seen.kept.insert(lowerCase(kept)).second) continue;
        day->texts.AddTail(kept);
    }
    return TRUE;
}

BOOL CHistoryList::Read(HANDLE file, bool& damagedHeader) {
    damagedHeader = false;
    BYTE header[kHistoryHeaderBytes];
    if (!ReadExact(file, header, sizeof header)) return failRead(u"the header is cut short");
    constexpr int fieldChars = (kHistoryHeaderBytes - 2) / sizeof(WCHAR);
    WCHAR field[fieldChars];
    std::memcpy(field, header, sizeof field);
    int length = 0;
    while (length < fieldChars && field[length] != 0) ++length;
    const CString name(field, length);
    WORD version = 0;
    std::memcpy(&version, header + kHistoryHeaderBytes - 2, sizeof version);
    const bool knownName = name.GetLength() >= 9 && _wcsnicmp(name, kHistoryBlockName, 9) == 0;
    if (!knownName || version != kHistoryVersion) {
        // A header damaged in a few bits still fronts whole days: they are read, and the caller learns of it.
        if (!IsDamagedDataFileHeader(header, kHistoryBlockName, kHistoryHeaderBytes, kHistoryVersion))
            return failRead(knownName ? u"unknown version" : u"not a history block");
        AppLog().Log(LOG_ERROR, u"History: a block's header is damaged; the days after it are read");
        damagedHeader = true;
    }
    DWORD days = 0;
    if (!ReadU32(file, days)) return failRead(u"the day count is cut short");
    if (days > kMaxDaysInFile) return failRead(u"too many days");
    BOOL complete = TRUE;
    SeenTexts seen;
    for (DWORD d = 0; d < days; ++d) {
        std::unique_ptr<HistoryDay> day;
        complete = readDay(file, day, seen);
        if (!complete) break;
        FILETIME stamp = day->ftDay;
        m_days.AddTail(std::move(day));
        SYSTEMTIME started{};
        if (FileTimeToSystemTime(&stamp, &started)) m_stNewestDay = started;
    }
    const DWORD error = GetLastError();
    SetMaxItems(m_nMaxItems);
    SetMaxDays(m_nMaxDays);
    SetLastError(error);
    return complete;
}
