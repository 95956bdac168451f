// The frame every download property page shares: a full-screen dialog over the selected downloads with the soft
// keys "Cancel" and "OK", the theme's fonts, controls that show a value only where all downloads agree, and the
// checks an OK runs on every field before it writes any.
#pragma once

#include "DownloadSelection.h"

#include "plat/AfxWin.h"

#include <initializer_list>
#include <type_traits>
#include <vector>

// A check box whose downloads disagree.
constexpr int kMixedCheck = BST_INDETERMINATE;

// What an edit that holds a number gave.
enum class NumberField { Empty, Value, Refused };

class CDownloadPropertyPage : public CDialog {
public:
    // The vector is the opener's; it outlives the page.
    CDownloadPropertyPage(UINT nIDTemplate, HandleVector* downloads, CWnd* pParentWnd);

protected:
    BOOL OnInitDialog() override;
    // A clicked mixed box becomes a plain one: the mixed state cannot be chosen again.
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;
    // Places the controls against the client area; runs on every size change.
    virtual void LayOut() {}

    // A check box: the given state where all downloads agree, else mixed (a plain box turns three-state).
    void ShowCheck(int id, bool allEqual, bool checked);
    // A check box that stands for a condition on each download: the common outcome, else mixed.
    template <class Condition>
    void ShowCondition(int id, Condition holds) {
        const bool first = holds(m_downloads->front());
        bool allEqual = true;
        for (const CRefPtr& entry : *m_downloads) allEqual = allEqual && holds(entry) == first;
        ShowCheck(id, allEqual, first);
    }
    // The state a check box was left in: BST_CHECKED, BST_UNCHECKED or kMixedCheck (leave the field alone).
    int ReadCheck(int id) const;
    bool IsChecked(int id) const { return ReadCheck(id) == BST_CHECKED; }
    // A check box written into every download: a switch becomes 1 or 0, a bit is set or cleared; a mixed box
    // leaves the field alone.
    template <class Record, class T>
    void WriteCheckSwitch(int id, T Record::*field) {
        const int state = ReadCheck(id);
        if (state == kMixedCheck) return;
        if constexpr (std::is_same_v<Record, DownloadOptions>)
            SetOptionsField(*m_downloads, field, T(state == BST_CHECKED));
        else
            SetSourcesField(*m_downloads, field, T(state == BST_CHECKED));
    }
    template <class Record, class T>
    void WriteCheckBit(int id, T Record::*field, DWORD bit) {
        const int state = ReadCheck(id);
        if (state == kMixedCheck) return;
        if constexpr (std::is_same_v<Record, DownloadOptions>)
            selection::eachOptions(*m_downloads, [&](DownloadOptions& o) {
                o.*field = selection::withBits(o.*field, bit, state == BST_CHECKED);
            });
        else
            selection::eachSource(*m_downloads, [&](SourceInfo& s) {
                s.*field = selection::withBits(s.*field, bit, state == BST_CHECKED);
            });
    }
    // An edit: the text where all downloads agree, else empty.
    void ShowText(int id, bool allEqual, const CString& text);
    void ShowNumber(int id, bool allEqual, long long value);
    CString ItemText(int id) const;

    // The edit's decimal number (leading blanks, a sign, the digits up to the first other character). A number
    // below min is refused with "Input must be greater than %d", one above max with "Enter a number less than
    // %i"; the page then stays open with the edit's text selected.
    NumberField ReadNumber(int id, long long min, long long max, long long* value);
    // A message box with a string-table text; the control takes the focus with its text selected.
    void Refuse(UINT textId, UINT icon, int focusId);
    void RefuseText(const CString& text, UINT icon, int focusId);

    void ShowControls(std::initializer_list<int> ids, bool shown);
    void EnableControls(std::initializer_list<int> ids, bool enabled);
    void SetControlFont(std::initializer_list<int> ids, bool bold);
    // A combo box's entries from string-table texts, in order.
    void FillCombo(int id, std::initializer_list<UINT> textIds);
    // The combo's index where all downloads agree, else no selection.
    void SelectCombo(int id, bool allEqual, int index);
    int ComboSelection(int id) const;

    // A stored secret is never put into its edit: a password that exists shows as a row of mask characters,
    // which the first focus on the edit clears. Pages write a password only when the user typed one.
    void ShowSecret(int id, bool exists);

    HandleVector* m_downloads;
    // Set while the page itself writes into its controls, so that their change notices are no user's edit.
    bool m_filling = false;

private:
    void OnSize(UINT type, int cx, int cy);

    std::vector<int> m_maskedSecrets;  // edits that still show the mask of a stored secret

    DECLARE_MESSAGE_MAP()
};

// The number of downloads that a page shows per-download fields for: those fields exist only with one download.
inline bool IsSingle(const HandleVector& downloads) { return downloads.size() == 1; }
