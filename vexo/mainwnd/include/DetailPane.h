// Sub-pane 4 of the Downloads page: under the current download's summary row, the seven groups of its
// properties; tapping one opens that property dialog for the download.
#pragma once

#include "DetailSubPane.h"
#include "ItemPane.h"
#include "SettingsIds.h"
#include "TextIds.h"

#include "plat/AfxDC.h"

// The seven property groups in their order, with their labels: the detail sub-pane's rows and the Downloads list's
// "Properties" menu.
struct PropertyCommand {
    UINT textId;
    UINT command;
};
inline constexpr PropertyCommand kPropertyCommands[] = {
    {IDS_SETTINGS_GENERAL, ID_SETTINGS_GENERAL}, {IDS_SETTINGS_CONNECTION, ID_SETTINGS_CONNECTION},
    {IDS_SETTINGS_TRAFFICS, ID_SETTINGS_TRAFFICS},
    {IDS_SETTINGS_PROTOCOL, ID_SETTINGS_PROTOCOL}, {IDS_SETTINGS_PROXY, ID_SETTINGS_PROXY},
    {IDS_SETTINGS_INTEGRITY, ID_SETTINGS_INTEGRITY},
    {IDS_SETTINGS_OTHERS, ID_SETTINGS_OTHERS},
};

class CDetailPane : public CItemPane {
public:
    // Focus values of the header buttons, left to right.
    static constexpr int kFocusProgressButton = SubPaneButtonFocus(0);
    static constexpr int kFocusLogButton = SubPaneButtonFocus(1);
    static constexpr int kFocusMirrorsButton = SubPaneButtonFocus(2);

    // The seven rows; the view builds them once at start-up.
    void BuildDetailItems();

    void Layout(int left, int top, int right, int bottom);
    void PaintHeader(CDC* dc, int left, int top, int right, int bottom);
    void Paint(CDC* dc, const RECT& rect);
    // 0 for the summary row with no item, else the 1-based row and its item; false for no hit.
    bool HitTest(int x, int y, int& index, PageItem*& item) const;
    bool OnTap(int x, int y);
    void ShowContextMenu(int x, int y);
    bool OnKeyDown(UINT key);
    void EnsureFocusVisible();

    // The page the last layout gave the sub-pane.
    const RECT& GetPageRect() const { return m_rcPage; }
    // Tap zones of the header buttons: progress, log, mirrors.
    const SubPaneButtonRects& GetButtonRects() const { return m_rcButtons; }
    // The left edge of the header's first button; the page host keeps its own header button left of it.
    int GetHeaderButtonRight() const { return m_nHeaderButtonRight; }

private:
    void DrawItem(CDC* dc, const PageItem& item, const RECT& row, bool focused);
    void DrawRowNote(CDC* dc, const RECT& row, const CString& note);
    // Sends the row's command to the view with the current download as the one to edit.
    void RunRowCommand(int row);
    void ShowMenuAt(int x, int y, bool onSummary);
    int RowsTop() const;

    RECT m_rcPage{};
    RECT m_rcButtons[3]{};
    RECT m_rcCaption{};
    RECT m_rcTitle{};
    int m_nHeaderButtonRight = 0;
};

extern CDetailPane g_DetailPane;
