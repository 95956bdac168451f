// Log lines, the locked list that holds them, and the schedule log's part of "vxScheduler.dat".
#include "EventList.h"

#include "CatalogueFile.h"

#include "AppLog.h"
#include "DataFile.h"

#include "plat/FileTimeMath.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

EventText MakeEventText(LPCWSTR text) {
    return EventText(text);
}

namespace {

// A stored log's blocks: big enough that a list of thousands of logs takes a few dozen.
constexpr size_t kStoredLogBlockBytes = 256 * 1024;

// A stored line: its time as the step from the line before (the first from 0), the number of its text in the
// load's table plus one (0: no text) and the number of its look, each in as few bytes as it needs (seven bits a
// byte, the high bit set on every byte but the last). The lines of a log come a few seconds apart and repeat a few
// texts and looks: a line takes about 6 bytes.
constexpr size_t kMostStoredLineBytes = 10 + 5 + 5;

void appendBytes(std::vector<BYTE>& block, const void* bytes, size_t count) {
    const auto* from = static_cast<const BYTE*>(bytes);
    block.insert(block.end(), from, from + count);
}

BYTE* putVarint(BYTE* at, ULONGLONG value) {
    for (; value >= 0x80; value >>= 7) *at++ = static_cast<BYTE>(value | 0x80);
    *at++ = static_cast<BYTE>(value);
    return at;
}

// false when the bytes end inside the number or it is longer than a 64-bit number's.
bool getVarint(const BYTE*& at, const BYTE* end, ULONGLONG& value) {
    value = 0;
    for (unsigned shift = 0; at < end && shift < 64; shift += 7) {
        const BYTE byte = *at++;
        value |= ULONGLONG{byte & 0x7Fu} << shift;
        if (!(byte & 0x80)) return true;
    }
    return false;
}

// A step back in time (the clock was set back) is as short as one forward.
ULONGLONG zigzag(ULONGLONG step) { return step << 1 ^ (0 - (step >> 63)); }
ULONGLONG unzigzag(ULONGLONG value) { return value >> 1 ^ (0 - (value & 1)); }

// Each stored line of the log in turn.
template <class Visit>
void forEachStoredLine(const StoredLog& log, Visit&& visit) {
    const BYTE* at = log.block->bytes.data() + log.offset;
    const StoredLogTexts& table = *log.block->texts;
    const BYTE* end = at + log.size;
    ULONGLONG time = 0;
    for (DWORD i = 0; i < log.count; ++i) {
        ULONGLONG step = 0, text = 0, look = 0;
        if (!getVarint(at, end, step) || !getVarint(at, end, text) || !getVarint(at, end, look)) return;
        time += unzigzag(step);
        const LPCWSTR characters = text != 0 && text <= table.texts.size() ? table.texts[text - 1].c_str() : nullptr;
        const StoredLogTexts::Look& shown = table.looks[look];
        visit(EventLineView{shown.bgColor, shown.textColor, time, shown.icon, characters});
    }
}

}  // namespace

CStoredLogWriter::CStoredLogWriter() : m_texts(std::make_shared<StoredLogTexts>()) {}

std::shared_ptr<StoredLogBlock> CStoredLogWriter::newBlock(size_t bytes) const {
    auto block = std::make_shared<StoredLogBlock>();
    block->bytes.reserve(bytes);
    block->texts = m_texts;
    return block;
}

void CStoredLogWriter::BeginLog() {
    if (!m_block || m_block->bytes.size() >= kStoredLogBlockBytes) m_block = newBlock(kStoredLogBlockBytes);
    m_start = m_block->bytes.size();
    m_count = 0;
    m_lastTime = 0;
}

DWORD CStoredLogWriter::textNumber(LPCWSTR text) {
    if (!text) return 0;
    const std::u16string_view view(text, plat::wlen(text));
    const auto known = m_textNumbers.find(view);
    if (known != m_textNumbers.end()) return known->second;
    const auto number = static_cast<DWORD>(m_texts->texts.size() + 1);
    m_texts->texts.emplace_back(view);
    m_textNumbers.emplace(m_texts->texts.back(), number);
    return number;
}

DWORD CStoredLogWriter::lookNumber(const StoredLogTexts::Look& look) {
    const auto known = m_lookNumbers.find(look);
    if (known != m_lookNumbers.end()) return known->second;
    const auto number = static_cast<DWORD>(m_texts->looks.size());
    m_texts->looks.push_back(look);
    m_lookNumbers.emplace(look, number);
    return number;
}

void CStoredLogWriter::AddLine(const EventLineView& line) {
    BYTE stored[kMostStoredLineBytes];
    BYTE* end = putVarint(stored, zigzag(line.time - m_lastTime));
    end = putVarint(end, textNumber(line.text));
    end = putVarint(end, lookNumber({line.bgColor, line.textColor, line.icon}));
    const auto bytes = static_cast<size_t>(end - stored);
    m_lastTime = line.time;
    std::vector<BYTE>& block = m_block->bytes;
    if (block.capacity() - block.size() < bytes) {
        // A full block is never grown (that would copy every log in it): the log so far moves to a new one.
        auto next = newBlock(std::max(kStoredLogBlockBytes, block.size() - m_start + bytes));
        next->bytes.insert(next->bytes.end(), block.begin() + static_cast<std::ptrdiff_t>(m_start), block.end());
        block.resize(m_start);
        m_block = std::move(next);
        m_start = 0;
    }
    appendBytes(m_block->bytes, stored, bytes);
    ++m_count;
}

StoredLog CStoredLogWriter::EndLog() {
    return StoredLog{m_block, static_cast<DWORD>(m_start), m_count, m_block->bytes.size() - m_start};
}

void CEventEntryList::Store(StoredLog lines) {
    // A new list is empty, and its lock is not made for nothing.
    if (CLockedListOf::CountNow() != 0) CLockedListOf::RemoveAll();
    std::lock_guard hold(m_storeLock);
    m_storedLines = std::move(lines);
    m_stored.store(true, std::memory_order_release);
}

void CEventEntryList::makeStoredLines() {
    std::lock_guard hold(m_storeLock);
    if (!m_stored.load(std::memory_order_relaxed)) return;
    forEachStoredLine(m_storedLines, [this](const EventLineView& view) {
        EventEntry line;
        line.text = MakeEventText(view.text);
        line.bgColor = view.bgColor;
        line.textColor = view.textColor;
        line.time = plat::toFileTime(view.time);
        line.icon = view.icon;
        CLockedListOf::AddTail(std::move(line));
    });
    m_storedLines = StoredLog{};
    m_stored.store(false, std::memory_order_release);
}

void CEventEntryList::RemoveAll() {
    {
        std::lock_guard hold(m_storeLock);
        m_storedLines = StoredLog{};
        m_stored.store(false, std::memory_order_release);
    }
    CLockedListOf::RemoveAll();
}

void CEventEntryList::VisitLines(const std::function<void(const EventLineView&)>& visit) {
    StoredLog stored;
    {
        std::lock_guard hold(m_storeLock);
        if (m_stored.load(std::memory_order_relaxed)) stored = m_storedLines;
    }
    if (stored.block) {
        forEachStoredLine(stored, visit);
        return;
    }
    std::vector<EventEntry> lines;
    {
        CMutexLockGuard hold(CLockedListOf::GetLock());
        const int count = CLockedListOf::GetCount();
        lines.reserve(static_cast<size_t>(count));
        for (int i = 0; i < count; ++i)
            if (auto* node = CLockedListOf::GetAt(i)) lines.push_back(node->value);
    }
    for (const EventEntry& line : lines)
        visit(EventLineView{line.bgColor, line.textColor, plat::toU64(line.time), line.icon, line.GetText()});
}

BOOL CEventEntryList::CopyAt(int index, EventEntry& out) {
    CMutexLockGuard hold(GetLock());
    Node* node = GetAt(index);
    if (!node) return FALSE;
    out = node->value;
    return TRUE;
}

void CEventEntryList::AddCapped(EventEntry line, int maxLines, const std::function<EventEntry(int)>& notice) {
    CMutexLockGuard hold(GetLock());
    AddTail(std::move(line));
    if (GetCount() <= maxLines) return;
    if (m_droppedLines > 0) RemoveAt(0);
    while (GetCount() > maxLines - 1) {
        RemoveAt(0);
        ++m_droppedLines;
    }
    InsertAt(0, notice(m_droppedLines));
}

CEventList::~CEventList() {
    Clear();
}

void CEventList::AddNow(EventEntry entry) {
    entry.time = plat::toFileTime(LocalTimeNow());
    m_entries.AddTail(std::move(entry));
}

void CEventList::Clear() {
    m_entries.RemoveAll();
}

namespace {

// The 24-byte record in front of a line's text: 4 bytes that are not significant, the two colours, the time
// and the icon.
void packRecord(const EventEntry& entry, BYTE (&record)[kEventRecordBytes]) {
    std::memset(record, 0, sizeof record);
    const ULONGLONG time = plat::toU64(entry.time);
    std::memcpy(record + 4, &entry.bgColor, 4);
    std::memcpy(record + 8, &entry.textColor, 4);
    std::memcpy(record + 12, &time, 8);
    std::memcpy(record + 20, &entry.icon, 4);
}

void unpackRecord(const BYTE (&record)[kEventRecordBytes], EventEntry& entry) {
    ULONGLONG time = 0;
    std::memcpy(&entry.bgColor, record + 4, 4);
    std::memcpy(&entry.textColor, record + 8, 4);
    std::memcpy(&time, record + 12, 8);
    std::memcpy(&entry.icon, record + 20, 4);
    entry.time = plat::toFileTime(time);
}

BOOL readEntry(HANDLE file, EventEntry& entry) {
    BYTE record[kEventRecordBytes];
    if (!ReadExact(file, record, sizeof record)) return FALSE;
    unpackRecord(record, entry);
    LPWSTR text = nullptr;
    if (!ReadLenStringAlloc(&text, file)) return FALSE;
    entry.text = MakeEventText(text);
    free(text);
    return TRUE;
}

}  // namespace

BOOL CEventList::Write(HANDLE file) {
    std::vector<BYTE> bytes;
    return AppendTo(bytes) && WriteExact(file, bytes.data(), static_cast<DWORD>(bytes.size()));
}

BOOL CEventList::AppendTo(std::vector<BYTE>& out) {
    CMutexLockGuard hold(m_entries.GetLock());
    const int count = m_entries.GetCount();
    AppendU32(out, static_cast<DWORD>(count));
    for (int i = 0; i < count; ++i) {
        const EventEntry& entry = m_entries.GetAt(i)->value;
        BYTE record[kEventRecordBytes];
        packRecord(entry, record);
        AppendBytes(out, record, sizeof record);
        if (!AppendLenString(out, entry.GetText())) return FALSE;
    }
    return TRUE;
}

BOOL CEventList::Read(HANDLE file) {
    Clear();
    DWORD count = 0;
    if (!ReadU32(file, count)) {
        AppLog().Log(LOG_ERROR, u"Schedule log: the number of lines is missing");
        return FALSE;
    }
    const LONG lines = static_cast<LONG>(count);
    for (LONG i = 0; i < lines; ++i) {
        EventEntry entry;
        if (!readEntry(file, entry)) {
            AppLog().Log(LOG_ERROR, u"Schedule log: line %i of %i is damaged or cut short; the lines before it stay",
                         static_cast<int>(i + 1), static_cast<int>(lines));
            return FALSE;
        }
        m_entries.AddTail(std::move(entry));
    }
    return TRUE;
}
