// The main panel: the root element and only view of the Today item. It embeds every element, the settings and
// skin stores, the worker threads' events and handles, the name maps of the focusable elements and the
// selection state; its input, selection protocol and commands live in PanelInput.cpp and PanelCommands.cpp.
#pragma once

#include "tessera/ConfigStore.h"
#include "tessera/Elements.h"
#include "tessera/PanelData.h"
#include "tessera/ThemeStore.h"

#include "plat/Today.h"

#include <array>
#include <functional>
#include <mutex>
#include <optional>
#include <unordered_map>

// Texts and menus of the library's resources.
inline constexpr UINT IDS_CLASS_NAME = 101;
inline constexpr UINT IDS_NO_APPOINTMENTS = 103;
inline constexpr UINT IDS_NO_TASKS = 104;
inline constexpr UINT IDS_STORE_DAMAGED = 105;
inline constexpr UINT IDS_STORE_GONE = 106;
inline constexpr UINT IDM_ITEM_MENU = 103;
inline constexpr UINT IDM_TASK_MENU = 104;
inline constexpr UINT IDM_APPOINTMENT_MENU = 105;

// Context-menu commands.
inline constexpr UINT ID_NEW_APPOINTMENT = 40001;
inline constexpr UINT ID_OPTIONS = 40002;
inline constexpr UINT ID_NEW_TASK = 40009;
inline constexpr UINT ID_OPEN_TASKS = 40017;
inline constexpr UINT ID_MARK_TASK = 40018;
inline constexpr UINT ID_OPEN_APPOINTMENT_TODAY = 40025;
inline constexpr UINT ID_OPEN_APPOINTMENT_CURRENT = 40026;
inline constexpr UINT ID_OPEN_APPOINTMENT_NEXT = 40027;
inline constexpr UINT ID_OPEN_APPOINTMENT = 40028;
inline constexpr UINT ID_OPEN = 40031;
inline constexpr UINT ID_DELETE_TASK = 40034;
inline constexpr UINT ID_DELETE_APPOINTMENT = 40035;

inline constexpr UINT VK_ACTION = 0x86;
inline constexpr char16_t kSkinKey[] = u"\\Software\\Quen Solutions\\Tessera Today";
inline constexpr char16_t kTodayItemKey[] = u"\\Software\\Microsoft\\Today\\Items\\Tessera";
inline constexpr char16_t kShellReadyEvent[] = u"SYSTEM/ShellAPIReady";

class CTodayPanel : public CSkinElement {
public:
    enum PressArea { PRESS_NONE = 0, PRESS_ICONS, PRESS_APPOINTMENT_PREVIEW, PRESS_TASK_PREVIEW };

    explicit CTodayPanel(std::unique_ptr<ITodayPanelData> data = CreateTodayPanelData());
    ~CTodayPanel() override;

    void Init(CSkinElement* parent, const RECT* rect) override;
    void Destroy() override { Teardown(); }
    void OnSize(int width, int height) override { ReapplySkin(width, height); }
    int OnKeyDown(UINT key, int, LPARAM lParam) override;
    int OnKeyUp(UINT key, int, LPARAM lParam) override;
    int OnStylusDown(int x, int y) override;
    int OnStylusMove(int x, int y) override;
    int OnStylusUp(int x, int y) override;

    void Teardown();
    void BuildElements();
    void ApplySkin();
    void ReapplySkin(int width, int height);
    LRESULT QueryRefreshCache(WPARAM wParam, TODAYLISTITEM* item);
    int Navigate(UINT key, LPARAM lParam);
    int OnReceivedSelection(UINT key, LPARAM lParam);
    int OnLostSelection(WPARAM wParam, LPARAM lParam);
    int OnAction();
    void OnUIMetricChange(WPARAM, LPARAM) {}
    void OnDbNotification(WPARAM wParam, LPARAM lParam);
    // WM_TIMER of the item's window.
    void OnTimer(WPARAM id);
    static constexpr UINT_PTR kMemoryPollTimer = 1;
    // The previews' empty texts: what became of the store (IDS_STORE_DAMAGED, IDS_STORE_GONE), or (0) that
    // nothing is pending. Takes the element lock.
    void ShowStoreProblem(UINT textId);

    void OnIconTap(int code, int x, int y);
    void OnAppointmentPreviewTap(int code, int x, int y);
    void OnTaskPreviewTap(int code, int x, int y);
    int MoveInAppointmentPreview(UINT key, LPARAM lParam);
    int MoveInTaskPreview(UINT key, LPARAM lParam);
    void ShowAppointmentPreview(bool show);
    void ShowTaskPreview(bool show);
    void OnCommand(UINT command);
    // Runs the selected element's action; called with no lock held.
    void LaunchForSelection();
    // Runs what the last input asked for once its handling let go of the element lock: the tap-and-hold gesture
    // with its menu and the selection's action, which wait for the user and must not hold up a refresh.
    void RunPendingInput();

    // Held by painting, by the input's handling and by every change of elements, on the window thread and on the
    // worker threads, so that no text is freed while it is drawn and no line while a tap reads it. Never held while
    // a message box or a menu waits for the user. Lock order: this lock, then the lists' lock of the data provider
    // (Init opens the databases under it).
    std::unique_lock<std::recursive_mutex> LockElements() { return std::unique_lock(m_elementLock); }
    // A dword of the section "settings"; the fallback only when the store lacks it.
    DWORD Setting(const char16_t* key, DWORD fallback = 0) const;
    ITodayPanelData& Data() { return *m_data; }

    HINSTANCE m_module = nullptr;
    HANDLE m_appointmentRefreshEvent = nullptr;
    HANDLE m_taskRefreshEvent = nullptr;
    HANDLE m_stopEvent = nullptr;
    HANDLE m_configWatcher = nullptr;
    CConfigStore m_settings;
    CThemeStore m_skin;

    CImageElement m_background;
    CImageElement m_mainboard;
    CIconTextElement m_appointment;
    CIconTextElement m_task;
    CIconTextElement m_email;
    CIconTextElement m_sms;
    CIconTextElement m_misscall;
    CListElement m_appointmentPreview;
    CTextElement m_emptyAppointmentText;
    CListElement m_taskPreview;
    CTextElement m_emptyTaskText;
    CImageElement m_battery;
    CProgressBarElement m_batteryBar;
    CIconTextElement m_sd;
    CProgressBarElement m_sdBar;
    CIconTextElement m_memory;
    CProgressBarElement m_memoryBar;
    CIconTextElement m_programs;
    CProgressBarElement m_programsBar;
    CSkinElement m_timeHolder;
    CTextElement m_timeTime;
    CTextElement m_timeAmPm;
    CTextElement m_timeDate;
    CImageElement m_timeAlarm;
    // Said in the item when the skin has no layout for this screen (a portrait skin on a landscape screen).
    CTextElement m_noLayoutText;
    bool m_noLayout = false;

    std::unordered_map<plat::wstring, CSkinElement*> m_nameMap;
    std::unordered_map<CSkinElement*, plat::wstring> m_elementMap;
    CSkinElement* m_selected = nullptr;
    CSkinElement* m_selectionAtPress = nullptr;
    PressArea m_pressArea = PRESS_NONE;
    bool m_actionKeyDown = false;
    bool m_simulatedPress = false;
    bool m_stylusIsDown = false;
    bool m_appointmentPreviewShownAtPress = false;
    bool m_taskPreviewShownAtPress = false;
    bool m_hasSelection = false;
    bool m_modalBoxOpen = false;

private:
    // What an input's handling left to run after it let go of the element lock; window thread only.
    struct PendingInput {
        std::optional<POINT> holdAt;   // a press that may become tap-and-hold
        std::function<void()> action;  // the selection's action, read when the tap or key ended
    };

    // What a preview list's tap handler remembers between down, moves and up.
    struct PreviewPress {
        POINT down{0, 0};
        POINT last{0, 0};
        int scrollAtPress = 0;  // the container's offset at the press or the last move
        bool dragged = false;
        CListElement::Position pressed = CListElement::kNone;
    };

    bool LoadSkin();
    void TakeInstalledSkinThatFits();
    // The item's size from the skin's layout for this screen; false when it has none.
    static bool LayoutSize(CThemeStore& skin, SIZE& size);
    // The panel's size from the skin's "ptoday_size"; without one for this screen, the item's width and the height
    // of the line that says so (m_noLayout).
    SIZE PanelSize();
    void LoadSettings();
    void StartThreads();
    void StopThreads();
    void ClearSelection();
    void Select(CSkinElement* element);
    bool IsSelectable(CSkinElement* candidate) const;
    void UpdatePreviewsForSelection(bool fromNavigation);
    void ShowPreview(CListElement& list, bool show);
    int MoveInPreview(CListElement& list, UINT key);
    // The handler of the press area with code 1 (down), 2 (move) or 3 (up); the point in the panel's coordinates.
    void RunPressHandler(int code, int x, int y);
    void OnPreviewTap(CListElement& list, PreviewPress& press, int code, int x, int y);
    void SimulatePress();
    void EndSimulatedPress();
    void ShowContextMenu(int x, int y);
    HWND TodayScreenWindow() const;

    std::unique_ptr<ITodayPanelData> m_data;
    ConfigWatchContext m_watchContext;
    PreviewPress m_appointmentPress;
    PreviewPress m_taskPress;
    CSkinElement* m_simulatedTarget = nullptr;
    PendingInput m_pendingInput;
    std::recursive_mutex m_elementLock;
};
