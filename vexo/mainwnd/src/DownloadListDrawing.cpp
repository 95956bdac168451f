// How the Downloads list draws: its header line with the top bar's filter and sort controls, its rows, the texts of
// every column and the state icons. Every paint reads each shown download afresh; rows out of view are never
// formatted.
#include "DownloadListPane.h"
#include "TextIds.h"

#include "DownloadsManager.h"
#include "FileHelpers.h"
#include "Helpers.h"
#include "PageDrawing.h"
#include "ResultCodes.h"
#include "Scaling.h"
#include "Settings.h"
#include "Texts.h"
#include "Theme.h"
#include "vxD.h"

#include "plat/Errors.h"
#include "plat/Files.h"
#include "plat/GdiText.h"
#include "plat/LastError.h"

#include <algorithm>

namespace {

constexpr int kMaxNameChars = 233;
constexpr int kMaxFileNameChars = 10000;

// State icons.
constexpr int kIconComplete = 18;
constexpr int kIconTransferring = 1;
constexpr int kIconConnecting = 9;
constexpr int kIconScheduled = 12;
constexpr int kIconQueued = 22;
constexpr int kIconStopped = 19;
constexpr int kIconFailed = 14;
constexpr int kIconAllStates = 17;
constexpr int kIconGroup = 21;
constexpr int kIconDetailArrow = 15;
constexpr int kStateButtonIcons[4] = {kIconComplete, kIconTransferring, kIconStopped, kIconScheduled};

// Sizes chosen by the horizontal density, not scaled: row-side icons, state icons, header icons, the triangle.
int iconI() { return IsHighResolution() ? 44 : 22; }
int iconS() { return IsHighResolution() ? 32 : 16; }
int iconB() { return IsHighResolution() ? 64 : 32; }
int triangleT() { return IsHighResolution() ? 16 : 8; }

int px(int size) { return ScaleX(size); }
int pyv(int size) { return ScaleY(size); }

CDownloadHandle* jobHandle(CDownloadEntry* entry) {
    CDownloadHandle* handle = entry ? entry->GetHandle() : nullptr;
    return handle && handle->GetJob() ? handle : nullptr;
}

CString downloadedText(CDownloadHandle* handle) {
    CString text;
    if (handle->IsReservingSpace()) {
        const int progress = handle->GetReserveProgress();
        if (progress == -1)
            text = u"res...";
        else
            text.Format(u"res... %d%%", progress);
        return text;
    }
    const ULONGLONG done = handle->GetDownloadedBytes(), total = handle->GetKnownTotalSize();
    const bool knownTotal = total != ~0ULL;
    // An empty file has nothing left to fetch once it is complete.
    const int percent = !knownTotal   ? 0
                        : total == 0 ? (handle->IsComplete() ? 100 : 0)
                                     : static_cast<int>(static_cast<double>(done) / static_cast<double>(total) * 100.0);
    if (g_Settings.General.bBytes.load()) {
        const CString bytes = FormatByteCount(done);
        if (knownTotal)
            text.Format(u"%d%% [%s]", percent, static_cast<LPCTSTR>(bytes));
        else
            text = bytes;
        return text;
    }
    LPCTSTR unit = u"";
    const double scaled = ScaleSize(done, &unit);
    const int digits = scaled > 999.0 ? 4 : 3;
    if (knownTotal)
        text.Format(u"%d%% [%.*g %s]", percent, digits, scaled, unit);
    else
        text.Format(u"%.*g %s", digits, scaled, unit);
    return text;
}

CString addedText(CDownloadEntry* entry) {
    const ULONGLONG added = entry->m_ftAdded.load();
    const FILETIME time{static_cast<DWORD>(added), static_cast<DWORD>(added >> 32)};
    WCHAR date[kDateTimeTextChars] = {}, clock[kDateTimeTextChars] = {};
    FormatFileTime(time, date, clock, TRUE);
    CString text = date;
    text += u", ";
    text += clock;
    return text;
}

// The file part of an address path: FTP paths as they stand, others up to their query and decoded.
CString urlFileName(const SourceInfo& source) {
    const bool ftp = source.dwProtocol == PROTOCOL_FTP;
    std::vector<WCHAR> name(kMaxFileNameChars + 1, 0);
    if (!GetUrlFileName(source.strPath.GetOrEmpty(), ftp, !ftp, name.data(), name.size())) return CString();
    return CString(name.data());
}

bool endsWithSeparator(const CString& path) {
    const int length = path.GetLength();
    return length > 0 && (path[length - 1] == u'\\' || path[length - 1] == u'/');
}

// Cuts the temporary extension off a name that ends with "." and the extension.
void cutTempExtension(CString& name, LPCTSTR tempExt) {
    const CString ext = tempExt ? tempExt : u"";
    if (ext.IsEmpty()) return;
    const int at = name.GetLength() - ext.GetLength();
    if (at < 1 || name[at - 1] != u'.' || name.Mid(at) != ext) return;
    name = name.Left(at - 1);
}

CString stateCaption(int stateFilter, int rows) {
    const CString name = LoadText(IDS_STATE_ALL + static_cast<UINT>(stateFilter));
    CString text = name;
    if (rows == 1)
        text.Format(u"%s - 1 item", static_cast<LPCTSTR>(name));
    else if (rows >= 2)
        text.Format(u"%s - %i items", static_cast<LPCTSTR>(name), rows);
    return text;
}

// A text with opaque fill of the area from its x to the box's right and bottom, clipped to that area.
void drawBoxText(HDC dc, int x, int y, const RECT& box, int top, const CString& text) {
    const RECT area{x, top, box.right, box.bottom};
    ExtTextOutW(dc, x, y, ETO_CLIPPED | ETO_OPAQUE, &area, text, static_cast<UINT>(text.GetLength()), nullptr);
}

void drawHeaderString(HDC dc, int x, int y, const RECT& header, const CString& text, COLORREF colour) {
    SetTextColor(dc, colour);
    ExtTextOutW(dc, x, y, ETO_CLIPPED, &header, text, static_cast<UINT>(text.GetLength()), nullptr);
}

}  // namespace

// ---- Texts and icons -------------------------------------------------------------------------------------------

CString ShortenToWidth(HDC dc, const CString& text, int width) {
    if (MeasureText(dc, text).cx <= width) return text;
    for (int keep = std::max(0, text.GetLength() - 4);; --keep) {
        // A cut before a dot drops it: "name." and the ellipsis would read as four dots.
        CString kept = text.Left(keep);
        kept.TrimRight(u'.');
        const CString shortened = kept + u"...";
        if (keep == 0 || MeasureText(dc, shortened).cx <= width) return shortened;
    }
}

void GetDownloadFileName(CDownloadEntry* entry, CString& buffer) {
    CDownloadHandle* handle = jobHandle(entry);
    if (!handle) return;
    CString path;
    handle->GetLocalPath(path);
    auto* job = dynamic_cast<vxD*>(handle->GetJob());
    CString name;
    if (endsWithSeparator(path)) {
        if (job) {
            name = job->GetEngineView()->GetOutputPath();
            if (name.IsEmpty())
                job->GetEngineView()->ReadSourceRecord(kPrimarySource,
                                                       [&](const SourceInfo& source) { name = urlFileName(source); });
        }
    } else {
        GetFileNamePart(path, name);
        if (job) cutTempExtension(name, job->GetOptions().strTempExt.Get());
    }
    if (name.IsEmpty()) name = u"dafault.html";
    buffer = name.Left(kMaxFileNameChars);
}

namespace {

// A finished download's file deleted since (or its folder), looked at as its row is drawn: only the rows shown pay
// the look. 0 while the file is there.
UINT goneFileText(CDownloadHandle* handle) {
    if (!handle->IsComplete()) return 0;
    CString path;
    handle->GetLocalPath(path);
    if (path.IsEmpty() || endsWithSeparator(path) || GetFileAttributes(path) != INVALID_FILE_ATTRIBUTES) return 0;
    return GetLastError() == ERROR_PATH_NOT_FOUND ? IDS_FOLDER_DELETED : IDS_FILE_DELETED;
}

}  // namespace

CString GetIdleLineText(CDownloadEntry* entry) {
    CDownloadHandle* handle = jobHandle(entry);
    if (!handle) return GetColumnText(entry, kColumnDate);
    // A complete file can have failed too: its integrity check.
    if (const DWORD failure = entry->m_dwFailure.load()) return GetFailureReason(failure);
    if (const UINT gone = goneFileText(handle)) {
        CString text;
        text.LoadString(gone);
        return text;
    }
    if (handle->IsComplete()) return GetColumnText(entry, kColumnDate);
    const int lastTry = handle->GetLastFailure();
    const CString reason = lastTry == INET_SUCCESS ? GetColumnText(entry, kColumnDate) : GetResultReason(lastTry);
    // A download waiting for its next try says how long it still waits.
    if (const DWORD left = handle->GetRetryWaitLeft()) return FormatRetryWaitText(reason, left);
    return reason;
}

CString GetColumnText(CDownloadEntry* entry, int column) {
    CDownloadHandle* handle = jobHandle(entry);
    CString text;
    if (!handle) return text;
    switch (column) {
        case kColumnName:
            GetDownloadFileName(entry, text);
            if (text.GetLength() > kMaxNameChars) text = text.Left(kMaxNameChars) + u"...";
            break;
        case kColumnSize: {
            const ULONGLONG total = handle->GetKnownTotalSize();
            text = total == ~0ULL ? CString(u"?") : FormatSizeText(total);
            break;
        }
        case kColumnDownloaded: text = downloadedText(handle); break;
        case kColumnTimeRemain: {
            const DWORD speed = handle->GetSpeed();
            const ULONGLONG remaining = handle->GetRemainingBytes();
            if (handle->IsRunning() && speed != 0 && remaining != ~0ULL)
                text = FormatDuration(static_cast<DWORD>(std::min<ULONGLONG>(remaining / speed, 0xFFFFFFFFu)));
            break;
        }
        case kColumnSections:
            text.Format(u"%d/%d", handle->CountRunningSections(), handle->GetSectionCount());
            break;
        case kColumnSpeed:
            if (handle->IsRunning()) text = FormatSizeText(handle->GetSpeed()) + u"/s";
            break;
        case kColumnComment:
            text = entry->GetComment();
            text.Replace(u'\r', u' ');
            text.Replace(u'\n', u' ');
            break;
        case kColumnDate: text = addedText(entry); break;
        default: break;
    }
    return text;
}

int GetDownloadStatusIcon(CDownloadEntry* entry) {
    CDownloadHandle* handle = jobHandle(entry);
    if (!handle) return kIconStopped;
    if (handle->IsComplete()) return entry->m_dwFailure.load() || goneFileText(handle) ? kIconFailed : kIconComplete;
    if (handle->IsRunning()) return handle->CountRunningSections() > 0 ? kIconTransferring : kIconConnecting;
    if (entry->m_dwFailure.load()) return kIconFailed;
    CScheduler* scheduler = g_pMainScheduler.load();
    if (scheduler && scheduler->IsDownloadScheduled(entry->m_dwId.load())) return kIconScheduled;
    if (entry->m_dwWaiting.load()) return kIconQueued;
    return kIconStopped;
}

void DrawDownloadStatusIcon(CDC* dc, int x, int top, int, int bottom, CDownloadEntry* entry) {
    CDownloadHandle* handle = jobHandle(entry);
    const int size = iconS();
    const int y = handle && handle->HasRunningSection() ? top + pyv(2) : top + (bottom - top) / 2 - size / 2;
    DrawStripIcon(dc->m_hDC, size, GetDownloadStatusIcon(entry), x, y);
}

// ---- The header line -------------------------------------------------------------------------------------------

void CDownloadListPane::PaintHeader(CDC* dc, const RECT& header) {
    GetHeaderHeight();
    m_rcHeader = header;
    HDC hdc = dc->m_hDC;
    const int oldMode = SetBkMode(hdc, TRANSPARENT);
    HGDIOBJ oldFont = SelectObject(hdc, g_Theme.fontBold.m_hObject);
    drawHeaderText(hdc, header);
    if (m_bTopBar) {
        drawFilterButtons(hdc, header);
        drawSortButton(dc, header);
    } else {
        m_rcGroupSelector = m_rcSortButton = RECT{};
        std::fill(std::begin(m_rcStateButtons), std::end(m_rcStateButtons), RECT{});
    }
    // A tap on the caption switches the top bar, as on the other pages' headers.
    m_nHeaderButtonRight = m_rcCaption.right;
    SelectObject(hdc, oldFont);
    SetBkMode(hdc, oldMode);
}

void CDownloadListPane::drawHeaderText(HDC dc, const RECT& header) {
    const int x0 = header.left + (IsHighResolution() ? 66 : 33);
    SelectObject(dc, (m_bTopBar ? g_Theme.fontBigBold : g_Theme.fontBold).m_hObject);
    const CString caption = LoadText(IDS_FILTER);
    const SIZE size = MeasureText(dc, caption);
    DrawHeaderCaption(dc, x0, header.top + pyv(3), header, caption);
    m_rcCaption = RECT{x0, header.top, x0 + size.cx, header.top + size.cy};
    SelectObject(dc, g_Theme.fontBold.m_hObject);
    if (m_bTopBar) drawGroupSelector(dc, header);
}

void CDownloadListPane::drawGroupSelector(HDC dc, const RECT& header) {
    const DWORD groupId = g_Settings.Downloads.dwCurrentGroupID.load();
    CString name;
    if (m_nFocus == kFocusGroupSelector) {
        name = LoadText(IDS_SELECT_GROUP);
    } else if (groupId == kAllGroups) {
        name.LoadString(IDS_ALL_GROUPS);
    } else if (auto* group = g_DownloadsManager.Groups().FindGroupById(groupId).As<CDownloadGroup>()) {
        name = group->m_strName;
    }
    const int I = iconI(), B = iconB();
    const int room = header.right - px(4) - 2 * I - m_rcCaption.right;
    name = ShortenToWidth(dc, name, std::max(0, room));
    const int x = header.right - px(4) - 2 * I - MeasureText(dc, name).cx;
    drawHeaderString(dc, x, header.top + pyv(6), header, name, g_Theme.clrWindowText);
    DrawStripIcon(dc, B, kIconGroup, header.right - px(8) - B, header.top);
    m_rcGroupSelector = RECT{x, header.top, header.right - px(8), header.top + B};
    if (m_nFocus == kFocusGroupSelector)
        DrawFocusFrame(dc, x, header.top + pyv(2), header.right - px(8), header.top + B, 0);
}

void CDownloadListPane::drawFilterButtons(HDC dc, const RECT& header) {
    const int I = iconI(), S = iconS(), B = iconB(), U = rowUnit();
    RECT& all = m_rcStateButtons[0];
    all = RECT{header.left + I, header.top + U, header.left + I + px(2) + B, header.top + U + B};
    DrawStripIcon(dc, B, kIconAllStates, all.left, all.top);
    drawHeaderString(dc, all.right + px(4), all.top + B / 4, header, stateCaption(m_nStateFilter, GetRowCount()),
                     g_Theme.clrWindowText);
    const int y = header.top + U + B - pyv(2);
    const int x1 = header.left + I - S;
    for (int button = 0; button < 4; ++button) {
        const int x = x1 + button * (S + px(4));
        DrawStripIcon(dc, S, kStateButtonIcons[button], x, y);
        m_rcStateButtons[button + 1] = RECT{x, y, x + S, y + S};
    }
    for (int filter = 0; filter < 5; ++filter) {
        const RECT& r = m_rcStateButtons[filter];
        const bool focused = m_nFocus == kFocusStateAll + filter;
        if (focused || filter == m_nStateFilter) DrawFocusFrame(dc, r.left, r.top, r.right, r.bottom, focused ? 0 : 1);
    }
}

void CDownloadListPane::drawSortButton(CDC* dc, const RECT& header) {
    HDC hdc = dc->m_hDC;
    const int T = triangleT(), U = rowUnit();
    // The column is named only once the rows were sorted by it: until then they stand in the list's own order.
    const bool named = m_nSortDirection != kSortNone && m_nSortColumn >= 0 && m_nSortColumn < kColumnCount &&
                       m_nFocus != kFocusSortButton;
    const CString text = LoadText(named ? IDS_COLUMN_NAME + static_cast<UINT>(m_nSortColumn) : IDS_SORT_BY);
    const int boxTop = header.top + 2 * U + pyv(4) + T;
    DrawTriangleMarker(dc, header.right - px(8) - T, boxTop, header.right - px(8), boxTop + T, g_Theme.clrHighlight, 0,
                       T);
    const int x = header.right - px(10) - MeasureText(hdc, text).cx - T;
    const int top = header.top + 2 * U + T - pyv(4);
    drawHeaderString(hdc, x, top + pyv(3), header, text, g_Theme.clrWindowText);
    m_rcSortButton = RECT{x, top, header.right - px(8), boxTop + T};
    if (m_nFocus == kFocusSortButton)
        DrawFocusFrame(hdc, m_rcSortButton.left, m_rcSortButton.top, m_rcSortButton.right, m_rcSortButton.bottom, 0);
}

// ---- Rows ---------------------------------------------------------------------------------------------------------

void CDownloadListPane::Paint(CDC* dc, const RECT& page) {
    GetHeaderHeight();
    m_rcPane = page;
    paintRows(dc, page);
}

void CDownloadListPane::paintRows(CDC* dc, const RECT& page) {
    m_rcDetailArrow = RECT{};
    const int pitch = rowPitch();
    const int oldMode = SetBkMode(dc->m_hDC, TRANSPARENT);
    walkShownRows(page, [&](int index, const RECT& row) {
        DrawRow(dc, row.left, row.top, row.right, row.bottom, entryAt(index), row.bottom + pitch < page.bottom,
                isMarked(index));
        return true;
    });
    SetBkMode(dc->m_hDC, oldMode);
}

void CDownloadListPane::walkShownRows(const RECT& page, const std::function<bool(int, const RECT&)>& visit) {
    const int pitch = rowPitch();
    int y = GetHeaderHeight() + pyv(2);
    for (int index = std::max(0, scrollPosition()); index < GetRowCount(); ++index) {
        if (!visit(index, RECT{page.left, y, page.right, y + pitch})) return;
        y += pitch;
        if (y + pitch > page.bottom) return;
    }
}

bool CDownloadListPane::GetShownRowRect(const void* download, RECT& row) {
    bool found = false;
    walkShownRows(m_rcPane, [&](int index, const RECT& rect) {
        if (entryAt(index) != download) return true;
        row = rect;
        found = true;
        return false;
    });
    return found;
}

void CDownloadListPane::DrawRow(CDC* dc, int x, int y, int right, int bottom, CDownloadEntry* entry, bool separator,
                                bool marked) {
    if (!entry) return;
    HDC hdc = dc->m_hDC;
    const int I = iconI();
    RECT box{x + px(4), y + pyv(marked ? 2 : 4), right - px(4), bottom - pyv(4)};
    DrawDownloadStatusIcon(dc, box.left, box.top, box.right, box.bottom, entry);
    box.left += px(4) + I;
    const bool arrow = marked && m_nMarked == 1;
    const int arrowRoom = arrow ? I : 0;
    CDownloadHandle* handle = jobHandle(entry);

    HGDIOBJ oldFont = SelectObject(hdc, (marked ? g_Theme.fontBigBold : g_Theme.fontNormal).m_hObject);
    SetTextColor(hdc, marked ? g_Theme.clrCaptionText : g_Theme.clrWindowText);
    const int width = box.right - box.left;
    // The size keeps its whole text (moving left when it needs the room); the name gives way, a gap before it.
    const CString size = GetColumnText(entry, kColumnSize);
    // The detail arrow takes its room from the right end only: texts that end left of it stay where they are.
    const int sizeX = std::min(static_cast<int>(box.right - 0.3 * width),
                               static_cast<int>(box.right) - arrowRoom - MeasureText(hdc, size).cx);
    const CString name = ShortenToWidth(hdc, GetColumnText(entry, kColumnName),
                                        std::min(static_cast<int>(0.7 * width) - I, sizeX - px(4) - box.left));
    const int nameHeight = MeasureText(hdc, name.IsEmpty() ? CString(u" ") : name).cy;
    drawBoxText(hdc, box.left, box.top + pyv(2), box, box.top, name);
    drawBoxText(hdc, sizeX, box.top + pyv(2), box, box.top, size);

    SelectObject(hdc, g_Theme.fontSmall.m_hObject);
    const int line = box.top + nameHeight + pyv(2);
    int previousX;
    CString middle;  // the time left while running, else the date added
    if (handle && handle->HasRunningSection()) {
        const CString speed = GetColumnText(entry, kColumnSpeed);
        drawBoxText(hdc, x + px(4), line, box, line, speed);
        previousX = x + px(4) + px(4) + MeasureText(hdc, speed).cx;
        middle = GetColumnText(entry, kColumnTimeRemain);
    } else {
        previousX = x + px(4) + px(4) + I;
        middle = GetIdleLineText(entry);
    }
    // The amount keeps its whole text (moving left when it needs the room); the text before it gives way.
    const CString downloaded = GetColumnText(entry, kColumnDownloaded);
    const int downloadedX = std::min(static_cast<int>(box.right - 0.4 * (box.right - previousX)),
                                     static_cast<int>(box.right) - arrowRoom - MeasureText(hdc, downloaded).cx);
    drawBoxText(hdc, previousX, line, box, line, ShortenToWidth(hdc, middle, downloadedX - px(4) - previousX));
    drawBoxText(hdc, downloadedX, line, box, line, downloaded);
    SelectObject(hdc, oldFont);

    if (separator) DrawRowSeparator(dc, x, y, right, bottom);
    if (arrow) {
        const int top = y + (bottom - y) / 2 - I / 2;
        DrawStripIcon(hdc, I, kIconDetailArrow, right - I, top);
        m_rcDetailArrow = RECT{right - I, top, right, top + I};
    }
}
