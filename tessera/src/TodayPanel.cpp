// The main panel's life: construction, start-up in its fixed order, the element tree, teardown and the Today
// screen's height query.
#include "tessera/TodayPanel.h"

#include "plat/Files.h"
#include "plat/MessageBox.h"
#include "plat/Module.h"
#include "plat/Registry.h"
#include "plat/Resources.h"
#include "plat/Sync.h"
#include "plat/SystemMetrics.h"
#include "plat/Text.h"

#include <cstdio>

namespace {

constexpr int kStringBuffer = 200;
constexpr char16_t kNoLayoutMessage[] = u"Failed to load skin: no layout for this screen";
constexpr int kNoLayoutHeightAt96 = 36;  // room for the message on two lines
constexpr int kNoLayoutPaddingAt96 = 4;
constexpr COLORREF kNoLayoutTextColor = 0xFFFFFFFF;
constexpr DWORD kSkinNameLength = 259;

// Gives an empty string when the resource is missing, as the buffer starts zeroed; longer texts
// are cut to 199 characters.
plat::wstring LoadText(HINSTANCE module, UINT id) {
    WCHAR buffer[kStringBuffer] = {};
    LoadStringW(module, id, buffer, kStringBuffer);
    return buffer;
}

// The skin archive's name from the registry; empty when the key or the value cannot be read.
plat::wstring SkinArchiveName() {
    HKEY key = nullptr;
    // Read access is all the panel needs of this key.
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, kSkinKey, 0, KEY_READ, &key) != ERROR_SUCCESS) return {};
    WCHAR name[kSkinNameLength + 1] = {};
    // The last character of the buffer is kept out of the size. A registry string may be stored
    // without its terminator, and the zero left there still ends it. A value that does not fit
    // makes the query fail and so gives an empty name.
    DWORD type = 0, size = sizeof name - sizeof(WCHAR);
    const LONG result = RegQueryValueExW(key, u"Skin", nullptr, &type, reinterpret_cast<BYTE*>(name), &size);
    RegCloseKey(key);
    return result == ERROR_SUCCESS && type == REG_SZ ? plat::wstring(name) : plat::wstring();
}

// A length given at 96 dots per inch, on this screen.
int ScaledLength(int at96) {
    HDC screen = GetDC(nullptr);
    const int dpi = GetDeviceCaps(screen, LOGPIXELSY);
    ReleaseDC(nullptr, screen);
    // Adding 48, half of 96, rounds to the nearest pixel: 36 at 100 dpi is 37.5, and (3600 + 48) /
    // 96 gives 38.
    return (at96 * dpi + 48) / 96;
}

// Takes the handle by reference and nulls it, so that a repeated teardown does not close it twice.
void CloseAndEmpty(HANDLE& handle) {
    if (handle) CloseHandle(handle);
    handle = nullptr;
}

}  // namespace

CTodayPanel::CTodayPanel(std::unique_ptr<ITodayPanelData> data)
    : m_module(plat::thisModule()), m_data(std::move(data)) {}

// The watcher thread holds pointers into this object, so the threads have to end before the
// members go.
CTodayPanel::~CTodayPanel() { Teardown(); }

// The element lock is held for the whole start-up, and BuildElements and ShowStoreProblem take it
// again on the same thread, so it has to allow nesting. The order is fixed: the elements need the
// skin, the threads need the events and the settings.
void CTodayPanel::Init(CSkinElement* parent, const RECT* rect) {
    auto lock = LockElements();
    CSkinElement::Init(parent, rect);
    if (!LoadSkin()) {
        MessageBoxW(m_window, u"Failed to load skin", u"Error!", MB_OK);
        // Start-up goes on without a skin. PanelSize then gives 0 by 0, so the panel takes no
        // room.
        m_data->DisableTodayItem();
    }
    LoadSettings();
    BuildElements();
    ApplySkin();
    // The events are manual-reset: once set they stay set, so a single SetEvent on m_stopEvent
    // reaches each thread that waits on it, however late it looks.
    m_stopEvent = CreateEvent(nullptr, TRUE, FALSE, nullptr);
    m_appointmentRefreshEvent = CreateEvent(nullptr, TRUE, FALSE, nullptr);
    m_taskRefreshEvent = CreateEvent(nullptr, TRUE, FALSE, nullptr);
    StartThreads();
    m_data->OpenDatabases(*this);
    // The refreshes are asked for only once the databases have been opened, so the first one finds
    // them ready.
    SetEvent(m_appointmentRefreshEvent);
    SetEvent(m_taskRefreshEvent);
    m_data->ShowFirstValues(*this);
}

// True means that a skin archive was loaded, not that it fits the screen. When no installed skin
// fits either, PanelSize notices and BuildElements shows the message instead.
bool CTodayPanel::LoadSkin() {
    const plat::wstring name = SkinArchiveName();
    if (name.empty() || !m_skin.Load(name.c_str())) return false;
    SIZE size{};
    if (!LayoutSize(m_skin, size)) TakeInstalledSkinThatFits();
    return true;
}

// A skin made for the other density (a low-resolution skin on a high-resolution screen) has no layout here: a skin
// installed beside it that has one is taken instead, and the one chosen stays chosen.
void CTodayPanel::TakeInstalledSkinThatFits() {
    const plat::wstring folder = m_skin.Folder(), chosen = m_skin.Path();
    WIN32_FIND_DATAW found{};
    HANDLE search = FindFirstFileW((folder + u"\\*.skn").c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) return;
    do {
        const plat::wstring path = folder + u"\\" + found.cFileName;
        // An exact comparison, which spares loading the chosen skin again. If the same file is
        // listed with other letter case it is tried once more and turned down, as it has no
        // layout.
        if (path == chosen) continue;
        // Each archive is tried in a store of its own, so m_skin keeps the chosen skin until
        // another is known to fit. The first fit in the order of the search wins.
        CThemeStore candidate;
        SIZE size{};
        if (candidate.Load(path.c_str()) && LayoutSize(candidate, size)) {
            std::fprintf(stderr, "tessera: the chosen skin has no layout for this screen; %s has one and is shown\n",
                         plat::toUtf8(found.cFileName).c_str());
            // Only the loaded skin changes. The registry is not written, so the next start tries
            // the chosen skin first again.
            m_skin.Load(path.c_str());
            break;
        }
    } while (FindNextFileW(search, &found));
    FindClose(search);
}

void CTodayPanel::LoadSettings() {
    if (m_settings.Load(kConfigFileName)) return;
    // With no readable settings file the defaults are put in place and saved, so a later start can
    // load them. If saving fails, this run still has them in memory.
    ApplyDefaultSettings(m_settings);
    m_settings.Save();
}

void CTodayPanel::StartThreads() {
    m_data->StartWorkers(*this);
    // A member and not a local, because the watcher thread goes on reading it after this function
    // returns. It holds copies of the event handles, so the events must be created before this
    // point.
    m_watchContext = {&m_settings, m_stopEvent, m_appointmentRefreshEvent, m_taskRefreshEvent};
    // Created suspended, so that m_configWatcher holds the handle before the thread runs its first
    // instruction.
    m_configWatcher = CreateThread(nullptr, 0, ConfigWatchThread, &m_watchContext, CREATE_SUSPENDED, nullptr);
    if (m_configWatcher) ResumeThread(m_configWatcher);
}

// Attaches parents before their children, then sets the starting state, the name maps and the
// panel's place and size. Positions and texts from the skin follow in ApplySkin, which Init calls
// next.
void CTodayPanel::BuildElements() {
    auto lock = LockElements();
    auto attach = [](CSkinElement& element, CSkinElement& parent) { element.Attach(&parent, nullptr, nullptr); };
    attach(m_background, *this);
    attach(m_mainboard, *this);
    for (CSkinElement* icon : {&m_appointment, &m_task, &m_email, &m_sms, &m_misscall})
        attach(*static_cast<CIconTextElement*>(icon), m_mainboard);
    attach(m_appointmentPreview, *this);
    attach(m_emptyAppointmentText, m_appointmentPreview);
    attach(m_taskPreview, *this);
    attach(m_emptyTaskText, m_taskPreview);
    for (CSkinElement* element :
         std::initializer_list<CSkinElement*>{&m_battery, &m_batteryBar, &m_sd, &m_sdBar, &m_memory, &m_memoryBar,
                                              &m_programs, &m_programsBar, &m_timeHolder, &m_timeTime, &m_timeAmPm,
                                              &m_timeDate, &m_timeAlarm})
        attach(*element, m_mainboard);

    for (CListElement* list : {&m_appointmentPreview, &m_taskPreview}) {
        list->SetVisible(false);
        list->m_container.m_scroll = {0, 0};
        list->SetSelectedItem(CListElement::kNone, false);
    }
    // Zero picks the ordinary texts for an empty list.
    ShowStoreProblem(0);
    m_emptyAppointmentText.SetVisible(false);
    m_emptyTaskText.SetVisible(false);

    // One table fills both maps, which keeps them the inverse of each other. An element added here
    // can be found by its name and its name by the element.
    const std::pair<const char16_t*, CSkinElement*> names[] = {
        {u"time_holder", &m_timeHolder}, {u"appointment", &m_appointment}, {u"task", &m_task},
        {u"email", &m_email},            {u"sms", &m_sms},                 {u"misscall", &m_misscall},
        {u"appointmentpreview", &m_appointmentPreview}, {u"taskpreview", &m_taskPreview}};
    for (const auto& [name, element] : names) {
        m_nameMap[name] = element;
        m_elementMap[element] = name;
    }

    // Stays at 0, 0 when the skin gives no point, since the result of the lookup is not checked.
    POINT place{0, 0};
    DWORD type = 0, bytes = sizeof place;
    m_skin.GetSkinValue(u"ptoday_point", &type, &place, &bytes);
    // This call also sets m_noLayout, so it has to come before the visibility and the message
    // below.
    const SIZE size = PanelSize();
    SetPosition(place.x, place.y, false);
    SetSize(size.cx, size.cy, false);
    SetBackgroundMode(BACKGROUND_NONE);
    m_noLayoutText.Attach(this, nullptr, nullptr);
    m_noLayoutText.SetVisible(m_noLayout);
    if (m_noLayout) {
        std::fprintf(stderr, "tessera: the skin has no usable ptoday_size for a %dx%d screen\n",
                     GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN));
        const int padding = ScaledLength(kNoLayoutPaddingAt96);
        m_noLayoutText.SetText(kNoLayoutMessage, false);
        m_noLayoutText.SetSize(size.cx, size.cy, false);
        m_noLayoutText.m_textAlignment = ALIGN_LEFT;
        m_noLayoutText.m_textPadding = {padding, 0, padding, 0};
        m_noLayoutText.SetBackgroundMode(BACKGROUND_NONE);
        m_noLayoutText.SetTextColor(kNoLayoutTextColor);
    }
}

// A height of zero or less counts as no layout. The size may have been written to even when the
// result is false, so callers must not use it then.
bool CTodayPanel::LayoutSize(CThemeStore& skin, SIZE& size) {
    DWORD type = 0, bytes = sizeof size;
    return skin.GetSkinValue(u"ptoday_size", &type, &size, &bytes) && size.cy > 0;
}

// There are three outcomes: 0 by 0 without a skin, the skin's own size, or a strip as wide as the
// screen for the message. On a 480 by 800 screen at 192 dpi that strip is 480 by 72. m_noLayout is
// worked out anew at each call, also when the Today screen asks for the height.
SIZE CTodayPanel::PanelSize() {
    SIZE size{0, 0};
    m_noLayout = false;
    if (!m_skin.Loaded()) return size;  // no skin at all: the failure was reported as the skin was loaded
    if (LayoutSize(m_skin, size)) return size;
    m_noLayout = true;
    return SIZE{GetSystemMetrics(SM_CXSCREEN), ScaledLength(kNoLayoutHeightAt96)};
}

void CTodayPanel::StopThreads() {
    // The stop event doubles as the sign that the threads were started. It is null before Init and
    // after the first stop, so a second call ends here.
    if (!m_stopEvent) return;
    SetEvent(m_stopEvent);
    m_data->StopWorkers(*this);
    if (m_configWatcher) {
        // The wait has no limit: the thread uses the settings and the event handles, and these may
        // go only after it has ended.
        WaitForSingleObject(m_configWatcher, INFINITE);
        CloseAndEmpty(m_configWatcher);
    }
    ResetEvent(m_stopEvent);
    CloseAndEmpty(m_stopEvent);
    CloseAndEmpty(m_appointmentRefreshEvent);
    CloseAndEmpty(m_taskRefreshEvent);
}

// The threads stop first, while the element lock is free. Worker threads take that lock, so
// waiting for them while holding it could block for good. Only then are the previews, databases,
// skin and settings they might use released.
void CTodayPanel::Teardown() {
    StopThreads();
    {
        auto lock = LockElements();
        m_data->ClearPreviews(*this);
    }
    m_data->CloseDatabases(*this);
    m_skin.ReleaseAll();
    m_settings.ReleaseAll();
}

// Answers 1 only when it has changed the height, which tells the Today screen to lay out and
// redraw the item. With item->cyp at 0 and a panel height of 72, the first query stores 72 and
// gives 1, and the next one gives 0.
LRESULT CTodayPanel::QueryRefreshCache(WPARAM, TODAYLISTITEM* item) {
    if (!item) return 0;
    HANDLE ready = OpenEvent(EVENT_ALL_ACCESS, FALSE, kShellReadyEvent);
    // A timeout of zero only asks for the state and does not hold up the Today screen. Until the
    // event exists and is set, the height is left alone.
    const bool shellReady = ready && WaitForSingleObject(ready, 0) == WAIT_OBJECT_0;
    if (ready) CloseHandle(ready);
    if (!shellReady) return 0;
    const DWORD height = DWORD(std::max<LONG>(PanelSize().cy, 0));
    if (item->cyp == height) return 0;
    item->cyp = height;
    return 1;
}

void CTodayPanel::OnDbNotification(WPARAM wParam, LPARAM lParam) { m_data->OnDbNotification(*this, wParam, lParam); }

void CTodayPanel::OnTimer(WPARAM id) {
    if (id == kMemoryPollTimer) m_data->PollMemory(*this);
}

// A nonzero id puts the same problem text into both lists; zero gives each list its own text.
void CTodayPanel::ShowStoreProblem(UINT textId) {
    auto lock = LockElements();
    const plat::wstring appointments = LoadText(m_module, textId ? textId : IDS_NO_APPOINTMENTS);
    const plat::wstring tasks = LoadText(m_module, textId ? textId : IDS_NO_TASKS);
    m_emptyAppointmentText.SetText(appointments.c_str(), true);
    m_emptyTaskText.SetText(tasks.c_str(), true);
}

DWORD CTodayPanel::Setting(const char16_t* key, DWORD fallback) const {
    DWORD value = fallback, type = 0, size = sizeof value;
    // The fallback is returned and not value, which a failed lookup may have changed.
    if (!m_settings.GetValue(kSettingsSection, key, &type, &value, &size)) return fallback;
    return value;
}
