// The frame every download property page shares: a full-screen dialog over the selected downloads with the soft
// keys "Cancel" and "OK", the theme's fonts, and controls that show a value only where all downloads agree.
#pragma once

#include "DownloadSelection.h"

#include "plat/AfxWin.h"

constexpr UINT IDR_PROPERTY_SOFTKEYS = 103;
// A check box whose downloads disagree.
constexpr int kMixedCheck = BST_INDETERMINATE;

class CDownloadPropertyPage : public CDialog {
public:
    // The vector is the opener's; it outlives the page.
    CDownloadPropertyPage(UINT nIDTemplate, HandleVector* downloads, CWnd* pParentWnd);

protected:
    BOOL OnInitDialog() override;

    // A check box: the given state where all downloads agree, else mixed (a plain box turns three-state).
    void ShowCheck(int id, bool allEqual, bool checked);
    // The state a check box was left in: BST_CHECKED, BST_UNCHECKED or kMixedCheck (leave the field alone).
    int ReadCheck(int id) const;
    // An edit: the text where all downloads agree, else empty.
    void ShowText(int id, bool allEqual, const CString& text);

    HandleVector* m_downloads;
};
